#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/libZelCore/http_server.h"
#include "libZel/base64.h"
#include "tests/agent/temporary_directory.h"

/// A served agent without modules, and a client that sends whatever it is told to.
namespace http_test {

constexpr std::chrono::seconds kPatience{10};
// "admin:a good password".
constexpr const char* kGood = "Authorization: Basic YWRtaW46YSBnb29kIHBhc3N3b3Jk\r\n";
// "clerk:a good password".
constexpr const char* kClerk = "Authorization: Basic Y2xlcms6YSBnb29kIHBhc3N3b3Jk\r\n";
// "admin:a wrong password".
constexpr const char* kWrong = "Authorization: Basic YWRtaW46YSB3cm9uZyBwYXNzd29yZA==\r\n";

/// A reply taken apart.
struct Reply {
  int status = 0;
  std::string head;  ///< status line and fields
  std::string body;

  std::string Field(const std::string& name) const {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

/// A client that sends exactly the bytes it is given. Every wait is bounded.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
  }

  void Send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  /// Like `Send`, but the server may have closed the connection.
  void TrySend(std::string_view bytes) {
    boost::system::error_code ignored;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
  }

  Reply Read(bool hasBody = true) {
    Reply reply;
    size_t headEnd = 0;
    while ((headEnd = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadSome()) return reply;
    }
    reply.head = received_.substr(0, headEnd + 2);
    received_.erase(0, headEnd + 4);
    reply.status = std::stoi(reply.head.substr(9, 3));
    const std::string length = reply.Field("Content-Length");
    const size_t bodyBytes = hasBody && !length.empty() ? std::stoul(length) : 0;
    while (received_.size() < bodyBytes) {
      if (!ReadSome()) break;
    }
    reply.body = received_.substr(0, bodyBytes);
    received_.erase(0, bodyBytes);
    return reply;
  }

  /// Whether the server ends the connection without sending anything more.
  bool IsClosedByServer() { return !ReadSome() && received_.empty() && !timedOut_; }
  /// Whether nothing arrives within `time`.
  bool IsSilentFor(std::chrono::milliseconds time) {
    patience_ = time;
    const bool isSilent = !ReadSome() && timedOut_;
    patience_ = kPatience;
    return isSilent;
  }
  boost::asio::ip::tcp::socket& Socket() { return socket_; }

 private:
  bool ReadSome() {
    char bytes[16384];
    size_t count = 0;
    boost::system::error_code result = boost::asio::error::would_block;
    timedOut_ = false;
    socket_.async_read_some(boost::asio::buffer(bytes), [&](const auto& ec, size_t n) {
      result = ec;
      count = n;
    });
    io_->restart();
    io_->run_for(patience_);
    if (result == boost::asio::error::would_block) {
      timedOut_ = true;
      socket_.cancel();
      io_->run();
    }
    received_.append(bytes, count);
    return count > 0;
  }

  std::unique_ptr<boost::asio::io_context> io_ = std::make_unique<boost::asio::io_context>();
  boost::asio::ip::tcp::socket socket_{*io_};
  std::string received_;
  std::chrono::milliseconds patience_ = kPatience;
  bool timedOut_ = false;
};

/// The credentials of an agent of the test's fleet.
inline std::string AgentCredentials(const std::string& name) {
  const std::string text = "agent/" + name + ":" + FleetPassword("fleet secret", name);
  const ZelString encoded = EncodeBase64(reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<uint32_t>(text.size()));
  return "Authorization: Basic " + std::string(encoded.Utf8()) + "\r\n";
}

/// Opens once; waiting for it is bounded.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    isOpen_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return isOpen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isOpen_ = false;
};

template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return false;
}

/// A server with the users "admin" and "clerk" and the fleet secret "fleet secret".
class HttpServerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  HttpServerTest() {
    // Hashing a password is dear: once for all tests.
    static const std::string line = [] {
      TemporaryDirectory directory;
      UserStore users(directory.Native() / "users");
      users.Add("admin", "administrator", "a good password");
      users.Add("clerk", "operator", "a good password");
      return ReadFile(directory.Native() / "users");
    }();
    WriteFile(directory_.Native() / "users", line);
    settings_.port = 0;
    settings_.fleetSecret = "fleet secret";
    settings_.hostNames = {"agent"};
    Register("Echo", [](ZelContainer*) { return 0U; });
  }
  ~HttpServerTest() override {
    if (server_) server_->Stop();
    finish_.Open();
    pool_.Stop();
  }

  void Register(const char* signature, ActionDatabase::Action action) {
    static const ActionDatabase::Owner owner{"test"};
    ASSERT_TRUE(actions_.Register(signature, std::move(action), &owner));
  }
  HttpServer& Serve() {
    server_.emplace(settings_, authenticator_, actions_, aliases_, pool_,
                    [this](const auto& record) {
                      std::lock_guard lock(auditMutex_);
                      audited_.push_back(record);
                    });
    server_->Start();
    return *server_;
  }
  RawClient Connect() {
    if (!server_) Serve();
    return RawClient(server_->Port());
  }
  Reply Exchange(const std::string& request) {
    RawClient client = Connect();
    client.Send(request);
    return client.Read();
  }
  static std::string Call(const std::string& action, const std::string& body,
                          const std::string& fields = kGood) {
    return "POST /v1/actions/" + action +
           " HTTP/1.1\r\nHost: agent\r\nContent-Type: application/json\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static std::string Get(const std::string& target, const std::string& fields = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: agent\r\n" + fields + "\r\n";
  }
  std::vector<InvocationRecord> Audited() {
    std::lock_guard lock(auditMutex_);
    return audited_;
  }

  TemporaryDirectory directory_;
  Settings settings_;
  UserStore users_{directory_.Native() / "users"};
  Authenticator authenticator_{users_, "fleet secret", std::chrono::minutes(5)};
  ActionDatabase actions_;
  AliasTable aliases_{directory_.Native() / "home",
                      directory_.Native() / "home" / "data",
                      {},
                      std::chrono::minutes(10)};
  ActionPool pool_{4, 16};
  Gate started_;  ///< of actions that wait; they may outlive a test's body
  Gate finish_;
  std::mutex auditMutex_;
  std::vector<InvocationRecord> audited_;
  std::optional<HttpServer> server_;
};

}  // namespace http_test
