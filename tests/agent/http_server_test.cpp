#include "agent/libZelCore/http_server.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/libZel/debug_context.h"
#include "agent/libZel/request_proof.h"
#include "agent/libZelCore/core_log.h"
#include "agent/libZelCore/http_shared.h"
#include "agent/libZelCore/invocation_depth.h"
#include "agent/libZelCore/json_codec.h"
#include "tests/agent/http_server_fixture.h"
#include "tests/agent/temporary_directory.h"
#include "tests/agent/test_certificates.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using namespace http_test;

// --- What it answers -----------------------------------------------------------------------------

TEST_F(HttpServerTest, TellsItsHealthToEveryone) {
  const Reply reply = Exchange(Get("/v1/health"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"ok"})");
  EXPECT_EQ(reply.Field("Content-Type"), "application/json");
}

TEST_F(HttpServerTest, AnswersHeadWithTheLengthAlone) {
  RawClient client = Connect();
  client.Send("HEAD /v1/health HTTP/1.1\r\nHost: agent\r\n\r\n");
  const Reply head = client.Read(false);
  EXPECT_EQ(head.Field("Content-Length"), "15");
  client.Send(Get("/v1/health"));
  EXPECT_EQ(client.Read().body, R"({"status":"ok"})");
}

TEST_F(HttpServerTest, ListsTheActionsInOrderOfRegistration) {
  Register("Zebra (string Path)", [](ZelContainer*) { return 0U; });
  Register("Ant ()", [](ZelContainer*) { return 0U; });
  EXPECT_EQ(Exchange(Get("/v1/actions", kGood)).body,
            R"json([{"name":"Echo","signature":"Echo"},)json"
            R"json({"name":"Zebra","signature":"Zebra (string Path)"},)json"
            R"json({"name":"Ant","signature":"Ant ()"}])json");
}

TEST_F(HttpServerTest, RunsAnActionAndReturnsCodeAndContainer) {
  Register("Size (string Path)", [](ZelContainer* parameters) {
    ZelString path;
    parameters->GetString("Path", &path, kNoIndex);
    parameters->Clear();
    parameters->SetString("Result", path + "!", kNoIndex);
    return 14001U;
  });
  const Reply reply = Exchange(Call("Size", R"({"Path":"/x"})"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"code":14001,"container":{"Result":"/x!"}})");
}

TEST_F(HttpServerTest, ReportsAnActionThatThrew) {
  Register("Fails", [](ZelContainer*) -> uint32_t { throw std::runtime_error("broken"); });
  EXPECT_EQ(Exchange(Call("Fails", "{}")).body, R"({"code":2147483650,"container":{}})");
}

TEST_F(HttpServerTest, GivesEveryReplyAnIdentifierOfItsOwn) {
  RawClient client = Connect();
  std::set<std::string> ids;
  for (const std::string& request :
       {Get("/v1/health"), Get("/v1/health"), Get("/nothing"), Call("Echo", "{}", ""),
        Call("Echo", "{"), Call("Echo", "{}")}) {
    client.Send(request);
    ids.insert(client.Read().Field("X-Request-Id"));
  }
  EXPECT_EQ(ids.size(), 6U);
  EXPECT_THAT(ids, Not(testing::Contains("")));
}

TEST_F(HttpServerTest, AuditsEachInvocation) {
  const Reply reply = Exchange(Call("Echo", "{}"));
  ASSERT_EQ(Audited().size(), 1U);
  const InvocationRecord record = Audited()[0];
  EXPECT_EQ(record.what, "action Echo");
  EXPECT_EQ(record.caller.login, "admin");
  EXPECT_EQ(record.caller.address, "127.0.0.1");
  EXPECT_EQ(record.code, 0U);
  EXPECT_EQ(record.requestId, reply.Field("X-Request-Id"));
}

TEST_F(HttpServerTest, UndoesPercentEncodingInNames) {
  EXPECT_EQ(Exchange(Call("%45cho", "{}")).status, 200);
  EXPECT_EQ(Exchange(Call("%4", "{}")).status, 400);
  EXPECT_EQ(Exchange(Call("%zz", "{}")).status, 400);
}

TEST_F(HttpServerTest, TakesTargetsInAbsoluteForm) {
  EXPECT_EQ(Exchange(Get("http://agent/v1/health")).status, 200);
}

// --- Who is calling ------------------------------------------------------------------------------

TEST_F(HttpServerTest, AsksForCredentials) {
  for (const std::string& request : {Call("Echo", "{}", ""), Get("/v1/actions")}) {
    const Reply reply = Exchange(request);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.Field("WWW-Authenticate"), R"(Basic realm="zelagent", charset="UTF-8")");
    EXPECT_THAT(reply.body, StartsWith(R"({"error":{"code":"unauthorized",)"));
  }
}

TEST_F(HttpServerTest, RefusesWrongCredentials) {
  for (const char* fields : {kWrong, "Authorization: Bearer x\r\n", "Authorization: Basic !\r\n",
                             "Authorization: Basic YWdlbnQvUkVMQVk6eA==\r\n"}) {
    EXPECT_EQ(Exchange(Call("Echo", "{}", fields)).status, 401) << fields;
  }
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTest, LogsAsWhomARefusedOneCallsItself) {
  const auto basic = [](std::string_view text) {
    const ZelString encoded = EncodeBase64(reinterpret_cast<const unsigned char*>(text.data()),
                                           static_cast<uint32_t>(text.size()));
    return "Authorization: Basic " + std::string(encoded.Utf8()) + "\r\n";
  };
  DebugOptions options;
  options.logFile = directory_.Native() / "log";
  {
    ZelDebugContext context(options);
    CoreLog().SetContext(&context);
    for (const std::string& fields :
         {std::string(kWrong), basic("agent/pc-7:x"), basic("a\nb:x"),
          basic(std::string(5000, 'y') + ":x"),
          "Authorization: " +
              MakeProof({"pc-8", "another secret"}, {"POST", "/v1/actions/Echo", "agent"},
                        BodyDigest().Hex()) +
              "\r\n"}) {
      RawClient client = Connect();
      client.Send(Call("Echo", "{}", fields));
      EXPECT_EQ(client.Read().status, 401) << fields;
    }
    CoreLog().SetContext(nullptr);
  }
  const std::string log = ReadFile(options.logFile);
  EXPECT_THAT(log, HasSubstr(" from 127.0.0.1 as \"admin\" refused: 401 unauthorized: "));
  EXPECT_THAT(log, HasSubstr(" as \"agent/pc-7\" refused: "));
  EXPECT_THAT(log, HasSubstr(" as \"agent/pc-8\" refused: "));
  EXPECT_THAT(log, HasSubstr(" as \"" + std::string(100, 'y') + "...\" refused: "));
  EXPECT_THAT(log, Not(HasSubstr("a\nb")));
}

