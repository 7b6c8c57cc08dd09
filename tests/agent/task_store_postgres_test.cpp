#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <latch>
#include <optional>
#include <thread>

#include "agent/task_database/store_database.h"
#include "agent/task_database/store_watchdog.h"
#include "tests/agent/postgres_server.h"
#include "tests/agent/task_store_database.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing::StrEq;
using StoreChange = TaskStore::Change;

class PostgresTestDatabase : public TestDatabase {
 public:
  TaskStoreOptions Options() const override { return {.database = connectString_}; }
  std::unique_ptr<soci::session> Connect() const override {
    return std::make_unique<soci::session>(soci::postgresql, connectString_);
  }
  const Dialect& SqlDialect() const override { return kPostgresDialect; }
  std::string Explain(const std::string& query) const override {
    const std::unique_ptr<soci::session> session = Connect();
    *session << "BEGIN";
    *session << kPostgresPlanning;
    // The values of the tests' rows, as values left open have no plan of their own.
    std::string plain = query;
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{":requester_key", "0"},
                                                          {":priority_key", "1"},
                                                          {":device_key", "2"},
                                                          {":requester", "'r'"},
                                                          {":priority", "'p'"},
                                                          {":device_guid", "'d'"},
                                                          {":bound", "50"}}) {
      for (size_t at = plain.find(name); at != std::string::npos; at = plain.find(name)) {
        plain.replace(at, name.size(), value);
      }
    }
    const soci::rowset<std::string> rows = session->prepare << "EXPLAIN " + plain;
    std::string plan;
    for (const std::string& row : rows) plan += row + "\n";
    return plan;
  }
  void UseUpIdentifiers() const override {
    *Connect() << "ALTER TABLE tasks ALTER COLUMN id RESTART WITH 2147483647";
  }

 private:
  const std::string connectString_ = PostgresServer::Get().MakeDatabase();
};

class EndServer : public testing::Environment {
 public:
  void TearDown() override { PostgresServer::End(); }
};
[[maybe_unused]] const testing::Environment* const kEndServer =
    testing::AddGlobalTestEnvironment(new EndServer);

constexpr std::chrono::seconds kPatience(20);

class PostgresStore : public testing::Test {
 protected:
  /// Ends all connections to the test's database, but for its own.
  void EndConnections() {
    soci::session session(soci::postgresql, database_);
    session << "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
               " WHERE datname = current_database() AND pid <> pg_backend_pid()";
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int left = 1;
    while (left != 0 && std::chrono::steady_clock::now() < end) {
      session << "SELECT COUNT(*) FROM pg_stat_activity"
                 " WHERE datname = current_database() AND pid <> pg_backend_pid()",
          soci::into(left);
    }
    EXPECT_EQ(left, 0);
  }

  /// The process of the server that serves the only other connection to the test's database.
  pid_t Backend() {
    soci::session session(soci::postgresql, database_);
    int process = 0;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int count = 0;
    while (count != 1 && std::chrono::steady_clock::now() <
                             end) {  // one whose connection broke is there for a moment more
      session << "SELECT COUNT(*), COALESCE(MAX(pid), 0) FROM pg_stat_activity"
                 " WHERE datname = current_database() AND backend_type = 'client backend'"
                 " AND pid <> pg_backend_pid()",
          soci::into(count), soci::into(process);
    }
    EXPECT_EQ(count, 1);
    return process;
  }

  const std::string database_ = PostgresServer::Get().MakeDatabase();
  TaskStore store_{{.database = database_, .connections = 2, .timeoutMs = 2000}};
};

TEST_F(PostgresStore, AConnectionThatBrokeMeanwhileIsMadeAnew) {
  EXPECT_EQ(store_.Create({.name = "a"}, 1), 1);
  EndConnections();
  EXPECT_EQ(store_.Create({.name = "b"}, 1), 2);
  EndConnections();
  EXPECT_EQ(store_.List({}, {}).size(), 2u);
  EndConnections();
  store_.CheckUsable();
}

TEST_F(PostgresStore, AConnectionThatBreaksInTheMiddleIsAnErrorAndNothingIsDone) {
  store_.Create({.name = "a"}, 1);
  const auto breaks = [this](const Task&) {
    EndConnections();
    return true;
  };
  EXPECT_THAT(WhatInTime([&] { store_.Close(1, 2, breaks); }), StartsWith("PostgreSQL: "));
  EXPECT_THAT(WhatInTime([&] { store_.AddNote(1, "ann", "text", 2, breaks); }),
              StartsWith("PostgreSQL: "));

  const Task task = store_.List({}, {}).at(0);
  EXPECT_EQ(task.state, TaskState::kOpen);
  EXPECT_TRUE(task.notes.empty());
  EXPECT_EQ(store_.Close(1, 2, Always), StoreChange::kDone);
}

