#include "agent/libZelCore/agent_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/libZel/archive_limits.h"
#include "agent/libZel/http_exchange.h"
#include "agent/libZel/network/web_trust.h"
#include "agent/libZel/security_context.h"
#include "agent/libZelCore/audit_log.h"
#include "agent/libZelCore/credentials.h"
#include "libZelCore.h"
#include "tests/agent/temporary_directory.h"

namespace {

using testing::HasSubstr;

uint32_t AnswerNine(ZelContainer* parameters) {
  parameters->Clear();
  parameters->SetBool("Ran", true, kNoIndex);
  return 9;
}

uint32_t InvokeHere(const char* action, ZelContainer* parameters) {
  return ActionDbInvokeContainer(nullptr, "", action, parameters, nullptr, ~0U, ~0U, false);
}

uint32_t InvokeMaster(const char* action, ZelContainer* parameters) {
  return InvokeContainerToMasterWithTempTunnel(action, *parameters, nullptr, nullptr, ~0U, ~0U);
}

class AgentCoreTest : public testing::Test {
 protected:
  AgentOptions Options() const { return {home_.Native() / "home", uint16_t{0}, false}; }
  void Configure(const std::string& text) const {
    std::filesystem::create_directories(home_.Native() / "home" / "config");
    WriteFile(home_.Native() / "home" / "config" / "zelagent.ini", text);
  }
  std::string Log() const { return ReadFile(home_.Native() / "home" / "log" / "zelagent.log"); }