TEST_F(HttpServerTest, RepeatsOnlyTheBeginningOfATargetAndAnOrigin) {
  const std::string told = "/" + std::string(99, 'a');
  const Reply reply = Exchange(Get("/" + std::string(5000, 'a')));
  EXPECT_EQ(reply.status, 404);
  EXPECT_THAT(reply.body, HasSubstr("there is nothing at " + told + "...\""));
  const std::string origin = "http://" + std::string(5000, 'o');
  EXPECT_THAT(Exchange(Get("/v1/health", "Origin: " + origin + "\r\n")).body,
              HasSubstr("pages of " + origin.substr(0, 100) + "... may not"));
}

TEST(LogThrottle, AdmitsAFewLinesASecondAndCountsTheOthers) {
  LogThrottle throttle;
  const auto now = LogThrottle::Clock::now();
  for (unsigned i = 0; i < LogThrottle::kMostLines; ++i) EXPECT_TRUE(throttle.Admit(now));
  EXPECT_FALSE(throttle.HasUntold());
  EXPECT_FALSE(throttle.Admit(now + LogThrottle::kTime / 2));
  EXPECT_FALSE(throttle.Admit(now + LogThrottle::kTime / 2));
  EXPECT_TRUE(throttle.HasUntold());
  EXPECT_EQ(throttle.TakeUntold(now + LogThrottle::kTime / 2), 0u) << "there may be more";

  EXPECT_EQ(throttle.TakeUntold(now + LogThrottle::kTime), 2u);
  EXPECT_EQ(throttle.TakeUntold(now + LogThrottle::kTime), 0u);
  EXPECT_FALSE(throttle.HasUntold());
  EXPECT_TRUE(throttle.Admit(now + LogThrottle::kTime));
}

TEST_F(HttpServerTest, TellsHowManyStrangersWereRefusedBesideThoseWhoHaveALine) {
  DebugOptions options;
  options.logFile = directory_.Native() / "log";
  ZelDebugContext context(options);
  CoreLog().SetContext(&context);
  HttpShared shared(settings_, authenticator_, actions_, aliases_, pool_, {});
  unsigned kept = 0;
  while (kept < 2) kept += shared.MayLogStranger() ? 0 : 1;
  EXPECT_TRUE(Eventually([&] {
    shared.TellUntoldStrangers();
    return !shared.strangers.HasUntold();
  }));
  CoreLog().SetContext(nullptr);
  context.Flush();
  EXPECT_THAT(ReadFile(options.logFile), HasSubstr(" more were refused who had not logged in"));
}

TEST_F(HttpServerTest, LogsOnlySomeOfManyRefusalsOfStrangersButAllOfKnownCallers) {
  constexpr unsigned kRefusals = 3 * LogThrottle::kMostLines;
  DebugOptions options;
  options.logFile = directory_.Native() / "log";
  ZelDebugContext context(options);
  CoreLog().SetContext(&context);
  const auto log = [&] {
    context.Flush();
    return ReadFile(options.logFile);
  };
  const auto count = [&](const std::string& text) {
    const std::string all = log();
    unsigned found = 0;
    for (size_t at = all.find(text); at != all.npos; at = all.find(text, at + 1)) ++found;
    return found;
  };
  const auto begin = steady_clock::now();
  {
    RawClient client = Connect();
    for (unsigned i = 0; i < kRefusals; ++i) {
      client.Send(Get("/nothing"));
      EXPECT_EQ(client.Read().status, 404);
    }
  }
  const auto seconds = static_cast<unsigned>((steady_clock::now() - begin) / LogThrottle::kTime);
  const unsigned lines = count("there is nothing at /nothing");
  EXPECT_GE(lines, LogThrottle::kMostLines);
  EXPECT_LE(lines, (seconds + 1) * LogThrottle::kMostLines);
  const unsigned before = count(" refused: 404 unknown_action");
  for (unsigned i = 0; i < kRefusals; ++i) Exchange(Call("NoSuchAction", "{}"));
  EXPECT_EQ(count(" refused: 404 unknown_action") - before, kRefusals) << "known callers";
  server_->Stop();
  CoreLog().SetContext(nullptr);
}

TEST_F(HttpServerTest, KeepsTheConnectionAfterARefusal) {
  RawClient client = Connect();
  client.Send(Call("Echo", "{}", ""));
  EXPECT_EQ(client.Read().status, 401);
  client.Send(Call("Echo", "{}"));
  EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, HoldsBackTheFourthRefusalOnly) {
  RawClient client = Connect();
  for (int i = 0; i < 3; ++i) {
    client.Send(Call("Echo", "{}", kWrong));
    EXPECT_EQ(client.Read().status, 401);
  }
  const auto start = steady_clock::now();
  client.Send(Call("Echo", "{}", kWrong));
  EXPECT_EQ(client.Read().status, 401);
  EXPECT_GE(steady_clock::now() - start, milliseconds(250));
}

TEST_F(HttpServerTest, TakesGoodCredentialsAtOnceDespiteFailures) {
  ASSERT_EQ(Exchange(Call("Echo", "{}")).status, 200);
  std::vector<RawClient> attackers;
  for (int i = 0; i < 7; ++i) {
    attackers.push_back(Connect());
    attackers.back().Send(Call("Echo", "{}", "Authorization: Basic YWdlbnQvUkVMQVk6eA==\r\n"));
  }
  const auto start = steady_clock::now();
  EXPECT_EQ(Exchange(Call("Echo", "{}")).status, 200);
  EXPECT_LT(steady_clock::now() - start, seconds(2));
}

TEST_F(HttpServerTest, AnswersOthersWhileAPasswordIsChecked) {
  RawClient slow = Connect();
  slow.Send(Call("Echo", "{}"));
  EXPECT_EQ(Exchange(Get("/v1/health")).status, 200);
  EXPECT_EQ(slow.Read().status, 200);
}

TEST_F(HttpServerTest, ChecksACredentialOnceForRequestsThatWaitTogether) {
  std::vector<RawClient> clients;
  for (int i = 0; i < 40; ++i) clients.push_back(Connect());
  for (RawClient& client : clients) client.Send(Get("/v1/actions", kGood));
  for (RawClient& client : clients) EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, WritesWhoIsCallingForAConsole) {
  const Reply reply = Exchange(Call(
      "Echo",
      R"({"DACurrentConsoleUser":"root","HttpProtocolRequestInfo":{"HttpProtocolRequestAddress":"1"},"x":1})"));
  EXPECT_EQ(reply.body, R"({"code":0,"container":{"x":1,"DACurrentConsoleUser":"admin",)"
                        R"("HttpProtocolRequestInfo":{"HttpProtocolRequestAddress":"127.0.0.1",)"
                        R"("HttpProtocolRequestUser":"admin"}}})");
}

