#include "support/hostile_cases.h"

#include <chrono>

#include "http/httpclient.h"
#include "support/fixtures.h"
#include "support/tls_fixture.h"

namespace brevandt::test {

using namespace std::chrono_literals;

namespace {

std::string Ok(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Chunked(const std::string& size_line) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + size_line +
         "\r\nabc\r\n0\r\n\r\n";
}

}  // namespace

std::vector<HostileCase> HostileCases(const std::string& secret_file, const std::string& secret) {
  std::vector<HostileCase> cases;
  auto add = [&](HostileCase c) { cases.push_back(std::move(c)); };

  {
    HostileCase c{"AcceptsAndNeverAnswers", {Script().AwaitRequest().Stall()}, "Read Timeout"};
    c.read_timeout = 1;
    add(c);
  }
  add({"AnswersSlowlyButCompletely",
       {Script().AwaitRequest().Drip(Ok("<a>slow</a>"), 5ms).Close()},
       "",
       "<a>slow</a>"});
  {
    HostileCase c{"TricklesForEver",
                  {Script().AwaitRequest().Drip(std::string(100000, 'x'), 5ms)},
                  "Exchange Timeout"};
    c.total_timeout = 1;
    add(c);
  }
  {
    std::string endless = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 10001; ++i) endless += "X-Filler: " + std::to_string(i) + "\r\n";
    add({"EndlessHeaderLines",
         {Script::Reply(endless)},
         "Reply header exceeds the limit of 10000 lines"});
  }
  {
    std::string status = "HTTP/1.0 200 ";
    status += std::string(16385 - status.size(), 'K');
    add({"StatusLineOf16385Characters",
         {Script::Reply(status + "\r\n\r\n<a/>")},
         "Max line length exceeded."});
  }
  add({"ContentLengthOfTenToTheFifteenth",
       {Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n<a/>")},
       "Reply body exceeds the limit of " + std::to_string(THttpClient::kDefaultMaxBodySize) +
           " bytes"});
  {
    HostileCase c{"EndlessBody",
                  {Script()
                       .AwaitRequest()
                       .Send("HTTP/1.0 200 OK\r\n\r\n")
                       .Send(std::string(3 << 20, 'b'))
                       .Stall()},
                  "Reply body exceeds the limit of 1048576 bytes"};
    c.max_size = 1 << 20;
    add(c);
  }
  add({"NegativeChunkSize", {Script::Reply(Chunked("-5"))}, "Invalid chunk size in reply: -5"});
  add({"HugeChunkSize",
       {Script::Reply(Chunked("FFFFFFFFFFFFFFFF"))},
       "Reply body exceeds the limit of " + std::to_string(THttpClient::kDefaultMaxBodySize) +
           " bytes"});
  add({"NonHexadecimalChunkSize",
       {Script::Reply(Chunked("zz"))},
       "Invalid chunk size in reply: zz"});
  add({"CutInTheMiddleOfAChunk",
       {Script()
            .AwaitRequest()
            .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<a>cut")
            .Close()},
       "",
       "<a>cut"});
  {
    std::string dtd = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 10; ++i) {
      dtd += "<!ENTITY l" + std::to_string(i) + " \"";
      for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
      dtd += "\">";
    }
    dtd +=
        "]><methodResponse><params><param><value><string>&l10;</string></value></param></params>"
        "</methodResponse>";
    HostileCase c{"BillionLaughs", {Script::Reply(Ok(dtd))}, "", "<methodResponse>"};
    c.at_most = 64 * 1024;
    add(c);
  }
  add({"ExternalEntityNamingALocalFile",
       {Script::Reply(
           Ok("<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret_file +
              "\">]><methodResponse><fault><value><struct><member><name>faultCode</name>"
              "<value><int>1</int></value></member><member><name>faultString</name><value>"
              "<string>&x;</string></value></member></struct></value></fault></methodResponse>"))},
       "",
       "faultCode",
       secret});
  {
    std::string big = "<methodResponse><params><param><value><string>";
    big += std::string(50u << 20, 'z');
    big += "</string></value></param></params></methodResponse>";
    add({"FiftyMegabytes", {Script::Reply(Ok(big))}, "", "<methodResponse>"});
  }
  add({"RedirectToAFileUrl",
       {Script::Reply("HTTP/1.1 302 Found\r\nLocation: file://" + secret_file +
                      "\r\nContent-Length: 0\r\n\r\n")},
       "HTTP/1.1 302 Found"});
  add({"NulBytesInTheReply", {Script::Reply(Ok(std::string("<a>x\0y</a>", 10)))}, "", "<a>x"});
  {
    // 64 MiB of zeros in some 64 KB: the limit holds for what the body expands to.
    const std::string bomb = Compress(std::string(64u << 20, '\0'), Packing::kGzip);
    HostileCase c{"GzipBodyExpandingPastTheLimit",
                  {Script::Reply("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: "
                                 "gzip\r\nContent-Length: " +
                                 std::to_string(bomb.size()) + "\r\n\r\n" + bomb)},
                  "Reply body exceeds the limit of 1048576 bytes"};
    c.max_size = 1 << 20;
    add(c);
  }
  add({"ResetInTheMiddleOfTheReply",
       {Script()
            .AwaitRequest()
            .Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n<a>")
            .Sleep(50ms)
            .Reset()},
       "Socket Error # 10054\r\nConnection reset by peer."});
  return cases;
}

