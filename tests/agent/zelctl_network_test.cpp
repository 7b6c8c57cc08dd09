#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/zelctl/local_file.h"
#include "agent/zelctl/network_commands.h"
#include "tests/agent/temporary_directory.h"
#include "tests/agent/zelctl_agent.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr char kSucceeds[] = R"({"code":0,"container":{"Result":true}})";
constexpr char kFails[] = R"({"code":0,"container":{"Result":false}})";

std::string ShareReply(int code, int step, const std::string& host = "filer",
                       const std::string& share = "public") {
  return R"({"code":)" + std::to_string(code) + R"(,"container":{"TargetHost":")" + host +
         R"(","TargetShare":")" + share + R"(","ConnectionResult":)" + std::to_string(step) + "}}";
}

std::string UrlReply(int result) {
  return R"({"code":0,"container":{"HTTPCheckURL":"x","HTTPCheckUrlResult":)" +
         std::to_string(result) + "}}";
}

class ZelctlNetwork : public ZelctlTest {
 protected:
  /// What is said when the check of a share is answered so.
  Failure ShareFailure(const std::string& reply, const std::string& user = "ann") {
    replies_["CoreUtilsCheckSMBShare"] = reply;
    return FailureOf([&] { CheckShare(client_, {"filer/public", user, "secret"}); });
  }

  /// The error of a command line for `zelctl wake` that the agent must not see.
  std::string WakeUsage(const WakeOptions& options) {
    const Failure failure = FailureOf([&] { WakeComputer(client_, options); });
    EXPECT_EQ(failure.Status(), ExitStatus::kUsage);
    EXPECT_THAT(actions_, IsEmpty());
    return failure.what();
  }
};

TEST_F(ZelctlNetwork, TellsThatAHostAnswers) {
  replies_["CoreUtilsPingICMP"] = kSucceeds;
  const Result result = PingHost(client_, "filer.example.net");
  EXPECT_EQ(result.text, "filer.example.net answers.\n");
  EXPECT_EQ(result.json, kSucceeds);
  EXPECT_EQ(result.problem, "");
  EXPECT_THAT(actions_, ElementsAre("CoreUtilsPingICMP"));
  EXPECT_THAT(bodies_, ElementsAre(R"({"PingAddr":"filer.example.net"})"));
}

TEST_F(ZelctlNetwork, FailsWhenAHostDoesNotAnswer) {
  replies_["CoreUtilsPingICMP"] = kFails;
  const Result result = PingHost(client_, "::1");
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.json, kFails);
  EXPECT_EQ(result.problem, "::1 does not answer; the agent's log says why");
}

TEST_F(ZelctlNetwork, TakesNoReplyWithoutAVerdictForAnAnswer) {
  for (const char* action : {"CoreUtilsPingICMP", "CoreUtilsCheckHTTPConnection",
                             "CoreUtilsCheckSMBShare", "CoreUtilsListDomains"}) {
    replies_[action] = R"({"code":0,"container":{"Result":"true","Values":[1]}})";
  }
  const auto statusOf = [](auto run) { return FailureOf(run).Status(); };
  EXPECT_EQ(statusOf([&] { PingHost(client_, "x"); }), ExitStatus::kAgentRefused);
  EXPECT_EQ(statusOf([&] { CheckUrl(client_, "x"); }), ExitStatus::kAgentRefused);
  EXPECT_EQ(statusOf([&] { CheckShare(client_, {"a/b", "", ""}); }), ExitStatus::kAgentRefused);
  EXPECT_EQ(statusOf([&] { ListDomains(client_); }), ExitStatus::kAgentRefused);
}

TEST_F(ZelctlNetwork, TellsACodeThatAnActionDoesNotHave) {
  constexpr char kOther[] = R"({"code":12,"container":{}})";
  for (const char* action : {"CoreUtilsPingICMP", "CoreUtilsCheckHTTPConnection", "CoreUtilsWakeUp",
                             "CoreUtilsCheckSMBShare", "CoreUtilsListServers"}) {
    replies_[action] = kOther;
  }
  const auto expectCode12 = [&](auto run) {
    const Failure failure = FailureOf(run);
    EXPECT_EQ(failure.Status(), ExitStatus::kActionFailed);
    EXPECT_THAT(failure.what(), EndsWith(": code 12: refused by the privacy check"));
    EXPECT_EQ(failure.Reply(), kOther);
  };
  expectCode12([&] { PingHost(client_, "x"); });
  expectCode12([&] { CheckUrl(client_, "x"); });
  expectCode12([&] { WakeComputer(client_, {"001122334455", "10.0.0.5", "/8"}); });
  expectCode12([&] { CheckShare(client_, {"a/b", "", ""}); });
  expectCode12([&] { ListServers(client_, ""); });
}

