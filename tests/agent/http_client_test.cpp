#include "libZel/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/libZel/debug_context.h"
#include "agent/libZel/http_exchange.h"
#include "agent/libZel/progress.h"
#include "agent/libZel/request_proof.h"
#include "agent/libZel/security_context.h"
#include "tests/agent/temporary_directory.h"
#include "tests/agent/test_certificates.h"
#include "tests/agent/test_http_server.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// libcurl's numbers.
constexpr int kCannotConnect = 7;
constexpr int kTooSlow = 28;
constexpr int kRefusedCertificate = 60;
constexpr int kNoAuthority = 77;
constexpr int kNotSent = 99;

std::string Content(size_t sizeBytes) {
  std::string content;
  for (int i = 0; content.size() < sizeBytes; ++i) content += std::to_string(i) + '\n';
  content.resize(sizeBytes);
  return content;
}

/// An agent that keeps what it is asked.
class Peer {
 public:
  explicit Peer(TestHttpAnswer answer = {201, {}, "", 0}, TestHttpBehaviour behaviour = {})
      : answer_(std::move(answer)),
        server_(
            [this](const TestHttpRequest& request) {
              const std::lock_guard lock(mutex_);
              requests_.push_back(request);
              return answer_;
            },
            std::move(behaviour)) {}

  uint16_t Port() const { return server_.Port(); }
  std::string HostAndPort() const { return server_.HostAndPort(); }
  std::vector<TestHttpRequest> Requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<TestHttpRequest> requests_;
  const TestHttpAnswer answer_;
  TestHttpServer server_;
};

class HttpClientTest : public testing::Test {
 protected:
  HttpClientTest() { WriteFile(directory_.Native("file"), "content"); }

  /// Sends `file` to `resource` and returns what the client does; the answer is in `answer_`, the
  /// client's log in `log_`.
  int Send(HttpClient& client, uint16_t port, const ZelString& file = "file",
           const ZelString& resource = "/alias/file", int checksStatus = 1) {
    HttpFileMessage request;
    request.SetMethod(kHttpPut);
    request.SetResourcePath(resource);
    request.SetTo(directory_ / file, "");
    return SendRequest(client, request, "127.0.0.1", port, checksStatus);
  }

  int SendRequest(HttpClient& client, HttpMessage& request, const ZelString& host, uint32_t port,
                  int checksStatus = 1) {
    const fs::path logFile = directory_.Native("log.txt");
    fs::remove(logFile);
    answer_ = HttpMessage(0);
    int code = 0;
    {
      ZelDebugContext context({.logFile = logFile});
      client.SetDebugContext(&context);
      client.SetAuthentification("sender", "s3cret");
      const ZelString agent("relay-1");
      code = client.SendAndRecv(&agent, host, request, answer_, port, checksStatus, nullptr);
      client.SetDebugContext(nullptr);
    }
    log_ = ReadFile(logFile);
    return code;
  }

  TemporaryDirectory directory_;
  HttpMessage answer_{0};
  std::string log_;
};

TEST_F(HttpClientTest, SendsAFileUnderTheAgentsLogin) {
  Peer peer;
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 0);
  EXPECT_EQ(answer_.GetStatus(), 201);
  EXPECT_THAT(log_, IsEmpty());

  ASSERT_EQ(peer.Requests().size(), 1u);
  TestHttpRequest request = peer.Requests()[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/alias/file");
  EXPECT_EQ(request.body, "content");
  EXPECT_EQ(request.headers["content-length"], "7");
  EXPECT_EQ(request.headers["host"], peer.HostAndPort());
  EXPECT_EQ(request.headers["authorization"], "Basic YWdlbnQvc2VuZGVyOnMzY3JldA==");
  EXPECT_EQ(request.headers["expect"], "100-continue");
}

TEST_F(HttpClientTest, SendsFilesOfAnySize) {
  Peer peer;
  HttpClient client(~0U, ~0U);
  for (const size_t size : {size_t{0}, size_t{1}, size_t{1} << 20, (size_t{5} << 20) + 1}) {
    WriteFile(directory_.Native("file"), Content(size));
    EXPECT_EQ(Send(client, peer.Port()), 0);
    EXPECT_TRUE(peer.Requests().back().body == Content(size)) << size;
    EXPECT_EQ(peer.Requests().back().headers["content-length"], std::to_string(size));
  }
}

