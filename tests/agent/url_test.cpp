#include "libZel/url.h"

#include <gtest/gtest.h>

namespace {

TEST(CanHandleUrl, AcceptsHttpAndHttpsWithAHost) {
  for (const char* url :
       {"http://host", "https://host/", "HTTP://Host.example/a?b#c", "http://host:80/x",
        "https://user:password@host:7460/a/b", "http://[::1]/", "http://[fe80::1]:8080/x",
        "http://127.0.0.1:1", "http://host?query", "http://host:/", "http://h/%20x",
        "http://h/grüße"}) {
    EXPECT_EQ(UrlParseInet::CanHandleUrl(url), 1) << url;
  }
}

TEST(CanHandleUrl, RefusesEverythingElse) {
  for (const char* text : {"",
                           "http",
                           "http:",
                           "http://",
                           "http:///path",
                           "http:/host/x",
                           "http:\\\\host\\x",
                           "ftp://host/x",
                           "file:///etc/passwd",
                           " http://host",
                           "httpx://host",
                           "C:\\a\\b",
                           "\\\\server\\share",
                           "/http://host",
                           "http://?x",
                           "http://#x",
                           "http://user@/x",
                           "http://:80/",
                           "http://host:99999/",
                           "http://host:8a/",
                           "http://[::1/",
                           "http://[]/",
                           "http://[::1]x/",
                           "http://ho st/",
                           "http://host/a b",
                           "http://host/a\nb",
                           "http://a\\b/",
                           "http://ho\"st/",
                           "http://x\\@host/"}) {
    EXPECT_EQ(UrlParseInet::CanHandleUrl(text), 0) << text;
  }
}

TEST(CanHandleUrl, RefusesANulCharacter) {
  EXPECT_EQ(UrlParseInet::CanHandleUrl(ZelString(std::string_view("http://host/a\0b", 15))), 0);
}

struct Parts {
  const char* url;
  const char* user;
  const char* password;
  const char* host;
};

TEST(LoadUrl, TakesUserPasswordAndHostApart) {
  for (const Parts& parts : {
           Parts{"http://host", "", "", "host"},
           Parts{"HTTPS://Host.example:7460/a?b#c", "", "", "Host.example"},
           Parts{"http://agent-1:0123abcd@10.0.0.1:7460", "agent-1", "0123abcd", "10.0.0.1"},
           Parts{"http://:@host:1", "", "", "host"},
           Parts{"http://@host", "", "", "host"},
           Parts{"http://user@host/", "user", "", "host"},
           Parts{"http://:password@host/", "", "password", "host"},
           Parts{"http://u:p:q@host/", "u", "p:q", "host"},
           Parts{"http://a%40b%3a:%2F%25%c3%bc@host:/", "a@b:", "/%\xC3\xBC", "host"},
           Parts{"http://u:p@[::1]:7460/x", "u", "p", "::1"},
           Parts{"http://[1:2:3:4:5:6:7:8]", "", "", "1:2:3:4:5:6:7:8"},
           Parts{"http://[fe80::ABCD]/", "", "", "fe80::ABCD"},
           Parts{"http://[::]/", "", "", "::"},
           Parts{"http://[::ffff:192.0.2.1]/", "", "", "::ffff:192.0.2.1"},
           Parts{"http://h/a@b?c@d#e@f", "", "", "h"},
           Parts{"http://h%2Fx!$&'()*+,;=~_/", "", "", "h%2Fx!$&'()*+,;=~_"},
       }) {
    UrlParseInet url;
    EXPECT_EQ(url.LoadUrl(parts.url), 1) << parts.url;
    EXPECT_EQ(url.GetUser(), ZelString(parts.user)) << parts.url;
    EXPECT_EQ(url.GetPassword(), ZelString(parts.password)) << parts.url;
    EXPECT_EQ(url.GetHost(), ZelString(parts.host)) << parts.url;
  }
}

TEST(LoadUrl, RefusesWhatIsNoUrlAndLeavesNothing) {
  for (const char* text : {"",
                           "host",
                           "http:host",
                           "http://",
                           "http://u:p@",
                           "http://u:p@/x",
                           "http://u:p@:80",
                           "ftp://u:p@host",
                           " http://host",
                           "http://host ",
                           "http://a@b@host/",
                           "http://u:p@host@evil/",
                           "http://u:p%@host",
                           "http://u:p%4@host",
                           "http://u:p%4g@host",
                           "http://u%00:p@host",
                           "http://u:p%00@host",
                           "http://u[:p@host",
                           "http://u:p\xC3\xBC@host",
                           "http://h\xC3\xB6st/",
                           "http://ho%st/",
                           "http://host:65536/",
                           "http://host:-1/",
                           "http://host:80:80/",
                           "http://host/a b",
                           "http://host/a%2",
                           "http://host/%zz",
                           "http://host/a\\b",
                           "http://host/a#b#c",
                           "http://host/\"",
                           "http://u\\@host/",
                           "http://::1/",
                           "http://[]/",
                           "http://[:]/",
                           "http://[:::]/",
                           "http://[1:2:3:4:5:6:7]/",
                           "http://[1:2:3:4:5:6:7:8:9]/",
                           "http://[1:2:3:4::5:6:7:8]/",
                           "http://[1::2::3]/",
                           "http://[12345::]/",
                           "http://[::1.2.3]/",
                           "http://[::1.2.3.256]/",
                           "http://[::1.2.3.04]/",
                           "http://[1.2.3.4::]/",
                           "http://[1.2.3.4]/",
                           "http://[::1%25eth0]/",
                           "http://[::1]x/",
                           "http://[::1"}) {
    UrlParseInet url;
    ASSERT_EQ(url.LoadUrl("http://u:p@host"), 1);
    EXPECT_EQ(url.LoadUrl(text), 0) << text;
    EXPECT_TRUE(url.GetUser().IsEmpty() && url.GetPassword().IsEmpty() && url.GetHost().IsEmpty())
        << text;
  }
  UrlParseInet url;
  EXPECT_EQ(url.LoadUrl(ZelString(std::string_view("http://u:p@host\0", 16))), 0);
}

TEST(LoadUrl, TakesNothingThatCanHandleUrlRefuses) {
  for (const char* text : {"http://h", "http://u:p@h:1/x", "http://[::1]/", "http://h:x", "x"}) {
    UrlParseInet url;
    EXPECT_LE(url.LoadUrl(text), UrlParseInet::CanHandleUrl(text)) << text;
  }
}

}  // namespace
