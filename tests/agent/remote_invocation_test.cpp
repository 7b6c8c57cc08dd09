#include "agent/libZelCore/remote_invocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "agent/libZel/request_proof.h"
#include "agent/libZelCore/invocation_depth.h"
#include "tests/agent/remote_peer.h"
#include "tests/agent/temporary_directory.h"
#include "tests/agent/test_certificates.h"
#include "tests/agent/test_http_server.h"

namespace {

using testing::HasSubstr;

using Peer = RemotePeer;

constexpr const char* kSecret = kFleetSecret;

Settings CallerSettings() {
  Settings settings;
  settings.agentName = "caller";
  settings.fleetSecret = kSecret;
  settings.remoteTimeoutMs = 10000;
  return settings;
}

ZelContainer TheParameters() {
  ZelContainer parameters;
  parameters.SetInt32("X", 21, kNoIndex);
  return parameters;
}

/// Calls "Double" and expects that it did not run: the code, and parameters that are as they were.
std::string ExpectNotRun(const Settings& settings, const std::string& address, uint32_t code,
                         const char* action = "Double", uint32_t timeoutMs = ~0U) {
  ZelContainer parameters = TheParameters();
  const RemoteResult result =
      RemoteInvoker(settings).Invoke(address, action, &parameters, timeoutMs);
  EXPECT_EQ(result.code, code) << result.error;
  EXPECT_NE(result.error, "");
  EXPECT_EQ(parameters, TheParameters());
  return result.error;
}

TEST(RemoteInvocation, RunsTheActionAndBringsItsResultsBack) {
  Peer peer;
  ZelContainer parameters = TheParameters();
  const RemoteResult result =
      RemoteInvoker(CallerSettings()).Invoke(peer.Url(), "Double", &parameters, ~0U);
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.error, "");
  int32_t doubled = 0;
  EXPECT_TRUE(parameters.GetInt32("Result", &doubled, kNoIndex));
  EXPECT_EQ(doubled, 42);
  EXPECT_EQ(parameters.CountKeys(), 1u);

  const Caller caller = peer.FirstCaller();
  EXPECT_EQ(caller.kind, Caller::Kind::kAgent);
  EXPECT_EQ(caller.login, "caller");
}

TEST(RemoteInvocation, ReturnsTheActionsOwnCodeUpToAllBits) {
  const Peer peer;
  ZelContainer parameters;
  const RemoteResult result =
      RemoteInvoker(CallerSettings()).Invoke(peer.Url(), "Fail", &parameters, ~0U);
  EXPECT_EQ(result.code, 0xFFFFFFFEu);
  EXPECT_EQ(result.error, "");
}

TEST(RemoteInvocation, KnowsAnUnknownActionWhateverItsName) {
  const Peer peer;
  ExpectNotRun(CallerSettings(), peer.Url(), kInvokeUnknownAction, "Nothing");
}

TEST(RemoteInvocation, TellsHowManyCameBeforeItAndEndsARing) {
  const auto depthThere = [] {
    const Peer peer;
    ZelContainer answer;
    return RemoteInvoker(CallerSettings()).Invoke(peer.Url(), "Depth", &answer, ~0U).code;
  };
  EXPECT_EQ(depthThere(), 1u);
  {
    const InvocationContext context(kMaxInvocationDepth - 1);
    EXPECT_EQ(depthThere(), kMaxInvocationDepth);
  }
  EXPECT_EQ(depthThere(), 1u);

  const Peer peer;
  const InvocationContext context(kMaxInvocationDepth);
  EXPECT_THAT(ExpectNotRun(CallerSettings(), peer.Url(), kInvokeRefused), HasSubstr("too often"));
}

TEST(RemoteInvocation, TakesADepthThatIsNoNumberForTheLargest) {
  EXPECT_EQ(ParseInvocationDepth("0"), 0u);
  EXPECT_EQ(ParseInvocationDepth("3"), 3u);
  for (const char* text : {"", "-1", "x", "1x", "17", "99999999999"})
    EXPECT_EQ(ParseInvocationDepth(text), kMaxInvocationDepth) << text;
}

TEST(RemoteInvocation, IsRefusedWithAnotherFleetsSecret) {
  const Peer peer;
  Settings settings = CallerSettings();
  settings.fleetSecret = "the secret of another fleet";
  ExpectNotRun(settings, peer.Url(), kInvokeRefused);
}

