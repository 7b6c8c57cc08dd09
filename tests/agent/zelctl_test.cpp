#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/zelctl/agent_client.h"
#include "agent/zelctl/commands.h"
#include "agent/zelctl/failure.h"
#include "agent/zelctl/file_commands.h"
#include "agent/zelctl/list_command.h"
#include "agent/zelctl/listing_output.h"
#include "agent/zelctl/name_match.h"
#include "agent/zelctl/remote_text.h"
#include "agent/zelctl/result_code.h"
#include "agent/zelctl/text_output.h"

namespace {

using testing::EndsWith;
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

TEST(Zelctl, RepeatsNoAddressThatMayHoldCredentials) {
  for (const char* address :
       {"http://ann:secret@host:99999", "http://ann:1/secret@host", "ann:secret@[", "secret@host",
        "ftp://secret@host", "http://host/secret@more"}) {
    const std::string error = UsageError([&] { AgentClient({address, "", "", ""}); });
    EXPECT_THAT(error, HasSubstr("the agent's address ")) << address;
    EXPECT_THAT(error, testing::Not(HasSubstr("secret"))) << address;
  }
}

TEST(Zelctl, KnowsWhenThePasswordWouldTravelInClear) {
  EXPECT_TRUE(AgentClient({"http://192.0.2.1:7460", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_TRUE(AgentClient({"http://127.example.org", "admin", "x", ""}).SendsPasswordInClear());
  EXPECT_TRUE(AgentClient({"http://127.0.0.1.5", "admin", "x", ""}).SendsPasswordInClear());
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

ZelContainer ListedFile(const char* name, int64_t sizeBytes, int32_t modifyDate, int32_t mode) {
  ZelContainer row = Row("Name", name);
  row.SetBool("IsDirectory", false, kNoIndex);
  row.SetInt64("Size", sizeBytes, kNoIndex);
  row.SetInt32("ModifyDate", modifyDate, kNoIndex);
  row.SetInt32("Mode", mode, kNoIndex);
  row.SetBool("IsHidden", false, kNoIndex);
  return row;
}

TEST(ZelctlListing, ReadsTheRowsOfADirectory) {
  ZelContainer listing;
  ZelContainer directory = Row("Name", "sub");
  directory.SetBool("IsDirectory", true, kNoIndex);
  directory.SetBool("IsHidden", true, kNoIndex);
  listing.SetContainer("Values", directory, 0);
  listing.SetContainer("Values", ListedFile("big", int64_t{5} << 30, -1, 0100644), 1);

  const std::vector<ListingRow> rows = ReadListingRows(listing);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].isDirectory);
  EXPECT_TRUE(rows[0].isHidden);
  EXPECT_EQ(rows[1].name, "big");
  EXPECT_FALSE(rows[1].isDirectory);
  EXPECT_EQ(rows[1].sizeBytes, uint64_t{5} << 30);
  EXPECT_EQ(rows[1].modifyTime, 0xFFFFFFFFu);
  EXPECT_TRUE(ReadListingRows(ZelContainer()).empty());
}

TEST(ZelctlListing, TakesDotNamesForHiddenWithoutDetails) {
  ZelContainer listing;
  listing.SetContainer("Values", Row("Name", ".profile"), 0);
  listing.SetContainer("Values", Row("Name", "profile."), 1);
  listing.SetContainer("Values", ListedFile(".shown", 0, 0, 0), 2);

  const std::vector<ListingRow> rows = ReadListingRows(listing);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].isHidden);
  EXPECT_FALSE(rows[1].isHidden);
  EXPECT_FALSE(rows[2].isHidden);
}

TEST(ZelctlListing, WritesModesAsLettersOfTypeAndPermissions) {
  EXPECT_EQ(FormatMode(0040755, true), "drwxr-xr-x");
  EXPECT_EQ(FormatMode(0100640, false), "-rw-r-----");
  EXPECT_EQ(FormatMode(0120777, false), "lrwxrwxrwx");
  EXPECT_EQ(FormatMode(0010600, false), "prw-------");
  EXPECT_EQ(FormatMode(0020600, false), "crw-------");
  EXPECT_EQ(FormatMode(0060600, false), "brw-------");
  EXPECT_EQ(FormatMode(0140600, false), "srw-------");
  EXPECT_EQ(FormatMode(0106755, false), "-rwsr-sr-x");
  EXPECT_EQ(FormatMode(0106644, false), "-rwSr-Sr--");
  EXPECT_EQ(FormatMode(0041777, true), "drwxrwxrwt");
  EXPECT_EQ(FormatMode(0041776, true), "drwxrwxrwT");
  EXPECT_EQ(FormatMode(0, true), "d?????????");
  EXPECT_EQ(FormatMode(0, false), "-?????????");
}

TEST(ZelctlListing, AlignsSizesAndMarksDirectories) {
  // Noon of a June day is the same day and month in every time zone.
  constexpr uint32_t kNoon = 1718452800;
  const std::string text = FormatListing({{"sub", true, false, 0, kNoon, 0040755},
                                          {"a", false, false, 7, kNoon, 0100644},
                                          {"b", false, false, 1536, kNoon, 0100644}});
  EXPECT_THAT(text, testing::StartsWith("drwxr-xr-x        -  2024-06-1"));
  EXPECT_THAT(text, HasSubstr("  sub/\n-rw-r--r--      7 B  2024-06-1"));
  EXPECT_THAT(text, HasSubstr("  a\n-rw-r--r--  1.5 KiB  2024-06-1"));
  EXPECT_THAT(text, EndsWith("  b\n"));
  EXPECT_EQ(FormatListing({}), "");
}

TEST(ZelctlListing, ShowsTimesBeyondSigned32Bits) {
  EXPECT_THAT(FormatListing({{"late", false, false, 0, 0xF0000000, 0100644}}), HasSubstr("2097-"));
}

TEST(ZelctlListing, EscapesNamesThatCouldActOnATerminal) {
  ListingRow hostile;
  hostile.name = "\x1b]0;x\x07\n";
  EXPECT_EQ(FormatNames({hostile}), "\\x1b]0;x\\x07\\n\n");
  EXPECT_THAT(FormatListing({hostile}), EndsWith("  \\x1b]0;x\\x07\\n\n"));
  hostile.isDirectory = true;
  EXPECT_EQ(FormatNames({hostile}), "\\x1b]0;x\\x07\\n/\n");
}

TEST(ZelctlListing, RefusesOrdersItDoesNotKnowBeforeAnythingIsSent) {
  AgentClient agent({"http://127.0.0.1:1", "", "", ""});
  const auto errorOf = [&agent](const ListOptions& options) {
    return UsageError([&] { ListDirectory(agent, options); });
  };
  ListOptions options;
  options.order = "colour";
  EXPECT_THAT(errorOf(options), HasSubstr("no order by 'colour'"));
  options.order = "size";
  options.onlyNames = true;
  EXPECT_THAT(errorOf(options), HasSubstr("--names"));
}

TEST(Zelctl, ShowsWhatAFileIs) {
  ZelContainer information;
  information.SetString("OriginalFileName", "tool.exe", kNoIndex);
  information.SetString("FileVersion", "1.2\x1b", kNoIndex);
  information.SetString("FileChecksum", "d41d8cd98f00b204e9800998ecf8427e", kNoIndex);
  information.SetInt32("FileSize", -1073741824, kNoIndex);
  information.SetString("ApplicationName", "Tool", kNoIndex);
  information.SetBool("IsText", false, kNoIndex);
  EXPECT_EQ(FormatFileInformation("C:\\tool\n", information),
            "Path: C:\\tool\\n\nSize: 3,221,225,472 bytes (3.0 GiB)\n"
            "MD5: d41d8cd98f00b204e9800998ecf8427e\nOriginal name: tool.exe\n"
            "Version: 1.2\\x1b\nApplication: Tool\nText: no\n");
}

TEST(Zelctl, LeavesOutWhatAFileDoesNotHave) {
  ZelContainer information;
  information.SetInt32("FileSize", 2, kNoIndex);
  information.SetBool("IsText", true, kNoIndex);
  EXPECT_EQ(FormatFileInformation("/f", information),
            "Path: /f\nSize: 2 bytes\nMD5: cannot be read\nText: yes\n");
}

TEST(Zelctl, NamesTheTypesOfDrives) {
  ZelContainer volumes;
  const char* const kNames[] = {"C:", "D:", "E:", "F:", "G:", "H:"};
  for (uint32_t i = 0; i < 6; ++i) {
    ZelContainer row = Row("Name", kNames[i]);
    row.SetInt32("DriveType", static_cast<int32_t>(i) + 2, kNoIndex);
    row.SetString("VolumeName", i == 1 ? "System" : "", kNoIndex);
    volumes.SetContainer("Values", row, i);
  }
  EXPECT_EQ(FormatVolumes(volumes),
            "NAME  TYPE       LABEL\nC:    removable\nD:    fixed      System\nE:    remote\n"
            "F:    CD-ROM\nG:    RAM disk\nH:    type 7\n");
  EXPECT_EQ(FormatVolumes(ZelContainer()), "");
}

TEST(Zelctl, SendsOnlyUtf8TextWithoutItsMark) {
  EXPECT_EQ(RequireUtf8("", "f"), "");
  EXPECT_EQ(RequireUtf8("gr\xc3\xbc\xc3\x9f\r\n", "f"), "gr\xc3\xbc\xc3\x9f\r\n");
  EXPECT_EQ(RequireUtf8("\xef\xbb\xbftext\xef\xbb\xbf", "f"), "text\xef\xbb\xbf");
  const std::string error = UsageError([] { RequireUtf8("caf\xe9", "menu.txt"); });
  EXPECT_EQ(error, "menu.txt is not UTF-8 text; nothing was sent");
  EXPECT_THAT(UsageError([] {
                RequireUtf8(
                    "\xff\xfe"
                    "a",
                    "f");
              }),
              HasSubstr("not UTF-8"));
}

TEST(Zelctl, ShowsShortSizes) {
  EXPECT_EQ(FormatShortSize(0), "0 B");
  EXPECT_EQ(FormatShortSize(1023), "1023 B");
  EXPECT_EQ(FormatShortSize(1024), "1.0 KiB");
  EXPECT_EQ(FormatShortSize(uint64_t{5} << 40), "5.0 TiB");
}

}  // namespace
