// The ways to a server besides TCP and HTTP: HTTP over a unix-domain socket, SCGI over TCP
// and over a unix socket, against Python's XML-RPC dispatcher; SCGI's exact bytes against a
// scripted peer; and the messages of what goes wrong on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "http/httpclient.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt {
namespace {

using test::LoopbackServer;
using test::PythonPeer;
using test::Script;
using test::TempDir;
using ::testing::HasSubstr;

const std::string kCall =
    "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params></methodCall>";

std::string Outcome(THttpClient& client, const std::string& url) {
  try {
    return client.Post(url, kCall);
  } catch (const Exception& e) {
    return std::string("failure: ") + e.what();
  }
}

// Each way in, with and without sign-in: the same answer from the same functions.
TEST(Transports, EveryWayInReachesPython) {
  TempDir dir;
  const test::TestCertificates& certs = test::TestCertificates::Get();
  struct Case {
    std::string name;
    std::vector<std::string> peer;  // beyond --auth
    bool unix_socket;
    std::string scheme;
  };
  const Case cases[] = {
      {"http over a unix socket", {}, true, "http"},
      {"https over a unix socket",
       {"--tls", certs.Pem("server"), certs.Key("server")},
       true,
       "https"},
      {"scgi over tcp", {"--scgi"}, false, "scgi"},
      {"scgi over a unix socket", {"--scgi"}, true, "scgi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.peer;
    args.insert(args.end(), {"--auth", "ann:pw"});
    if (c.unix_socket) args.insert(args.end(), {"--unix-socket", (dir / "peer.sock").string()});
    PythonPeer peer(args);
    THttpClient client;
    client.SetHost("localhost");
    TTlsOptions tls;
    tls.CaFile = certs.Ca();
    client.SetTlsOptions(tls);
    std::vector<std::string> notices;
    client.Events.OnStatus = [&](TStatus, const std::string& text) { notices.push_back(text); };
    std::string url = c.scheme + "://localhost";
    if (c.unix_socket)
      client.SetUnixSocket(peer.socket_path());
    else
      url += ":" + std::to_string(peer.port());
    url += "/RPC2";
    EXPECT_THAT(Outcome(client, url),
                HasSubstr(c.scheme == "scgi" ? "Status: 401 Unauthorized" : "401 Unauthorized"));
    client.SetServerCredentials({"ann", "pw"});
    EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));
    if (c.unix_socket) {
      EXPECT_EQ(notices.front(), "Connecting to " + peer.socket_path() + ".");
      EXPECT_THAT(notices, ::testing::Not(::testing::Contains(HasSubstr("Resolving"))));
    }
    std::remove((dir / "peer.sock").c_str());
  }
}

// The SCGI request as it goes out: the netstring of variables, CONTENT_LENGTH first, the
// end-to-end headers as HTTP_ variables, then the body.
TEST(Transports, ScgiRequestBytes) {
  const std::string reply =
      "Status: 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok";
  LoopbackServer server({Script().Send(reply).Close()});
  THttpClient client;
  client.SetServerCredentials({"ann", "pw"});
  client.SetExtraHeaders({"X-Api-Key: k1"});
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(client.Post("scgi://127.0.0.1:" + port + "/RPC2?x=1", "<b/>"), "ok");
  std::string variables;
  auto add = [&](const std::string& name, const std::string& value) {
    variables += name + '\0' + value + '\0';
  };
  add("CONTENT_LENGTH", "4");
  add("SCGI", "1");
  add("REQUEST_METHOD", "POST");
  add("REQUEST_URI", "/RPC2?x=1");
  add("SCRIPT_NAME", "");
  add("PATH_INFO", "/RPC2");
  add("QUERY_STRING", "x=1");
  add("SERVER_PROTOCOL", "HTTP/1.0");
  add("SERVER_NAME", "127.0.0.1");
  add("SERVER_PORT", port);
  add("CONTENT_TYPE", "text/xml");
  add("HTTP_HOST", "127.0.0.1:" + port);
  add("HTTP_ACCEPT", "text/xml, */*");
  add("HTTP_USER_AGENT", "Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)");
  add("HTTP_AUTHORIZATION", "Basic YW5uOnB3");
  add("HTTP_X_API_KEY", "k1");
  EXPECT_EQ(server.Received(0), std::to_string(variables.size()) + ":" + variables + ",<b/>");
}