TEST_F(HttpClientTest, EncodesEachSegmentOfTheResource) {
  Peer peer;
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port(), "file", "/backup1/a b%2F+\xC3\xBC#?;~-._&.zip"), 0);
  EXPECT_EQ(peer.Requests()[0].target, "/backup1/a%20b%252F%2B%C3%BC%23%3F%3B~-._%26.zip");
  EXPECT_EQ(Send(client, peer.Port(), "file", "/backup1/../x"), 0);
  EXPECT_EQ(peer.Requests()[1].target, "/backup1/../x");
}

TEST_F(HttpClientTest, SendsAProofInsteadOfThePassword) {
  Peer peer;
  PacContext context{"sender", "the secret of this fleet"};
  HttpClient client(~0U, ~0U);
  client.EnablePac(&context);
  const std::string content = Content(3'000'000);
  WriteFile(directory_.Native("file"), content);
  EXPECT_EQ(Send(client, peer.Port(), "file", "/alias/a b"), 0);

  ASSERT_EQ(peer.Requests().size(), 1u);
  TestHttpRequest request = peer.Requests()[0];
  EXPECT_TRUE(request.body == content);
  const auto proof = ParseProof(request.headers["authorization"]);
  ASSERT_TRUE(proof) << request.headers["authorization"];
  EXPECT_EQ(proof->agentName, "sender");
  EXPECT_TRUE(
      IsProofOf(*proof, {"PUT", request.target, request.headers["host"]}, context.fleetSecret));
  BodyDigest digest;
  digest.Add(request.body);
  EXPECT_EQ(proof->bodySha256, digest.Hex());
}

TEST_F(HttpClientTest, SendsRequestsWithoutAFileToo) {
  Peer peer({200, {}, "the answer", 0});
  HttpClient client(~0U, ~0U);
  const std::pair<HttpMethod_e, const char*> methods[] = {{kHttpGet, "GET"},
                                                          {kHttpHead, "HEAD"},
                                                          {kHttpPost, "POST"},
                                                          {kHttpPut, "PUT"},
                                                          {kHttpDelete, "DELETE"}};
  for (const auto& [method, name] : methods) {
    HttpMessage request(0);
    request.SetMethod(method);
    request.SetResourcePath("/x");
    const bool hasBody = method == kHttpPost || method == kHttpPut;
    if (hasBody) request.SetBody("{\"a\":1}");
    EXPECT_EQ(SendRequest(client, request, "127.0.0.1", peer.Port()), 0) << name;
    EXPECT_EQ(peer.Requests().back().method, name);
    EXPECT_EQ(peer.Requests().back().body, hasBody ? "{\"a\":1}" : "");
    EXPECT_EQ(answer_.GetBody(), ZelString(method == kHttpHead ? "" : "the answer"));
  }
}

TEST_F(HttpClientTest, ReturnsTheStatusOfARefusalAndLogsItsMessage) {
  const char* const body = R"({"error":{"code":"x","message":"no \"alias\" here"}})";
  for (const int status : {400, 401, 403, 404, 413, 500, 503, 507}) {
    Peer peer({status, {}, body, 0});
    HttpClient client(~0U, ~0U);
    EXPECT_EQ(Send(client, peer.Port()), status);
    EXPECT_EQ(answer_.GetStatus(), status);
    EXPECT_EQ(answer_.GetBody(), ZelString(body));
    EXPECT_THAT(log_, HasSubstr("status " + std::to_string(status)));
    EXPECT_THAT(log_, HasSubstr(R"(no \"alias\" here)"));
  }
}

TEST_F(HttpClientTest, NamesAgentFileAndUrlInOneLineAndNoPassword) {
  Peer peer({403, {}, "garbage", 0});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 403);
  EXPECT_THAT(log_, HasSubstr("relay-1"));
  EXPECT_THAT(log_, HasSubstr((directory_ / "file").GetString(kEncodingUtf8)));
  EXPECT_THAT(log_, HasSubstr("http://" + peer.HostAndPort() + "/alias/file"));
  EXPECT_THAT(log_, HasSubstr("HttpClient"));
  EXPECT_THAT(log_, Not(HasSubstr("s3cret")));
  EXPECT_EQ(std::count(log_.begin(), log_.end(), '\n'), 1);
}