TEST_F(HttpServerTest, LetsAnAgentSpeakForItsConsoleUser) {
  std::string credential = "agent/RELAY:" + FleetPassword("fleet secret", "RELAY");
  Serve();
  CURL* curl = curl_easy_init();
  std::string body;
  curl_slist* fields = curl_slist_append(nullptr, "Content-Type: application/json");
  const std::string url = server_->Url() + "/v1/actions/Echo";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERPWD, credential.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"DACurrentConsoleUser":"eve"})");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* bytes, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(bytes, size * count);
        return size * count;
      });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(body, R"({"code":0,"container":{"DACurrentConsoleUser":"eve"}})");
  curl_slist_free_all(fields);
  curl_easy_cleanup(curl);
}

TEST_F(HttpServerTest, RefusesPagesOfOtherOrigins) {
  RawClient client = Connect();
  for (const char* origin : {"http://evil.example", "null", "https://agent", "http://agent:1"}) {
    client.Send(Call("Echo", "{}", std::string(kGood) + "Origin: " + origin + "\r\n"));
    const Reply reply = client.Read();
    EXPECT_EQ(reply.status, 403) << origin;
    EXPECT_THAT(reply.body, HasSubstr("foreign_origin"));
  }
  client.Send(Call("Echo", "{}", std::string(kGood) + "Origin: http://agent\r\n"));
  EXPECT_EQ(client.Read().status, 200);
}

// --- Proofs of requests --------------------------------------------------------------------------

std::string DigestOf(std::string_view body) {
  BodyDigest digest;
  digest.Add(body);
  return digest.Hex();
}

/// The field of a call of Echo with this body.
std::string Proof(std::string_view body, const char* secret = "fleet secret",
                  const char* target = "/v1/actions/Echo") {
  return "Authorization: " +
         MakeProof({"RELAY", secret}, {"POST", target, "agent"}, DigestOf(body)) + "\r\n";
}

TEST_F(HttpServerTest, TakesAProofOfTheRequest) {
  EXPECT_EQ(Exchange(Call("Echo", "{}", Proof("{}"))).status, 200);
  ASSERT_EQ(Audited().size(), 1U);
  EXPECT_EQ(OwnerText(Audited()[0].caller), "agent/RELAY");
}

TEST_F(HttpServerTest, TakesAProofOnce) {
  const std::string request = Call("Echo", "{}", Proof("{}"));
  EXPECT_EQ(Exchange(request).status, 200);
  const Reply again = Exchange(request);
  EXPECT_EQ(again.status, 401);
  EXPECT_THAT(again.body, HasSubstr("used before"));
}

TEST_F(HttpServerTest, RefusesProofsThatAreNotOfThisRequest) {
  for (const std::string& fields :
       {Proof("{}", "another secret"), Proof("{}", "fleet secret", "/v1/actions/Other"),
        std::string("Authorization: PAC agent=RELAY\r\n")}) {
    EXPECT_EQ(Exchange(Call("Echo", "{}", fields)).status, 401) << fields;
  }
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTest, TakesProofsForItselfAloneWithoutTls) {
  settings_.hostNames.clear();
  const Reply reply = Exchange(Call("Echo", "{}", Proof("{}")));
  EXPECT_EQ(reply.status, 401);
  EXPECT_THAT(reply.body, HasSubstr("host_names"));

  for (const std::string host : {"127.0.0.1:7460", "127.0.0.1", "LocalHost:1"}) {
    const std::string proof =
        MakeProof({"RELAY", "fleet secret"}, {"POST", "/v1/actions/Echo", host}, DigestOf("{}"));
    const std::string request = Call("Echo", "{}", "Authorization: " + proof + "\r\n");
    const size_t field = request.find("Host: agent\r\n");
    ASSERT_NE(field, std::string::npos);
    EXPECT_EQ(Exchange(std::string(request).replace(field, 11, "Host: " + host)).status, 200)
        << host;
  }
}

TEST_F(HttpServerTest, RefusesABodyThatIsNotTheProvenOne) {
  const Reply reply = Exchange(Call("Echo", "{ }", Proof("{}")));
  EXPECT_EQ(reply.status, 400);
  EXPECT_THAT(reply.body, HasSubstr("wrong_digest"));
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTest, TakesNoProofsWithoutAFleet) {
  settings_.fleetSecret.clear();
  EXPECT_EQ(Exchange(Call("Echo", "{}", Proof("{}", ""))).status, 401);
}

TEST_F(HttpServerTest, InsistsOnProofsFromAgentsWhenToldTo) {
  settings_.pac = PacUse::kSendAndReceive;
  const Reply reply = Exchange(Call("Echo", "{}", AgentCredentials("RELAY")));
  EXPECT_EQ(reply.status, 401);
  EXPECT_THAT(reply.body, HasSubstr("proofs"));
  EXPECT_EQ(Exchange(Call("Echo", "{}", Proof("{}"))).status, 200);
  EXPECT_EQ(Exchange(Call("Echo", "{}", kGood)).status, 200);
}

TEST_F(HttpServerTest, TellsActionsWhoInvokedThem) {
  Register("Owner", [](ZelContainer* parameters) {
    parameters->Clear();
    parameters->SetString("Owner", ZelString(InvocationContext::CurrentOwner()), kNoIndex);
    return 0U;
  });
  EXPECT_THAT(Exchange(Call("Owner", "{}", AgentCredentials("RELAY"))).body,
              HasSubstr(R"({"Owner":"agent/RELAY"})"));
  EXPECT_THAT(Exchange(Call("Owner", "{}")).body, HasSubstr(R"({"Owner":"admin"})"));
  EXPECT_EQ(InvocationContext::CurrentOwner(), "");
}

// --- What it refuses -----------------------------------------------------------------------------

TEST_F(HttpServerTest, NamesAnUnknownAction) {
  const Reply reply = Exchange(Call("NoSuchAction", "{}"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body,
            R"({"error":{"code":"unknown_action","message":"there is no action NoSuchAction"}})");
}

TEST_F(HttpServerTest, LetsOnlyAdministratorsAndAgentsCallReservedActions) {
  settings_.administratorsOnly = {"Echo"};
  Register("Other", [](ZelContainer*) { return 0U; });
  const Reply reply = Exchange(Call("Echo", "{}", kClerk));
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, R"({"error":{"code":"administrators_only",)"
                        R"("message":"Echo is for administrators only"}})");
  EXPECT_TRUE(Audited().empty());
  EXPECT_EQ(Exchange(Call("Other", "{}", kClerk)).status, 200);
  EXPECT_EQ(Exchange(Call("Echo", "{}", kGood)).status, 200);
  EXPECT_EQ(Exchange(Call("Echo", "{}", AgentCredentials("RELAY"))).status, 200);
}

