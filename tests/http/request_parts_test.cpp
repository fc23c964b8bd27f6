// What a request is made of beyond the fixed headers, and where it goes: request targets,
// Basic sign-in values and the user's extra header lines.
#include <gtest/gtest.h>

#include "http/request_headers.h"
#include "http/scgi.h"
#include "http/target.h"
#include "util/errors.h"

namespace brevandt {
namespace {

TEST(RequestTarget, HttpsTargets) {
  struct Case {
    std::string url;
    TTargetSettings settings;
    std::string request_target, host_header, connect;
    bool tls, via_proxy, tunnel;
  };
  const TTargetSettings plain{"example.org", 80, "", 0};
  const TTargetSettings proxied{"example.org", 80, "proxy.local", 3128};
  const Case cases[] = {
      {"https://secure.example/RPC2", plain, "/RPC2", "secure.example", "secure.example:443", true,
       false, false},
      {"https://secure.example:8443/RPC2?x", plain, "/RPC2?x", "secure.example:8443",
       "secure.example:8443", true, false, false},
      {"HTTPS://u:p@secure.example",
       {"example.org", 9000, "", 0},
       "/",
       "secure.example:9000",
       "secure.example:9000",
       true,
       false,
       false},
      {"https://[::1]/x", {"", 443, "", 0}, "/x", "[::1]", "::1:443", true, false, false},
      // Through a proxy: a tunnel to the server, the request inside as on a direct connection.
      {"https://secure.example/RPC2", proxied, "/RPC2", "secure.example", "proxy.local:3128", true,
       false, true},
      {"http://plain.example/RPC2", proxied, "http://plain.example:80/RPC2", "plain.example",
       "proxy.local:3128", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TRequestTarget t = MakeRequestTarget(c.url, c.settings, "");
    EXPECT_EQ(t.request_target, c.request_target);
    EXPECT_EQ(HostHeaderValue(t), c.host_header);
    EXPECT_EQ(t.connect_host + ":" + std::to_string(t.connect_port), c.connect);
    EXPECT_EQ(t.tls, c.tls);
    EXPECT_EQ(t.via_proxy, c.via_proxy);
    EXPECT_EQ(t.tunnel, c.tunnel);
  }
}

// Whatever names the address (a URL, the host field, the proxy field, a service list that
// filled them) is data: a host that is no host name or address, or a request target with a
// blank or a control character, is refused before anything connects, naming the field.
TEST(RequestTarget, AddressesThatWouldChangeTheRequest) {
  struct Case {
    std::string url;
    TTargetSettings settings;
    std::string message;  // empty: accepted
  };
  const TTargetSettings plain{"127.0.0.1", 8080, "", 0};
  const TTargetSettings proxied{"example.org", 80, "127.0.0.1", 3128};
  const std::string uri_refused = " holds a blank or a control character; write a blank as %20";
  const Case cases[] = {
      {"http://127.0.0.1:8080/x\r\nX-Injected: 1", plain,
       "The URI \"/x\\r\\nX-Injected: 1\" holds a blank or a control character; write a "
       "blank as %20"},
      {"/x y", plain, "The URI \"/x y\"" + uri_refused},
      {"/x\ty", plain, "The URI \"/x\\ty\"" + uri_refused},
      {"/x\x7f", plain, "The URI \"/x\\x7f\"" + uri_refused},
      {"http://[victim\r\nX-Injected: 1]/", proxied,
       "The URL's host \"victim\\r\\nX-Injected: 1\" is neither a host name nor an IP address"},
      {"https://[victim\r\nX-Injected: 1]:443/", proxied,
       "The URL's host \"victim\\r\\nX-Injected: 1\" is neither a host name nor an IP address"},
      {"/RPC2",
       {"exa mple.org", 80, "", 0},
       "The host \"exa mple.org\" is neither a host name nor an IP address"},
      {"/RPC2",
       {"a\nHost: b", 80, "", 0},
       "The host \"a\\nHost: b\" is neither a host name nor an IP address"},
      {"/RPC2",
       {"example.org", 80, "proxy\r\nX: 1", 3128},
       "The proxy host \"proxy\\r\\nX: 1\" is neither a host name nor an IP address"},
      {"http://[::1%]/", plain, "The URL's host \"::1%\" is neither a host name nor an IP address"},
      {"http://[not:an:address]/", plain,
       "The URL's host \"not:an:address\" is neither a host name nor an IP address"},
      // Host names, addresses with and without a zone, and every other byte of a target.
      {"/x?a=1&b=%20\"<>{}", plain, ""},
      {"http://my_host-1.example./RPC2", plain, ""},
      {"https://[::ffff:127.0.0.1%lo]:8443/", plain, ""},
      {"http://[fe80::1%eth0]/", proxied, ""},
      {"/RPC2", {"::1", 80, "", 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string outcome;
    try {
      MakeRequestTarget(c.url, c.settings, "");
    } catch (const Exception& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.message);
  }
}

TEST(RequestHeaders, BasicAuthorization) {
  EXPECT_EQ(BasicAuthorization({"Aladdin", "open sesame"}), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(BasicAuthorization({"a", ""}), "Basic YTo=");
  EXPECT_EQ(BasicAuthorization({"\xC3\xA9t\xC3\xA9", "p:w"}), "Basic w6l0w6k6cDp3");
  try {
    BasicAuthorization({"a:b", "secret-password"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The user name \"a:b\" must not contain \":\"");
  }
  try {
    BasicAuthorization({"bob", "line\r\nbreak"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).find("line"), std::string::npos);  // never the password
  }
}

TEST(RequestHeaders, ExtraHeaderLines) {
  using H = std::pair<std::string, std::string>;
  EXPECT_EQ(CheckExtraHeaders({"X-Api-Key: abc 123", "", "  ", "X-Empty:", "x-trace:\tv "}),
            (std::vector<H>{{"X-Api-Key", "abc 123"}, {"X-Empty", ""}, {"x-trace", "v"}}));
  const std::pair<std::string, std::string> refused[] = {
      {"no colon", "The extra header line \"no colon\" is not a valid header (Name: value)"},
      {": value", "The extra header line \": value\" is not a valid header (Name: value)"},
      {"Bad Name: v", "The extra header line \"Bad Name: v\" is not a valid header (Name: value)"},
      {"X-A: a\rb", "The extra header line \"X-A: a\rb\" is not a valid header (Name: value)"},
      {"host: elsewhere",
       "The extra header \"host\" is written by the client itself and cannot be set"},
      {"Content-Length: 5",
       "The extra header \"Content-Length\" is written by the client itself and cannot be set"},
      {"Authorization: Bearer x",
       "The extra header \"Authorization\" is written by the client itself and cannot be set"},
      {"Transfer-Encoding: chunked",
       "The extra header \"Transfer-Encoding\" is written by the client itself and cannot be set"},
  };
  for (const auto& [line, message] : refused) {
    try {
      CheckExtraHeaders({"X-Fine: 1", line});
      ADD_FAILURE() << line;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// A control character in a variable would end it early and start one of the sender's
// choosing: the netstring is never written then.
TEST(ScgiRequest, NoVariableCarriesAControlCharacter) {
  for (const std::string& value :
       {std::string("a=1\0REMOTE_USER\0admin", 22), std::string("a\r\nb"), std::string("\x7f")}) {
    TScgiRequest r;
    r.request_uri = "/RPC2";
    r.server_name = "127.0.0.1";
    r.headers = {{"Cookie", value}};
    EXPECT_THROW(ScgiRequestHead(r), Exception);
  }
  TScgiRequest r;
  r.request_uri = "/RPC2";
  r.headers = {{"Cookie", "a=1"}};
  EXPECT_NE(ScgiRequestHead(r).find(std::string("HTTP_COOKIE\0a=1\0", 16)), std::string::npos);
}

}  // namespace
}  // namespace brevandt
