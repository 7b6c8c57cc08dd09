#include "agent/libZelCore/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/agent/temporary_directory.h"

namespace {

using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

SettingsResult Parse(std::string_view text) {
  return ParseSettings(text, "/home/config");
}

TEST(Settings, CannotBeReadFromADirectory) {
  const TemporaryDirectory directory;
  const std::filesystem::path file = directory.Native() / "zelagent.ini";
  std::filesystem::create_directory(file);
  const SettingsResult result = LoadSettings(file);
  EXPECT_THAT(result.errors,
              ElementsAre("cannot read " + std::string(FromNativePath(file).Utf8())));
}

TEST(Settings, AreTheDefaultsWithoutAFile) {
  const TemporaryDirectory directory;
  const SettingsResult result = LoadSettings(directory.Native() / "zelagent.ini");
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.warnings, IsEmpty());
  EXPECT_EQ(result.settings.port, 7460);
  EXPECT_EQ(result.settings.bindAddress, "127.0.0.1");
  EXPECT_FALSE(result.settings.agentName.empty());
  EXPECT_EQ(result.settings.drives.at('C'), "/");
  EXPECT_EQ(result.settings.codePage, 1252u);
  EXPECT_THAT(
      result.settings.administratorsOnly,
      ElementsAre(
          "AgentGetProgress", "CoreUtilsAdvanceDialog", "CoreUtilsCheckClientAccept",
          "CoreUtilsCloseDialog", "CoreUtilsConfigureJWS", "CoreUtilsCopyFileToRelay",
          "CoreUtilsDestroyAckPopup", "CoreUtilsExitOperatingSystem", "CoreUtilsExtractFile",
          "CoreUtilsLockDesktop", "CoreUtilsRestoreBackup", "CoreUtilsRestoreBackupFromRelay",
          "CoreUtilsRestoreDesktopLockState", "CoreUtilsRunScript", "CoreUtilsSetLockMessageText",
          "CoreUtilsShellExecuteAsLoggedUser", "CoreUtilsShowDialog", "CoreUtilsTerminateProcess",
          "CoreUtilsUnlockDesktop", "HttpProtocolAddAlias", "HttpProtocolDeleteAlias",
          "HttpProtocolListAliases", "TrnDbCloseTask", "TrnDbCreateTask", "TrnDbTaskAddNote",
          "TrnDbTaskCheckRequirements", "TrnDbTaskGetList"));
  EXPECT_EQ(result.settings.masterAddress, "");
  EXPECT_EQ(result.settings.masterTimeoutMs, 60000u);
  EXPECT_FALSE(result.settings.isMaster);
  EXPECT_EQ(result.settings.masterDatabase, "");
  EXPECT_EQ(result.settings.masterConnections, 8u);
  EXPECT_EQ(result.settings.masterMaxListed, 200u);
  EXPECT_FALSE(result.settings.listsOwnDeviceOnly);
  EXPECT_EQ(result.settings.language, "");
  EXPECT_EQ(result.settings.proxyPipe, "");
  EXPECT_TRUE(result.settings.proxyStart);
  EXPECT_EQ(result.settings.absenceAfterS, 600u);
  EXPECT_EQ(result.settings.remoteTimeoutMs, 86400000u);
  EXPECT_EQ(result.settings.ssl, SslUse::kNone);
  EXPECT_EQ(result.settings.pac, PacUse::kNone);
  EXPECT_EQ(result.settings.relayHost, "");
  EXPECT_EQ(result.settings.relayGuid, "");
  EXPECT_EQ(result.settings.aliasSilenceMs, 3600000u);
  EXPECT_TRUE(result.settings.archiveLimits.windowsNames);
}

TEST(Settings, TakeActionsForAdministratorsInAnyOrder) {
  const auto reserved = [](const std::string& value) {
    return Parse("[actions]\nadministrators_only =" + value).settings.administratorsOnly;
  };
  EXPECT_THAT(reserved(" B ,A,  C"), ElementsAre("A", "B", "C"));
  EXPECT_THAT(reserved("A"), ElementsAre("A"));
  EXPECT_THAT(reserved(""), IsEmpty());
}