TEST_F(ZelctlNetwork, TellsThatAShareCanBeOpened) {
  replies_["CoreUtilsCheckSMBShare"] = ShareReply(0, 0);
  const Result result = CheckShare(client_, {R"(\\filer\public)", R"(EXAMPLE\ann)", "a\"b"});
  EXPECT_EQ(result.text, "The share public of filer can be opened.\n");
  EXPECT_EQ(result.json, ShareReply(0, 0));
  EXPECT_EQ(result.problem, "");
  EXPECT_THAT(actions_, ElementsAre("CoreUtilsCheckSMBShare"));
  EXPECT_THAT(bodies_, ElementsAre(R"({"SmbPathShare":"\\\\filer\\public",)"
                                   R"("SmbUser":"EXAMPLE\\ann","SmbPassword":"a\"b"})"));
}

TEST_F(ZelctlNetwork, TakesSlashesInThePathOfAShare) {
  replies_["CoreUtilsCheckSMBShare"] = ShareReply(0, 0);
  for (const char* path : {"//filer/public", "filer/public", R"(filer\public)", "filer/a\\b/c"}) {
    CheckShare(client_, {path, "", ""});
  }
  constexpr char kNobody[] = R"(,"SmbUser":"","SmbPassword":""})";
  EXPECT_THAT(bodies_, ElementsAre(std::string(R"({"SmbPathShare":"\\\\filer\\public")") + kNobody,
                                   std::string(R"({"SmbPathShare":"filer\\public")") + kNobody,
                                   std::string(R"({"SmbPathShare":"filer\\public")") + kNobody,
                                   std::string(R"({"SmbPathShare":"filer\\a\\b\\c")") + kNobody));
}

TEST_F(ZelctlNetwork, SaysWhichStepToAShareFailed) {
  constexpr char kStepFailed[] =
      "; the agent's log says why (CoreUtilsCheckSMBShare: code 20: an SMB connection step failed)";
  const auto expectStep = [&](int step, const std::string& words, const std::string& user) {
    const Failure failure = ShareFailure(ShareReply(20, step), user);
    EXPECT_EQ(failure.Status(), ExitStatus::kActionFailed);
    EXPECT_EQ(failure.what(), words + kStepFailed);
    EXPECT_EQ(failure.Reply(), ShareReply(20, step));
  };
  expectStep(1, "filer offers no usable file service on port 139", "ann");
  expectStep(2, R"(logging in to filer as EXAMPLE\ann failed)", R"(EXAMPLE\ann)");
  expectStep(2, "logging in to filer anonymously failed", "");
  expectStep(3, "opening public on filer failed", "ann");
}

TEST_F(ZelctlNetwork, SaysThatTheHostOfAShareHasNoAddress) {
  const Failure failure = ShareFailure(ShareReply(1, 4));
  EXPECT_EQ(failure.Status(), ExitStatus::kActionFailed);
  EXPECT_STREQ(failure.what(),
               "no IPv4 address of filer was found; the agent's log says why "
               "(CoreUtilsCheckSMBShare: code 1: failure)");
}

TEST_F(ZelctlNetwork, SaysWhatFormThePathOfAShareHas) {
  replies_["CoreUtilsCheckSMBShare"] = R"({"code":13,"container":{}})";
  const Failure failure = FailureOf([&] { CheckShare(client_, {"/filer", "", ""}); });
  EXPECT_EQ(failure.Status(), ExitStatus::kActionFailed);
  EXPECT_STREQ(failure.what(),
               "/filer has not the form \\\\host\\share (CoreUtilsCheckSMBShare: code 13: missing "
               "or malformed parameter)");
}

TEST_F(ZelctlNetwork, DoesNotTakeAFailureInsideTheAgentForAStep) {
  EXPECT_STREQ(ShareFailure(kFailed).what(), "CoreUtilsCheckSMBShare: code 1: failure");
}

TEST_F(ZelctlNetwork, TakesNoStepThatContradictsTheCode) {
  for (const std::string& reply :
       {ShareReply(0, 3), ShareReply(20, 0), ShareReply(20, 5), ShareReply(20, -1)}) {
    const Failure failure = ShareFailure(reply);
    EXPECT_EQ(failure.Status(), ExitStatus::kAgentRefused);
    EXPECT_STREQ(failure.what(), "CoreUtilsCheckSMBShare: the reply makes no sense");
  }
}

TEST_F(ZelctlNetwork, RepeatsNoPassword) {
  for (const int step : {1, 2, 3}) {
    EXPECT_THAT(ShareFailure(ShareReply(20, step)).what(), Not(HasSubstr("secret")));
  }
}

