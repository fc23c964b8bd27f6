#include "http/httpclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "support/loopback_server.h"
#include "util/errors.h"

namespace brevandt {
namespace {

using test::LoopbackServer;
using test::Script;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using namespace std::chrono_literals;

// What a 404 for /RPC2 adds to its status line.
const std::string kNothingAtRpc2 =
    "\r\nNothing answers at /RPC2 on this server: check the URI (many XML-RPC servers listen "
    "on /RPC2).";

const std::string kUserAgent =
    "User-Agent: Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)";

// ---- Helpers ------------------------------------------------------------------------------

const char* KindName(TStatus s) {
  switch (s) {
    case TStatus::hsResolving:
      return "Resolving";
    case TStatus::hsConnecting:
      return "Connecting";
    case TStatus::hsConnected:
      return "Connected";
    case TStatus::hsDisconnecting:
      return "Disconnecting";
    case TStatus::hsDisconnected:
      return "Disconnected";
    case TStatus::hsStatusText:
      return "StatusText";
  }
  return "?";
}

const char* ModeName(TWorkMode m) {
  return m == TWorkMode::wmRead ? "read" : "write";
}

// Records every event of a client as one text each.
struct EventLog {
  std::vector<std::string> events;

  void Attach(THttpClient& client) {
    client.Events.OnStatus = [this](TStatus s, const std::string& text) {
      events.push_back(std::string("Status(") + KindName(s) + ") " + text);
    };
    client.Events.OnWorkBegin = [this](TWorkMode m, std::int64_t max) {
      events.push_back(std::string("WorkBegin(") + ModeName(m) + ", " + std::to_string(max) + ")");
    };
    client.Events.OnWork = [this](TWorkMode m, std::int64_t count) {
      events.push_back(std::string("Work(") + ModeName(m) + ", " + std::to_string(count) + ")");
    };
    client.Events.OnWorkEnd = [this](TWorkMode m) {
      events.push_back(std::string("WorkEnd(") + ModeName(m) + ")");
    };
    client.Events.OnRedirect = [this](const std::string& dest, int n) {
      events.push_back("Redirect(" + dest + ", " + std::to_string(n) + ")");
    };
  }