TEST(Settings, TakeEveryKeyOver) {
  const TemporaryDirectory directory;
  WriteFile(directory.Native() / "secret", "0123456789abcdef\r\n");
  const SettingsResult result = ParseSettings(
      "\xEF\xBB\xBF# comment\r\n; comment\r\n"
      "[agent]\r\nname = pc-1\r\nlanguage = pt-BR\r\n[drives]\nC = /c\nd: = /mnt/d\n"
      "[system]\ncode_page = 932\n"
      "[http]\naddress = ::1\nport = 0\ntls = yes\ncertificate = a.pem\nprivate_key = b.pem\n"
      "allow_plain = yes\nmax_body_bytes = 2048\nmax_connections = 5\nrequest_timeout_ms = 100\n"
      "idle_timeout_ms = 200\ncredential_memory_ms = 0\n"
      "[actions]\nmax_threads = 3\nmax_queued = 0\nadministrators_only = X\n"
      "[proxy]\npipe = /run/zelproxy.sock\nstart = no\nabsence_after_s = 86400\n"
      "[fleet]\nsecret_file = secret\nca = ca.pem\ntimeout_ms = 5\nconnect_timeout_ms = 6\n"
      "allow_plain = yes\n"
      "[security]\nssl = send\npac = send_and_receive\npac_window_ms = 1000\nhost_names = "
      "b.example, a\n"
      "[relay]\nparent = relay.example.net:7460\nparent_guid = {1}\nalias_silence_ms = 1001\n"
      "stall_timeout_ms = 102\nmax_uploads = 3\nmax_upload_bytes = 1152921504606846976\n"
      "[archives]\nmax_entries = 4294967295\nmax_bytes = 5\nmax_ratio = 6\nnames = "
      "any\n[master]\naddress = https://master:7460\ntimeout_ms = 7\nenabled = yes\n"
      "database = host=db dbname=tasks\nconnections = 9\nmax_listed = 10\nvisibility = device\n"
      "[http_check]\nca_file = web.pem\n"
      "[log]\nlevel = detail\nrotate_bytes = 4096\nkept_files = 2\n"
      "[audit]\nrotate_bytes = 4097\nkept_files = 3\n",
      directory.Native());
  EXPECT_THAT(result.errors, IsEmpty());
  const Settings& settings = result.settings;
  EXPECT_EQ(settings.agentName, "pc-1");
  EXPECT_EQ(settings.drives, (std::map<char, std::string>{{'C', "/c"}, {'D', "/mnt/d"}}));
  EXPECT_EQ(settings.codePage, 932u);
  EXPECT_EQ(settings.bindAddress, "::1");
  EXPECT_EQ(settings.port, 0);
  EXPECT_TRUE(settings.tls);
  EXPECT_EQ(settings.certificateFile, directory.Native() / "a.pem");
  EXPECT_EQ(settings.privateKeyFile, directory.Native() / "b.pem");
  EXPECT_TRUE(settings.allowPlainRemote);
  EXPECT_EQ(settings.maxBodyBytes, 2048u);
  EXPECT_EQ(settings.maxConnections, 5u);
  EXPECT_EQ(settings.requestTimeoutMs, 100u);
  EXPECT_EQ(settings.idleTimeoutMs, 200u);
  EXPECT_EQ(settings.credentialMemoryMs, 0u);
  EXPECT_EQ(settings.maxThreads, 3u);
  EXPECT_EQ(settings.maxQueued, 0u);
  EXPECT_THAT(settings.administratorsOnly, ElementsAre("X"));
  EXPECT_EQ(settings.language, "pt-BR");
  EXPECT_EQ(settings.proxyPipe, "/run/zelproxy.sock");
  EXPECT_FALSE(settings.proxyStart);
  EXPECT_EQ(settings.absenceAfterS, 86400u);
  EXPECT_EQ(settings.fleetSecret, "0123456789abcdef");
  EXPECT_EQ(settings.fleetSecretFile, directory.Native() / "secret");
  EXPECT_EQ(settings.fleetCaFile, directory.Native() / "ca.pem");
  EXPECT_EQ(settings.remoteTimeoutMs, 5u);
  EXPECT_EQ(settings.connectTimeoutMs, 6u);
  EXPECT_TRUE(settings.fleetAllowPlain);
  EXPECT_EQ(settings.ssl, SslUse::kSend);
  EXPECT_EQ(settings.pac, PacUse::kSendAndReceive);
  EXPECT_EQ(settings.pacWindowMs, 1000u);
  EXPECT_THAT(settings.hostNames, ElementsAre("a", "b.example"));
  EXPECT_EQ(settings.relayHost, "relay.example.net");
  EXPECT_EQ(settings.relayPort, 7460);
  EXPECT_EQ(settings.relayGuid, "{1}");
  EXPECT_EQ(settings.aliasSilenceMs, 1001u);
  EXPECT_EQ(settings.stallTimeoutMs, 102u);
  EXPECT_EQ(settings.maxUploads, 3u);
  EXPECT_EQ(settings.maxUploadBytes, 1ull << 60);
  EXPECT_EQ(settings.archiveLimits.maxEntries, 4294967295u);
  EXPECT_EQ(settings.archiveLimits.maxBytes, 5u);
  EXPECT_EQ(settings.archiveLimits.maxRatio, 6u);
  EXPECT_FALSE(settings.archiveLimits.windowsNames);
  EXPECT_EQ(settings.webAuthoritiesFile, directory.Native() / "web.pem");
  EXPECT_EQ(settings.masterAddress, "https://master:7460");
  EXPECT_EQ(settings.masterTimeoutMs, 7u);
  EXPECT_TRUE(settings.isMaster);
  EXPECT_EQ(settings.masterDatabase, "host=db dbname=tasks");
  EXPECT_EQ(settings.masterConnections, 9u);
  EXPECT_EQ(settings.masterMaxListed, 10u);
  EXPECT_TRUE(settings.listsOwnDeviceOnly);
  EXPECT_EQ(settings.logLevel, ZelDebugLevel::kDetail);
  EXPECT_EQ(settings.logRotateBytes, 4096u);
  EXPECT_EQ(settings.logKeptFiles, 2u);
  EXPECT_EQ(settings.auditRotateBytes, 4097u);
  EXPECT_EQ(settings.auditKeptFiles, 3u);
}

