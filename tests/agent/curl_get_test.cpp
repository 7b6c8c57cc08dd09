#include "libZel/curl_get.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/libZel/network/web_trust.h"
#include "tests/agent/library_log.h"
#include "tests/agent/temporary_directory.h"
#include "tests/agent/test_certificates.h"
#include "tests/agent/test_http_server.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::seconds;
using std::chrono::steady_clock;

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr long kLongSeconds = 30;

/// What a check asks for, and what came of it.
struct Check {
  std::string url;
  std::string user = {};
  std::string password = {};
  std::string proxy = {};
  std::string proxyUser = {};
  std::string proxyPassword = {};
  long long startOffset = 0;
  long timeoutSeconds = kLongSeconds;
  bool failOnErrorStatus = true;
  CurlProgress progress = nullptr;
  void* userData = nullptr;
  long long received = -1;

  bool Succeeds() {
    const int result =
        CurlAdvancedGet(url, user, password, proxy, proxyUser, proxyPassword, startOffset,
                        timeoutSeconds, received, failOnErrorStatus, progress, userData);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    return result == 1;
  }
};

/// Keeps the requests that it gets.
class Server {
 public:
  explicit Server(TestHttpServer::Answerer answer, TestHttpBehaviour behaviour = {})
      : server_(
            [this, answer = std::move(answer)](const TestHttpRequest& request) {
              const std::lock_guard lock(mutex_);
              requests_.push_back(request);
              return answer(request);
            },
            std::move(behaviour)) {}

  std::string Url(const std::string& target) const { return server_.Url(target); }
  std::string HttpsUrl(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(server_.Port()) + "/";
  }
  std::string HostAndPort() const { return server_.HostAndPort(); }
  std::vector<TestHttpRequest> Requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<TestHttpRequest> requests_;
  TestHttpServer server_;
};

TestHttpServer::Answerer Always(TestHttpAnswer answer) {
  return [answer](const TestHttpRequest&) { return answer; };
}

/// A server on loopback that reads one request's header (to the first `endOfHeader`), says
/// `answer`, and repeats `tail` until the client goes; without an answer it says nothing.
class RawServer {
 public:
  explicit RawServer(std::string answer, std::string tail = {},
                     std::string endOfHeader = "\r\n\r\n")
      : answer_(std::move(answer)),
        tail_(std::move(tail)),
        endOfHeader_(std::move(endOfHeader)),
        thread_([this] { Serve(); }) {}
  ~RawServer() {
    isOver_ = true;
    boost::system::error_code ignored;
    tcp::socket last(context_);
    last.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
  }

 private:
  void Serve() {
    std::vector<tcp::socket> silent;
    for (;;) {
      tcp::socket socket = acceptor_.accept();
      if (isOver_) return;
      boost::system::error_code error;
      std::string header;
      asio::read_until(socket, asio::dynamic_buffer(header), endOfHeader_, error);
      asio::write(socket, asio::buffer(answer_), error);
      while (!error && !tail_.empty()) asio::write(socket, asio::buffer(tail_), error);
      if (answer_.empty()) silent.push_back(std::move(socket));
    }
  }