  // The running totals of OnWork for one mode.
  std::vector<std::int64_t> WorkCounts(TWorkMode mode) const {
    std::vector<std::int64_t> counts;
    std::string prefix = std::string("Work(") + ModeName(mode) + ", ";
    for (const std::string& e : events)
      if (e.starts_with(prefix)) counts.push_back(std::stoll(e.substr(prefix.size())));
    return counts;
  }
};

void Direct(THttpClient& client, const LoopbackServer& server) {
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
}

// The message of the failure of one Post, or "(no failure)".
std::string PostFailure(THttpClient& client, const std::string& url = "/RPC2",
                        std::string_view body = "<x/>") {
  try {
    client.Post(url, body);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no failure)";
}

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// The header lines of a request, in order.
std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  std::size_t pos = request.find("\r\n");
  std::size_t end = request.find("\r\n\r\n");
  while (pos != std::string::npos && pos < end) {
    std::size_t next = request.find("\r\n", pos + 2);
    lines.push_back(request.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

std::string BodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

bool HasHeader(const std::string& request, const std::string& name) {
  for (const std::string& line : HeaderLines(request))
    if (line.starts_with(name + ":")) return true;
  return false;
}

std::string CookieHeaderOf(const std::string& request) {
  for (const std::string& line : HeaderLines(request))
    if (line.starts_with("Cookie: ")) return line.substr(8);
  return "";
}

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A listener whose accept queue is full: a further connection attempt gets no answer.
struct FullListener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::ip::tcp::socket filler{io};

  FullListener() {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen(0);
    filler.connect(acceptor.local_endpoint());
  }
  int Port() const { return acceptor.local_endpoint().port(); }
};

// ---- What goes on the wire ------------------------------------------------------------------

TEST(HttpClientWire, FirstDirectRequestHasFixedHeadersInOrder) {
  LoopbackServer server({Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  const std::string body("a\0<b>\xC3\xA9\r\n", 9);  // bytes go out unchanged

  EXPECT_EQ(client.Post("/RPC2", body), "ok");

  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(server.Received(0),
            "POST /RPC2 HTTP/1.0\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: text/xml\r\n"
            "Content-Length: 9\r\n"
            "Host: 127.0.0.1:" +
                port +
                "\r\n"
                "Accept: text/xml, */*\r\n" +
                kUserAgent +
                "\r\n"
                "\r\n" +
                body);
}

TEST(HttpClientWire, FirstProxyRequestSendsProxyConnectionOnly) {
  LoopbackServer proxy({Script::Reply(kOk)});
  THttpClient client;
  client.SetHost("example.org");
  client.SetPort(0);
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.Port());

  EXPECT_EQ(client.Post("/service/xmlrpc/", ""), "ok");

  EXPECT_EQ(proxy.Received(0),
            "POST http://example.org:80/service/xmlrpc/ HTTP/1.0\r\n"
            "Content-Type: text/xml\r\n"
            "Content-Length: 0\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: example.org\r\n"
            "Accept: text/xml, */*\r\n" +
                kUserAgent + "\r\n\r\n");
}

// Request targets and Host headers, seen through a proxy so that any host and port can be named.
struct TargetCase {
  int configured_port;
  std::string url;
  std::string request_line;
  std::string host_header;
};

TEST(HttpClientWire, RequestTargetAndHostThroughProxy) {
  const TargetCase cases[] = {
      {0, "/service/xmlrpc/", "POST http://example.org:80/service/xmlrpc/ HTTP/1.0",
       "Host: example.org"},
      {443, "/x", "POST http://example.org:80/x HTTP/1.0", "Host: example.org"},
      {80, "/x?a=1&b=c%20d", "POST http://example.org:80/x?a=1&b=c%20d HTTP/1.0",
       "Host: example.org"},
      {8080, "/x", "POST http://example.org:8080/x HTTP/1.0", "Host: example.org:8080"},
      {80, "\\dir\\file.xml", "POST http://example.org:80/dir/file.xml HTTP/1.0",
       "Host: example.org"},
      // An absolute URL: its host replaces the configured one; the user part is not used;
      // without a port of its own the configured port applies by the same rules.
      {8080, "http://user:secret@other.net/a?b=1#part", "POST http://other.net:8080/a?b=1 HTTP/1.0",
       "Host: other.net:8080"},
      {443, "http://other.net/a", "POST http://other.net:80/a HTTP/1.0", "Host: other.net"},
      {80, "http://other.net:81/a", "POST http://other.net:81/a HTTP/1.0", "Host: other.net:81"},
      {80, "HTTP://Other.net", "POST http://Other.net:80/ HTTP/1.0", "Host: Other.net"},
      {80, "http://[::1]:8080/x", "POST http://[::1]:8080/x HTTP/1.0", "Host: [::1]:8080"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.url);
    LoopbackServer proxy({Script::Reply(kOk)});
    THttpClient client;
    client.SetHost("example.org");
    client.SetPort(c.configured_port);
    client.SetProxyServer("127.0.0.1");
    client.SetProxyPort(proxy.Port());
    EXPECT_EQ(client.Post(c.url, "<x/>"), "ok");
    const std::string request = proxy.Received(0);
    EXPECT_EQ(RequestLine(request), c.request_line);
    EXPECT_THAT(HeaderLines(request), ::testing::Contains(c.host_header));
  }
}

TEST(HttpClientWire, AbsoluteUrlConnectsToItsOwnHostAndPort) {
  LoopbackServer server({Script::Reply(kOk)});
  THttpClient client;
  client.SetHost("configured.invalid");
  client.SetPort(1);
  const std::string port = std::to_string(server.Port());

  EXPECT_EQ(client.Post("http://127.0.0.1:" + port + "/RPC2?q", "<x/>"), "ok");

  const std::string request = server.Received(0);
  EXPECT_EQ(RequestLine(request), "POST /RPC2?q HTTP/1.0");
  EXPECT_THAT(HeaderLines(request), ::testing::Contains("Host: 127.0.0.1:" + port));
}

TEST(HttpClientWire, KeepAliveValuesAreSetOnFirstNeedAndSentThereafter) {
  LoopbackServer proxy({Script::Reply(kOk), Script::Reply(kOk)});
  LoopbackServer server({Script::Reply(kOk), Script::Reply(kOk)});
  THttpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.Port());

  client.Post("/a", "");
  client.Post("/b", "");
  client.ClearProxy();
  client.Post("/c", "");  // the Connection value is still empty: set now, and both go out
  client.Post("/d", "");

  for (std::size_t i : {0u, 1u}) {
    EXPECT_FALSE(HasHeader(proxy.Received(i), "Connection"));
    EXPECT_THAT(HeaderLines(proxy.Received(i)),
                ::testing::Contains("Proxy-Connection: keep-alive"));
  }
  for (std::size_t i : {0u, 1u}) {
    const std::string request = server.Received(i);
    EXPECT_THAT(RequestLine(request), StartsWith("POST /"));
    EXPECT_EQ(HeaderLines(request)[0], "Connection: keep-alive");
    EXPECT_THAT(HeaderLines(request), ::testing::Contains("Proxy-Connection: keep-alive"));
  }
}

TEST(HttpClientWire, RelativeUrlTextsResolveAgainstThePreviousPath) {
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"RPC2", "POST /RPC2 HTTP/1.0"},  // first of the run: rooted
      {"/a/b/c?x=1", "POST /a/b/c?x=1 HTTP/1.0"},
      {"d", "POST /a/b/d HTTP/1.0"},
      {"../e?y", "POST /a/e?y HTTP/1.0"},
      {"./f/../g", "POST /a/g HTTP/1.0"},
      {"?z", "POST /a/g?z HTTP/1.0"},
  };
  std::vector<Script> scripts(steps.size(), Script::Reply(kOk));
  LoopbackServer server(scripts);
  THttpClient client;
  Direct(client, server);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    EXPECT_EQ(client.Post(steps[i].first, ""), "ok");
    EXPECT_EQ(RequestLine(server.Received(i)), steps[i].second);
  }
}