std::vector<HostileCase> HostileValueCases() {
  std::vector<HostileCase> cases;
  auto add = [&](HostileCase c) { cases.push_back(std::move(c)); };
  auto response = [](const std::string& value) {
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + value +
           "</param></params></methodResponse>";
  };
  {
    std::string open, close;
    open.reserve(20u << 20);
    close.reserve(23u << 20);
    for (int i = 0; i < 1000000; ++i) {
      open += "<value><array><data>";
      close += "</data></array></value>";
    }
    HostileCase c{
        "AMillionLevelsDeep", {Script::Reply(Ok(response(open + close)))}, "", "<methodResponse>"};
    c.json_error = "values nested deeper than 1000 levels";
    add(c);
  }
  {
    std::string members;
    members.reserve(40u << 20);
    for (int i = 0; i < 1000000; ++i) members += "<member><name>m</name><value/></member>";
    HostileCase c{"AStructOfAMillionMembers",
                  {Script::Reply(Ok(response("<value><struct>" + members + "</struct></value>")))},
                  "",
                  "<methodResponse>"};
    c.json_shows = "{\n  \"m\": \"\",\n  \"m\": \"\",";
    add(c);
  }
  {
    std::string bytes;
    bytes.reserve(16u << 20);
    for (int i = 0; i < (4 << 20); ++i) bytes += "QUJD";
    HostileCase c{"AHugeBase64Value",
                  {Script::Reply(Ok(response("<value><base64>" + bytes + "</base64></value>")))},
                  "",
                  "<base64>QUJD"};
    c.json_shows = "{\n  \"base64\": \"QUJDQUJD";
    add(c);
  }
  const std::pair<const char*, const char*> unreadable[] = {
      {"<i4>99999999999</i4>", "integer out of the 32-bit range: \"99999999999\" (at params[0])"},
      {"<i8>9223372036854775808</i8>", "integer out of the 64-bit range"},
      {"<double>1e999</double>", "double out of range: \"1e999\""},
      {"<dateTime.iso8601>20261232T25:61:00</dateTime.iso8601>", "not a date and time"},
      {"<base64>not base64!</base64>", "not base64"},
  };
  int n = 0;
  for (const auto& [value, error] : unreadable) {
    HostileCase c{"UnreadableValue" + std::to_string(++n),
                  {Script::Reply(Ok(response(std::string("<value>") + value + "</value>")))},
                  "",
                  value};
    c.json_error = error;
    add(c);
  }
  return cases;
}

std::vector<HostileCase> TlsHostileCases() {
  std::vector<HostileCase> cases;
  {
    HostileCase c{"HandshakeThatStalls",
                  {Script().Stall()},
                  "TLS handshake with {peer} failed (no answer in time)"};
    c.connect_timeout = 1;
    cases.push_back(c);
  }
  cases.push_back({"CloseInTheMiddleOfTheHandshake",
                   {Script().Sleep(100ms).Close()},
                   "TLS handshake with {peer} failed (the server closed the connection)"});
  cases.push_back({"GarbageInsteadOfAHandshake",
                   {Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Close()},
                   "TLS handshake with {peer} failed (wrong version number)"});
  {
    const TestCertificates& certs = TestCertificates::Get();
    HostileCase c{"ReplyCutWithoutTheTlsClose",
                  {},
                  "The TLS connection to {peer} was closed without a TLS close: the reply may be "
                  "incomplete"};
    c.peer_args = {"--tls", certs.Pem("server"), certs.Key("server"), "--cut"};
    cases.push_back(c);
  }
  return cases;
}

}  // namespace brevandt::test