TEST_F(HttpServerTest, HidesUnknownActionsFromStrangers) {
  EXPECT_EQ(Exchange(Call("NoSuchAction", "{}", "")).status, 401);
}

TEST_F(HttpServerTest, RefusesOtherMethodsAndPlaces) {
  EXPECT_EQ(Exchange(Get("/v1/actions/Echo")).Field("Allow"), "POST");
  EXPECT_EQ(Exchange("DELETE /v1/health HTTP/1.1\r\nHost: a\r\n\r\n").Field("Allow"), "GET, HEAD");
  EXPECT_EQ(Exchange("OPTIONS /v1/actions HTTP/1.1\r\nHost: a\r\n\r\n").status, 405);
  for (const char* target : {"/", "/v1", "/v1/actions/", "/v1/healthy", "/v1/../v1/health"}) {
    EXPECT_EQ(Exchange(Get(target)).status, 404) << target;
  }
}

TEST_F(HttpServerTest, RefusesBodiesThatAreNotContainers) {
  RawClient client = Connect();
  for (const char* body :
       {"", "{", "[]", "null", R"({"a":null})", R"({"a":1.5})", "{\"a\":\"\xFF\"}"}) {
    client.Send(Call("Echo", body));
    const Reply reply = client.Read();
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_THAT(reply.body, StartsWith(R"({"error":{"code":"malformed_body",)")) << body;
  }
  client.Send(Call("Echo", std::string(100000, '[')));
  EXPECT_EQ(client.Read().status, 400);
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTest, NamesAKeyOfTheWrongType) {
  std::atomic<int> runs{0};
  Register("Read (string Path, int Offset, boolean Flag, container Params)", [&](ZelContainer*) {
    ++runs;
    return 0U;
  });
  RawClient client = Connect();
  const auto message = [&](const char* body) {
    client.Send(Call("Read", body));
    const Reply reply = client.Read();
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_THAT(reply.body, HasSubstr("wrong_type"));
    return reply.body;
  };
  EXPECT_THAT(message(R"({"Path":5})"), HasSubstr(R"(\"Path\" must be string, not int)"));
  EXPECT_THAT(message(R"({"Path":["a"]})"), HasSubstr("not a list of string"));
  EXPECT_THAT(message(R"({"Offset":"5"})"), HasSubstr("must be int, not string"));
  EXPECT_THAT(message(R"({"Offset":5000000000})"), HasSubstr("beyond 32 bits"));
  EXPECT_THAT(message(R"({"Flag":1})"), HasSubstr("must be boolean, not int"));
  EXPECT_THAT(message(R"({"Params":true})"), HasSubstr("must be container, not boolean"));
  EXPECT_EQ(runs, 0);
  client.Send(Call("Read", R"({"Path":"x","Offset":4000000000,"Other":[1],"Params":{}})"));
  EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, TakesIdentifiersOfProcessesAsTextsWhateverTheSignatureSays) {
  Register("CoreUtilsTerminateProcess (int ProcessID)", [](ZelContainer*) { return 0U; });
  const auto status = [&](const std::string& body) {
    return Exchange(Call("CoreUtilsTerminateProcess", body)).status;
  };
  EXPECT_EQ(status(R"({"ProcessID":"12"})"), 200);
  EXPECT_EQ(status(R"({"ProcessID":["12","0x10"]})"), 200);
  EXPECT_EQ(status(R"({"ProcessID":12})"), 400);
  EXPECT_EQ(status(R"({"ProcessID":[12]})"), 400);
}

TEST_F(HttpServerTest, RefusesOtherContentTypes) {
  Connect();
  const auto status = [&](const std::string& type) {
    return Exchange("POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\n" + type + kGood +
                    "Content-Length: 2\r\n\r\n{}")
        .status;
  };
  EXPECT_EQ(status(""), 415);
  EXPECT_EQ(status("Content-Type: text/plain\r\n"), 415);
  EXPECT_EQ(status("Content-Type: application/x-www-form-urlencoded\r\n"), 415);
  EXPECT_EQ(status("Content-Type: application/jsonp\r\n"), 415);
  EXPECT_EQ(status("Content-Type: Application/JSON ; charset=utf-8\r\n"), 200);
}

TEST_F(HttpServerTest, RefusesACallWithoutALength) {
  const Reply reply = Exchange("POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\n" +
                               std::string(kGood) + "Content-Type: application/json\r\n\r\n");
  EXPECT_EQ(reply.status, 411);
}

TEST_F(HttpServerTest, RefusesALargeBodyBeforeItArrives) {
  settings_.maxBodyBytes = 1000;
  RawClient client = Connect();
  client.Send("POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n" +
              std::string(kGood) + "Content-Length: 1001\r\n\r\n");
  const Reply reply = client.Read();
  EXPECT_EQ(reply.status, 413);
  EXPECT_THAT(reply.body, HasSubstr("body_too_large"));
  EXPECT_EQ(reply.Field("Connection"), "close");
}

TEST_F(HttpServerTest, TakesChunkedBodiesUpToTheLimit) {
  settings_.maxBodyBytes = 1000;
  const std::string head =
      "POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n" +
      std::string(kGood) + "Transfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(
      Exchange(head + "1\r\n{\r\n6\r\n\"a\":1}\r\n0\r\n\r\n").body,
      R"({"code":0,"container":{"a":1,"DACurrentConsoleUser":"admin","HttpProtocolRequestInfo":)"
      R"({"HttpProtocolRequestAddress":"127.0.0.1","HttpProtocolRequestUser":"admin"}}})");
  EXPECT_EQ(Exchange(head + "3e9\r\n" + std::string(1001, ' ')).status, 413);
}