TEST_F(PostgresStore, AConnectionThatBreaksWhileCommittingSaysThatNobodyKnows) {
  store_.CheckUsable();
  soci::session session(soci::postgresql, database_);
  session << "CREATE FUNCTION break() RETURNS trigger LANGUAGE plpgsql AS"
             " 'BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END'";
  session << "CREATE CONSTRAINT TRIGGER breaks AFTER INSERT ON tasks DEFERRABLE INITIALLY DEFERRED"
             " FOR EACH ROW EXECUTE FUNCTION break()";
  EXPECT_THAT(WhatInTime([&] { store_.Create({.name = "a"}, 1); }),
              HasSubstr("it is not known whether the change was made"));
  session << "DROP TRIGGER breaks ON tasks";
  EXPECT_EQ(store_.List({}, {}).size(), 0u);
  EXPECT_GT(store_.Create({.name = "a"}, 1), 0);
}

TEST_F(PostgresStore, AServerThatCrashesIsAnErrorUntilItIsBack) {
  EXPECT_EQ(store_.Create({.name = "a"}, 1), 1);
  PostgresServer& server = PostgresServer::Get();
  server.Kill();
  EXPECT_THAT(WhatInTime([&] { store_.Create({.name = "b"}, 1); }), StartsWith("PostgreSQL: "));
  EXPECT_THAT(WhatInTime([&] { store_.List({}, {}); }), StartsWith("PostgreSQL: "));
  EXPECT_THAT(WhatInTime([&] { store_.CheckUsable(); }), StartsWith("PostgreSQL: "));

  server.Start();
  EXPECT_GT(store_.Create({.name = "b"}, 1), 1);
  EXPECT_EQ(store_.List({}, {}).size(), 2u);
}

TEST_F(PostgresStore, ATaskThatAnotherProgramLocksIsWaitedForInVain) {
  // What is not locked is answered in time on a busy machine, too.
  TaskStore store({.database = database_, .timeoutMs = 1000});
  store.Create({.name = "a"}, 1);
  soci::session other(soci::postgresql, database_);
  other << "BEGIN";
  other << "UPDATE tasks SET name = 'b'";
  EXPECT_THAT(WhatInTime([&] { store.Close(1, 1, Always); }), StartsWith("PostgreSQL: "));
  EXPECT_EQ(store.List({}, {}).at(0).name, "a");
  other << "COMMIT";
  EXPECT_EQ(store.Close(1, 1, Always), StoreChange::kDone);
}

/// While it exists a process does nothing.
class Stopped {
 public:
  explicit Stopped(pid_t process) : process_(process) { EXPECT_EQ(kill(process, SIGSTOP), 0); }
  ~Stopped() { EXPECT_EQ(kill(process_, SIGCONT), 0); }

 private:
  const pid_t process_;
};

TEST_F(PostgresStore, AServerThatDoesNotAnswerIsAnErrorUntilItDoes) {
  auto store = std::make_unique<TaskStore>(
      TaskStoreOptions{.database = database_, .connections = 1, .timeoutMs = 500});
  store->Create({.name = "a"}, 1);
  {
    const Stopped server(Backend());
    EXPECT_THAT(WhatInTime([&] { store->Create({.name = "b"}, 1); }),
                StrEq("PostgreSQL: the server did not answer in time"));
  }
  EXPECT_GT(store->Create({.name = "c"}, 1), 1);
  EXPECT_THAT(store->List({}, {}).at(0).name, "c");

  std::optional<Stopped> server;
  const auto stop = [&](const Task&) {
    server.emplace(Backend());
    return true;
  };
  EXPECT_THAT(WhatInTime([&] { store->Close(1, 2, stop); }),
              StrEq("PostgreSQL: the server did not answer in time"));
  server.reset();
  EXPECT_EQ(store->Close(1, 2, Always), StoreChange::kDone);

  server.emplace(Backend());
  EXPECT_EQ(WhatInTime([&] { store.reset(); }), "no error");
}

TEST_F(PostgresStore, AConnectionThatWasNotNeededForLongIsNotBroken) {
  TaskStore store({.database = database_, .connections = 1, .timeoutMs = 100});
  store.Create({.name = "a"}, 1);
  const pid_t before = Backend();
  std::this_thread::sleep_for(StoreWatchdog::kSlack + std::chrono::milliseconds(300));
  EXPECT_EQ(store.List({}, {}).size(), 1u);
  EXPECT_EQ(Backend(), before);
}

TEST_F(PostgresStore, AServerThatTakesConnectionsAndSaysNothingIsAnError) {
  const TemporaryDirectory directory;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = (directory.Native() / ".s.PGSQL.5432").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  {
    TaskStore store({.database = "host=" + directory.Native().string() + " port=5432 dbname=x",
                     .timeoutMs = 500});
    EXPECT_THAT(WhatInTime([&] { store.CheckUsable(); }), HasSubstr("timeout expired"));
  }
  close(listener);
}