  TemporaryDirectory home_;
};

TEST(HostFunctions, FailInPeaceWithoutAnAgent) {
  ZelContainer parameters;
  ZelString directory = "x";
  EXPECT_EQ(ActionDbRegisterAction("A", AnswerNine, nullptr), 1u);
  EXPECT_EQ(InvokeHere("A", &parameters), kInvokeNotConfigured);
  EXPECT_EQ(InvokeMaster("A", &parameters), kInvokeNotConfigured);
  ZelAgentGetDataDir(directory);
  EXPECT_TRUE(directory.IsEmpty());
  EXPECT_EQ(ZelAgentGetDebugContext(), nullptr);
  ZelAgentGetProxyPipeName(directory = "x");
  EXPECT_TRUE(directory.IsEmpty());
  ZelAgentGetName(directory = "x");
  EXPECT_TRUE(directory.IsEmpty());
  ZelAgentGetHttpPassword(directory = "x");
  EXPECT_TRUE(directory.IsEmpty());
  ZelAgentGetSecurity(directory);
  EXPECT_EQ(directory, "_DB_SSL_HTTPS_NONE_");
  EXPECT_FALSE(AgentSecuritySslForceSecCli());
  EXPECT_EQ(AgentSecuritySslCliCtxAcquire(), nullptr);
  EXPECT_FALSE(AgentSecurityPacForceSecCli());
  EXPECT_EQ(AgentSecurityPacShrCtxAcquire(), nullptr);
}

TEST_F(AgentCoreTest, MakesItsDirectoriesAndNamesThemWithASeparatorAtTheEnd) {
  const AgentCore core(Options());
  ZelString data, config;
  ZelAgentGetDataDir(data);
  ZelAgentGetConfigDir(config);
  EXPECT_TRUE(data.EndsWith("/") || data.EndsWith("\\"));
  EXPECT_TRUE(config.EndsWith("/") || config.EndsWith("\\"));
  for (const char* name : {"config", "data", "log"})
    EXPECT_TRUE(std::filesystem::is_directory(home_.Native() / "home" / name));
  EXPECT_NE(ZelAgentGetDebugContext(), nullptr);
}

TEST_F(AgentCoreTest, TellsModulesItsProgramAndCallersItsDirectories) {
  const AgentCore core(Options());
  ZelString program, data, config, answer;
  ZelAgentGetExePath(program);
  EXPECT_EQ(FileExists(program), 1) << program.Utf8();
  EXPECT_NE(program.Find("core_tests"), ZelString::kNotFound);
  ZelAgentGetDataDir(data);
  ZelAgentGetConfigDir(config);

  ZelContainer request;
  request.SetInt32("Unasked", 1, kNoIndex);
  EXPECT_EQ(InvokeHere("AgentGetDirectories", &request), 0u);
  EXPECT_EQ(request.CountKeys(), 2u);
  EXPECT_TRUE(request.GetString("DataDirectory", &answer, kNoIndex));
  EXPECT_EQ(answer, data);
  EXPECT_TRUE(request.GetString("ConfigDirectory", &answer, kNoIndex));
  EXPECT_EQ(answer, config);
}

TEST_F(AgentCoreTest, RunsNothingHereThatIsMeantForAnotherAgent) {
  Configure("[agent]\nname = pc-1\n");
  const AgentCore core(Options());
  const auto invoke = [](const ZelString& agent) {
    ZelContainer request;
    return ActionDbInvokeContainer(&agent, "", "AgentGetDirectories", &request, nullptr, ~0U, ~0U,
                                   false);
  };
  EXPECT_EQ(invoke("pc-1"), 0u);
  EXPECT_EQ(invoke(""), 0u);
  EXPECT_EQ(invoke("pc-2"), kInvokeNotConfigured);
}

TEST_F(AgentCoreTest, NamesTheProxyOfItsConfiguration) {
  Configure("[proxy]\npipe = /somewhere/zelproxy.sock\n");
  const AgentCore core(Options());
  ZelString pipe = "x";
  ZelAgentGetProxyPipeName(pipe);
  EXPECT_EQ(pipe.Utf8(), "/somewhere/zelproxy.sock");
}

TEST_F(AgentCoreTest, TrustsTheWebAuthoritiesOfItsConfiguration) {
  Configure("[http_check]\nca_file = web.pem\n");
  const AgentCore core(Options());
  EXPECT_EQ(GetWebAuthorities(), home_.Native() / "home" / "config" / "web.pem");
  SetWebAuthorities({});
}

TEST_F(AgentCoreTest, TellsTextsInTheLanguageThatIsAskedForOrConfigured) {
  Configure("[agent]\nlanguage = fr\n[proxy]\npipe = /nowhere/zelproxy.sock\n");
  const std::filesystem::path ofSite = home_.Native() / "home" / "config" / "translations";
  std::filesystem::create_directories(ofSite);
  WriteFile(ofSite / "de.ini", "_ACTION_NO_ = Lieber nicht\n");
  const AgentCore core(Options());
  const auto textOf = [](const char* key, const char* language) {
    ZelString text = "x";
    ZelAgentGetTranslation(key, language, text);
    return std::string(text.Utf8());
  };
  EXPECT_EQ(textOf("_ACTION_YES_", "de-AT"), "Ja");
  EXPECT_EQ(textOf("_ACTION_NO_", "de-AT"), "Lieber nicht");
  EXPECT_EQ(textOf("_ACTION_NO_", "pt-BR"), "No");
  EXPECT_EQ(textOf("_ACTION_YES_", ""), "Oui") << "no proxy tells another language";
  EXPECT_EQ(textOf("_NO_SUCH_KEY_", "de"), "_NO_SUCH_KEY_");
}

TEST_F(AgentCoreTest, TellsTheKeyForATextWhereNoAgentRuns) {
  ZelString text = "_ACTION_YES_";
  ZelAgentGetTranslation(text, "de", text);
  EXPECT_EQ(text, "_ACTION_YES_");
}

TEST_F(AgentCoreTest, TellsModulesWhoItIsInItsFleet) {
  Configure("[agent]\nname = pc-1\n[fleet]\nsecret_file = secret\n");
  WriteFile(home_.Native() / "home" / "config" / "secret", "0123456789abcdef");
  const AgentCore core(Options());
  ZelString name, password;
  ZelAgentGetName(name);
  EXPECT_EQ(name, "pc-1");
  ZelAgentGetHttpPassword(password = name);
  EXPECT_EQ(password.Utf8(), FleetPassword("0123456789abcdef", "pc-1"));
  ZelAgentGetHttpPassword(password = "pc-2");
  EXPECT_EQ(password.Utf8(), FleetPassword("0123456789abcdef", "pc-2"));
  ZelAgentGetHttpPassword(password = "");
  EXPECT_TRUE(password.IsEmpty());
}

TEST_F(AgentCoreTest, HasNoPasswordsOutsideAFleet) {
  const AgentCore core(Options());
  ZelString password = "pc-1";
  ZelAgentGetHttpPassword(password);
  EXPECT_TRUE(password.IsEmpty());
  EXPECT_FALSE(AgentSecuritySslForceSecCli());
  EXPECT_EQ(AgentSecuritySslCliCtxAcquire(), nullptr);
  EXPECT_FALSE(AgentSecurityPacForceSecCli());
  EXPECT_EQ(AgentSecurityPacShrCtxAcquire(), nullptr);
}

TEST_F(AgentCoreTest, TellsModulesHowItSpeaksWithOtherAgents) {
  const std::string serves = "[http]\ntls = yes\ncertificate = c\nprivate_key = k\n";
  const std::pair<const char*, const char*> uses[] = {
      {"none", "_DB_SSL_HTTPS_NONE_"},
      {"send", "_DB_SSL_HTTPS_SEND_"},
      {"send_and_receive", "_DB_SSL_HTTPS_SENDANDRECEIVE_"},
      {"send_and_receive_ext", "_DB_SSL_HTTPS_SENDANDRECEIVEEXT_"}};
  for (const auto& [ssl, text] : uses) {
    Configure(serves + "[fleet]\nca = ca\n[security]\nssl = " + ssl + "\n");
    const AgentCore core(Options());
    ZelString setting;
    ZelAgentGetSecurity(setting);
    EXPECT_EQ(setting, text);
    EXPECT_EQ(AgentSecuritySslForceSecCli(), std::string(ssl) != "none");
  }
}

TEST_F(AgentCoreTest, HandsOutWhatTlsAndProofsTake) {
  Configure(
      "[agent]\nname = pc-1\n[http]\ntls = yes\ncertificate = c\nprivate_key = k\n"
      "[fleet]\nca = ca\nsecret_file = secret\n[security]\npac = send\n");
  const std::filesystem::path config = home_.Native() / "home" / "config";
  WriteFile(config / "secret", "0123456789abcdef");
  const AgentCore core(Options());
  const SslContext* const ssl = AgentSecuritySslCliCtxAcquire();
  ASSERT_NE(ssl, nullptr);
  EXPECT_EQ(ssl->authorityFile, config / "ca");
  EXPECT_EQ(ssl->certificateFile, config / "c");
  EXPECT_EQ(ssl->privateKeyFile, config / "k");
  EXPECT_TRUE(AgentSecurityPacForceSecCli());
  const PacContext* const pac = AgentSecurityPacShrCtxAcquire();
  ASSERT_NE(pac, nullptr);
  EXPECT_EQ(pac->agentName, "pc-1");
  EXPECT_EQ(pac->fleetSecret, "0123456789abcdef");
}

TEST_F(AgentCoreTest, SetsTheLimitsOfArchives) {
  const ArchiveLimits before = GetArchiveLimits();
  Configure("[archives]\nmax_entries = 7\nnames = any\n");
  const AgentCore core(Options());
  EXPECT_EQ(GetArchiveLimits().maxEntries, 7u);
  EXPECT_FALSE(GetArchiveLimits().windowsNames);
  SetArchiveLimits(before);
}

TEST_F(AgentCoreTest, SetsWhetherPasswordsMayCrossTheNetworkInTheClear) {
  for (const bool isAllowed : {true, false}) {
    Configure(std::string("[fleet]\nallow_plain = ") + (isAllowed ? "yes" : "no") + "\n");
    const AgentCore core(Options());
    EXPECT_EQ(http_exchange::ArePlainCredentialsAllowed(), isAllowed);
  }
}

TEST_F(AgentCoreTest, LogsAddressesWithoutTheirPasswords) {
  Configure("[fleet]\nsecret_file = secret\n");
  WriteFile(home_.Native() / "home" / "config" / "secret", "0123456789abcdef");
  {
    const AgentCore core(Options());
    ZelContainer parameters;
    EXPECT_EQ(ActionDbInvokeContainer(nullptr, "http://pc-1:hidden@127.0.0.1:1", "A", &parameters,
                                      nullptr, ~0U, ~0U, false),
              kInvokeUnreachable);
  }
  EXPECT_THAT(Log(), HasSubstr("at http://127.0.0.1:1 did not run"));
  EXPECT_THAT(Log(), testing::Not(HasSubstr("hidden")));
}

TEST_F(AgentCoreTest, TellsThePortThatIsBoundWhileItServes) {
  Configure("[http]\nport = 4711\n");
  AgentOptions options = Options();
  const auto port = [] {
    ZelContainer answer, values;
    EXPECT_EQ(InvokeHere("HttpProtocolGetParams", &answer), 0u);
    EXPECT_TRUE(answer.GetContainer("Values", &values, kNoIndex));
    int32_t number = -1;
    EXPECT_TRUE(values.GetInt32("Port", &number, kNoIndex));
    return number;
  };
  {
    options.port.reset();
    const AgentCore core(options);
    EXPECT_EQ(port(), 4711);
  }
  AgentCore core(Options());
  EXPECT_EQ(port(), 0) << "the system is to pick one";
  const std::string url = core.Serve();
  EXPECT_THAT(url, testing::EndsWith(":" + std::to_string(port())));
  core.StopServing();
  EXPECT_EQ(port(), 0);
}

TEST_F(AgentCoreTest, LogsAliasesWhenTheyAreMadeRefusedAndDeleted) {
  {
    const AgentCore core(Options());
    ZelContainer request;
    request.SetString("AliasName", "backup1", kNoIndex);
    request.SetString("AliasPath", home_ / "home/config", kNoIndex);
    EXPECT_EQ(InvokeHere("HttpProtocolAddAlias", &request), 1u);
    request.SetString("AliasPath", home_ / "home/data", kNoIndex);
    EXPECT_EQ(InvokeHere("HttpProtocolAddAlias", &request), 0u);
    EXPECT_EQ(InvokeHere("HttpProtocolDeleteAlias", &request), 0u);
  }
  EXPECT_THAT(Log(), HasSubstr("refused: the path leads into the agent's own directory"));
  EXPECT_THAT(Log(), HasSubstr("made"));
  EXPECT_THAT(Log(), HasSubstr("Alias \"backup1\" of this agent: deleted"));
}

TEST_F(AgentCoreTest, LetsNoAliasCoverWhatTheConfigurationNames) {
  for (const char* name : {"ca", "secret", "certificate", "key", "free"})
    std::filesystem::create_directory(home_.Native() / name);
  WriteFile(home_.Native() / "secret" / "file", "0123456789abcdef");
  const auto path = [&](const char* name) { return std::string((home_ / name).Utf8()); };
  Configure("[fleet]\nca = " + path("ca/file") + "\nsecret_file = " + path("secret/file") +
            "\n[http]\ncertificate = " + path("certificate/file") +
            "\nprivate_key = " + path("key/file") + "\n");
  const AgentCore core(Options());
  const auto add = [&](const char* directory) {
    ZelContainer request;
    request.SetString("AliasName", "x", kNoIndex);
    request.SetString("AliasPath", home_ / directory, kNoIndex);
    ZelString problem;
    if (InvokeHere("HttpProtocolAddAlias", &request) != 0)
      request.GetString("Error", &problem, kNoIndex);
    return problem;
  };
  EXPECT_EQ(add("ca"), "the directory holds the agent's certificate authority");
  EXPECT_EQ(add("secret"), "the directory holds the agent's fleet secret");
  EXPECT_EQ(add("certificate"), "the directory holds the agent's certificate");
  EXPECT_EQ(add("key"), "the directory holds the agent's private key");
  EXPECT_EQ(add("free"), "");
}

TEST_F(AgentCoreTest, RegistersActionsOfItsModulesOnly) {
  AgentCore core(Options());
  ActionDatabase::Owner* const owner = core.Actions().AddOwner("module");
  int notAnOwner = 0;
  EXPECT_EQ(ActionDbRegisterAction("Nine (int X)", AnswerNine, owner), 0u);
  EXPECT_EQ(ActionDbRegisterAction("Nine", AnswerNine, owner), 1u);
  EXPECT_EQ(ActionDbRegisterAction("Other", AnswerNine, &notAnOwner), 1u);
  EXPECT_EQ(ActionDbRegisterAction("Other", nullptr, owner), 1u);

  ZelContainer parameters;
  EXPECT_EQ(InvokeHere("Nine", &parameters), 9u);
  EXPECT_EQ(parameters.CountKeys(), 1u);
  EXPECT_EQ(InvokeHere("Nine", nullptr), 9u);
  EXPECT_EQ(InvokeHere("Other", &parameters), kInvokeUnknownAction);
}

TEST_F(AgentCoreTest, OffersThePrivacyCheck) {
  const AgentCore core(Options());
  ZelContainer request;
  request.SetString("Class", "File System", kNoIndex);
  request.SetString("Name", "C:\\x", kNoIndex);
  request.SetString("Login", "", kNoIndex);
  request.SetString("Access", "Write", kNoIndex);
  EXPECT_EQ(InvokeHere("PrivacyCheck", &request), 0u);
  int32_t result = 0;
  EXPECT_TRUE(request.GetInt32("Result", &result, kNoIndex));
  EXPECT_EQ(result, 3);
}

TEST_F(AgentCoreTest, LogsWhyTheMasterWasNotInvoked) {
  ZelContainer parameters;
  parameters.SetInt32("Kept", 1, kNoIndex);
  {
    const AgentCore core(Options());
    EXPECT_EQ(InvokeMaster("A", &parameters), kInvokeNotConfigured);
  }
  EXPECT_THAT(Log(), HasSubstr("no master is configured"));

  Configure("[fleet]\nsecret_file = secret\n[master]\naddress = http://127.0.0.1:1\n");
  WriteFile(home_.Native() / "home" / "config" / "secret", "0123456789abcdef");
  {
    const AgentCore core(Options());
    EXPECT_EQ(InvokeMaster("A", &parameters), kInvokeUnreachable);
  }
  EXPECT_THAT(Log(), HasSubstr("the master is not reachable"));
  EXPECT_EQ(parameters.CountKeys(), 1u);
}

TEST_F(AgentCoreTest, InvokesItselfOverTheProtocolAndAuditsIt) {
  Configure("[agent]\nname = self\n[fleet]\nsecret_file = secret\n");
  WriteFile(home_.Native() / "home" / "config" / "secret", "0123456789abcdef");
  {
    AgentCore core(Options());
    ActionDbRegisterAction("Nine", AnswerNine, core.Actions().AddOwner("module"));
    const std::string url = core.Serve();
    ZelContainer parameters;
    EXPECT_EQ(ActionDbInvokeContainer(nullptr, url, "Nine", &parameters, nullptr, ~0U, ~0U, false),
              9u);
    EXPECT_EQ(parameters.CountKeys(), 1u);
    core.StopServing();
  }
  const std::filesystem::path audit = home_.Native() / "home" / "log" / "audit.jsonl";
  EXPECT_THAT(ReadFile(audit), HasSubstr("\"user\":\"agent/self\""));
  EXPECT_THAT(ReadFile(audit), HasSubstr("\"text\":\"action Nine code 9\""));
  EXPECT_TRUE(VerifyAuditLog(audit).isWhole);
}

TEST_F(AgentCoreTest, WritesAuditLinesOfModulesToTheTrail) {
  {
    const AgentCore core(Options());
    ZelDebug log("Module", "");
    log.SetContext(ZelAgentGetDebugContext());
    log.AuditWithNL("bob", "192.0.2.7", "%s, class Direct Access", "accepted");
  }
  const std::string trail = ReadFile(home_.Native() / "home" / "log" / "audit.jsonl");
  EXPECT_THAT(trail, HasSubstr("\"module\":\"Module\",\"user\":\"bob\",\"address\":\"192.0.2.7\","
                               "\"text\":\"accepted, class Direct Access\""));
}

TEST_F(AgentCoreTest, RefusesASecondAgentInTheSameHomeAndInTheSameProcess) {
  {
    const AgentCore core(Options());
    EXPECT_THROW(AgentCore{Options()}, std::runtime_error);
  }
  EXPECT_NO_THROW(AgentCore{Options()}) << "the lock ends with the agent";
}

TEST_F(AgentCoreTest, NamesEveryUnusableValueWhenItRefusesToStart) {
  Configure("[http]\nport = x\ntls = y\n");
  try {
    const AgentCore core(Options());
    FAIL() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("line 2: "));
    EXPECT_THAT(error.what(), HasSubstr("line 3: "));
  }
}

TEST_F(AgentCoreTest, StartsWithUnknownKeysAndLogsThem) {
  Configure("[http]\nprot = 1\n");
  {
    const AgentCore core(Options());
    EXPECT_EQ(core.Warnings().size(), 1u);
  }
  EXPECT_THAT(Log(), HasSubstr("unknown key \"prot\""));
}

}  // namespace