TEST_F(HttpServerTest, RefusesRequestsThatCanBeReadInTwoWays) {
  const std::string start =
      "POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\n"
      "Content-Type: application/json\r\n" +
      std::string(kGood);
  for (const char* fields :
       {"Content-Length: 2\r\nContent-Length: 3\r\n", "Content-Length: 2\r\nContent-Length: 2\r\n",
        "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n",
        "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n", "Transfer-Encoding: gzip\r\n",
        "Transfer-Encoding: chunked, gzip\r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: "
        "chunked\r\n",
        "Content-Length: -1\r\n", "Content-Length: 18446744073709551618\r\n",
        "Content-Length: 2x\r\n", "Content-Length: +2\r\n", "Host: b\r\nContent-Length: 2\r\n",
        "Authorization: Basic eA==\r\nContent-Length: 2\r\n",
        "Expect: something\r\nContent-Length: 2\r\n", "Bad Field: x\r\nContent-Length: 2\r\n",
        "No-Colon\r\nContent-Length: 2\r\n"}) {
    RawClient client = Connect();
    client.Send(start + fields + "\r\n{}");
    const Reply reply = client.Read();
    EXPECT_EQ(reply.status, 400) << fields;
    EXPECT_EQ(reply.Field("Connection"), "close") << fields;
  }
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTest, RefusesBytesThatAreNoRequest) {
  for (const char* bytes :
       {"GARBAGE\r\n\r\n", "GET / HTTP/9.9\r\nHost: a\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\r\n\r\n", "GET /v1/health HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(Exchange(bytes).status, 400) << bytes;
  }
}

TEST_F(HttpServerTest, RefusesHugeHeaders) {
  RawClient client = Connect();
  client.TrySend("GET /v1/health HTTP/1.1\r\nHost: a\r\nX: " + std::string(20000, 'x') +
                 "\r\n\r\n");
  const Reply reply = client.Read();
  EXPECT_EQ(reply.status, 431);
  EXPECT_THAT(reply.body, HasSubstr("header_too_large"));
}

TEST_F(HttpServerTest, IgnoresCredentialsInTrailers) {
  const Reply reply = Exchange(
      "POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" +
      std::string(kGood) + "\r\n");
  EXPECT_EQ(reply.status, 401);
}

// --- Connections ---------------------------------------------------------------------------------

TEST_F(HttpServerTest, AnswersPipelinedRequestsInOrder) {
  RawClient client = Connect();
  std::string requests;
  for (int i = 0; i < 200; ++i) {
    requests += i % 3 == 0 ? Get("/v1/health") : Call("Echo", "{\"n\":" + std::to_string(i) + "}");
  }
  client.Send(requests);
  for (int i = 0; i < 200; ++i) {
    const std::string expected =
        i % 3 == 0 ? R"({"status":"ok"})" : "{\"n\":" + std::to_string(i) + ",";
    EXPECT_THAT(client.Read().body, HasSubstr(expected));
  }
}

TEST_F(HttpServerTest, TakesARequestByteByByte) {
  RawClient client = Connect();
  for (const char c : Call("Echo", R"({"a":"b"})")) client.Send(std::string_view(&c, 1));
  EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, SaysContinueToAClientThatWaitsForIt) {
  RawClient client = Connect();
  client.Send("POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n" +
              std::string(kGood) + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(client.Read().status, 100);
  client.Send("{}");
  EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, RefusesInsteadOfSayingContinue) {
  RawClient client = Connect();
  client.Send(
      "POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(client.Read().status, 401);
}

TEST_F(HttpServerTest, ClosesWhenTheClientAsksForIt) {
  RawClient client = Connect();
  client.Send(Get("/v1/health", "Connection: close\r\n"));
  EXPECT_EQ(client.Read().Field("Connection"), "close");
  EXPECT_TRUE(client.IsClosedByServer());
  RawClient old = Connect();
  old.Send("GET /v1/health HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.Read().status, 200);
  EXPECT_TRUE(old.IsClosedByServer());
}

TEST_F(HttpServerTest, LetsTheClientReadARefusalDespiteAnUnreadBody) {
  RawClient client = Connect();
  const std::string head =
      "POST /v1/actions/Echo HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
      "Content-Length: 8000000\r\n\r\n";
  client.TrySend(head + std::string(500000, ' '));
  EXPECT_EQ(client.Read().status, 401);
}

TEST_F(HttpServerTest, DropsAHalfSentRequest) {
  settings_.requestTimeoutMs = 200;
  RawClient header = Connect();
  RawClient body = Connect();
  header.Send("GET /v1/health HTTP/1.1\r\nHo");
  body.Send(Call("Echo", "{}").substr(0, Call("Echo", "{}").size() - 1));
  EXPECT_TRUE(header.IsClosedByServer());
  EXPECT_TRUE(body.IsClosedByServer());
}

TEST_F(HttpServerTest, DropsARequestThatDrips) {
  settings_.requestTimeoutMs = 300;
  RawClient client = Connect();
  boost::system::error_code ec;
  const auto end = steady_clock::now() + kPatience;
  asio::write(client.Socket(), asio::buffer("GET /v1/health HTTP/1.1\r\nX: ", 28), ec);
  // Each byte comes well within the time that a silent client would have.
  while (!ec && steady_clock::now() < end) {
    if (!client.IsSilentFor(milliseconds(20))) break;
    asio::write(client.Socket(), asio::buffer("x", 1), ec);
  }
  EXPECT_LT(steady_clock::now(), end);
}

TEST_F(HttpServerTest, DropsAnIdleConnection) {
  settings_.idleTimeoutMs = 200;
  RawClient client = Connect();
  client.Send(Get("/v1/health"));
  EXPECT_EQ(client.Read().status, 200);
  EXPECT_TRUE(client.IsClosedByServer());
}

TEST_F(HttpServerTest, DropsAReaderThatTakesNothing) {
  settings_.requestTimeoutMs = 300;
  settings_.maxConnections = 1;
  Register("Large", [](ZelContainer* parameters) {
    parameters->SetString("x", ZelString(std::string(64 * 1024, 'x')), kNoIndex);
    return 0U;
  });
  RawClient client = Connect();
  std::string requests;
  for (int i = 0; i < 200; ++i) requests += Call("Large", "{}");
  client.TrySend(requests);
  // The replies fill the socket's buffers until no more of them can be made.
  size_t before = 0;
  for (int i = 0; i < 100 && (before == 0 || Audited().size() > before); ++i) {
    before = Audited().size();
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_LT(before, 200U);
  // The connection is busy and keeps its place, until the server gives it up.
  EXPECT_TRUE(Eventually([&] { return Exchange(Get("/v1/health")).status == 200; }));
  EXPECT_EQ(Audited().size(), before);
}

TEST_F(HttpServerTest, SendsALargeReplyWhole) {
  const std::string large(20 * 1024 * 1024, 'y');
  Register("Large", [&](ZelContainer* parameters) {
    parameters->Clear();
    parameters->SetString("x", ZelString(large), kNoIndex);
    return 0U;
  });
  const Reply reply = Exchange(Call("Large", "{}"));
  EXPECT_EQ(reply.body, R"({"code":0,"container":{"x":")" + large + "\"}}");
}

TEST_F(HttpServerTest, TakesABodyUpToTheLimit) {
  settings_.maxBodyBytes = 4 * 1024 * 1024;
  Register("Length", [](ZelContainer* parameters) {
    ZelString text;
    parameters->GetString("x", &text, kNoIndex);
    parameters->Clear();
    parameters->SetInt32("n", static_cast<int32_t>(text.GetLength()), kNoIndex);
    return 0U;
  });
  const std::string body = R"({"x":")" + std::string(4 * 1024 * 1024 - 8, 'x') + "\"}";
  EXPECT_EQ(Exchange(Call("Length", body)).body, R"({"code":0,"container":{"n":4194296}})");
}

TEST_F(HttpServerTest, DropsTheLongestIdleConnectionWhenFull) {
  settings_.maxConnections = 3;
  RawClient first = Connect();
  std::vector<RawClient> others;
  for (int i = 0; i < 2; ++i) {
    others.push_back(Connect());
    others.back().Send(Get("/v1/health"));
    EXPECT_EQ(others.back().Read().status, 200);
  }
  RawClient last = Connect();
  EXPECT_TRUE(first.IsClosedByServer());
  for (RawClient* client : {&others[0], &others[1], &last}) {
    client->Send(Get("/v1/health"));
    EXPECT_EQ(client->Read().status, 200);
  }
}

TEST_F(HttpServerTest, KeepsThreadsFromActionsWhoseUrlsLetThemWait) {
  std::atomic<int> waiting{0};
  Register("Fetch (string Path, string Text)", [&](ZelContainer*) {
    ++waiting;
    return finish_.Wait() ? 0U : 1U;
  });
  std::vector<RawClient> clients;
  for (const char* path : {"http://192.0.2.1/a", "HTTPS://192.0.2.1/b", "http:\\u002f/192.0.2.1/c",
                           "http://192.0.2.1/d", "http://192.0.2.1/e"}) {
    clients.push_back(Connect());
    clients.back().Send(Call("Fetch", R"({"Path":")" + std::string(path) + R"("})"));
  }
  EXPECT_TRUE(Eventually([&] { return waiting == 1; }));
  EXPECT_EQ(Exchange(Call("Echo", "{}")).status, 200) << "four threads, of which URLs have one";
  EXPECT_EQ(waiting, 1);

  finish_.Open();
  for (RawClient& client : clients) EXPECT_EQ(client.Read().status, 200);
  EXPECT_EQ(waiting, 5);
}

TEST_F(HttpServerTest, TakesOnlyPathsForUrlsThatLetActionsWait) {
  std::atomic<int> waiting{0};
  Register("Fetch (string Path, string Text)", [&](ZelContainer*) {
    ++waiting;
    return finish_.Wait() ? 0U : 1U;
  });
  std::vector<RawClient> clients;
  for (const char* body : {R"({"Text":"http://192.0.2.1/"})", R"({"Path":"/http://x"})"}) {
    clients.push_back(Connect());
    clients.back().Send(Call("Fetch", body));
  }
  EXPECT_TRUE(Eventually([&] { return waiting == 2; }));
  finish_.Open();
  for (RawClient& client : clients) EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, KeepsThreadsFromTasksThatAskAMasterElsewhere) {
  std::atomic<int> waiting{0};
  Register("CoreUtilsCheckTask ()", [&](ZelContainer*) {
    ++waiting;
    return finish_.Wait() ? 0U : 1U;
  });
  settings_.masterAddress = "https://master:7460";
  std::vector<RawClient> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(Connect());
    clients.back().Send(Call("CoreUtilsCheckTask", "{}"));
  }
  EXPECT_TRUE(Eventually([&] { return waiting == 1; }));
  EXPECT_EQ(Exchange(Call("Echo", "{}")).status, 200);
  EXPECT_EQ(waiting, 1);
  finish_.Open();
  for (RawClient& client : clients) EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, LetsTasksOfItsOwnUseAllThreads) {
  std::atomic<int> waiting{0};
  Register("CoreUtilsCheckTask ()", [&](ZelContainer*) {
    ++waiting;
    return finish_.Wait() ? 0U : 1U;
  });
  std::vector<RawClient> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(Connect());
    clients.back().Send(Call("CoreUtilsCheckTask", "{}"));
  }
  EXPECT_TRUE(Eventually([&] { return waiting == 4; }));
  finish_.Open();
  for (RawClient& client : clients) EXPECT_EQ(client.Read().status, 200);
}

TEST_F(HttpServerTest, ChecksPasswordsOfOnePlaceAtMostEightAtATime) {
  PasswordChecker checker(authenticator_);
  ASSERT_TRUE(checker.Submit("192.0.2.1", "Basic first", [&](const auto&) {
    started_.Open();
    finish_.Wait();
  }));
  ASSERT_TRUE(started_.Wait()) << "the checker waits from now on";
  const auto submit = [&](const std::string& address, int number) {
    return checker.Submit(address, "Basic " + std::to_string(number), [](const auto&) {});
  };
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(submit("2001:db8:1:2::" + std::to_string(i + 1), i));
  EXPECT_FALSE(submit("2001:db8:1:2::9", 9));
  EXPECT_FALSE(submit("2001:db8:1:2:3:4:5:6", 9));
  EXPECT_TRUE(submit("2001:db8:1:3::9", 9));
  finish_.Open();
}

TEST_F(HttpServerTest, RefusesConnectionsWhenAllAreBusy) {
  Register("Wait", [&](ZelContainer*) {
    started_.Open();
    return finish_.Wait() ? 0U : 1U;
  });
  settings_.maxConnections = 1;
  RawClient busy = Connect();
  busy.Send(Call("Wait", "{}"));
  ASSERT_TRUE(started_.Wait());
  RawClient refused = Connect();
  const Reply reply = refused.Read();
  EXPECT_EQ(reply.status, 503);
  EXPECT_THAT(reply.body, HasSubstr("at_capacity"));
  EXPECT_TRUE(refused.IsClosedByServer());
  finish_.Open();
  EXPECT_THAT(busy.Read().body, StartsWith(R"({"code":0,)"));
}

TEST_F(HttpServerTest, AnswersOthersDespiteManyIdleConnections) {
  settings_.maxConnections = 200;
  std::vector<RawClient> idle;
  for (int i = 0; i < 400; ++i) idle.push_back(Connect());
  EXPECT_EQ(Exchange(Call("Echo", "{}")).status, 200);
}

TEST_F(HttpServerTest, SaysWhenItsActionsAreAtCapacity) {
  std::atomic<int> running{0};
  Register("Wait", [&](ZelContainer*) {
    ++running;
    return finish_.Wait() ? 0U : 1U;
  });
  std::vector<RawClient> clients;
  for (int i = 0; i < 4 + 16; ++i) {  // the pool's threads and its queue
    clients.push_back(Connect());
    clients.back().Send(Call("Wait", "{}"));
    const int expected = std::min(i + 1, 4);
    ASSERT_TRUE(Eventually([&] { return running == expected; }));
  }
  // Which one is one too many is for the pool to say; that one is refused at once.
  Reply refused;
  for (int i = 0; i < 40 && refused.status == 0; ++i) {
    clients.push_back(Connect());
    clients.back().Send(Call("Wait", "{}"));
    if (!clients.back().IsSilentFor(milliseconds(20))) refused = clients.back().Read();
  }
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Field("Retry-After"), "1");
  EXPECT_EQ(Exchange(Get("/v1/health")).status, 200);
  finish_.Open();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(clients[static_cast<size_t>(i)].Read().status, 200) << i;
}

TEST_F(HttpServerTest, DropsTheResultForAClientThatIsGone) {
  Register("Wait", [&](ZelContainer*) {
    started_.Open();
    return finish_.Wait() ? 0U : 1U;
  });
  {
    RawClient client = Connect();
    client.Send(Call("Wait", "{}"));
    ASSERT_TRUE(started_.Wait());
  }
  finish_.Open();
  EXPECT_TRUE(Eventually([&] { return Audited().size() == 1; }));
  EXPECT_EQ(Exchange(Call("Echo", "{}")).status, 200);
}

TEST_F(HttpServerTest, AnswersManyConnectionsAtOnce) {
  Connect();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      RawClient client(server_->Port());
      for (int i = 0; i < 100; ++i) {
        const std::string mark = "\"n\":" + std::to_string(t * 1000 + i) + ",";
        client.Send(Call("Echo", "{" + mark.substr(0, mark.size() - 1) + "}"));
        if (client.Read().body.find(mark) != std::string::npos) ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, 800);
}

// --- Start and stop ------------------------------------------------------------------------------

TEST_F(HttpServerTest, LetsAReplyInFlightFinishWhenItStops) {
  Register("Wait", [&](ZelContainer*) {
    started_.Open();
    return finish_.Wait() ? 0U : 1U;
  });
  RawClient busy = Connect();
  RawClient idle = Connect();
  busy.Send(Call("Wait", "{}"));
  ASSERT_TRUE(started_.Wait());
  auto stopped = std::async(std::launch::async, [&] { server_->Stop(); });
  EXPECT_TRUE(idle.IsClosedByServer());
  finish_.Open();
  const Reply reply = busy.Read();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Field("Connection"), "close");
  EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
  server_->Stop();
}