TEST_F(PostgresStore, ALockedSchemaIsWaitedForInVain) {
  store_.CheckUsable();
  soci::session other(soci::postgresql, database_);
  other << "BEGIN";
  other << "LOCK TABLE schema_version IN ACCESS EXCLUSIVE MODE";
  TaskStore store({.database = database_, .timeoutMs = 300});
  EXPECT_THAT(WhatInTime([&] { store.List({}, {}); }), StartsWith("PostgreSQL: "));
  other << "COMMIT";
  EXPECT_EQ(store.List({}, {}).size(), 0u);
}

TEST_F(PostgresStore, MoreCallersThanConnectionsWaitForThem) {
  TaskStore store({.database = database_, .connections = 1, .timeoutMs = 200});
  store.Create({.name = "a"}, 1);
  std::latch inTheMiddle(1), goOn(1);
  std::jthread first([&] {
    store.Close(1, 1, [&](const Task&) {
      inTheMiddle.count_down();
      goOn.wait();
      return false;
    });
  });
  inTheMiddle.wait();
  EXPECT_THAT(WhatInTime([&] { store.List({}, {}); }),
              HasSubstr("none of its connections became free"));
  goOn.count_down();
  first.join();
  EXPECT_EQ(store.List({}, {}).size(), 1u);
}

TEST_F(PostgresStore, PasswordsAreInNoError) {
  for (const std::string& database :
       {database_ + " password=geheim port=1", database_ + " password=geheim dbname=missing",
        std::string("postgresql://ann:geheim@127.0.0.1:1/tasks"),
        std::string("postgresql://ann:geheim@[::1/tasks"),
        std::string("postgresql://u:geheim@/%zz"), std::string("host=x password=my geheim"),
        std::string("host=x password='geheim"), std::string("host=x nonsense=geheim")}) {
    TaskStore store({.database = database, .timeoutMs = 2000});
    EXPECT_THAT(WhatInTime([&] { store.CheckUsable(); }),
                AllOf(Not(HasSubstr("geheim")), Not("no error")))
        << database;
  }
}

TEST_F(PostgresStore, WhatIsNoFullPathIsNoFile) {
  for (const char* database : {"user=zel password=geheim", "password=geheim", "tasks.db", "./tasks",
                               "postgress://zel:geheim@h/tasks", "", " ", "PASSWORD=geheim",
                               "file:geheim", "tasks:geheim@h"}) {
    TaskStore store({.database = database, .timeoutMs = 500});
    EXPECT_THAT(WhatInTime([&] { store.CheckUsable(); }),
                AllOf(Not(HasSubstr("geheim")), Not("no error")))
        << database;
    EXPECT_FALSE(std::filesystem::exists(database)) << database;
  }
  TaskStore store({.database = "tasks.db"});
  EXPECT_THAT(WhatInTime([&] { store.CheckUsable(); }),
              AllOf(HasSubstr("not well formed"), HasSubstr("a file is named by its full path")));
}

TEST_F(PostgresStore, TextsOfTasksAreInNoError) {
  store_.CheckUsable();
  soci::session(soci::postgresql, database_)
      << "ALTER TABLE tasks ADD CONSTRAINT brief CHECK (length(description) < 5)";
  EXPECT_THAT(WhatInTime([&] { store_.Create({.name = "geheim", .description = "geheim"}, 1); }),
              AllOf(HasSubstr("\"brief\""), Not(HasSubstr("geheim"))));
  EXPECT_GT(store_.Create({.name = "a", .description = "b"}, 1), 0);
}

TEST_F(PostgresStore, ADatabaseOfAnotherEncodingIsRefused) {
  TaskStore store({.database = PostgresServer::Get().MakeDatabase("LATIN1")});
  EXPECT_THAT(WhatInTime([&] { store.CheckUsable(); }), HasSubstr("the encoding UTF8, not LATIN1"));
}

TEST_F(PostgresStore, ADatabaseThatMayOnlyBeReadIsNotUsable) {
  store_.CheckUsable();
  PostgresServer::Get().Execute("postgres", "CREATE ROLE reader LOGIN");
  soci::session(soci::postgresql, database_)
      << "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader";
  TaskStore reader({.database = database_ + " user=reader"});
  EXPECT_THAT(WhatInTime([&] { reader.CheckUsable(); }), HasSubstr("permission denied"));
  EXPECT_EQ(reader.List({}, {}).size(), 0u);
}

}  // namespace

std::unique_ptr<TestDatabase> TestDatabase::Make() {
  return std::make_unique<PostgresTestDatabase>();
}