TEST_F(ZelctlNetwork, LetsNoNameActOnTheTerminal) {
  const std::string hostile = R"(a\u001b[2J\nb)";
  const std::string shown = R"(a\x1b[2J\nb)";
  replies_["CoreUtilsCheckSMBShare"] = ShareReply(0, 0, hostile, hostile);
  replies_["CoreUtilsPingICMP"] = kSucceeds;
  replies_["CoreUtilsListDomains"] = R"({"code":0,"container":{"Values":[")" + hostile + "\"]}}";
  EXPECT_EQ(CheckShare(client_, {"x/y", "", ""}).text,
            "The share " + shown + " of " + shown + " can be opened.\n");
  EXPECT_EQ(PingHost(client_, "a\x1b[2J\nb").text, shown + " answers.\n");
  EXPECT_EQ(ListDomains(client_).text, shown + "\n");
}

TEST_F(ZelctlNetwork, TellsWhetherAUrlCanBeFetchedWithoutRepeatingIt) {
  replies_["CoreUtilsCheckHTTPConnection"] = UrlReply(1);
  const Result good = CheckUrl(client_, "https://ann:secret@example.net/?key=1");
  EXPECT_EQ(good.text, "The URL can be fetched.\n");
  EXPECT_EQ(good.json, UrlReply(1));
  EXPECT_EQ(good.problem, "");
  EXPECT_THAT(bodies_, ElementsAre(R"({"HTTPCheckURL":"https://ann:secret@example.net/?key=1"})"));

  replies_["CoreUtilsCheckHTTPConnection"] = UrlReply(0);
  const Result bad = CheckUrl(client_, "https://ann:secret@example.net/?key=1");
  EXPECT_EQ(bad.text, "");
  EXPECT_EQ(bad.json, UrlReply(0));
  EXPECT_EQ(bad.problem, "the URL cannot be fetched; the agent's log says why");

  replies_["CoreUtilsCheckHTTPConnection"] = UrlReply(2);
  EXPECT_EQ(FailureOf([&] { CheckUrl(client_, "x"); }).Status(), ExitStatus::kAgentRefused);
}

TEST_F(ZelctlNetwork, SendsAddressesAsNumbersToWakeAComputer) {
  const Result result = WakeComputer(client_, {"00:1B:2c:3D:4e:5F", "192.168.1.20", "/24"});
  EXPECT_EQ(result.text,
            "The packet for 192.168.1.255 was handed over; if it could not be sent, the agent's "
            "log\nsays so. Nothing tells whether the computer wakes up.\n");
  EXPECT_EQ(result.json, kGood);
  EXPECT_THAT(WakeComputer(client_, {"001b2c3d4e5f", "10.1.2.3", "255.254.0.0"}).text,
              HasSubstr("for 10.1.255.255 was"));
  EXPECT_THAT(actions_, ElementsAre("CoreUtilsWakeUp", "CoreUtilsWakeUp"));
  // 32 bits above 2^31 travel as negative numbers.
  EXPECT_THAT(
      bodies_,
      ElementsAre(R"({"MacAddress":"001B2c3D4e5F","IpAddress":-1062731500,"NetworkMask":-256})",
                  R"({"MacAddress":"001b2c3d4e5f","IpAddress":167838211,"NetworkMask":-131072})"));
}

TEST_F(ZelctlNetwork, NamesWhatIsWrongBeforeTheAgentIsAskedToWakeAComputer) {
  EXPECT_EQ(WakeUsage({"00:11", "10.0.0.5", "/8"}),
            "'00:11' is no MAC address: 12 hexadecimal digits");
  EXPECT_EQ(WakeUsage({"001122334455", "filer", "/8"}),
            "'filer' is no IPv4 address such as 192.168.1.20");
  EXPECT_EQ(WakeUsage({"001122334455", "10.0.0.5", "8"}),
            "'8' is no network mask such as 255.255.255.0 or /24");
}

TEST_F(ZelctlNetwork, ListsDomainsInTheNetworksOrder) {
  replies_["CoreUtilsListDomains"] = R"({"code":0,"container":{"Values":["WORKGROUP","ACME Ü"]}})";
  const Result result = ListDomains(client_);
  EXPECT_EQ(result.text, "WORKGROUP\nACME Ü\n");
  EXPECT_EQ(result.json, replies_["CoreUtilsListDomains"]);
  EXPECT_EQ(result.remark, "");
  EXPECT_THAT(bodies_, ElementsAre("{}"));
}

TEST_F(ZelctlNetwork, ListsTheComputersOfADomainOrOfItsOwn) {
  replies_["CoreUtilsListServers"] = R"({"code":0,"container":{"Values":["FILER"]}})";
  EXPECT_EQ(ListServers(client_, "").text, "FILER\n");
  EXPECT_EQ(ListServers(client_, "ACME").text, "FILER\n");
  EXPECT_THAT(bodies_, ElementsAre("{}", R"({"DomainName":"ACME"})"));
}

TEST_F(ZelctlNetwork, SaysThatNoNamesAreKnown) {
  const Result domains = ListDomains(client_);
  EXPECT_EQ(domains.remark, "the network's browsers know no domains");
  EXPECT_EQ(domains.text, "");
  EXPECT_EQ(domains.problem, "");
  EXPECT_EQ(ListServers(client_, "").remark, "the network's browsers know no computers there");
}

TEST_F(ZelctlNetwork, SaysThatNoBrowserAnswered) {
  replies_["CoreUtilsListDomains"] = kFailed;
  replies_["CoreUtilsListServers"] = kFailed;
  const Failure failure = FailureOf([&] { ListDomains(client_); });
  EXPECT_EQ(failure.Status(), ExitStatus::kActionFailed);
  EXPECT_STREQ(failure.what(),
               "no browser of the network answered; the agent's log says why "
               "(CoreUtilsListDomains: code 1: failure)");
  EXPECT_EQ(failure.Reply(), kFailed);
  EXPECT_STREQ(FailureOf([&] { ListServers(client_, ""); }).what(),
               "no browser of the network answered; the agent's log says why "
               "(CoreUtilsListServers: code 1: failure)");
  EXPECT_STREQ(FailureOf([&] { ListServers(client_, "ACME"); }).what(),
               "no browser of the network answered, or none knows the domain ACME; the agent's "
               "log says why (CoreUtilsListServers: code 1: failure)");
}

TEST(ZelctlAddresses, TakesHardwareAddressesAsPeopleWriteThem) {
  for (const char* text : {"001b2C3D4e5f", "00:1b:2C:3D:4e:5f", "00-1b-2C-3D-4e-5f",
                           "00.1b.2C.3D.4e.5f", "001b.2C3D.4e5f", "001b:2C3D:4e5f"}) {
    EXPECT_EQ(ParseMac(text), "001b2C3D4e5f") << text;
  }
}

TEST(ZelctlAddresses, TakesNothingElseForAHardwareAddress) {
  for (const char* text : {"", "001b2c3d4e5", "001b2c3d4e5f0", "001b2c3d4e5g", "00:1b:2c:3d:4e",
                           "00:1b:2c:3d:4e:5f:", ":00:1b:2c:3d:4e:5f", "00:1b-2c:3d:4e:5f",
                           "0:1b:2c:3d:4e:5f", "00 1b 2c 3d 4e 5f", "001b2c-3d4e5f",
                           "::::::001b2c3d4e5f", "+01b2c3d4e5f", "0x1b2c3d4e5f"}) {
    EXPECT_EQ(ParseMac(text), std::nullopt) << text;
  }
}

TEST(ZelctlAddresses, TakesMasksAsQuadsAndAsLengths) {
  EXPECT_EQ(ParseMask("255.255.255.0"), 0xFFFFFF00U);
  EXPECT_EQ(ParseMask("/24"), 0xFFFFFF00U);
  EXPECT_EQ(ParseMask("/0"), 0U);
  EXPECT_EQ(ParseMask("0.0.0.0"), 0U);
  EXPECT_EQ(ParseMask("/1"), 0x80000000U);
  EXPECT_EQ(ParseMask("/32"), 0xFFFFFFFFU);
  EXPECT_EQ(ParseMask("255.255.255.255"), 0xFFFFFFFFU);
  for (const char* text : {"", "/", "24", "/33", "/-1", "/024", "/24 ", "//24", "255.0.255.0",
                           "0.0.0.255", "255.255.255", "255.255.255.0/24", "255.255.255.00"}) {
    EXPECT_EQ(ParseMask(text), std::nullopt) << text;
  }
}

TEST(ZelctlPasswordFile, HoldsThePasswordInItsFirstLine) {
  const TemporaryDirectory directory;
  const auto passwordIn = [&](const std::string& bytes) {
    WriteFile(directory.Native("password"), bytes);
    return ReadPasswordFile(PathText(directory.Native("password")));
  };
  EXPECT_EQ(passwordIn("one\r\ntwo\n"), "one");
  EXPECT_EQ(passwordIn(" a b "), " a b ");
  EXPECT_THAT(FailureOf([&] { passwordIn("\r\ntwo"); }).what(), EndsWith(" has no first line"));
  const Failure failure = FailureOf([&] { ReadPasswordFile(PathText(directory.Native("none"))); });
  EXPECT_EQ(failure.Status(), ExitStatus::kUsage);
  EXPECT_THAT(failure.what(), EndsWith(" cannot be opened"));
}

}  // namespace