TEST_F(HttpClientTest, LeavesTheStatusToTheCallerWhoAsksForThat) {
  Peer peer({404, {}, "", 0});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port(), "file", "/x", 0), 0);
  EXPECT_EQ(answer_.GetStatus(), 404);
}

TEST_F(HttpClientTest, FollowsNoRedirect) {
  Peer other;
  for (const int status : {301, 302, 303, 307, 308}) {
    Peer peer({status, {"Location: http://" + other.HostAndPort() + "/"}, "", 0});
    HttpClient client(~0U, ~0U);
    EXPECT_EQ(Send(client, peer.Port()), status);
  }
  EXPECT_THAT(other.Requests(), IsEmpty());
}

TEST_F(HttpClientTest, KeepsTheFirst64KilobytesOfAnAnswer) {
  const std::string answer = Content(200'000);
  Peer peer({200, {}, answer, 0});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 0);
  EXPECT_EQ(answer_.GetBody(), ZelString(answer.substr(0, 65536)));
}

TEST_F(HttpClientTest, SendsNothingButRegularFiles) {
  Peer peer;
  fs::create_directory(directory_.Native("directory"));
  HttpClient client(~0U, ~0U);
  for (const char* name : {"missing", "directory", "file/", "\x01*?/x"}) {
    EXPECT_EQ(Send(client, peer.Port(), name), kNotSent) << name;
    EXPECT_THAT(log_, HasSubstr("failed: ")) << name;
  }
  HttpFileMessage request;
  request.SetMethod(kHttpPost);
  request.SetResourcePath("/x");
  request.SetTo(directory_ / "file", "");
  EXPECT_EQ(SendRequest(client, request, "127.0.0.1", peer.Port()), kNotSent);
  EXPECT_THAT(peer.Requests(), IsEmpty());
}

TEST_F(HttpClientTest, RefusesHostsPortsAndResourcesThatAreNone) {
  Peer peer;
  HttpClient client(~0U, ~0U);
  HttpMessage request(0);
  request.SetResourcePath("/x");
  for (const char* host : {"", "a b", "a/b", "user@127.0.0.1", "127.0.0.1:80", "a\nb", "[]", "::g",
                           "fe80::1%eth0", "h\xC3\xB6st", "127.0.0.1#"}) {
    EXPECT_EQ(SendRequest(client, request, host, peer.Port()), kNotSent) << host;
  }
  EXPECT_EQ(SendRequest(client, request, "127.0.0.1", 0), kNotSent);
  EXPECT_EQ(SendRequest(client, request, "127.0.0.1", 65536 + peer.Port()), kNotSent);
  request.SetResourcePath("x");
  EXPECT_EQ(SendRequest(client, request, "127.0.0.1", peer.Port()), kNotSent);
  EXPECT_THAT(peer.Requests(), IsEmpty());
}

TEST_F(HttpClientTest, TellsWhenNobodyListens) {
  uint16_t port = 0;
  { port = Peer().Port(); }
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, port), kCannotConnect);
  EXPECT_EQ(answer_.GetStatus(), 0);
  HttpMessage request(0);
  request.SetResourcePath("/x");
  EXPECT_NE(SendRequest(client, request, "::1", port), kNotSent);
  EXPECT_THAT(log_, HasSubstr("http://[::1]:" + std::to_string(port) + "/x"));
}

TEST_F(HttpClientTest, DoesNotSendABodyThatIsRefusedBefore) {
  Peer peer({413, {}, "", 0}, {.body = TestHttpBehaviour::Body::kRefuse});
  WriteFile(directory_.Native("file"), "");
  fs::resize_file(directory_.Native("file"), uintmax_t{32} << 20);
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 413);
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_THAT(peer.Requests()[0].body, IsEmpty());
}

TEST_F(HttpClientTest, GivesUpOnAPeerThatStopsReading) {
  Peer peer({}, {.body = TestHttpBehaviour::Body::kStall, .bodyBytes = 1000});
  WriteFile(directory_.Native("file"), "");
  fs::resize_file(directory_.Native("file"), uintmax_t{64} << 20);
  HttpClient client(~0U, 1);
  EXPECT_EQ(Send(client, peer.Port()), kTooSlow);
}

