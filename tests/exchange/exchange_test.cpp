/*
 * Tests how the text fields of a connection become a checked host, port and end point, how they
 * are put on an HTTP client, and which notices the client's events give. CheckConnection throws
 * for the first bad field and otherwise returns trimmed, converted values. PrepareConnection puts
 * such fields on a THttpClient; one client serves all its calls here, so each starts from the
 * state the last one left. The notices are tested by calling the client's event handlers directly,
 * in the order of one request.
 */
#include "exchange/exchange.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace brevandt {
namespace {

TEST(ConnectionFields, ChecksInOrderWithTheWindowsMessages) {
  struct Case {
    // The five strings are host, port, end point, proxy host and proxy port. A row with several
    // bad fields fixes the order of the checks: with a blank host, port "abc" and no end point,
    // only the host is reported.
    TConnectionFields f;
    const char* error;  // null: passes
  } cases[] = {
      {{"", "80", "/RPC2", "", ""}, "Host name is required"},
      {{"   ", "abc", "", "", ""}, "Host name is required"},
      {{"h", "", "", "", ""}, "Port is required"},
      {{"h", "abc", "/", "", ""}, "Port is required"},
      {{"h", "-1", "/", "", ""}, "Port is required"},
      {{"h", "65536", "/", "", ""}, "Port is required"},
      // A variable no environment in use put in says so.
      {{"h", " {{port}} ", "/", "", ""},
       "Port is required: \"{{port}}\" names a variable that no environment in use defines"},
      {{"{{host}}", "80", "/", "", ""},
       "Host name is required: \"{{host}}\" names a variable that no environment in use "
       "defines"},
      {{"h", "80", "  ", "", ""}, "End Point is required"},
      {{"h", "0", "/", "", ""}, nullptr},
      {{"h", "$1F90", "/", "", ""}, nullptr},
      {{" h ", " 8080 ", " /x ", "", ""}, nullptr},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        CheckConnection(c.f);
        // Not fatal, so the rows after a missing exception still run.
        ADD_FAILURE() << c.error;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_NO_THROW(CheckConnection(c.f));
    }
  }
  // A leading $ marks a hexadecimal port: 1F90 is 4096 + 3840 + 144 = 8080. The blanks around each
  // field are dropped before it is read.
  TCheckedConnection t = CheckConnection({" h ", " $1F90 ", " /x ", "", ""});
  EXPECT_EQ(t.host, "h");
  EXPECT_EQ(t.port, 8080);
  EXPECT_EQ(t.uri, "/x");
}

TEST(ConnectionFields, ProxyIsAppliedClearedOrRefused) {
  THttpClient http;
  PrepareConnection(http, {"h", "81", "/", " proxy ", " 3128 "});
  EXPECT_EQ(http.Host(), "h");
  EXPECT_EQ(http.Port(), 81);
  EXPECT_EQ(http.ProxyServer(), "proxy");
  EXPECT_EQ(http.ProxyPort(), 3128);
  // A proxy host of blanks counts as empty and clears the "proxy" left by the call before.
  PrepareConnection(http, {"h", "81", "/", "  ", "3128"});
  EXPECT_EQ(http.ProxyServer(), "");
  try {
    PrepareConnection(http, {"h", "81", "/", "other", "abc"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(http.ProxyServer(), "other");  // already set when the port failed
}

TEST(TransportNotices, TextsAndWhatIsLogged) {
  THttpClient http;
  std::vector<std::string> shown, logged;
  ConnectNotices(
      http, [&](const std::string& t) { shown.push_back(t); },
      [&](const std::string& t) { logged.push_back(t); });
  http.Events.OnStatus(TStatus::hsConnected, "Connected.");
  http.Events.OnWorkBegin(TWorkMode::wmWrite, 120);
  http.Events.OnWork(TWorkMode::wmWrite, 120);
  http.Events.OnWorkEnd(TWorkMode::wmWrite);
  // A maximum of 0 is printed as it stands, and the 32768 bytes read after it are still reported.
  http.Events.OnWorkBegin(TWorkMode::wmRead, 0);
  http.Events.OnWork(TWorkMode::wmRead, 32768);
  http.Events.OnWorkEnd(TWorkMode::wmRead);
  http.Events.OnRedirect("http://x/", 2);
  const std::vector<std::string> all = {"TCP [Connected.]",
                                        "TCP Write start. [MAX 120 bytes]",
                                        "TCP Writing... 120 bytes",
                                        "TCP Write end.",
                                        "TCP Read start. [MAX 0 bytes]",
                                        "TCP Reading... 32768 bytes",
                                        "TCP Read end.",
                                        "TCP HTTP Redirect to http://x/. [2 reqs.]"};
  EXPECT_EQ(shown, all);
  std::vector<std::string> expected_log;
  // The log leaves out the two end notices, so it holds six of the eight texts, in the same order.
  for (const auto& t : all)
    if (t != "TCP Write end." && t != "TCP Read end.") expected_log.push_back(t);
  EXPECT_EQ(logged, expected_log);
}

}  // namespace
}  // namespace brevandt
