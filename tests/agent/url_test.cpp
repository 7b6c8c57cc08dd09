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

}  // namespace