// SCGI's answers as servers write them, and a server that speaks the other protocol.
TEST(Transports, AnswersAndTheWrongProtocol) {
  struct Case {
    std::string name;
    std::string scheme;
    Script script;
    std::string outcome;
  };
  const Case cases[] = {
      {"cgi reply without a status", "scgi",
       Script().Send("Content-Type: text/xml\r\n\r\nbody").Close(), "body"},
      {"cgi reply with a failing status", "scgi",
       Script().Send("Status: 404 Not Found\r\nContent-Length: 0\r\n\r\n").Close(),
       "failure: Status: 404 Not Found\r\nNothing answers at / on this server: check the URI "
       "(many XML-RPC servers listen on /RPC2)."},
      {"an http status line from an scgi server", "scgi",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody").Close(), "body"},
      {"an http server refusing the scgi request", "scgi",
       Script().Send("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n").Close(),
       "failure: HTTP/1.0 400 Bad Request\r\nThe server answered the SCGI request in HTTP: if it "
       "speaks HTTP, use an http:// address."},
      {"nothing for an scgi request", "scgi", Script().Close(),
       "failure: Connection Closed Gracefully.\r\nThe server closed the connection without "
       "answering. A server that speaks HTTP may close on an SCGI request: if this is one, use an "
       "http:// address."},
      {"nothing for an http request", "http", Script().Close(),
       "failure: Connection Closed Gracefully.\r\nThe server closed the connection without "
       "answering. A server that speaks SCGI (rTorrent, for one) answers HTTP with nothing: if "
       "this is one, use an scgi:// address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.script});
    THttpClient client;
    EXPECT_EQ(Outcome(client, c.scheme + "://127.0.0.1:" + std::to_string(server.Port()) + "/"),
              c.outcome);
  }
}

// A unix socket that cannot be reached is named in the message.
TEST(Transports, UnixSocketsThatCannotBeReached) {
  TempDir dir;
  const std::string file = (dir / "plain.txt").string();
  test::WriteFile(file, "x");
  // A socket file nobody listens on any more.
  const std::string dead = (dir / "dead.sock").string();
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dead.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  const std::string missing = (dir / "missing.sock").string();
  const std::string long_path = "/tmp/" + std::string(120, 'x') + ".sock";
  const std::pair<std::string, std::string> cases[] = {
      {missing, "The unix socket \"" + missing + "\" does not exist"},
      {file, "\"" + file + "\" is not a unix socket"},
      {dead, "The unix socket \"" + dead + "\" refuses connections: no server listens on it"},
      {long_path, "The unix socket path \"" + long_path +
                      "\" is longer than the 107 bytes a socket address holds"},
  };
  for (const auto& [path, message] : cases) {
    THttpClient client;
    client.SetHost("localhost");
    client.SetUnixSocket(path);
    EXPECT_EQ(Outcome(client, "/RPC2"), "failure: " + message);
  }
}

}  // namespace
}  // namespace brevandt

namespace brevandt {
namespace {

// The exchange as it went over the wire: heads without sign-in values, sizes, times, and a
// body cut short by the server's close noted.
TEST(Wire, TheLastExchangeAsItWent) {
  LoopbackServer server(
      {Script().AwaitRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc").Close()});
  THttpClient client;
  client.SetServerCredentials({"ann", "pw"});
  std::vector<std::string> notices;
  client.Events.OnStatus = [&](TStatus, const std::string& text) { notices.push_back(text); };
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(client.Post("http://127.0.0.1:" + port + "/RPC2", "<b/>"), "abc");
  const TWireRecord& w = client.LastWire();
  EXPECT_EQ(w.target, "127.0.0.1:" + port);
  EXPECT_THAT(w.request_head, ::testing::StartsWith("POST /RPC2 HTTP/1.0\r\n"));
  EXPECT_THAT(w.request_head, HasSubstr("\r\nAuthorization: Basic (hidden)\r\n"));
  EXPECT_THAT(w.request_head, ::testing::EndsWith("\r\n\r\n"));
  EXPECT_EQ(w.request_body_size, 4u);
  EXPECT_EQ(w.reply_head, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n");
  EXPECT_EQ(w.reply_body_size, 3u);
  EXPECT_EQ(w.announced_size, 10u);
  EXPECT_GE(w.connected.count(), 0);
  EXPECT_GE(w.first_byte.count(), w.connected.count());
  EXPECT_GE(w.finished.count(), w.first_byte.count());
  EXPECT_THAT(notices, ::testing::Contains("The reply was cut short: 3 of 10 bytes came."));
}

// A failing status says what it most likely means for an XML-RPC call.
TEST(Wire, FailingStatusesNamed) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 403 Forbidden",
       "The server refuses this request (forbidden): the URI, the sign-in or this client's "
       "address is not allowed."},
      {"HTTP/1.1 405 Method Not Allowed",
       "The server takes no POST at /x: the URI names something other than an XML-RPC "
       "endpoint."},
      {"HTTP/1.1 503 Service Unavailable",
       "The server, or a gateway in front of it, is not available now."},
  };
  for (const auto& [status, why] : cases) {
    LoopbackServer server({Script::Reply(status + "\r\nContent-Length: 0\r\n\r\n")});
    THttpClient client;
    EXPECT_EQ(Outcome(client, "http://127.0.0.1:" + std::to_string(server.Port()) + "/x"),
              "failure: " + status + "\r\n" + why);
    EXPECT_EQ(client.LastWire().reply_head, status + "\r\nContent-Length: 0\r\n");
  }
}

}  // namespace
}  // namespace brevandt