TEST(RemoteInvocation, NeedsASecretAndAUsableAddress) {
  Settings settings = CallerSettings();
  for (const char* address :
       {"", "peer", "ftp://127.0.0.1", "http://127.0.0.1/path", "http://127.0.0.1/?q",
        "http://127.0.0.1#f", "http://127.0.0.1 /", "file:///etc/passwd"})
    ExpectNotRun(settings, address, kInvokeNotConfigured);
  settings.fleetSecret.clear();
  ExpectNotRun(settings, "http://127.0.0.1:1", kInvokeNotConfigured);
}

TEST(RemoteInvocation, SpeaksAsTheAgentThatTheAddressNames) {
  Peer peer;
  const std::string address = "http://other-1:" + FleetPassword(kSecret, "other-1") +
                              "@127.0.0.1:" + std::to_string(peer.Port());
  Settings settings = CallerSettings();
  settings.fleetSecret.clear();
  ZelContainer parameters = TheParameters();
  const RemoteResult result = RemoteInvoker(settings).Invoke(address, "Double", &parameters, ~0U);
  EXPECT_EQ(result.code, 0u) << result.error;
  EXPECT_EQ(peer.FirstCaller().login, "other-1");
}

TEST(RemoteInvocation, IsRefusedWithAnotherPasswordInTheAddress) {
  const Peer peer;
  ExpectNotRun(CallerSettings(), "http://caller:0123@127.0.0.1:" + std::to_string(peer.Port()),
               kInvokeRefused);
}

TEST(RemoteInvocation, SpeaksAsItselfWhereTheAddressHasAnEmptyName) {
  Peer peer;
  ZelContainer parameters = TheParameters();
  const std::string address = "http://:@127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_EQ(RemoteInvoker(CallerSettings()).Invoke(address, "Double", &parameters, ~0U).code, 0u);
  EXPECT_EQ(peer.FirstCaller().login, "caller");
}

TEST(RemoteInvocation, TakesNoOtherNamesThanThoseOfAgents) {
  for (const char* login :
       {"a%20b:p", "a%2Fb:p", "name:", "name", ":p", "a%zz:p", "a:b@c:d", "a%0D%0Ab:p", "a%00:p"}) {
    ExpectNotRun(CallerSettings(), "http://" + std::string(login) + "@127.0.0.1:1",
                 kInvokeNotConfigured);
  }
}

TEST(RemoteInvocation, HasNoCredentialsInAConfiguredAddress) {
  EXPECT_EQ(CheckAgentAddress("https://host:7460"), "");
  EXPECT_THAT(CheckAgentAddress("https://name:password@host:7460"), HasSubstr("credentials"));
}

TEST(RemoteInvocation, ShowsAddressesWithoutCredentials) {
  EXPECT_EQ(WithoutCredentials("http://host:1"), "http://host:1");
  EXPECT_EQ(WithoutCredentials("http://name:s3cret@host:1"), "http://host:1");
  EXPECT_EQ(WithoutCredentials("http://name:s3@cret@host:1"), "http://host:1");
  EXPECT_EQ(WithoutCredentials("name:s3cret@host:1"), "host:1");
  EXPECT_EQ(WithoutCredentials("http:/name:s3cret@host"), "host");
  EXPECT_EQ(WithoutCredentials("name@http://host"), "http://host");
  EXPECT_EQ(WithoutCredentials(""), "");
}

TEST(RemoteInvocation, SendsAProofInsteadOfThePassword) {
  TestHttpRequest request;
  TestHttpServer server([&](const TestHttpRequest& received) {
    request = received;
    return TestHttpAnswer{200, {}, "{\"code\":0,\"container\":{}}", 0};
  });
  Settings settings = CallerSettings();
  settings.pac = PacUse::kSend;
  ZelContainer parameters = TheParameters();
  const std::string address = "http://other:s3cret@" + server.HostAndPort();
  EXPECT_EQ(RemoteInvoker(settings).Invoke(address, "An action", &parameters, ~0U).code, 0u);

  const auto proof = ParseProof(request.headers["authorization"]);
  ASSERT_TRUE(proof) << request.headers["authorization"];
  EXPECT_EQ(proof->agentName, "caller");
  EXPECT_EQ(request.target, "/v1/actions/An%20action");
  EXPECT_TRUE(IsProofOf(*proof, {"POST", request.target, server.HostAndPort()}, kSecret));
  BodyDigest digest;
  digest.Add(request.body);
  EXPECT_EQ(proof->bodySha256, digest.Hex());
}