  const std::string answer_;
  const std::string tail_;
  const std::string endOfHeader_;
  asio::io_context context_;
  tcp::acceptor acceptor_{context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::atomic<bool> isOver_{false};
  std::thread thread_;
};

TEST(CurlAdvancedGet, CountsTheBytesOfTheBody) {
  Server server(Always({200, {}, std::string(100'000, 'x'), 0}));
  Check check{.url = server.Url("/path?query")};
  EXPECT_TRUE(check.Succeeds());
  EXPECT_EQ(check.received, 100'000);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/path?query");
}

TEST(CurlAdvancedGet, TakesHttpWhereThereIsNoScheme) {
  Server server(Always({200, {}, "x", 0}));
  Check check{.url = server.HostAndPort()};
  EXPECT_TRUE(check.Succeeds());
  EXPECT_EQ(server.Requests()[0].target, "/");
}

TEST(CurlAdvancedGet, FailsOnAnErrorStatusWhenAsked) {
  for (const int status : {200, 204, 206, 299, 400, 401, 403, 404, 407, 416, 500, 503, 599}) {
    Server server(Always({status, {}, status == 204 ? "" : "body", 0}));
    Check strict{.url = server.Url("/")};
    EXPECT_EQ(strict.Succeeds(), status < 400) << status;
    Check lenient{.url = server.Url("/"), .failOnErrorStatus = false};
    EXPECT_TRUE(lenient.Succeeds()) << status;
    EXPECT_EQ(lenient.received, status == 204 ? 0 : 4) << status;
  }
}

/// A server whose target "/N" leads to "/N-1", and "/0" to nowhere.
TestHttpAnswer LeadOn(const TestHttpRequest& request) {
  const int left = std::stoi(request.target.substr(1));
  if (left == 0) return {200, {}, "there", 0};
  return {302, {"Location: /" + std::to_string(left - 1)}, "on the way", 0};
}

TEST(CurlAdvancedGet, FollowsTenRedirects) {
  Server server(LeadOn);
  Check ten{.url = server.Url("/10")};
  EXPECT_TRUE(ten.Succeeds());
  EXPECT_EQ(ten.received, 5);
  EXPECT_EQ(server.Requests().size(), 11u);

  LibraryLogText log;
  Check eleven{.url = server.Url("/11")};
  EXPECT_FALSE(eleven.Succeeds());
  EXPECT_THAT(log.Text(), HasSubstr("Maximum (10) redirects followed"));
}

TEST(CurlAdvancedGet, LeavesALoopOfRedirects) {
  Server server(Always({301, {"Location: /"}, "", 0}));
  Check check{.url = server.Url("/")};
  EXPECT_FALSE(check.Succeeds());
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST(CurlAdvancedGet, SpeaksHttpAlone) {
  const TemporaryDirectory directory;
  WriteFile(directory.Native("file"), "content");
  LibraryLogText log;
  for (const std::string& url :
       {"file://" + directory.Native("file").string(), std::string("file:///etc/hostname"),
        std::string("ftp://127.0.0.1/"), std::string("gopher://127.0.0.1/"),
        std::string("dict://127.0.0.1/"), std::string("telnet://127.0.0.1/"),
        std::string("smb://127.0.0.1/share"), std::string("nothing://127.0.0.1/")}) {
    Check check{.url = url};
    EXPECT_FALSE(check.Succeeds()) << url;
    EXPECT_EQ(check.received, 0) << url;
    Server server(Always({302, {"Location: " + url}, "", 0}));
    Check redirected{.url = server.Url("/")};
    EXPECT_FALSE(redirected.Succeeds()) << url;
    EXPECT_EQ(redirected.received, 0) << url;
    EXPECT_EQ(server.Requests().size(), 1u) << url;
  }
  EXPECT_THAT(log.Text(), HasSubstr("not supported or disabled"));
}

TEST(CurlAdvancedGet, TakesBodiesInPieces) {
  const RawServer server(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
      "chunked\r\n\r\n5\r\nabcde\r\n3;x=y\r\nfgh\r\n0\r\n\r\n");
  Check check{.url = server.Url()};
  EXPECT_TRUE(check.Succeeds());
  EXPECT_EQ(check.received, 8);
}

TEST(CurlAdvancedGet, FailsWhenTheAnswerIsBroken) {
  for (const char* const answer :
       {"garbage\r\n\r\n", "\x16\3\1\2\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", "HTTP/9.9 200\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "SSH-2.0-x\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\nabc"}) {
    const RawServer server(answer);
    Check check{.url = server.Url()};
    EXPECT_FALSE(check.Succeeds()) << answer;
    EXPECT_LE(check.received, 3) << answer;
  }
}

TEST(CurlAdvancedGet, EndsWhenTheTimeIsUp) {
  const RawServer silent("");
  const RawServer endless("HTTP/1.1 200 OK\r\n\r\n", std::string(10'000, 'x'));
  const RawServer headers("HTTP/1.1 200 OK\r\n", "X-Field: value\r\n");
  const RawServer interim("HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\n");
  const auto start = steady_clock::now();
  std::vector<Check> checks;
  for (const RawServer* const server : {&silent, &endless, &headers, &interim}) {
    checks.push_back({.url = server->Url(), .timeoutSeconds = 1});
  }
  std::vector<std::thread> threads;
  for (Check& check : checks) threads.emplace_back([&] { EXPECT_FALSE(check.Succeeds()); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_LT(steady_clock::now() - start, seconds(20));
  EXPECT_EQ(checks[0].received, 0);
  EXPECT_GT(checks[1].received, 10'000);
}

TEST(CurlAdvancedGet, FailsWhereNobodyListens) {
  std::string url;
  { url = RawServer("x").Url(); }
  LibraryLogText log;
  EXPECT_FALSE(Check{.url = url}.Succeeds());
  EXPECT_THAT(log.Text(), HasSubstr("GET " + url + " failed: Failed to connect to 127.0.0.1 port"));
}

TEST(CurlAdvancedGet, TakesLongUrls) {
  Server server(Always({200, {}, "", 0}));
  const std::string path = "/" + std::string(10'000, 'a');
  EXPECT_TRUE(Check{.url = server.Url(path)}.Succeeds());
  EXPECT_EQ(server.Requests()[0].target, path);

  LibraryLogText log;
  EXPECT_FALSE(Check{.url = "http://127.0.0.1:1" + path}.Succeeds());
  EXPECT_LT(log.Text().size(), 1000u);
}

TEST(CurlAdvancedGet, FailsForWhatIsNoUrl) {
  LibraryLogText log;
  for (const std::string& url :
       {std::string(), std::string(" "), std::string("http://"), std::string("http:///x"),
        std::string("http://host name/"), std::string("http://127.0.0.1:99999/"),
        std::string("http://[::1/"), std::string("http://127.0.0.1/\0x", 19),
        std::string("http://127.0.0.1/\r\nX: y")}) {
    EXPECT_FALSE(Check{.url = url}.Succeeds()) << url;
  }
  EXPECT_THAT(log.Text(), HasSubstr("GET a URL that is none failed: "));
}

/// Wants the login ann with the password s3cret, over HTTP Basic.
TestHttpAnswer AskForLogin(const TestHttpRequest& request) {
  const auto login = request.headers.find("authorization");
  if (login != request.headers.end() && login->second == "Basic YW5uOnMzY3JldA==")
    return {200, {}, "in", 0};
  return {401, {"WWW-Authenticate: Basic realm=\"x\""}, "who are you?", 0};
}

TEST(CurlAdvancedGet, LogsInWhenAsked) {
  Server server(AskForLogin);
  Check right{.url = server.Url("/"), .user = "ann", .password = "s3cret"};
  EXPECT_TRUE(right.Succeeds());
  EXPECT_EQ(right.received, 2);
  EXPECT_FALSE((Check{.url = server.Url("/"), .user = "ann", .password = "wrong"}.Succeeds()));
  EXPECT_FALSE(Check{.url = server.Url("/")}.Succeeds());
  EXPECT_TRUE(Check{.url = "http://ann:s3cret@" + server.HostAndPort() + "/"}.Succeeds());
}

/// What the requests had in the field `name`, "-" for none.
std::vector<std::string> Fields(Server& server, const std::string& name) {
  std::vector<std::string> fields;
  for (const TestHttpRequest& request : server.Requests()) {
    const auto field = request.headers.find(name);
    fields.push_back(field == request.headers.end() ? "-" : field->second);
  }
  return fields;
}

// It would be done with the account that the agent runs under.
TEST(CurlAdvancedGet, DoesNotNegotiate) {
  Server server([](const TestHttpRequest& request) {
    TestHttpAnswer answer = AskForLogin(request);
    answer.headers.insert(answer.headers.begin(), "WWW-Authenticate: Negotiate");
    return answer;
  });
  EXPECT_TRUE(Check{.url = "http://ann:s3cret@" + server.HostAndPort() + "/"}.Succeeds());
  EXPECT_THAT(Fields(server, "authorization"), ElementsAre("-", "Basic YW5uOnMzY3JldA=="));

  Server negotiating(Always({401, {"WWW-Authenticate: Negotiate"}, "", 0}));
  EXPECT_FALSE(Check{.url = "http://ann:s3cret@" + negotiating.HostAndPort() + "/"}.Succeeds());
  EXPECT_FALSE(Check{.url = "http://:@" + negotiating.HostAndPort() + "/"}.Succeeds());
  EXPECT_THAT(Fields(negotiating, "authorization"), ElementsAre("-", "-"));
}

TEST(CurlAdvancedGet, TellsNoLoginToWhereARedirectLeads) {
  Server other(Always({200, {}, "", 0}));
  Server server([&](const TestHttpRequest& request) {
    TestHttpAnswer answer = AskForLogin(request);
    if (answer.status == 200) answer = {302, {"Location: " + other.Url("/")}, "", 0};
    return answer;
  });
  EXPECT_TRUE(Check{.url = "http://ann:s3cret@" + server.HostAndPort() + "/"}.Succeeds());
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(other.Requests()[0].headers.contains("authorization"));
}

TEST(CurlAdvancedGet, LogsNeitherLoginsNorQueries) {
  LibraryLogText log;
  const std::string host = "127.0.0.1:1";
  for (const std::string& url :
       {"http://zoe:s3cret@" + host + "/path?token=s3cret#s3cret", "zoe:s3cret@" + host + "/path",
        "https://zoe:s3cret@" + host + "?token=s3cret", "ftp://zoe:s3cret@" + host + "/path",
        host + "/path?next=http://zoe:s3cret@x", std::string("http://zoe:s3cret@host name/")}) {
    EXPECT_FALSE(Check{.url = url}.Succeeds()) << url;
  }
  for (const std::string& proxy :
       {"http://zoe:s3cret@" + host, "zoe:s3cret@" + host, "what://zoe:s3cret@" + host,
        std::string("http://zoe:s3cret@[x"), "http://zoe:s3cret@" + host + "/?s3cret",
        std::string("http://zoe:s3cret@host.invalid.")}) {
    EXPECT_FALSE((Check{.url = "http://127.0.0.1:1/",
                        .user = "zoe",
                        .password = "s3cret",
                        .proxy = proxy,
                        .proxyUser = "zoe",
                        .proxyPassword = "s3cret"}
                      .Succeeds()))
        << proxy;
  }
  EXPECT_THAT(log.Text(), HasSubstr("GET http://127.0.0.1:1/path failed: "));
  EXPECT_THAT(log.Text(), Not(HasSubstr("s3cret")));
  EXPECT_THAT(log.Text(), Not(HasSubstr("zoe")));
}

TEST(CurlAdvancedGet, AsksForTheRestOfAFile) {
  Server server([](const TestHttpRequest& request) -> TestHttpAnswer {
    const auto range = request.headers.find("range");
    if (range == request.headers.end()) return {200, {}, "0123456789", 0};
    if (range->second != "bytes=4-") return {416, {"Content-Range: bytes */10"}, "", 0};
    return {206, {"Content-Range: bytes 4-9/10"}, "456789", 0};
  });
  Check rest{.url = server.Url("/"), .startOffset = 4};
  EXPECT_TRUE(rest.Succeeds());
  EXPECT_EQ(rest.received, 6);
  EXPECT_FALSE((Check{.url = server.Url("/"), .startOffset = 10}.Succeeds()));

  Server whole(Always({200, {}, "0123456789", 0}));
  EXPECT_FALSE((Check{.url = whole.Url("/"), .startOffset = 4}.Succeeds()));
}

TEST(CurlAdvancedGet, RefusesWhatMakesNoSense) {
  Server server(Always({200, {}, "", 0}));
  const std::string url = server.Url("/");
  const std::string nul("a\0b", 3);
  EXPECT_FALSE((Check{.url = url, .startOffset = -1}.Succeeds()));
  for (const long limit : {0L, -1L, 2'147'483'647L}) {
    EXPECT_FALSE((Check{.url = url, .timeoutSeconds = limit}.Succeeds())) << limit;
  }
  EXPECT_FALSE((Check{.url = url, .user = nul}.Succeeds()));
  EXPECT_FALSE((Check{.url = url, .password = nul}.Succeeds()));
  EXPECT_FALSE((Check{.url = url, .proxy = nul}.Succeeds()));
  EXPECT_THAT(server.Requests(), IsEmpty());
}

struct Told {
  std::vector<std::pair<long long, long long>> amounts;
  long long giveUpAt = -1;
};

int Tell(void* userData, long long received, long long expected) {
  auto& told = *static_cast<Told*>(userData);
  told.amounts.emplace_back(received, expected);
  return told.giveUpAt >= 0 && received >= told.giveUpAt ? 1 : 0;
}

TEST(CurlAdvancedGet, TellsHowFarItIs) {
  Server server(Always({200, {}, std::string(50'000, 'x'), 0}));
  Told told;
  EXPECT_TRUE((Check{.url = server.Url("/"), .progress = Tell, .userData = &told}.Succeeds()));
  ASSERT_FALSE(told.amounts.empty());
  EXPECT_EQ(told.amounts.front(), (std::pair<long long, long long>(0, 0)));
  EXPECT_EQ(told.amounts.back(), (std::pair<long long, long long>(50'000, 50'000)));
}

TEST(CurlAdvancedGet, IsGivenUpByWhoeverIsTold) {
  LibraryLogText log;
  const RawServer endless("HTTP/1.1 200 OK\r\n\r\n", std::string(10'000, 'x'));
  Told told{.amounts = {}, .giveUpAt = 20'000};
  Check check{.url = endless.Url(), .progress = Tell, .userData = &told};
  EXPECT_FALSE(check.Succeeds());
  EXPECT_GE(check.received, 20'000);
  EXPECT_GE(told.amounts.back().first, 20'000);
  EXPECT_THAT(log.Text(), HasSubstr("it was given up"));

  Told atOnce{.amounts = {}, .giveUpAt = 0};
  EXPECT_FALSE((Check{.url = endless.Url(), .progress = Tell, .userData = &atOnce}.Succeeds()));
  EXPECT_EQ(atOnce.amounts.size(), 1u);
}

TEST(CurlAdvancedGet, GoesThroughAProxy) {
  Server proxy(Always({200, {}, "from far", 0}));
  Check check{.url = "http://far.invalid/path", .proxy = proxy.Url("")};
  EXPECT_TRUE(check.Succeeds());
  EXPECT_EQ(check.received, 8);
  EXPECT_EQ(proxy.Requests()[0].target, "http://far.invalid/path");
}

TEST(CurlAdvancedGet, LogsInToAProxy) {
  Server proxy([](const TestHttpRequest& request) -> TestHttpAnswer {
    const auto login = request.headers.find("proxy-authorization");
    if (login != request.headers.end() && login->second == "Basic YW5uOnMzY3JldA==")
      return {200, {}, "in", 0};
    return {407, {"Proxy-Authenticate: Basic realm=\"x\""}, "", 0};
  });
  const std::string url = "http://far.invalid/";
  const std::string address = proxy.Url("");
  Check right{.url = url, .proxy = address, .proxyUser = "ann", .proxyPassword = "s3cret"};
  EXPECT_TRUE(right.Succeeds());
  EXPECT_FALSE((Check{.url = url, .proxy = address}.Succeeds()));
  Check wrong{.url = url, .proxy = address, .proxyUser = "ann", .proxyPassword = "wrong"};
  EXPECT_FALSE(wrong.Succeeds());
}

TEST(CurlAdvancedGet, DoesNotNegotiateWithAProxy) {
  Server proxy(Always(
      {407, {"Proxy-Authenticate: Negotiate", "Proxy-Authenticate: Basic realm=\"x\""}, "", 0}));
  EXPECT_FALSE((Check{.url = "http://far.invalid/",
                      .proxy = proxy.Url(""),
                      .proxyUser = "ann",
                      .proxyPassword = "s3cret"}
                    .Succeeds()));
  EXPECT_THAT(Fields(proxy, "proxy-authorization"), ElementsAre("-", "Basic YW5uOnMzY3JldA=="));
}

/// The methods that a client offers to log in to a SOCKS proxy, which takes none of them.
std::vector<uint8_t> OfferedToSocksProxy() {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string proxy =
      "socks5://ann:s3cret@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::thread client(
      [&] { EXPECT_FALSE((Check{.url = "http://127.0.0.1/", .proxy = proxy}.Succeeds())); });
  std::vector<uint8_t> methods;
  {
    tcp::socket socket = acceptor.accept();
    boost::system::error_code error;
    std::array<uint8_t, 2> head{};
    asio::read(socket, asio::buffer(head), error);
    methods.resize(head[1]);
    asio::read(socket, asio::buffer(methods), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(head[0], 5);
    asio::write(socket, asio::buffer(std::array<uint8_t, 2>{5, 0xFF}), error);
  }
  client.join();
  return methods;
}

TEST(CurlAdvancedGet, ShowsSocksProxiesNoLoginOfTheAccount) {
  constexpr uint8_t kNoLogin = 0;
  constexpr uint8_t kNameAndPassword = 2;
  EXPECT_THAT(OfferedToSocksProxy(), testing::UnorderedElementsAre(kNoLogin, kNameAndPassword));
}

class CurlAdvancedGetTls : public testing::Test {
 protected:
  CurlAdvancedGetTls() { authority_.WriteCertificate(directory_.Native("ca.pem")); }
  ~CurlAdvancedGetTls() override { SetWebAuthorities({}); }

  TestHttpBehaviour Tls(const std::string& name, bool isExpired = false) {
    const auto certificate = directory_.Native("server.pem");
    const auto key = directory_.Native("server.key");
    authority_.Issue(name, certificate, key, isExpired);
    TestHttpBehaviour behaviour;
    behaviour.certificateFile = certificate;
    behaviour.privateKeyFile = key;
    return behaviour;
  }

  const TemporaryDirectory directory_;
  const TestAuthority authority_{"Web"};
};

TEST_F(CurlAdvancedGetTls, TrustsTheAuthoritiesOfTheConfiguration) {
  Server server(Always({200, {}, "safe", 0}), Tls("IP:127.0.0.1"));
  LibraryLogText log;
  EXPECT_FALSE(Check{.url = server.HttpsUrl("127.0.0.1")}.Succeeds());
  EXPECT_THAT(log.Text(), HasSubstr("certificate"));

  SetWebAuthorities(directory_.Native("ca.pem"));
  Check check{.url = server.HttpsUrl("127.0.0.1")};
  EXPECT_TRUE(check.Succeeds());
  EXPECT_EQ(check.received, 4);
  // The certificate is not of this name.
  EXPECT_FALSE(Check{.url = server.HttpsUrl("localhost")}.Succeeds());

  SetWebAuthorities({});
  EXPECT_FALSE(Check{.url = server.HttpsUrl("127.0.0.1")}.Succeeds());
}

TEST_F(CurlAdvancedGetTls, RefusesExpiredCertificates) {
  Server server(Always({200, {}, "", 0}), Tls("IP:127.0.0.1", true));
  SetWebAuthorities(directory_.Native("ca.pem"));
  EXPECT_FALSE(Check{.url = server.HttpsUrl("127.0.0.1")}.Succeeds());
  EXPECT_THAT(server.Requests(), IsEmpty());
}

TEST_F(CurlAdvancedGetTls, VerifiesWhereARedirectLeads) {
  Server safe(Always({200, {}, "safe", 0}), Tls("IP:127.0.0.1"));
  Server plain(Always({302, {"Location: " + safe.HttpsUrl("127.0.0.1")}, "", 0}));
  EXPECT_FALSE(Check{.url = plain.Url("/")}.Succeeds());
  SetWebAuthorities(directory_.Native("ca.pem"));
  EXPECT_TRUE(Check{.url = plain.Url("/")}.Succeeds());
}

TEST_F(CurlAdvancedGetTls, SaysWhenTheAuthoritiesCannotBeRead) {
  Server server(Always({200, {}, "", 0}));
  LibraryLogText log;
  SetWebAuthorities(directory_.Native("missing.pem"));
  EXPECT_TRUE(Check{.url = server.Url("/")}.Succeeds());
  EXPECT_THAT(log.Text(), HasSubstr("[http_check] ca_file cannot be read: "));
}

TEST_F(CurlAdvancedGetTls, ReadsTheAuthoritiesAnewEachTime) {
  Server server(Always({200, {}, "", 0}), Tls("IP:127.0.0.1"));
  const TestAuthority other("Other");
  other.WriteCertificate(directory_.Native("web.pem"));
  SetWebAuthorities(directory_.Native("web.pem"));
  EXPECT_FALSE(Check{.url = server.HttpsUrl("127.0.0.1")}.Succeeds());
  authority_.WriteCertificate(directory_.Native("web.pem"));
  EXPECT_TRUE(Check{.url = server.HttpsUrl("127.0.0.1")}.Succeeds());
}

TEST_F(CurlAdvancedGetTls, SpeaksNoTlsWithWhomSpeaksNone) {
  // The client's first message starts with this byte.
  const RawServer server("HTTP/1.1 200 OK\r\n\r\n", {}, "\x16");
  EXPECT_FALSE(Check{.url = "https" + server.Url().substr(4)}.Succeeds());
}

TEST(CurlAdvancedGet, RunsManyAtOnce) {
  Server server(Always({200, {}, "x", 0}));
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] { succeeded += Check{.url = server.Url("/")}.Succeeds() ? 1 : 0; });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(succeeded, 16);
}

}  // namespace