TEST(Settings, WarnOfUnknownNamesWithTheirLineAndTheNearestKnownOne) {
  const SettingsResult result = Parse("[htpp]\nx = 1\n[http]\nprot = 7\nzebrafish = 1\n");
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.warnings,
              ElementsAre("line 1: unknown section [htpp] (did you mean \"http\"?)",
                          "line 4: unknown key \"prot\" in section [http] (did you mean \"port\"?)",
                          "line 5: unknown key \"zebrafish\" in section [http]"));
}

TEST(Settings, RefuseEachUnusableValueNamingItsLine) {
  for (const char* text : {"[http]\nport = 65536",
                           "[http]\nport = -1",
                           "[http]\nport = 80x",
                           "[http]\nport =",
                           "[http]\ntls = maybe",
                           "[http]\naddress = example.com",
                           "[http]\naddress = cafe",
                           "[http]\naddress = ::1::",
                           "[http]\naddress =",
                           "[agent]\nname = a b",
                           "[agent]\nname = a:b",
                           "[master]\naddress = ftp://x",
                           "[master]\naddress = http://u:p@x",
                           "[master]\naddress = https://x/path",
                           "[master]\nenabled = true",
                           "[master]\ntimeout_ms = 0",
                           "[master]\ntimeout_ms = 86400001",
                           "[master]\nconnections = 0",
                           "[master]\nconnections = 1001",
                           "[master]\nmax_listed = 0",
                           "[master]\nmax_listed = 10001",
                           "[master]\nvisibility = all",
                           "[log]\nlevel = loud",
                           "[security]\nssl = yes",
                           "[security]\nssl =",
                           "[security]\nssl = send",
                           "[security]\npac = receive",
                           "[security]\npac = send",
                           "[security]\npac_window_ms = 0",
                           "[relay]\nparent = relay",
                           "[relay]\nparent = :7460",
                           "[relay]\nparent = relay:0",
                           "[relay]\nparent = relay:65536",
                           "[relay]\nparent = http://relay:7460",
                           "[relay]\nparent = a:b@relay:7460",
                           "[relay]\nparent = ::1:7460",
                           "[relay]\nparent = [relay]:7460",
                           "[relay]\nparent = [::1]",
                           "[relay]\nmax_uploads = 0",
                           "[archives]\nmax_entries = 4294967296",
                           "[archives]\nmax_bytes = 0",
                           "[archives]\nmax_ratio = much",
                           "[archives]\nnames = linux",
                           "[fleet]\nsecret_file = none",
                           "[fleet]\nsecret_file = /",
                           "[drives]\nCC = /x",
                           "[system]\ncode_page = utf-8",
                           "[system]\ncode_page = 0",
                           "[system]\ncode_page = 4711",
                           "[drives]\nC = x",
                           "[privacy]\nrule1 = bob, /x",
                           "[privacy]\nrule1 = bob, x, read",
                           "[privacy]\nrule1 = bob, /x, all",
                           "[privacy]\nrule1 = , /x, read",
                           "[privacy]\nrulex = bob, /x, read",
                           "[http]\nno equals",
                           "[http]\n= 1",
                           "[actions]\n[",
                           "[actions]\nadministrators_only = A B",
                           "[agent]\nlanguage = ../de",
                           "[proxy]\nstart = maybe",
                           "[proxy]\nabsence_after_s = 0",
                           "[actions]\nadministrators_only = A,, B",
                           "[actions]\nadministrators_only = ,",
                           "[http]\nmax_body_bytes = 99999999999999999999999"}) {
    const SettingsResult result = Parse(text);
    ASSERT_EQ(result.errors.size(), 1u) << text;
    EXPECT_THAT(result.errors[0], HasSubstr("line 2: ")) << text;
  }
}