TEST_F(HttpServerTest, StopsAlthoughAnActionGoesOn) {
  Register("Wait", [&](ZelContainer*) {
    started_.Open();
    return finish_.Wait() ? 0U : 1U;
  });
  RawClient client = Connect();
  client.Send(Call("Wait", "{}"));
  ASSERT_TRUE(started_.Wait());
  const auto start = steady_clock::now();
  server_->Stop();
  EXPECT_LT(steady_clock::now() - start, seconds(9));
  server_.reset();
  finish_.Open();
  EXPECT_TRUE(client.IsClosedByServer());
}

TEST_F(HttpServerTest, RefusesConnectionsAfterItStopped) {
  Serve();
  const uint16_t port = server_->Port();
  server_->Stop();
  EXPECT_THROW(RawClient client(port), boost::system::system_error);
}

TEST_F(HttpServerTest, BindsTheSameAddressAgainAtOnce) {
  EXPECT_EQ(Exchange(Get("/v1/health", "Connection: close\r\n")).status, 200);
  settings_.port = server_->Port();
  server_.reset();
  EXPECT_EQ(Exchange(Get("/v1/health")).status, 200);
}

TEST_F(HttpServerTest, NamesAnAddressThatIsTaken) {
  Serve();
  Settings same = settings_;
  same.port = server_->Port();
  HttpServer second(same, authenticator_, actions_, aliases_, pool_, nullptr);
  try {
    second.Start();
    FAIL() << "two servers on one address";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + std::to_string(same.port)));
  }
}

