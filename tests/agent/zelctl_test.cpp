#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/zelctl/agent_client.h"
#include "agent/zelctl/commands.h"
#include "agent/zelctl/failure.h"
#include "agent/zelctl/name_match.h"
#include "agent/zelctl/result_code.h"
#include "agent/zelctl/text_output.h"

namespace {

using testing::HasSubstr;

/// The message of the `Failure` that `run` throws, which must be of kUsage.
template <typename Run>
std::string UsageError(Run run) {
  try {
    run();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Status(), ExitStatus::kUsage);
    return failure.what();
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

ZelContainer Row(const char* key, const char* value) {
  ZelContainer row;
  row.SetString(key, value, kNoIndex);
  return row;
}

TEST(Zelctl, TurnsParametersIntoOneJsonObject) {
  EXPECT_EQ(ParametersToJson({}), "{}");
  EXPECT_EQ(ParametersToJson({"Path=C:\\a=b", "Offset:=12", "Deep:={\"x\":[true]}", "Empty="}),
            R"({"Path":"C:\\a=b","Offset":12,"Deep":{"x":[true]},"Empty":""})");
}

TEST(Zelctl, EscapesBytesThatAreNotUnicodeInParameters) {
  EXPECT_EQ(ParametersToJson({"Path=a\xff"}),
            "{\"Path\":\"a\xef\xb7\x90"
            "dcff\"}");
}

TEST(Zelctl, NamesTheParameterThatIsWrong) {
  const auto errorOf = [](std::vector<std::string> arguments) {
    return UsageError([&] { ParametersToJson(arguments); });
  };
  EXPECT_THAT(errorOf({"a=1", "nonsense"}), HasSubstr("'nonsense' is neither"));
  EXPECT_THAT(errorOf({"=x"}), HasSubstr("'=x' has no key"));
  EXPECT_THAT(errorOf({":=1"}), HasSubstr("has no key"));
  EXPECT_THAT(errorOf({"a=1", "a:=2"}), HasSubstr("'a:=2' gives its key a second time"));
  EXPECT_THAT(errorOf({"a:=nope"}), HasSubstr("'a:=nope' has no usable JSON value"));
  EXPECT_THAT(errorOf({"a:="}), HasSubstr("no usable JSON value"));
  EXPECT_THAT(errorOf({"a:=1.5"}), HasSubstr("no usable JSON value"));
  EXPECT_THAT(errorOf({"a:=1,\"b\":2"}), HasSubstr("more than one JSON value"));
}

TEST(Zelctl, TakesOnlyPlainHttpAddressesWithoutCredentials) {
  const auto errorOf = [](const char* url) {
    return UsageError([&] { AgentClient({url, "", "", ""}); });
  };
  EXPECT_THAT(errorOf("ftp://host"), HasSubstr("neither http:// nor https://"));
  EXPECT_THAT(errorOf("http://host/path"), HasSubstr("must end after the port"));
  EXPECT_THAT(errorOf("http://host/?q"), HasSubstr("must end after the port"));
  EXPECT_THAT(errorOf("nonsense"), HasSubstr("nonsense"));
  const std::string withPassword = errorOf("http://user:secret@host");
  EXPECT_THAT(withPassword, HasSubstr("must not hold credentials"));
  EXPECT_THAT(withPassword, testing::Not(HasSubstr("secret")));
}

TEST(Zelctl, KnowsWhenThePasswordWouldTravelInClear) {
  EXPECT_TRUE(AgentClient({"http://192.0.2.1:7460", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_TRUE(AgentClient({"http://127.example.org", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_FALSE(AgentClient({"https://192.0.2.1:7460", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_FALSE(AgentClient({"http://127.0.0.1:7460/", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_FALSE(AgentClient({"http://[::1]:7460", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_FALSE(AgentClient({"http://192.0.2.1:7460", "", "", ""}).SendsPasswordInClear());
}

TEST(Zelctl, FindsActionsByPartOfTheNameOrPattern) {
  EXPECT_TRUE(MatchesPattern("CoreUtilsCopyFile", ""));
  EXPECT_TRUE(MatchesPattern("CoreUtilsCopyFile", "copyf"));
  EXPECT_FALSE(MatchesPattern("CoreUtilsCopyFile", "copyx"));
  EXPECT_TRUE(MatchesPattern("CoreUtilsCopyFile", "core*FILE"));
  EXPECT_TRUE(MatchesPattern("CoreUtilsCopyFile", "*C?py*"));
  EXPECT_FALSE(MatchesPattern("CoreUtilsCopyFile", "*Copy"));
  EXPECT_FALSE(MatchesPattern("CoreUtilsCopyFile", "?"));
}

TEST(Zelctl, MatchesHostilePatternsInShortTime) {
  std::string pattern;
  for (int i = 0; i < 1000; ++i) pattern += "*a";
  EXPECT_FALSE(MatchesPattern(std::string(10'000, 'a'), pattern + "b"));
}

TEST(Zelctl, SuggestsTheNearestNameThatCouldBeMeant) {
  const std::vector<std::string> names = {"CoreUtilsCopyFile", "CoreUtilsDirCreate", "Ping"};
  EXPECT_EQ(NearestName("coreutilscopyfil", names), "CoreUtilsCopyFile");
  EXPECT_EQ(NearestName("Pnig", names), "Ping");
  EXPECT_EQ(NearestName("SomethingElse", names), "");
  EXPECT_EQ(NearestName("x", {}), "");
}

TEST(Zelctl, ExplainsTheKnownCodes) {
  EXPECT_EQ(DescribeCode(14001), "code 14001: the named file does not exist");
  EXPECT_EQ(DescribeCode(12), "code 12: refused by the privacy check");
  EXPECT_EQ(DescribeCode(0x80000004), "code 2147483652: the other agent could not be reached");
  EXPECT_EQ(DescribeCode(4711), "code 4711");
}

TEST(Zelctl, WritesOutWhatCouldActOnATerminal) {
  EXPECT_EQ(EscapeForTerminal("plain ü 日 😀"), "plain ü 日 😀");
  EXPECT_EQ(EscapeForTerminal("\x1b[31m\n\t\r\x7f"), "\\x1b[31m\\n\\t\\r\\x7f");
  EXPECT_EQ(EscapeForTerminal("\xc2\x9b\xe2\x80\xae"), "\\u009b\\u202e");
  EXPECT_EQ(EscapeForTerminal("\xed\xb3\xbf"), "\\udcff");
  EXPECT_EQ(EscapeForTerminal("\xff\xc2"), "\\xff\\xc2");
  EXPECT_EQ(EscapeForTerminal(std::string_view("\0", 1)), "\\x00");
  EXPECT_EQ(EscapeForTerminal("a\n\tb\x1b", true), "a\n\tb\\x1b");
  EXPECT_EQ(EscapeForTerminal("\xc0\xaf\xf8"), "\\xc0\\xaf\\xf8");
}

TEST(Zelctl, PrintsContainersForPeople) {
  ZelContainer container;
  container.SetInt32("Result", -1, kNoIndex);
  container.SetString("Text", "two\nlines", kNoIndex);
  container.SetBool("Flags", true, 0);
  container.SetBool("Flags", false, 1);
  container.SetContainer("Inner", Row("Key", "value"), kNoIndex);
  EXPECT_EQ(FormatContainer(container),
            "Result: -1\nText: two\\nlines\nFlags:\n  - true\n  - false\nInner:\n  Key: value\n");
  EXPECT_EQ(FormatContainer(ZelContainer()), "");
}

TEST(Zelctl, PrintsListsOfContainersAsTables) {
  ZelContainer container;
  container.SetContainer("Values", Row("Name", "größer"), 0);
  ZelContainer other = Row("Name", "b");
  other.SetInt64("Size", 12, kNoIndex);
  container.SetContainer("Values", other, 1);
  EXPECT_EQ(FormatContainer(container), "Values:\n  Name    Size\n  größer\n  b       12\n");
}

TEST(Zelctl, ShowsSizesReadably) {
  EXPECT_EQ(FormatSize(0), "0 bytes");
  EXPECT_EQ(FormatSize(1), "1 byte");
  EXPECT_EQ(FormatSize(1023), "1,023 bytes");
  EXPECT_EQ(FormatSize(1536), "1,536 bytes (1.5 KiB)");
  EXPECT_EQ(FormatSize(3221225472), "3,221,225,472 bytes (3.0 GiB)");
}

TEST(Zelctl, ReadsTheListOfActions) {
  const std::vector<ActionDescription> actions =
      ParseActionList(R"json([{"name":"A","signature":"A ()"},{"name":"B","signature":"B"}])json");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].signature, "A ()");
  EXPECT_EQ(actions[1].name, "B");
  EXPECT_THROW(ParseActionList("<html>"), Failure);
}

}  // namespace