TEST(Settings, RefuseAKeyThatIsSetTwiceAndOneOutsideAnySection) {
  EXPECT_THAT(Parse("[http]\nport = 1\nport = 2\n").errors,
              ElementsAre("line 3: \"port\" is set already in line 2"));
  EXPECT_THAT(Parse("port = 1\n").errors,
              ElementsAre("line 1: \"port\" stands outside any section"));
}

TEST(Settings, RefuseTlsWithoutACertificate) {
  EXPECT_EQ(Parse("[http]\ntls = yes\n").errors.size(), 1u);
}

constexpr const char* kServesTls = "[http]\ntls = yes\ncertificate = c\nprivate_key = k\n";

TEST(Settings, UseTlsWithOtherAgentsWhereTheyHaveCertificatesAndAnAuthority) {
  const auto ssl = [](const std::string& text) { return Parse(text).settings.ssl; };
  const std::string serves = kServesTls;
  EXPECT_EQ(ssl(serves), SslUse::kNone);
  EXPECT_EQ(ssl("[fleet]\nca = ca\n"), SslUse::kNone);
  EXPECT_EQ(ssl(serves + "[fleet]\nca = ca\n"), SslUse::kSendAndReceive);
  EXPECT_EQ(ssl("[fleet]\nca = ca\n[security]\nssl = send\n" + serves), SslUse::kSend);
  EXPECT_EQ(ssl(serves + "[fleet]\nca = ca\n[security]\nssl = none\n"), SslUse::kNone);
  EXPECT_EQ(ssl(serves + "[fleet]\nca = ca\n[security]\nssl = send_and_receive_ext\n"),
            SslUse::kSendAndReceiveExt);
}

TEST(Settings, RefuseAnAddressBeyondLoopbackInClear) {
  const auto errors = [](const std::string& text) { return Parse("[http]\n" + text).errors; };
  for (const char* address : {"0.0.0.0", "192.0.2.1", "::", "2001:db8::1"}) {
    EXPECT_THAT(errors("address = " + std::string(address)),
                ElementsAre(HasSubstr(std::string("line 2: [http] address = ") + address +
                                      ": needs tls = yes, or allow_plain = yes")));
  }
  for (const char* address : {"127.0.0.1", "127.8.9.10", "::1"}) {
    EXPECT_THAT(errors("address = " + std::string(address)), IsEmpty());
  }
  EXPECT_THAT(errors("address = 0.0.0.0\nallow_plain = yes"), IsEmpty());
  EXPECT_THAT(errors("address = 0.0.0.0\ntls = yes\ncertificate = a\nprivate_key = b"), IsEmpty());
}

TEST(Settings, TakeAnAddressOfOneLinkWithItsInterface) {
  const SettingsResult result = Parse("[http]\naddress = fe80::1%1\nallow_plain = yes\n");
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_EQ(result.settings.bindAddress, "fe80::1%1");
}

TEST(Settings, SayWhatTheUseOfTlsNeedsNamingTheLine) {
  const auto errors = [](const std::string& text) { return Parse(text).errors; };
  EXPECT_THAT(errors("[security]\nssl = send\n"),
              ElementsAre("line 2: [security] ssl = send: needs [fleet] ca"));
  EXPECT_THAT(errors("[fleet]\nca = ca\n[security]\nssl = send_and_receive\n"),
              ElementsAre("line 4: [security] ssl = send_and_receive: needs [http] tls = yes"));
  EXPECT_THAT(errors(std::string(kServesTls) + "[security]\nssl = send_and_receive_ext\n"),
              ElementsAre("line 6: [security] ssl = send_and_receive_ext: needs [fleet] ca"));
  EXPECT_THAT(
      errors("[security]\nssl = send_and_receive_ext\n[fleet]\nca = ca\n[http]\ntls = yes\n"),
      ElementsAre(HasSubstr("tls = yes needs"),
                  "line 2: [security] ssl = send_and_receive_ext: needs [http] certificate and "
                  "private_key"));
  EXPECT_THAT(errors("[security]\npac = send\n"),
              ElementsAre("line 2: [security] pac = send: needs [fleet] secret_file"));
  EXPECT_THAT(errors("[security]\nssl = none\npac = none\n"), IsEmpty());
}