TEST_F(HttpClientTest, GivesUpOnAPeerThatDoesNotAnswer) {
  Peer peer({}, {.body = TestHttpBehaviour::Body::kStall, .bodyBytes = 1000});
  HttpClient client(~0U, 1);
  EXPECT_EQ(Send(client, peer.Port()), kTooSlow);
  EXPECT_EQ(answer_.GetStatus(), 0);
}

TEST_F(HttpClientTest, FailsWhenTheConnectionIsCut) {
  Peer peer({}, {.body = TestHttpBehaviour::Body::kCut, .bodyBytes = 100'000});
  WriteFile(directory_.Native("file"), "");
  fs::resize_file(directory_.Native("file"), uintmax_t{64} << 20);
  HttpClient client(~0U, ~0U);
  const int code = Send(client, peer.Port());
  EXPECT_GT(code, 0);
  EXPECT_LT(code, kNotSent);
}

TEST_F(HttpClientTest, FailsWhenTheFileShrinksMeanwhile) {
  const fs::path file = directory_.Native("file");
  WriteFile(file, Content(3'000'000));
  Peer peer({}, {.beforeBody = [&] { fs::resize_file(file, 1'000'000); }});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), kNotSent);
  EXPECT_THAT(log_, HasSubstr("shorter"));
  EXPECT_THAT(peer.Requests(), IsEmpty());
}

TEST_F(HttpClientTest, SendsAFileThatGrowsMeanwhileUpToItsFirstSize) {
  const fs::path file = directory_.Native("file");
  WriteFile(file, Content(3'000'000));
  Peer peer({}, {.beforeBody = [&] { fs::resize_file(file, 4'000'000); }});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 0);
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_TRUE(peer.Requests()[0].body == Content(3'000'000));
}

TEST_F(HttpClientTest, ReportsHowFarItIs) {
  const auto last = [&] { return Progress::Reports().back(); };
  WriteFile(directory_.Native("file"), Content(3'000'000));
  bool wasRunning = false;
  Peer peer({200, {}, "", 0}, {.beforeBody = [&] { wasRunning = last().isRunning; }});
  HttpClient client(~0U, ~0U);
  EXPECT_EQ(Send(client, peer.Port()), 0);
  EXPECT_TRUE(wasRunning);
  EXPECT_EQ(last().kind, Progress::Kind::kSend);
  EXPECT_EQ(last().name, directory_ / "file");
  EXPECT_EQ(last().totalBytes, 3'000'000u);
  EXPECT_EQ(last().doneBytes, 3'000'000u);
  EXPECT_FALSE(last().isRunning);
  EXPECT_EQ(last().failure, ZelString(""));

  Peer refusing({500, {}, "", 0});
  EXPECT_EQ(Send(client, refusing.Port()), 500);
  EXPECT_THAT(std::string(last().failure.Utf8()), HasSubstr("500"));
}

TEST_F(HttpClientTest, SendsNoPasswordOverANetworkWithoutTls) {
  HttpMessage request(0);
  request.SetResourcePath("/x");
  HttpClient client(1, 1);
  for (const char* host : {"192.0.2.1", "::2", "127.0.0.1.example.com", "localhost.example.com"}) {
    EXPECT_EQ(SendRequest(client, request, host, 1), kNotSent) << host;
    EXPECT_THAT(log_, HasSubstr("TLS"));
  }
  http_exchange::AllowPlainCredentials(true);
  const int allowed = SendRequest(client, request, "192.0.2.1", 1);
  http_exchange::AllowPlainCredentials(false);
  EXPECT_NE(allowed, kNotSent);

  PacContext context{"sender", "secret"};
  client.EnablePac(&context);
  EXPECT_NE(SendRequest(client, request, "192.0.2.1", 1), kNotSent);
}

TEST_F(HttpClientTest, SendsNothingWithoutWhatItsSecurityTakes) {
  Peer peer;
  HttpClient withoutTls(~0U, ~0U);
  withoutTls.EnableSsl(nullptr);
  EXPECT_EQ(Send(withoutTls, peer.Port()), kNotSent);
  SslContext empty;
  HttpClient withoutAuthority(~0U, ~0U);
  withoutAuthority.EnableSsl(&empty);
  EXPECT_EQ(Send(withoutAuthority, peer.Port()), kNotSent);
  HttpClient withoutProofs(~0U, ~0U);
  withoutProofs.EnablePac(nullptr);
  EXPECT_EQ(Send(withoutProofs, peer.Port()), kNotSent);
  EXPECT_THAT(peer.Requests(), IsEmpty());
}