TEST_F(HttpServerTest, ListensBeyondLoopbackOnlyWhenAllowed) {
  settings_.bindAddress = "0.0.0.0";
  EXPECT_THROW(Serve(), std::runtime_error);
  settings_.allowPlainRemote = true;
  Serve();
  EXPECT_THAT(server_->Url(), StartsWith("http://127.0.0.1:"));
  EXPECT_EQ(Exchange(Get("/v1/health")).status, 200);
}

TEST_F(HttpServerTest, NamesWhatIsNoAddressToListenOn) {
  settings_.bindAddress = "no.such.host.invalid";
  try {
    Serve();
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("no.such.host.invalid"));
  }
}

// --- TLS -----------------------------------------------------------------------------------------

struct ServerCertificate {
  std::filesystem::path authority;  ///< certificate of its authority
  std::filesystem::path chain;
  std::filesystem::path key;
};

/// What the core logs meanwhile.
class CoreLogFile {
 public:
  explicit CoreLogFile(const std::filesystem::path& path) : path_(path) {
    DebugOptions options;
    options.logFile = path;
    context_ = std::make_unique<ZelDebugContext>(options);
    CoreLog().SetContext(context_.get());
  }
  ~CoreLogFile() { CoreLog().SetContext(nullptr); }
  CoreLogFile(const CoreLogFile&) = delete;
  CoreLogFile& operator=(const CoreLogFile&) = delete;

  std::string Text() const {
    context_->Flush();
    return ReadFile(path_);
  }

 private:
  const std::filesystem::path path_;
  std::unique_ptr<ZelDebugContext> context_;
};