TEST(RemoteInvocation, SendsProofsOverANetworkWithoutTls) {
  Settings settings = CallerSettings();
  settings.pac = PacUse::kSend;
  settings.connectTimeoutMs = 1;
  ExpectNotRun(settings, "http://192.0.2.1:1", kInvokeUnreachable);
  settings.fleetSecret.clear();
  ExpectNotRun(settings, "http://name:password@127.0.0.1:1", kInvokeNotConfigured);
}

TEST(RemoteInvocation, SendsNoCredentialsOverANetworkWithoutTls) {
  for (const char* address :
       {"http://192.0.2.1", "http://127.0.0.1.example.com", "http://[::2]",
        "http://localhost.example.com", "http://example.com", "http://name:password@192.0.2.1"})
    EXPECT_THAT(ExpectNotRun(CallerSettings(), address, kInvokeNotConfigured), HasSubstr("TLS"));
}

TEST(RemoteInvocation, TellsWhenNobodyListens) {
  std::string url;
  {
    const Peer peer;
    url = peer.Url();
  }
  ExpectNotRun(CallerSettings(), url, kInvokeUnreachable);
}

TEST(RemoteInvocation, EndsWhenItsTimeIsOver) {
  Peer peer;
  const auto start = std::chrono::steady_clock::now();
  ExpectNotRun(CallerSettings(), peer.Url(), kInvokeUnreachable, "Wait", 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  peer.Release();
}

TEST(RemoteInvocation, RefusesRepliesThatAreNone) {
  for (const char* body :
       {"", "garbage", "{}", "[]", "{\"code\":0}", "{\"code\":-1,\"container\":{}}",
        "{\"code\":4294967296,\"container\":{}}", "{\"code\":\"0\",\"container\":{}}",
        "{\"code\":0,\"container\":[]}", "{\"code\":0,\"container\":{\"a\":null}}"}) {
    TestHttpServer server([&](const TestHttpRequest&) { return TestHttpAnswer{200, {}, body, 0}; });
    ExpectNotRun(CallerSettings(), server.Url(""), kInvokeBadReply);
  }
}

TEST(RemoteInvocation, TellsRefusalsFromOtherErrorReplies) {
  const auto answer = [](int status, const char* body) {
    TestHttpServer server([&](const TestHttpRequest&) {
      return TestHttpAnswer{status, {}, body, 0};
    });
    ZelContainer parameters;
    return RemoteInvoker(CallerSettings()).Invoke(server.Url(""), "X", &parameters, ~0U).code;
  };
  EXPECT_EQ(answer(401, ""), kInvokeRefused);
  EXPECT_EQ(answer(403, "garbage"), kInvokeRefused);
  EXPECT_EQ(answer(404, "{\"error\":{\"code\":\"unknown_action\",\"message\":\"m\"}}"),
            kInvokeUnknownAction);
  EXPECT_EQ(answer(404, ""), kInvokeBadReply);
  EXPECT_EQ(answer(500, ""), kInvokeBadReply);
  EXPECT_EQ(answer(503, ""), kInvokeUnreachable);
}

TEST(RemoteInvocation, FollowsNoRedirect) {
  const Peer peer;
  TestHttpServer server([&](const TestHttpRequest& request) {
    return TestHttpAnswer{307, {"Location: " + peer.Url() + request.target}, "", 0};
  });
  ExpectNotRun(CallerSettings(), server.Url(""), kInvokeBadReply);
}

TEST(RemoteInvocation, TellsWhenTheReplyBreaksOff) {
  TestHttpServer server([&](const TestHttpRequest&) {
    return TestHttpAnswer{200, {}, "{\"code\":0,\"container\":{}}", 10};
  });
  ExpectNotRun(CallerSettings(), server.Url(""), kInvokeUnreachable);
}

class RemoteInvocationTls : public testing::Test {
 protected:
  Settings PeerSettings(const TestAuthority& authority, const std::string& name) {
    Settings settings;
    settings.tls = true;
    settings.certificateFile = directory_.Native() / "peer.pem";
    settings.privateKeyFile = directory_.Native() / "peer.key";
    authority.Issue(name, settings.certificateFile, settings.privateKeyFile);
    return settings;
  }
  Settings TrustingSettings(const TestAuthority& authority) {
    Settings settings = CallerSettings();
    settings.fleetCaFile = directory_.Native() / "ca.pem";
    authority.WriteCertificate(settings.fleetCaFile);
    return settings;
  }

  TemporaryDirectory directory_;
  TestAuthority fleet_{"Fleet"};
  TestAuthority other_{"Other"};
};

TEST_F(RemoteInvocationTls, RunsTheActionOnAPeerOfTheFleet) {
  const Peer peer(PeerSettings(fleet_, "IP:127.0.0.1"));
  ASSERT_THAT(peer.Url(), testing::StartsWith("https://"));
  ZelContainer parameters = TheParameters();
  const RemoteResult result =
      RemoteInvoker(TrustingSettings(fleet_)).Invoke(peer.Url(), "Double", &parameters, ~0U);
  EXPECT_EQ(result.code, 0u) << result.error;
  EXPECT_EQ(result.error, "");
}

TEST_F(RemoteInvocationTls, IsUsedForHttpAddressesWhereTheSettingsSaySo) {
  const Peer peer(PeerSettings(fleet_, "IP:127.0.0.1"));
  Settings settings = TrustingSettings(fleet_);
  const std::string address = "http://127.0.0.1:" + std::to_string(peer.Port());
  ExpectNotRun(settings, address, kInvokeUnreachable);

  settings.ssl = SslUse::kSend;
  ZelContainer parameters = TheParameters();
  const RemoteResult result = RemoteInvoker(settings).Invoke(address, "Double", &parameters, ~0U);
  EXPECT_EQ(result.code, 0u) << result.error;
}

TEST_F(RemoteInvocationTls, ShowsThisAgentsCertificateToThoseWhoAsk) {
  Settings settings = TrustingSettings(fleet_);
  settings.ssl = SslUse::kSend;
  const Settings peer = PeerSettings(fleet_, "IP:127.0.0.1");
  TestHttpBehaviour behaviour;
  behaviour.certificateFile = peer.certificateFile;
  behaviour.privateKeyFile = peer.privateKeyFile;
  behaviour.clientAuthorityFile = settings.fleetCaFile;
  TestHttpServer server(
      [&](const TestHttpRequest&) {
        return TestHttpAnswer{200, {}, "{\"code\":7,\"container\":{}}", 0};
      },
      behaviour);
  ExpectNotRun(settings, server.Url(""), kInvokeUnreachable);

  settings.certificateFile = directory_.Native() / "own.pem";
  settings.privateKeyFile = directory_.Native() / "own.key";
  ExpectNotRun(settings, server.Url(""), kInvokeNotConfigured);
  fleet_.Issue("IP:127.0.0.1", settings.certificateFile, settings.privateKeyFile);
  ZelContainer parameters;
  const RemoteResult result = RemoteInvoker(settings).Invoke(server.Url(""), "X", &parameters, ~0U);
  EXPECT_EQ(result.code, 7u) << result.error;
}

TEST_F(RemoteInvocationTls, RefusesAPeerOfAnotherAuthority) {
  const Peer peer(PeerSettings(other_, "IP:127.0.0.1"));
  ExpectNotRun(TrustingSettings(fleet_), peer.Url(), kInvokeRefused);
}

TEST_F(RemoteInvocationTls, RefusesAPeerWithACertificateForAnotherHost) {
  const Peer peer(PeerSettings(fleet_, "DNS:elsewhere.example"));
  ExpectNotRun(TrustingSettings(fleet_), peer.Url(), kInvokeRefused);
}

TEST_F(RemoteInvocationTls, NeedsTheFleetsAuthority) {
  const Peer peer(PeerSettings(fleet_, "IP:127.0.0.1"));
  ExpectNotRun(CallerSettings(), peer.Url(), kInvokeNotConfigured);
  Settings settings = CallerSettings();
  settings.fleetCaFile = directory_.Native() / "missing.pem";
  ExpectNotRun(settings, peer.Url(), kInvokeNotConfigured);
}

TEST_F(RemoteInvocationTls, TellsWhenThePeerSpeaksNoTls) {
  const Peer peer;
  const std::string address = "https://127.0.0.1:" + std::to_string(peer.Port());
  ExpectNotRun(TrustingSettings(fleet_), address, kInvokeBadReply);
}

}  // namespace