class HttpClientTlsTest : public HttpClientTest {
 protected:
  HttpClientTlsTest() {
    fleet_.WriteCertificate(directory_.Native("ca.pem"));
    context_.authorityFile = directory_.Native("ca.pem");
  }
  /// What a peer takes for TLS with a certificate for `name`.
  TestHttpBehaviour Tls(const TestAuthority& authority, const std::string& name,
                        bool isExpired = false) {
    TestHttpBehaviour behaviour;
    behaviour.certificateFile = directory_.Native("peer.pem");
    behaviour.privateKeyFile = directory_.Native("peer.key");
    authority.Issue(name, behaviour.certificateFile, behaviour.privateKeyFile, isExpired);
    return behaviour;
  }
  /// Sends the file to a peer that must get nothing.
  int SendInVain(TestHttpBehaviour behaviour, uint32_t connectTimeoutMs = ~0U) {
    Peer peer({}, std::move(behaviour));
    HttpClient client(connectTimeoutMs, ~0U);
    client.EnableSsl(&context_);
    const int code = Send(client, peer.Port());
    EXPECT_THAT(peer.Requests(), IsEmpty());
    EXPECT_THAT(log_, HasSubstr("https://" + peer.HostAndPort()));
    return code;
  }

  TestAuthority fleet_{"Fleet"};
  TestAuthority other_{"Other"};
  SslContext context_;
};

TEST_F(HttpClientTlsTest, SendsToAPeerOfTheFleet) {
  Peer peer({}, Tls(fleet_, "IP:127.0.0.1"));
  HttpClient client(~0U, ~0U);
  client.EnableSsl(&context_);
  WriteFile(directory_.Native("file"), Content(3'000'000));
  EXPECT_EQ(Send(client, peer.Port()), 0) << log_;
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_TRUE(peer.Requests()[0].body == Content(3'000'000));
}

TEST_F(HttpClientTlsTest, RefusesOtherCertificates) {
  EXPECT_EQ(SendInVain(Tls(other_, "IP:127.0.0.1")), kRefusedCertificate);
  EXPECT_EQ(SendInVain(Tls(fleet_, "IP:127.0.0.2")), kRefusedCertificate);
  EXPECT_EQ(SendInVain(Tls(fleet_, "DNS:elsewhere.example")), kRefusedCertificate);
  EXPECT_EQ(SendInVain(Tls(fleet_, "IP:127.0.0.1", true)), kRefusedCertificate);
}

TEST_F(HttpClientTlsTest, NeedsTheAuthoritysFile) {
  context_.authorityFile = directory_.Native("missing.pem");
  EXPECT_EQ(SendInVain(Tls(fleet_, "IP:127.0.0.1")), kNoAuthority);
}

TEST_F(HttpClientTlsTest, NeverFallsBackToPlainHttp) {
  // The peer waits for the end of a header that is none.
  EXPECT_EQ(SendInVain({}, 200), kTooSlow);
}

TEST_F(HttpClientTlsTest, ShowsItsCertificateToThoseWhoAsk) {
  TestHttpBehaviour behaviour = Tls(fleet_, "IP:127.0.0.1");
  behaviour.clientAuthorityFile = context_.authorityFile;
  EXPECT_GT(SendInVain(behaviour), 0);

  context_.certificateFile = directory_.Native("own.pem");
  context_.privateKeyFile = directory_.Native("own.key");
  fleet_.Issue("IP:127.0.0.1", context_.certificateFile, context_.privateKeyFile);
  Peer peer({}, behaviour);
  HttpClient client(~0U, ~0U);
  client.EnableSsl(&context_);
  EXPECT_EQ(Send(client, peer.Port()), 0) << log_;
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(HttpClientTlsTest, SendsProofsOverTlsToo) {
  Peer peer({}, Tls(fleet_, "IP:127.0.0.1"));
  PacContext proofs{"sender", "secret"};
  HttpClient client(~0U, ~0U);
  client.EnableSsl(&context_);
  client.EnablePac(&proofs);
  EXPECT_EQ(Send(client, peer.Port()), 0) << log_;
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_TRUE(ParseProof(peer.Requests()[0].headers.at("authorization")));
}

}  // namespace