TEST(Settings, TakeTheRelayByNameAndByAddress) {
  const auto relay = [](const std::string& parent) {
    const SettingsResult result = Parse("[relay]\nparent = " + parent + "\n");
    EXPECT_THAT(result.errors, IsEmpty()) << parent;
    return result.settings;
  };
  EXPECT_EQ(relay("relay-1.example.net:80").relayHost, "relay-1.example.net");
  EXPECT_EQ(relay("192.0.2.7:65535").relayPort, 65535);
  EXPECT_EQ(relay("[2001:db8::7]:7460").relayHost, "[2001:db8::7]");
  EXPECT_EQ(relay("[2001:db8::7]:7460").relayPort, 7460);
  EXPECT_EQ(relay("192.0.2.7:7460").relayGuid, "192.0.2.7") << "without another identity";
  EXPECT_EQ(relay("").relayHost, "");
}

TEST(Settings, WarnOfARelayThatTheAgentCannotProveItselfTo) {
  const TemporaryDirectory directory;
  WriteFile(directory.Native() / "secret", "0123456789abcdef");
  const auto warnings = [&](const std::string& fleet) {
    return ParseSettings("[relay]\nparent = relay:7460\n[fleet]\n" + fleet, directory.Native())
        .warnings;
  };
  EXPECT_THAT(warnings(""), Contains(HasSubstr("[relay] parent without [fleet] secret_file")));
  EXPECT_THAT(warnings("secret_file = secret"), Each(Not(HasSubstr("parent"))));
}

TEST(Settings, NameNoPasswordInWhatIsWrongWithThem) {
  const SettingsResult result = Parse(
      "[master]\naddress = http://pc-1:s3cret@master:7460\n"
      "database = host=db password=s3cret\ndatabase = host=db password=s3cret\n"
      "databas = postgresql://tasks:s3cret@db/tasks\n"
      "[relay]\nparent = pc-1:s3cret@relay:7460\n"
      "[mastre]\ndatabase = host=db password=s3cret\n");
  EXPECT_EQ(result.errors.size(), 3u);
  EXPECT_EQ(result.warnings.size(), 2u);
  EXPECT_THAT(result.errors, Each(Not(HasSubstr("s3cret"))));
  EXPECT_THAT(result.warnings, Each(Not(HasSubstr("s3cret"))));
  EXPECT_THAT(result.errors, Contains(HasSubstr("[master] address = http://master:7460: ")));
}

TEST(Settings, RefuseAShortFleetSecret) {
  const TemporaryDirectory directory;
  WriteFile(directory.Native() / "secret", "short\n");
  const SettingsResult result =
      ParseSettings("[fleet]\nsecret_file = secret\n", directory.Native());
  EXPECT_EQ(result.errors.size(), 1u);
  EXPECT_TRUE(result.settings.fleetSecret.empty());
}

TEST(Settings, OrderPrivacyRulesByNumberAndLetPatternsHoldCommas) {
  const SettingsResult result = Parse(
      "[privacy]\nrule10 = *, **, none\nrule2 = \"\", C:\\a, b\\**, readwrite\n"
      "rule1 = role:helpdesk, /srv/*.txt, read\n");
  EXPECT_THAT(result.errors, IsEmpty());
  const std::vector<PrivacyRule>& rules = result.settings.privacyRules;
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].login, "role:helpdesk");
  EXPECT_TRUE(rules[0].mayRead && !rules[0].mayWrite);
  EXPECT_EQ(rules[1].login, "");
  EXPECT_EQ(rules[1].pattern, "C:\\a, b\\**");
  EXPECT_TRUE(rules[1].mayRead && rules[1].mayWrite);
  EXPECT_EQ(rules[2].login, "*");
  EXPECT_FALSE(rules[2].mayRead || rules[2].mayWrite);
}

}  // namespace