// ---- Events -------------------------------------------------------------------------------

struct EventCase {
  std::string name;
  std::string host;
  std::string reply;  // sent in one write, then the server closes
  std::string upload;
  std::string body;
  std::vector<std::string> events;
};

TEST(HttpClientEvents, ExactSequences) {
  const std::vector<std::string> connect = {"Status(Connecting) Connecting to 127.0.0.1.",
                                            "Status(Connected) Connected."};
  const std::vector<std::string> upload = {"WorkBegin(write, 4)", "Work(write, 4)",
                                           "WorkEnd(write)"};
  const std::vector<std::string> close = {"Status(Disconnecting) Disconnecting.",
                                          "Status(Disconnected) Disconnected."};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const EventCase cases[] = {
      {"content-length", "127.0.0.1", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "<x/>",
       "abc",
       join({connect, upload, {"WorkBegin(read, 3)", "Work(read, 3)", "WorkEnd(read)"}, close})},
      {"host name", "localhost", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "<x/>", "abc",
       join({{"Status(Resolving) Resolving hostname localhost."},
             connect,
             upload,
             {"WorkBegin(read, 3)", "Work(read, 3)", "WorkEnd(read)"},
             close})},
      {"chunked", "127.0.0.1",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n",
       "<x/>", "abcde",
       join({connect,
             upload,
             {"Status(StatusText) Chunk Started", "WorkBegin(read, 3)", "Work(read, 3)",
              "WorkEnd(read)", "WorkBegin(read, 2)", "Work(read, 2)", "WorkEnd(read)"},
             close})},
      {"until close", "127.0.0.1", "HTTP/1.0 200 OK\r\n\r\nhello", "<x/>", "hello",
       join({connect,
             upload,
             {"WorkBegin(read, 0)", "Work(read, 5)", "Status(Disconnected) Disconnected.",
              "WorkEnd(read)"},
             close})},
      {"until close, nothing with the headers", "127.0.0.1", "HTTP/1.0 200 OK\r\n\r\n", "<x/>", "",
       join({connect,
             upload,
             {"WorkBegin(read, 0)", "Status(Disconnected) Disconnected.", "WorkEnd(read)"},
             close})},
      {"empty upload, Content-Length 0", "127.0.0.1",
       "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", "", "",
       join({connect, {"WorkBegin(write, 0)", "WorkEnd(write)"}, close})},
      {"204", "127.0.0.1", "HTTP/1.0 204 No Content\r\n\r\n", "<x/>", "",
       join({connect, upload, close})},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({Script::Reply(c.reply)});
    THttpClient client;
    client.SetHost(c.host);
    client.SetPort(server.Port());
    EventLog log;
    log.Attach(client);
    EXPECT_EQ(client.Post("/RPC2", c.upload), c.body);
    EXPECT_THAT(log.events, ElementsAreArray(c.events));
  }
}