class HttpServerTlsTest : public HttpServerTest {
 protected:
  /// A certificate for 127.0.0.1 from an authority of its own.
  ServerCertificate MakeCertificate(const std::string& name) const {
    const std::filesystem::path& folder = directory_.Native();
    const ServerCertificate files{folder / (name + "-ca.pem"), folder / (name + "-chain.pem"),
                                  folder / (name + "-key.pem")};
    const TestAuthority authority(name);
    authority.WriteCertificate(files.authority);
    authority.Issue("IP:127.0.0.1", files.chain, files.key);
    return files;
  }
  void UseTls() {
    certificates_ = MakeCertificate("server");
    settings_.tls = true;
    settings_.certificateFile = certificates_.chain;
    settings_.privateKeyFile = certificates_.key;
  }
  /// libcurl's result for a call that trusts `authority` alone.
  CURLcode CallWith(const std::filesystem::path& authority, std::string* body,
                    long tlsVersion = CURL_SSLVERSION_DEFAULT,
                    const std::string& user = "admin:a good password",
                    const ServerCertificate* shown = nullptr) {
    CURL* curl = curl_easy_init();
    curl_slist* fields = curl_slist_append(nullptr, "Content-Type: application/json");
    const std::string url = server_->Url() + "/v1/actions/Echo";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CAINFO, authority.string().c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, tlsVersion);
    curl_easy_setopt(curl, CURLOPT_USERPWD, user.c_str());
    if (shown) {
      curl_easy_setopt(curl, CURLOPT_SSLCERT, shown->chain.string().c_str());
      curl_easy_setopt(curl, CURLOPT_SSLKEY, shown->key.string().c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* bytes, size_t size, size_t count, void* out) {
          static_cast<std::string*>(out)->append(bytes, size * count);
          return size * count;
        });
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(fields);
    curl_easy_cleanup(curl);
    return result;
  }

  CURLcode CallAs(const std::string& user, const ServerCertificate* shown, std::string* reply) {
    reply->clear();
    return CallWith(certificates_.authority, reply, CURL_SSLVERSION_DEFAULT, user, shown);
  }

  ServerCertificate certificates_;
};

TEST_F(HttpServerTlsTest, AnswersOverTls) {
  UseTls();
  Serve();
  EXPECT_THAT(server_->Url(), StartsWith("https://127.0.0.1:"));
  std::string body;
  EXPECT_EQ(CallWith(certificates_.authority, &body), CURLE_OK);
  EXPECT_THAT(body, StartsWith(R"({"code":0,)"));
}

TEST_F(HttpServerTlsTest, IsNotTrustedByClientsOfAnotherAuthority) {
  UseTls();
  Serve();
  const auto other = MakeCertificate("other");
  std::string body;
  EXPECT_EQ(CallWith(other.authority, &body), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(Audited().empty());
}

TEST_F(HttpServerTlsTest, RefusesOldProtocolVersions) {
  UseTls();
  Serve();
  std::string body;
  EXPECT_EQ(CallWith(certificates_.authority, &body,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_1) | CURL_SSLVERSION_MAX_TLSv1_1),
            CURLE_SSL_CONNECT_ERROR);
}

TEST_F(HttpServerTlsTest, DropsAHandshakeThatDoesNotGoOn) {
  UseTls();
  settings_.requestTimeoutMs = 200;
  RawClient silent = Connect();
  EXPECT_TRUE(silent.IsClosedByServer());
}

TEST_F(HttpServerTlsTest, SurvivesPlainHttpOnItsPort) {
  UseTls();
  const CoreLogFile log(directory_.Native() / "log");
  RawClient plain = Connect();
  plain.Send(Get("/v1/health"));
  plain.Read();
  std::string body;
  EXPECT_EQ(CallWith(certificates_.authority, &body), CURLE_OK);
  EXPECT_THAT(log.Text(), HasSubstr("Connection from 127.0.0.1 refused: no TLS: http request"));
}

TEST_F(HttpServerTlsTest, LogsOnlySomeOfManyConnectionsWithoutTls) {
  constexpr unsigned kConnections = 5 * LogThrottle::kMostLines;
  UseTls();
  const CoreLogFile log(directory_.Native() / "log");
  const auto begin = steady_clock::now();
  for (unsigned i = 0; i < kConnections; ++i) {
    RawClient plain = Connect();
    plain.Send(Get("/v1/health"));
    EXPECT_TRUE(plain.IsClosedByServer());
  }
  const auto seconds = static_cast<unsigned>((steady_clock::now() - begin) / LogThrottle::kTime);
  const std::string text = log.Text();
  const std::string line = "refused: no TLS: ";
  unsigned lines = 0;
  for (size_t at = text.find(line); at != text.npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_GE(lines, LogThrottle::kMostLines);
  EXPECT_LE(lines, (seconds + 1) * LogThrottle::kMostLines);
  server_->Stop();
}

TEST_F(HttpServerTlsTest, NamesACertificateThatItCannotUse) {
  UseTls();
  settings_.certificateFile = directory_.Native() / "missing.pem";
  const auto message = [this]() -> std::string {
    try {
      Serve();
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "started";
  };
  EXPECT_THAT(message(), AllOf(HasSubstr("certificate chain"), HasSubstr("missing.pem")));
  settings_.certificateFile = certificates_.chain;
  settings_.privateKeyFile = MakeCertificate("other").key;
  EXPECT_THAT(message(), AllOf(HasSubstr("private key"), HasSubstr("other-key.pem")));
}

TEST_F(HttpServerTlsTest, TakesAgentsOnlyWithACertificateOfTheFleet) {
  UseTls();
  settings_.ssl = SslUse::kSendAndReceiveExt;
  settings_.fleetCaFile = certificates_.authority;
  Serve();
  const std::string user = "agent/RELAY:" + FleetPassword("fleet secret", "RELAY");
  std::string reply;
  EXPECT_EQ(CallAs(user, nullptr, &reply), CURLE_OK);
  EXPECT_THAT(reply, AllOf(HasSubstr("unauthorized"), HasSubstr("certificate")));
  EXPECT_TRUE(Audited().empty());
  EXPECT_EQ(CallAs(user, &certificates_, &reply), CURLE_OK);
  EXPECT_THAT(reply, StartsWith(R"({"code":0,)"));
  EXPECT_EQ(CallAs("admin:a good password", nullptr, &reply), CURLE_OK);
  EXPECT_THAT(reply, StartsWith(R"({"code":0,)"));
}

TEST_F(HttpServerTlsTest, DropsClientsWithACertificateOfAnotherAuthority) {
  UseTls();
  settings_.ssl = SslUse::kSendAndReceiveExt;
  settings_.fleetCaFile = certificates_.authority;
  const CoreLogFile log(directory_.Native() / "log");
  Serve();
  const ServerCertificate other = MakeCertificate("other");
  std::string reply;
  EXPECT_NE(CallAs("admin:a good password", &other, &reply), CURLE_OK);
  EXPECT_TRUE(Audited().empty());
  const std::string expected =
      "Connection from 127.0.0.1 refused: no TLS: certificate verify failed (SSL routines), "
      "unable to get local issuer certificate";
  EXPECT_TRUE(Eventually([&] { return log.Text().find(expected) != std::string::npos; }))
      << log.Text();
}

TEST_F(HttpServerTlsTest, NamesAFleetAuthorityThatItCannotUse) {
  UseTls();
  settings_.ssl = SslUse::kSendAndReceiveExt;
  settings_.fleetCaFile = directory_.Native() / "missing.pem";
  EXPECT_THROW(Serve(), std::runtime_error);
}

}  // namespace
