#include "http/cookies.h"

#include <gtest/gtest.h>

namespace brevandt {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14

TEST(HttpCookieDomain, Matching) {
  struct Case {
    const char* host;
    const char* domain;
    bool match;
  };
  const Case cases[] = {
      {"example.com", "example.com", true},
      {"WWW.Example.COM", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com",
       false},  // the domain occurs in it, but is not a suffix label
      {"example.com.evil.net", "example.com", false},
      {"example.com", "www.example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "0.0.1", false},  // no suffix matching for numeric addresses
      {"localhost", "127.0.0.1", false},
      {"example.com", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CookieDomainMatch(c.host, c.domain), c.match) << c.host << " / " << c.domain;
}

TEST(HttpCookieDomain, PathMatching) {
  EXPECT_TRUE(CookiePathMatch("/a/b", "/a/b"));
  EXPECT_TRUE(CookiePathMatch("/a/b/c", "/a/b"));
  EXPECT_TRUE(CookiePathMatch("/a/b/c", "/a/"));
  EXPECT_TRUE(CookiePathMatch("/anything", "/"));
  EXPECT_TRUE(CookiePathMatch("/a/bc", "/a/b"));  // a plain prefix, no "/" boundary
  EXPECT_TRUE(CookiePathMatch("", "/"));
  EXPECT_FALSE(CookiePathMatch("/a", "/a/b"));
  EXPECT_FALSE(CookiePathMatch("/A/b", "/a"));  // paths compare case-sensitively
}

TEST(HttpCookieDate, Forms) {
  const std::int64_t nov6_1994 = 784111777;  // 1994-11-06 08:49:37 UTC
  EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994 08:49:37 GMT"), nov6_1994);
  EXPECT_EQ(ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"), nov6_1994);
  EXPECT_EQ(ParseCookieDate("Sun Nov  6 08:49:37 1994"), nov6_1994);
  EXPECT_EQ(ParseCookieDate("Sun, 06-Nov-1994 08:49:37 GMT"), nov6_1994);
  EXPECT_EQ(ParseCookieDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT"), 253402300799);
  EXPECT_EQ(ParseCookieDate("not a date"), std::nullopt);
  EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994"), std::nullopt);  // no time
  EXPECT_EQ(ParseCookieDate("Sun, 32 Nov 1994 08:49:37 GMT"), std::nullopt);
  EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994 25:49:37 GMT"), std::nullopt);
}

// Each case stores some headers received from one host and path, then asks for the Cookie
// header of several requests.
struct JarCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> headers;  // value, Set-Cookie2
  const char* host;
  const char* path;
  std::vector<std::tuple<const char*, const char*, const char*>> requests;  // host, path, header
};

TEST(HttpCookieJar, StoreAndSend) {
  const JarCase cases[] = {
      {"no Domain: this host only",
       {{"a=1", false}},
       "www.example.com",
       "/",
       {{"www.example.com", "/", "a=1"},
        {"WWW.EXAMPLE.COM", "/x", "a=1"},
        {"sub.www.example.com", "/", ""},
        {"example.com", "/", ""}}},
      {"Domain: the domain and its sub-domains",
       {{"a=1; Domain=.example.com", false}},
       "www.example.com",
       "/",
       {{"example.com", "/", "a=1"},
        {"x.y.example.com", "/", "a=1"},
        {"badexample.com", "/", ""},
        {"example.com.evil.net", "/", ""}}},
      {"Domain that does not match the host is rejected",
       {{"a=1; Domain=example.org", false},
        {"b=2; Domain=com", false},
        {"c=3; domain=www.example.com.x", false}},
       "www.example.com",
       "/",
       {{"example.org", "/", ""}, {"www.example.com", "/", ""}, {"other.com", "/", ""}}},
      {"default path is the request's directory",
       {{"a=1", false}},
       "h.example",
       "/a/b/c",
       {{"h.example", "/a/b", "a=1"},
        {"h.example", "/a/b/z", "a=1"},
        {"h.example", "/a/bc", "a=1"},
        {"h.example", "/a", ""}}},
      {"longest path first, then order of arrival",
       {{"root=1; Path=/", false},
        {"deep=2; Path=/a/b", false},
        {"mid=3; Path=/a", false},
        {"root2=4; path=/", false}},
       "h.example",
       "/",
       {{"h.example", "/a/b/c", "deep=2; mid=3; root=1; root2=4"},
        {"h.example", "/z", "root=1; root2=4"}}},
      {"a replaced cookie keeps its place",
       {{"a=1", false}, {"b=2", false}, {"a=3", false}},
       "h.example",
       "/",
       {{"h.example", "/", "a=3; b=2"}}},
      {"secure cookies are not sent without TLS",
       {{"s=1; Secure", false}, {"p=2", false}},
       "h.example",
       "/",
       {{"h.example", "/", "p=2"}}},
      {"Max-Age 0 and a past Expires delete",
       {{"a=1", false},
        {"b=2", false},
        {"c=3", false},
        {"a=x; Max-Age=0", false},
        {"b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false},
        {"c=x; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false}},
       "h.example",
       "/",
       {{"h.example", "/", "c=x"}}},
      {"attribute names in any case, blanks around parts",
       {{" a = 1 ;  PATH=/p ; DOMAIN=H.Example ; HttpOnly", false}},
       "h.example",
       "/",
       {{"sub.h.example", "/p/q", "a=1"}}},
      {"Expires with a comma stays one cookie",
       {{"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/", false}},
       "h.example",
       "/x",
       {{"h.example", "/", "a=1"}}},
      {"Set-Cookie2: several cookies, quoted values",
       {{"a=\"1,2\"; Version=\"1\"; Path=\"/\", b=\"x\"; Version=\"1\"; Domain=\".h.example\"",
         true}},
       "www.h.example",
       "/",
       {{"www.h.example", "/", "a=\"1,2\"; b=\"x\""}, {"h.example", "/", "b=\"x\""}}},
      {"Set-Cookie2: an Expires date does not split the cookie",
       {{"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/, b=2", true}},
       "h.example",
       "/",
       {{"h.example", "/", "a=1; b=2"}}},
      {"malformed cookies are ignored",
       {{"novalue", false}, {"=empty-name", false}, {"", false}},
       "h.example",
       "/",
       {{"h.example", "/", ""}}},
      // Replayed, a control character would end a header line or an SCGI variable early.
      {"a cookie whose name or value is not cookie text is refused",
       {{std::string("a=x\0REMOTE_USER\0admin", 21), false},
        {"b=x\rInjected: 1", false},
        {"c=one two", false},
        {"d=\"x\x01\"", false},
        {"e\tf=1", false},
        {"g=\"1,2\x7f\"; Version=1", true},
        {"ok=\"quoted\"", false}},
       "h.example",
       "/",
       {{"h.example", "/", "ok=\"quoted\""}}},
      {"a cookie that is not cookie text replaces nothing",
       {{"a=1", false}, {"a=2\x1b[31m", false}},
       "h.example",
       "/",
       {{"h.example", "/", "a=1"}}},
  };
  for (const JarCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCookieJar jar;
    for (const auto& [value, v2] : c.headers) jar.Store(value, v2, c.host, c.path, kNow);
    for (const auto& [host, path, header] : c.requests)
      EXPECT_EQ(jar.CookieHeader(host, path, kNow), header) << host << path;
  }
}

TEST(HttpCookieJar, SecureCookiesGoOverTlsOnly) {
  TCookieJar jar;
  jar.Store("s=1; Secure", false, "h.example", "/", kNow);
  jar.Store("p=2", false, "h.example", "/", kNow);
  EXPECT_EQ(jar.CookieHeader("h.example", "/", kNow, false), "p=2");
  EXPECT_EQ(jar.CookieHeader("h.example", "/", kNow, true), "s=1; p=2");
}

TEST(HttpCookieJar, ExpiredCookiesAreDroppedFromTheStore) {
  TCookieJar jar;
  jar.Store("short=1; Max-Age=10", false, "h.example", "/", kNow);
  jar.Store("dated=2; Expires=Tue, 14 Nov 2023 22:13:40 GMT", false, "h.example", "/", kNow);
  jar.Store("session=3", false, "h.example", "/", kNow);
  EXPECT_EQ(jar.Count(), 3u);
  EXPECT_EQ(jar.CookieHeader("h.example", "/", kNow + 9), "short=1; dated=2; session=3");
  EXPECT_EQ(jar.CookieHeader("h.example", "/", kNow + 10), "dated=2; session=3");
  EXPECT_EQ(jar.CookieHeader("h.example", "/", kNow + 1000), "session=3");
  EXPECT_EQ(jar.Count(), 1u);
}

TEST(HttpCookieJar, StoreIsBounded) {
  TCookieJar jar;
  for (std::size_t i = 0; i < TCookieJar::kMaxCookies + 5; ++i) {
    std::string cookie = "c";
    cookie += std::to_string(i);
    cookie += "=1";
    jar.Store(cookie, false, "h.example", "/", kNow);
  }
  EXPECT_EQ(jar.Count(), TCookieJar::kMaxCookies);
  EXPECT_EQ(jar.Cookies().front().Name, "c5");  // the oldest made room
}

}  // namespace
}  // namespace brevandt