TEST(HttpClientEvents, UploadReportsEachPieceOfAtMost32768Bytes) {
  LoopbackServer server({Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  EventLog log;
  log.Attach(client);
  const std::string body(70000, 'u');

  client.Post("/RPC2", body);

  EXPECT_THAT(log.WorkCounts(TWorkMode::wmWrite), ElementsAre(32768, 65536, 70000));
  EXPECT_THAT(log.events, ::testing::Contains("WorkBegin(write, 70000)"));
  EXPECT_EQ(BodyOf(server.Received(0)), body);
}

// How much of a large body arrives together with the headers depends on the network; what
// follows it does not: full pieces of 32768 bytes, and for a body of known length the rest.
TEST(HttpClientEvents, DownloadReportsPiecesAfterTheBytesThatCameWithTheHeaders) {
  const std::size_t size = 200000;
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);

  for (bool known_length : {true, false}) {
    SCOPED_TRACE(known_length ? "Content-Length" : "until close");
    std::string head = known_length ? "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n"
                                    : "HTTP/1.0 200 OK\r\n\r\n";
    Script script;
    script.AwaitRequest()
        .Send(head + content.substr(0, 1000))
        .Sleep(50ms)
        .Send(content.substr(1000))
        .Close();
    LoopbackServer server({script});
    THttpClient client;
    Direct(client, server);
    EventLog log;
    log.Attach(client);

    EXPECT_EQ(client.Post("/RPC2", ""), content);

    std::vector<std::int64_t> counts = log.WorkCounts(TWorkMode::wmRead);
    ASSERT_GE(counts.size(), 2u);
    const std::int64_t first = counts[0];
    EXPECT_GE(first, 1000);
    for (std::size_t i = 1; i < counts.size(); ++i) {
      if (known_length && i + 1 == counts.size()) {
        EXPECT_EQ(counts[i], static_cast<std::int64_t>(size));
        EXPECT_LE(counts[i] - counts[i - 1], 32768);
      } else {
        EXPECT_EQ(counts[i] - counts[i - 1], 32768) << "at " << i;
      }
    }
    if (!known_length) {
      EXPECT_LT(counts.back(), static_cast<std::int64_t>(size));  // the last piece is not reported
    }
    EXPECT_THAT(log.events, ::testing::Contains(known_length ? "WorkBegin(read, 200000)"
                                                             : "WorkBegin(read, 0)"));
  }
}

TEST(HttpClientEvents, KeptOpenConnectionIsClosedAtTheNextExchange) {
  const std::string keep =
      "HTTP/1.1 200 OK\r\nConnection:  Keep-Alive \r\nContent-Length: 2\r\n\r\nok";
  LoopbackServer server({Script().AwaitRequest().Send(keep), Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  EventLog log;
  log.Attach(client);

  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
  EXPECT_TRUE(client.Connected());
  EXPECT_THAT(log.events, Not(::testing::Contains("Status(Disconnecting) Disconnecting.")));

  log.events.clear();
  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
  EXPECT_FALSE(client.Connected());
  ASSERT_GE(log.events.size(), 3u);
  EXPECT_EQ(log.events[0], "Status(Disconnecting) Disconnecting.");
  EXPECT_EQ(log.events[1], "Status(Disconnected) Disconnected.");
  EXPECT_EQ(log.events[2], "Status(Connecting) Connecting to 127.0.0.1.");
  EXPECT_EQ(server.Accepted(), 2u);
}

TEST(HttpClientEvents, KeepAliveAsProxyConnectionOrOnAFailureKeepsTheConnection) {
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nProxy-Connection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
      "HTTP/1.0 404 Not Found\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nno",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    LoopbackServer server({Script().AwaitRequest().Send(reply)});
    THttpClient client;
    Direct(client, server);
    try {
      client.Post("/RPC2", "");
    } catch (const Exception&) {
    }
    EXPECT_TRUE(client.Connected());
  }
}

// ---- Replies that succeed -----------------------------------------------------------------

// How replies are read is tested through the reply reader alone (reply_reader_test.cpp);
// here, what needs a socket.

TEST(HttpClientReply, LargeBodyArrivesWhole) {
  std::string content(5 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const std::string heads[] = {
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n",
      "HTTP/1.0 200 OK\r\n\r\n"};
  for (const std::string& head : heads) {
    LoopbackServer server({Script::Reply(head + content)});
    THttpClient client;
    Direct(client, server);
    EXPECT_TRUE(client.Post("/RPC2", "") == content);
  }
}

// ---- Failures -----------------------------------------------------------------------------

struct FailureCase {
  std::string name;
  Script script;
  std::string message;
};

TEST(HttpClientFailure, ReplyFailures) {
  const std::string long_status = "HTTP/1.0 500 " + std::string(16384 - 13, 'x');
  const FailureCase cases[] = {
      {"closed before a status line", Script().AwaitRequest().Close(),
       "Connection Closed Gracefully.\r\nThe server closed the connection without answering. A "
       "server that speaks SCGI (rTorrent, for one) answers HTTP with nothing: if this is one, use "
       "an scgi:// address."},
      {"closed after blank lines", Script().AwaitRequest().Send("\r\n\r\n").Close(),
       "Connection Closed Gracefully."},
      {"reset", Script().AwaitRequest().Reset(),
       "Socket Error # 10054\r\nConnection reset by peer."},
      {"404 with a body", Script::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"),
       "HTTP/1.1 404 Not Found" + kNothingAtRpc2},
      {"500 read until close", Script::Reply("HTTP/1.0 500 Internal Server Error\r\n\r\noops"),
       "HTTP/1.0 500 Internal Server Error"},
      {"401 without credentials", Script::Reply("HTTP/1.0 401 Unauthorized\r\n\r\n"),
       "HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in."},
      {"304 without Location", Script::Reply("HTTP/1.0 304 Not Modified\r\n\r\n"),
       "HTTP/1.0 304 Not Modified"},
      {"status code not an integer", Script::Reply("HTTP/1.0 2OO OK\r\n\r\nbody"),
       "HTTP/1.0 2OO OK"},
      {"no status line at all", Script::Reply("<?xml version=\"1.0\"?>\r\n<methodResponse/>"),
       "<?xml version=\"1.0\"?>"},
      {"status line of 16384 characters", Script::Reply(long_status + "\r\n\r\n"), long_status},
      {"status line of 16385 characters, unterminated, the server silent",
       Script().AwaitRequest().Send(long_status + "yz").Stall(), "Max line length exceeded."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.script});
    THttpClient client;
    Direct(client, server);
    client.SetReadTimeout(5s);  // bounds a faulty wait; no case should need it
    EXPECT_EQ(PostFailure(client), c.message);
    EXPECT_FALSE(client.Connected());
  }
}

TEST(HttpClientFailure, UrlFailuresHappenBeforeConnecting) {
  LoopbackServer server({});
  THttpClient client;
  Direct(client, server);
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(PostFailure(client, "ftp://127.0.0.1:" + port + "/RPC2"),
            "Unsupported URL scheme: ftp");
  EXPECT_EQ(PostFailure(client, "http://127.0.0.1:99999/"), "Invalid port in URL: 99999");
  client.SetPort(70000);
  EXPECT_EQ(PostFailure(client, "/RPC2"), "Invalid port: 70000");
  EXPECT_EQ(server.Accepted(), 0u);
  EXPECT_EQ(client.RequestCounter(), 0);
}

TEST(HttpClientFailure, ConnectionRefused) {
  THttpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(ClosedPort());
  EventLog log;
  log.Attach(client);
  EXPECT_EQ(PostFailure(client), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_THAT(log.events, ElementsAre("Status(Connecting) Connecting to 127.0.0.1."));
  EXPECT_EQ(client.RequestCounter(), 0);  // nothing was sent
}

TEST(HttpClientFailure, SocketErrorMessages) {
  const std::pair<std::error_code, std::string> cases[] = {
      {asio::error::host_not_found, "Socket Error # 11001\r\nHost not found."},
      {asio::error::host_not_found_try_again,
       "Socket Error # 11002\r\nNon-authoritative host not found."},
      {std::make_error_code(std::errc::connection_refused),
       "Socket Error # 10061\r\nConnection refused."},
      {std::make_error_code(std::errc::connection_reset),
       "Socket Error # 10054\r\nConnection reset by peer."},
      {std::make_error_code(std::errc::network_unreachable),
       "Socket Error # 10051\r\nNetwork is unreachable."},
      {std::make_error_code(std::errc::timed_out), "Socket Error # 10060\r\nConnection timed out."},
      {std::make_error_code(std::errc::broken_pipe),
       "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
  };
  for (const auto& [ec, message] : cases)
    EXPECT_EQ(SocketErrorMessage(ec), message) << ec.message();
}

TEST(HttpClientFailure, SilentServerGivesReadTimeout) {
  const Script scripts[] = {
      Script().AwaitRequest().Stall(),
      Script().AwaitRequest().Send("HTTP/1.0 200 OK\r\nContent-Len").Stall(),
      Script().AwaitRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc").Stall(),
  };
  for (const Script& script : scripts) {
    LoopbackServer server({script});
    THttpClient client;
    Direct(client, server);
    client.SetReadTimeout(200ms);
    EXPECT_EQ(PostFailure(client), "Read Timeout");
    EXPECT_FALSE(client.Connected());
  }
}

// A server that keeps sending, slowly enough never to fall silent, runs into the limit of
// the whole exchange; the client is then ready for the next exchange.
TEST(HttpClientFailure, TricklingServerGivesExchangeTimeout) {
  LoopbackServer server({Script().AwaitRequest().Drip(std::string(10000, 'x'), 5ms),
                         Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  THttpClient client;
  Direct(client, server);
  client.SetReadTimeout(1s);
  client.SetTotalTimeout(300ms);
  EXPECT_EQ(PostFailure(client), "Exchange Timeout");
  client.SetTotalTimeout(10s);
  EXPECT_EQ(client.Post("/", "x"), "ok");
}

TEST(HttpClientFailure, StalledFailureBodyGivesReadTimeoutAfterTwoSeconds) {
  // The configured read limit (60 s) is not what ends this wait: the 2 seconds of a failed
  // reply's body are.
  LoopbackServer server({Script()
                             .AwaitRequest()
                             .Send("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\npartial")
                             .Stall()});
  THttpClient client;
  Direct(client, server);
  EXPECT_EQ(PostFailure(client), "Read Timeout");
}

TEST(HttpClientFailure, UnansweredConnectGivesConnectTimeout) {
  FullListener listener;
  THttpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetConnectTimeout(200ms);
  EXPECT_EQ(PostFailure(client), "Connect Timeout");
  EXPECT_FALSE(client.Connected());
}

// A server that answers once a request's head has come and closes without reading the body,
// as a proxy demanding sign-in does: the unread body makes the close a reset.
struct EarlyAnswer {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;

  explicit EarlyAnswer(std::string answer) {
    acceptor.non_blocking(true);
    thread = std::thread([this, answer] {
      std::error_code ec;
      asio::ip::tcp::socket peer(io);
      for (int tries = 0; tries < 2000; ++tries) {
        acceptor.accept(peer, ec);
        if (ec != asio::error::would_block) break;
        std::this_thread::sleep_for(5ms);
      }
      if (ec) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const std::size_t n = peer.read_some(asio::buffer(buffer), ec);
        if (ec) return;
        head.append(buffer, n);
      }
      asio::write(peer, asio::buffer(answer), ec);
      peer.close(ec);
    });
  }
  ~EarlyAnswer() { thread.join(); }
  int Port() const { return acceptor.local_endpoint().port(); }
};

// The upload fails when the server closes before reading it all; an answer the server sent
// first is what the exchange reports, else the write's failure as before.
TEST(HttpClientFailure, AnswerBeforeTheBodyWasRead) {
  const std::string reset = "Socket Error # 10054\r\nConnection reset by peer.";
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
       "realm=\"p\"\r\nContent-Length: 6\r\n\r\ndenied",
       "HTTP/1.0 407 Proxy Authentication Required\r\nThe proxy requires sign-in."},
      {"HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"", reset},  // no answer
      // A success cannot answer a request the server did not read.
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", reset},
  };
  // Larger than what the socket buffers take before the server's close.
  const std::string body(16 * 1024 * 1024, 'b');
  for (const auto& [answer, message] : cases) {
    SCOPED_TRACE(answer);
    EarlyAnswer proxy(answer);
    THttpClient client;
    client.SetHost("example.org");
    client.SetProxyServer("127.0.0.1");
    client.SetProxyPort(proxy.Port());
    EXPECT_EQ(PostFailure(client, "/RPC2", body), message);
    EXPECT_FALSE(client.Connected());
  }
}

TEST(HttpClientFailure, BodyLimit) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n01234567890",
       "Reply body exceeds the limit of 10 bytes"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "Reply body exceeds the limit of 10 bytes"},
      {"HTTP/1.0 200 OK\r\n\r\n01234567890", "Reply body exceeds the limit of 10 bytes"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n6\r\n012345\r\n5\r\n67890\r\n0\r\n\r\n",
       "Reply body exceeds the limit of 10 bytes"},
      {"HTTP/1.0 404 Not Found\r\n\r\n01234567890", "Reply body exceeds the limit of 10 bytes"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", "(no failure)"},
  };
  for (const auto& [reply, message] : cases) {
    SCOPED_TRACE(reply);
    LoopbackServer server({Script::Reply(reply)});
    THttpClient client;
    Direct(client, server);
    client.SetMaxBodySize(10);
    EXPECT_EQ(PostFailure(client), message);
  }
}

// Cancel from another thread ends an exchange that would otherwise wait for its time limits:
// a server that never answers, and a connection attempt nobody answers.
TEST(HttpClientCancel, EndsAStalledExchangeFromAnotherThread) {
  FullListener unanswered;
  for (bool connecting : {false, true}) {
    SCOPED_TRACE(connecting ? "connecting" : "reading");
    std::vector<Script> scripts = {Script::Reply(kOk)};
    if (!connecting) scripts.insert(scripts.begin(), Script().AwaitRequest().Stall());
    LoopbackServer server(scripts);
    THttpClient client;
    Direct(client, server);
    if (connecting) client.SetPort(unanswered.Port());
    std::atomic<bool> connecting_seen{false};
    client.Events.OnStatus = [&](TStatus s, const std::string&) {
      if (s == TStatus::hsConnecting) connecting_seen = true;
    };
    auto post = std::async(std::launch::async, [&] { return PostFailure(client); });
    // Cancel once the exchange is under way (a Cancel before Post starts does nothing).
    if (connecting) {
      while (!connecting_seen) std::this_thread::sleep_for(5ms);
    } else {
      ASSERT_FALSE(server.Received(0).empty());
    }
    std::this_thread::sleep_for(50ms);
    client.Cancel();
    ASSERT_EQ(post.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(post.get(), "Cancelled");
    EXPECT_FALSE(client.Connected());
    Direct(client, server);
    EXPECT_EQ(client.Post("/RPC2", ""), "ok");  // the client serves the next exchange
  }
}

// A cancel switch set before an exchange begins cancels it all the same (Cancel alone is
// cleared by each Post): nothing is sent. Cleared again, the client serves the next exchange.
TEST(HttpClientCancel, ASwitchSetBeforeTheExchangeIsNotLost) {
  LoopbackServer server({Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  auto on = std::make_shared<std::atomic<bool>>(false);
  client.SetCancelSwitch(on);
  on->store(true);
  client.Cancel();  // before the exchange: on its own, forgotten when Post begins
  EXPECT_EQ(PostFailure(client), "Cancelled");
  EXPECT_EQ(PostFailure(client), "Cancelled");  // and the next, while it is set
  EXPECT_EQ(server.Accepted(), 0u);
  on->store(false);
  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
}

// Cancel also ends an exchange whose reply arrives byte by byte, whatever part of it is on
// the way: the head, a body of announced length, a chunk, a body that runs to the close.
TEST(HttpClientCancel, EndsAReplyArrivingByteByByte) {
  const std::string trickle(100000, 'x');
  const struct {
    const char* phase;
    std::string sent;     // at once, after the request
    std::string dripped;  // then a byte a millisecond
    bool body;            // the cancel comes once the body has begun
  } cases[] = {
      {"head", "", "HTTP/1.0 200 OK\r\nX-Pad: " + trickle, false},
      {"body", "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n", trickle, true},
      {"chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5f5e100\r\n", trickle, true},
      {"body up to the close", "HTTP/1.0 200 OK\r\n\r\n", trickle, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    Script script;
    script.AwaitRequest();
    if (!c.sent.empty()) script.Send(c.sent);
    script.Drip(c.dripped, 1ms);
    LoopbackServer server({script, Script::Reply(kOk)});
    THttpClient client;
    Direct(client, server);
    std::atomic<bool> reading_body{false};
    client.Events.OnWorkBegin = [&](TWorkMode mode, std::int64_t) {
      if (mode == TWorkMode::wmRead) reading_body = true;
    };
    auto post = std::async(std::launch::async, [&] { return PostFailure(client); });
    ASSERT_FALSE(server.Received(0).empty());
    while (c.body && !reading_body) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // some bytes have come meanwhile
    client.Cancel();
    ASSERT_EQ(post.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(post.get(), "Cancelled");
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Post("/RPC2", ""), "ok");
  }
}

TEST(HttpClientCancel, ACancelWhileNoExchangeRunsDoesNothing) {
  LoopbackServer server({Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  client.Cancel();
  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
}

TEST(HttpClientCancel, IsAnExceptionOfItsOwnKind) {
  LoopbackServer server({Script().AwaitRequest().Stall()});
  THttpClient client;
  Direct(client, server);
  client.Events.OnWorkEnd = [&](TWorkMode mode) {
    if (mode == TWorkMode::wmWrite) client.Cancel();  // from the exchange's own thread
  };
  EXPECT_THROW(client.Post("/RPC2", "<x/>"), ECancelled);
}

// ---- Redirects and the request counter -----------------------------------------------------

TEST(HttpClientRedirect, ReportedWithTheRequestCounterThenFails) {
  const std::string found =
      "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/new\r\nContent-Length: 4\r\n\r\nmove";
  LoopbackServer server({Script::Reply(kOk), Script::Reply(found), Script::Reply(found),
                         Script::Reply("HTTP/1.0 404 Not Found\r\n\r\n"), Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  EventLog log;
  log.Attach(client);

  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
  EXPECT_EQ(client.RequestCounter(), 0);

  log.events.clear();
  EXPECT_EQ(PostFailure(client), "HTTP/1.1 302 Found");
  EXPECT_THAT(log.events, ::testing::Contains("Redirect(http://elsewhere/new, 1)"));
  EXPECT_EQ(client.RequestCounter(), 1);

  log.events.clear();
  EXPECT_EQ(PostFailure(client), "HTTP/1.1 302 Found");
  EXPECT_THAT(log.events, ::testing::Contains("Redirect(http://elsewhere/new, 2)"));

  EXPECT_EQ(PostFailure(client), "HTTP/1.0 404 Not Found" + kNothingAtRpc2);
  EXPECT_EQ(client.RequestCounter(), 3);
  EXPECT_EQ(client.Post("/RPC2", ""), "ok");
  EXPECT_EQ(client.RequestCounter(), 0);
}

TEST(HttpClientRedirect, WhatCountsAsARedirect) {
  struct Case {
    std::string reply;
    bool redirect;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nLocation: /there\r\nContent-Length: 2\r\n\r\nok", true},
      {"HTTP/1.0 301 Moved\r\n\r\n", true},
      {"HTTP/1.0 399 Odd\r\n\r\n", true},
      {"HTTP/1.0 304 Not Modified\r\nLocation: /there\r\n\r\n", true},
      {"HTTP/1.0 304 Not Modified\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nLocation:   \r\nContent-Length: 2\r\n\r\nok", false},
      {"HTTP/1.0 400 Bad\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    LoopbackServer server({Script::Reply(c.reply)});
    THttpClient client;
    Direct(client, server);
    bool raised = false;
    client.Events.OnRedirect = [&](const std::string&, int) { raised = true; };
    std::string failure = PostFailure(client);
    EXPECT_EQ(raised, c.redirect);
    if (c.redirect) {
      EXPECT_EQ(failure, c.reply.substr(0, c.reply.find("\r\n")));
    }
  }
}

TEST(HttpClientRedirect, RedirectIsNeverFollowed) {
  LoopbackServer server(
      {Script::Reply("HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n"), Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  EXPECT_EQ(PostFailure(client, "/a"), "HTTP/1.0 302 Found");
  EXPECT_EQ(server.Accepted(), 1u);
}

// ---- Cookies ------------------------------------------------------------------------------

TEST(HttpClientCookies, SentBackToTheSameHostOnly) {
  const std::string set =
      "HTTP/1.0 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\n"
      "Set-Cookie2: v2=\"x\"; Version=\"1\"; Path=\"/RPC2\"\r\n"
      "Content-Length: 2\r\n\r\nok";
  LoopbackServer server(
      {Script::Reply(set), Script::Reply(kOk), Script::Reply(kOk), Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);

  client.Post("/RPC2", "");
  EXPECT_EQ(client.CookieCount(), 2u);
  EXPECT_FALSE(HasHeader(server.Received(0), "Cookie"));

  client.Post("/RPC2", "");
  EXPECT_EQ(CookieHeaderOf(server.Received(1)), "v2=\"x\"; sid=abc");  // longer path first
  EXPECT_EQ(HeaderLines(server.Received(1)).back(), "Cookie: v2=\"x\"; sid=abc");

  client.SetHost("localhost");  // same server, another host name
  client.Post("/RPC2", "");
  EXPECT_FALSE(HasHeader(server.Received(2), "Cookie"));

  THttpClient restarted;  // cookies live for one run
  Direct(restarted, server);
  restarted.Post("/RPC2", "");
  EXPECT_FALSE(HasHeader(server.Received(3), "Cookie"));
}

TEST(HttpClientCookies, StoredWhateverTheOutcomeButNotForAForeignDomain) {
  LoopbackServer server({Script::Reply("HTTP/1.0 404 Not Found\r\n"
                                       "Set-Cookie: kept=1\r\n"
                                       "Set-Cookie: foreign=1; Domain=example.com\r\n\r\n"),
                         Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);

  EXPECT_EQ(PostFailure(client), "HTTP/1.0 404 Not Found" + kNothingAtRpc2);
  EXPECT_EQ(client.CookieCount(), 1u);
  client.Post("/RPC2", "");
  EXPECT_EQ(CookieHeaderOf(server.Received(1)), "kept=1");
}

// A cookie's path is a plain prefix of the request paths it goes with.
TEST(HttpClientCookies, PathIsAPlainPrefix) {
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nSet-Cookie: s=1; Path=/RPC\r\n\r\n"),
                         Script::Reply(kOk), Script::Reply(kOk)});
  THttpClient client;
  Direct(client, server);
  client.Post("/RPC", "");
  client.Post("/RPC2", "");
  EXPECT_EQ(CookieHeaderOf(server.Received(1)), "s=1");
  client.Post("/RP", "");
  EXPECT_FALSE(HasHeader(server.Received(2), "Cookie"));
}

}  // namespace
}  // namespace brevandt
