// brevandt-xmlrpc-mock as a process: recording the demo server and supervisord through it,
// serving what was recorded over HTTP, HTTPS, a unix socket and SCGI, and comparing what
// Python's xmlrpc.client gets from the real server and from the recordings; each
// misbehaviour as the command line and Python see it; history entries exported and served;
// whom it answers, what it shows of passwords and of what outside peers send.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The mock server, started with `args` (and --stop-on-eof, so that it ends with the test);
// with `log`, its standard error goes to that file (complete once the server is gone).
class MockServer {
 public:
  explicit MockServer(std::vector<std::string> args, const std::filesystem::path& log = {})
      : child_(Argv(std::move(args), log)) {
    const std::string line = child_.ReadLine();
    if (!line.starts_with("listening on ")) throw std::runtime_error("no mock server: " + line);
    where_ = line.substr(13);
  }
  // "http://127.0.0.1:PORT/" (https, scgi), or "PATH (http)".
  const std::string& where() const { return where_; }
  pid_t pid() const { return child_.pid(); }
  int port() const {
    std::smatch m;
    if (!std::regex_search(where_, m, std::regex(R"(127\.0\.0\.1:(\d+)/)")))
      throw std::runtime_error("not on a port: " + where_);
    return std::stoi(m[1]);
  }

 private:
  static std::vector<std::string> Argv(std::vector<std::string> args,
                                       const std::filesystem::path& log) {
    args.insert(args.begin(), {BinPath("brevandt-xmlrpc-mock"), "--stop-on-eof"});
    // The shell becomes the server (exec): the same process id.
    if (!log.empty()) args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", log});
    return args;
  }
  ChildProcess child_;
  std::string where_;
};

std::string Script() {
  return std::string(BREVANDT_FIXTURES_DIR) + "/../mock/mock_client.py";
}

// What Python's xmlrpc.client gets for each call of `calls` (mock_client.py's lines).
std::string PythonCalls(const TempDir& dir, const std::string& url, const std::string& calls,
                        const std::vector<std::string>& options = {}) {
  WriteFile(dir / "calls.json", calls);
  std::vector<std::string> argv{"/usr/bin/python3", Script(), url, (dir / "calls.json").string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const ProcessResult r = RunProcess(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// One HTTP/1.0 exchange on a new connection to 127.0.0.1:`port`: what the server sent until
// it closed (empty when nothing came within `timeout`).
std::string Exchange(int port, const std::string& request,
                     std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// A POST of `body` to `path`, with a Host header when `host` is not empty.
std::string Post(const std::string& path, const std::string& host, const std::string& body) {
  return "POST " + path + " HTTP/1.0\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") +
         "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string CallText(const std::string& method) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>" + method +
         "</methodName><params/></methodCall>";
}

constexpr const char* kFiveReply =
    "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><int>5</int></value></param>"
    "</params></methodResponse>\n";

// The status of an HTTP reply (0 when there is none).
int StatusOf(const std::string& reply) {
  return reply.size() > 12 && reply.starts_with("HTTP/1.") ? std::atoi(reply.c_str() + 9) : 0;
}

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BinPath("brevandt-xmlrpc-cli"));
  return RunProcess(args);
}

// Every file of a folder, read together.
std::string AllFiles(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all += ReadFile(e.path());
  return all;
}

constexpr const char* kDemoCalls = R"([
  ["demo.add", [2, 3]],
  ["demo.echo", [{"text": "Grüße <&>", "list": [1, 2.5, true, null], "empty": {}}]],
  ["demo.fault", []],
  ["demo.unicode", []],
  ["demo.records", [3]],
  ["multicall", [["demo.add", [1, 1]], ["demo.fault", []]]],
  ["system.listMethods", []],
  ["system.methodSignature", ["demo.add"]],
  ["demo.nothere", []]
])";

TEST(MockServer, RecordsTheDemoServerAndServesItOnEveryTransport) {
  TempDir dir;
  DemoServer demo;
  const std::string direct = PythonCalls(dir, "http://" + demo.where() + "/RPC2", kDemoCalls, {});
  ASSERT_THAT(direct, StartsWith("OK 5\n"));
  const std::string folder = (dir / "rec").string();
  {
    MockServer recorder(
        {"record", "--upstream", "http://" + demo.where() + "/RPC2", "--port", "0", folder});
    EXPECT_EQ(PythonCalls(dir, recorder.where() + "RPC2", kDemoCalls), direct);
  }
  if (Installed("tinyproxy")) {
    // Through an HTTP proxy, as a client behind one reaches its server; a proxy that is not
    // there fails every call.
    Tinyproxy proxy;
    MockServer recorder({"record", "--upstream", "http://" + demo.where() + "/RPC2",
                         "--upstream-proxy", "127.0.0.1:" + std::to_string(proxy.port()), "--port",
                         "0", (dir / "proxied").string()});
    EXPECT_EQ(PythonCalls(dir, recorder.where() + "RPC2", kDemoCalls), direct);
    const RefusingPort nobody;
    MockServer no_proxy({"record", "--upstream", "http://" + demo.where() + "/RPC2",
                         "--upstream-proxy", "127.0.0.1:" + std::to_string(nobody.port()), "--port",
                         "0", (dir / "unproxied").string()});
    EXPECT_THAT(PythonCalls(dir, no_proxy.where() + "RPC2", R"([["demo.add", [2, 3]]])"),
                HasSubstr(": 502 Bad Gateway>"));
  }
  const std::string index = ReadFile(dir / "rec" / "recordings.yaml");
  EXPECT_THAT(index, HasSubstr("  - method: \"demo.add\"\n    request: "
                               "calls/0001-demo.add.call.xml\n    reply: "
                               "calls/0001-demo.add.reply.xml\n"));

  // The recordings answer as the demo server did, on each transport.
  {
    MockServer http({"serve", "--port", "0", folder});
    EXPECT_EQ(PythonCalls(dir, http.where() + "RPC2", kDemoCalls), direct);
  }
  {
    const std::string socket = (dir / "mock.sock").string();
    MockServer unix_socket({"serve", "--unix-socket", socket, folder});
    EXPECT_EQ(unix_socket.where(), socket + " (http)");
    EXPECT_EQ(PythonCalls(dir, "http://localhost/RPC2", kDemoCalls, {"--unix-socket", socket}),
              direct);
  }
  {
    const TestCertificates& certs = TestCertificates::Get();
    MockServer https({"serve", "--port", "0", "--tls-cert", certs.Pem("server"), "--tls-key",
                      certs.Key("server"), folder});
    ASSERT_THAT(https.where(), StartsWith("https://127.0.0.1:"));
    EXPECT_EQ(PythonCalls(dir, https.where() + "RPC2", kDemoCalls, {"--cafile", certs.Ca()}),
              direct);
    const ProcessResult r = Cli({"--uri", https.where() + "RPC2", "--cacert", certs.Ca(), "--json",
                                 "call-method", "demo.add", "i/2", "i/3"});
    EXPECT_EQ(r.out, "5\n") << r.err;
    // An https upstream is checked: unknown to the system's trust store, it is refused and
    // nothing is recorded; trusted with --cacert, it is recorded again.
    {
      MockServer refusing({"record", "--upstream", https.where() + "RPC2", "--port", "0",
                           (dir / "refused").string()});
      EXPECT_THAT(PythonCalls(dir, refusing.where() + "RPC2", R"([["demo.add", [2, 3]]])"),
                  StartsWith("ERROR ProtocolError: <ProtocolError for 127.0.0.1:"));
    }
    EXPECT_THAT(ReadFile(dir / "refused" / "recordings.yaml"), ::testing::EndsWith("calls:\n"));
    MockServer trusting({"record", "--upstream", https.where() + "RPC2", "--cacert", certs.Ca(),
                         "--port", "0", (dir / "again").string()});
    EXPECT_EQ(PythonCalls(dir, trusting.where() + "RPC2", kDemoCalls), direct);
  }
  {
    // Python's client has no SCGI: the command line speaks it.
    MockServer scgi({"serve", "--scgi", "--port", "0", folder});
    ASSERT_THAT(scgi.where(), StartsWith("scgi://127.0.0.1:"));
    ProcessResult r =
        Cli({"--uri", scgi.where() + "RPC2", "--json", "call-method", "demo.records", "i/3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"name\": \"Record 3\""));
    r = Cli({"--uri", scgi.where() + "RPC2", "method-signature", "demo.add"});
    EXPECT_EQ(r.out, "return int\nparam#1 int\nparam#2 int\n") << r.err;
  }
}

TEST(MockServer, RecordsSupervisordOnItsUnixSocketAndItsSignedInPort) {
  if (!Installed("supervisord")) GTEST_SKIP() << "supervisord is missing (Debian: supervisor)";
  TempDir dir;
  Supervisord supervisor("ann", "secret-pw");
  // Calls whose answers stay the same while it runs (no times, no process ids).
  const std::string calls = R"([
    ["supervisor.getState", []],
    ["supervisor.getAPIVersion", []],
    ["supervisor.getProcessInfo", ["nope"]],
    ["system.listMethods", []],
    ["multicall", [["supervisor.getState", []], ["supervisor.getProcessInfo", ["nope"]]]]
  ])";
  const std::vector<std::string> on_socket{"--unix-socket", supervisor.socket_path()};
  const std::string direct = PythonCalls(dir, "http://localhost/RPC2", calls, on_socket);
  ASSERT_THAT(direct, StartsWith("OK {\"statecode\": 1, \"statename\": \"RUNNING\"}\n"));

  // The mock records on a unix socket of its own, forwarding to supervisord's.
  const std::string folder = (dir / "rec").string();
  const std::string mock_socket = (dir / "mock.sock").string();
  {
    MockServer recorder({"record", "--upstream", "http://localhost/RPC2", "--upstream-socket",
                         supervisor.socket_path(), "--unix-socket", mock_socket, folder});
    EXPECT_EQ(PythonCalls(dir, "http://localhost/RPC2", calls, {"--unix-socket", mock_socket}),
              direct);
  }
  {
    MockServer replay({"serve", "--unix-socket", mock_socket, folder});
    EXPECT_EQ(PythonCalls(dir, "http://localhost/RPC2", calls, {"--unix-socket", mock_socket}),
              direct);
  }

  // Through the port that asks for sign-in: the client's sign-in goes on to supervisord and
  // is written nowhere.
  const std::string signed_in = (dir / "signed").string();
  {
    MockServer recorder({"record", "--upstream",
                         "http://127.0.0.1:" + std::to_string(supervisor.port()) + "/RPC2",
                         "--port", "0", signed_in});
    const std::string url = recorder.where();  // http://127.0.0.1:PORT/
    const std::string with_user = "http://ann:secret-pw@" + url.substr(7) + "RPC2";
    EXPECT_EQ(PythonCalls(dir, with_user, R"([["supervisor.getState", []]])"),
              "OK {\"statecode\": 1, \"statename\": \"RUNNING\"}\n");
    EXPECT_THAT(PythonCalls(dir, url + "RPC2", R"([["supervisor.getState", []]])"),
                HasSubstr("401 Unauthorized"));
  }
  const std::string stored = AllFiles(signed_in);
  EXPECT_THAT(stored, HasSubstr("supervisor.getState"));
  for (const char* secret : {"secret-pw", "YW5uOnNlY3JldC1wdw", "Authorization", "Basic"})
    EXPECT_THAT(stored, ::testing::Not(HasSubstr(secret))) << secret;
  // Only the answered call was recorded.
  const std::string index = ReadFile(std::filesystem::path(signed_in) / "recordings.yaml");
  EXPECT_EQ(index.find("  - method:"), index.rfind("  - method:"));
}

TEST(MockServer, RecordsRTorrentOverScgiOnAUnixSocket) {
  if (!Installed("rtorrent")) GTEST_SKIP() << "rtorrent is missing (Debian: rtorrent)";
  TempDir dir;
  RTorrent rtorrent(true);
  // What the command line prints for each call, over SCGI through a unix socket.
  const auto answers = [](const std::string& socket) {
    std::string all;
    for (const std::vector<std::string>& call :
         {std::vector<std::string>{"system.client_version"},
          {"d.multicall2", "s/", "s/main", "s/d.hash="},
          {"system.methodSignature", "s/system.client_version"},
          {"d.name", "s/0000000000000000000000000000000000000000"}}) {
      std::vector<std::string> args{"--unix-socket",         socket,   "--uri",
                                    "scgi://localhost/RPC2", "--json", "call-method"};
      args.insert(args.end(), call.begin(), call.end());
      const ProcessResult r = Cli(args);
      all += std::to_string(r.exit_code) + " " + r.out + r.err;
    }
    return all;
  };
  const std::string direct = answers(rtorrent.socket_path());
  ASSERT_THAT(direct, StartsWith("0 \""));
  const std::string folder = (dir / "rec").string();
  const std::string mock_socket = (dir / "mock.sock").string();
  {
    MockServer recorder({"record", "--upstream", "scgi://localhost/RPC2", "--upstream-socket",
                         rtorrent.socket_path(), "--scgi", "--unix-socket", mock_socket, folder});
    EXPECT_EQ(recorder.where(), mock_socket + " (scgi)");
    EXPECT_EQ(answers(mock_socket), direct);
  }
  MockServer replay({"serve", "--scgi", "--unix-socket", mock_socket, folder});
  EXPECT_EQ(answers(mock_socket), direct);
}

TEST(MockServer, EachMisbehaviourReachesTheCommandLineAndPython) {
  TempDir dir;
  WriteFile(dir / "rules.yaml", R"(# One method for each way to misbehave.
calls:
  - {method: late, result: late, misbehave: {delay: 3000}}
  - {method: slow, result: slow, misbehave: {trickle: {bytes: 1, every: 10}}}
  - {method: cut, result: "a text that is cut off", misbehave: {close-after: 10}}
  - {method: error, result: x, misbehave: {status: 500}}
  - {method: page, result: x, misbehave: {html: true}}
  - {method: gateway, result: x, misbehave: {html: true, status: 502}}
  - {method: huge, result: x, misbehave: {size: 2000000}}
  - {method: broken, result: {a: 1}, misbehave: {invalid-xml: true}}
)");
  MockServer mock({"serve", "--port", "0", (dir / "rules.yaml").string()});
  const std::string url = mock.where() + "RPC2";
  const struct {
    std::string method;
    std::vector<std::string> limits;
    std::string cli_error;
    std::string python;  // a part of its line
  } cases[] = {
      {"late", {"--read-timeout", "1"}, "Read Timeout", "ERROR TimeoutError: timed out"},
      {"slow", {"--total-timeout", "1"}, "Exchange Timeout", "OK \"slow\""},
      {"cut", {}, "The reply cannot be read as XML-RPC values", "ERROR ExpatError"},
      {"error", {}, "HTTP/1.0 500 Internal Server Error", "500 Internal Server Error>"},
      {"page", {}, "The reply is an HTML page, not XML-RPC", "ERROR ExpatError"},
      {"gateway", {}, "HTTP/1.0 502 Bad Gateway", "502 Bad Gateway>"},
      {"huge",
       {"--max-size", "1000000"},
       "Reply body exceeds the limit of 1000000 bytes",
       "OK (1999882 characters)"},
      {"broken", {}, "The reply cannot be read as XML-RPC values: line 8", "ERROR ExpatError"},
  };
  std::string python_calls = "[";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<std::string> args{"--uri", url, "--json"};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    args.insert(args.end(), {"call-method", c.method});
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr(c.cli_error));
    python_calls += std::string(python_calls.size() > 1 ? "," : "") + "[\"" + c.method + "\", []]";
  }
  const std::string lines = PythonCalls(dir, url, python_calls + "]", {"--timeout", "1"});
  std::size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const std::size_t end = lines.find('\n', at);
    ASSERT_NE(end, std::string::npos) << lines;
    EXPECT_THAT(lines.substr(at, end - at), HasSubstr(c.python));
    at = end + 1;
  }
}

TEST(MockServer, HistoryEntriesExportedAreServed) {
  TempDir dir;
  DemoServer demo;
  const std::string history = (dir / "history.db").string();
  const std::string uri = "http://" + demo.where() + "/RPC2";
  ASSERT_EQ(Cli({"--history-file", history, "--history", "--uri", uri, "call-method", "demo.add",
                 "i/2", "i/3"})
                .exit_code,
            0);
  ASSERT_EQ(Cli({"--history-file", history, "--history", "--uri", uri, "call-method", "demo.fault"})
                .exit_code,
            1);
  ASSERT_EQ(Cli({"--history-file", history, "--history", "--uri", "http://127.0.0.1:1/RPC2",
                 "call-method", "demo.add"})
                .exit_code,
            2);
  const std::string folder = (dir / "exported").string();
  ProcessResult r = Cli({"--history-file", history, "history", "export", "1", "2", "3", folder});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "2 calls exported to " + folder + "\n");
  EXPECT_EQ(r.err, "Skipped: history entry 3 has no reply (failure)\n");
  r = Cli({"--history-file", history, "history", "export", "9", folder});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.err, HasSubstr("No history entry 9"));

  MockServer mock({"serve", "--port", "0", folder});
  r = Cli({"--uri", mock.where() + "RPC2", "--json", "call-method", "demo.add", "i/2", "i/3"});
  EXPECT_EQ(r.out, "5\n") << r.err;
  r = Cli({"--uri", mock.where() + "RPC2", "call-method", "demo.fault"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("#4 : This method always answers with a fault."));
}

TEST(MockServer, CommandLineMistakesAreNamed) {
  TempDir dir;
  WriteFile(dir / "bad.yaml", "calls:\n  - {method: a, reply: ../../etc/passwd}\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "say serve or record"},
      {{"serve"}, "serve needs a recordings folder or rules file"},
      {{"record", "x"}, "record needs --upstream URL"},
      {{"serve", "--tls-cert", "a.pem", "x"}, "--tls-cert and --tls-key go together"},
      {{"serve", "--loose", "--bogus", "x"}, "unknown option --bogus"},
      {{"serve", (dir / "none").string()}, "cannot read"},
      {{"serve", (dir / "bad.yaml").string()}, "bad.yaml, line 2: \"../../etc/passwd\" leads out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), BinPath("brevandt-xmlrpc-mock"));
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
  const ProcessResult help = RunProcess({BinPath("brevandt-xmlrpc-mock"), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("brevandt-xmlrpc-mock serve"));
}

TEST(MockServer, RecordKeepsPasswordsGivenOnItsCommandLineOutOfSight) {
  TempDir dir;
  DemoServer demo;
  const std::string upstream = "http://ann:url-secret@" + demo.where() + "/RPC2";
  {
    MockServer recorder(
        {"record", "--upstream", upstream, "--user", "bob:user-secret", "--proxy-user",
         "carl:proxy-secret", "--port", "0", (dir / "rec").string()},
        dir / "stderr.txt");
    // What every user of the machine sees of it, while it runs.
    std::string arguments = ReadFile("/proc/" + std::to_string(recorder.pid()) + "/cmdline");
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    EXPECT_THAT(arguments, ::testing::Not(HasSubstr("secret")));
    EXPECT_THAT(arguments, HasSubstr("http://ann:***@" + demo.where() + "/RPC2"));
    EXPECT_THAT(arguments, HasSubstr("--user bob:"));
    // No core file can hold the passwords.
    std::istringstream limits(ReadFile("/proc/" + std::to_string(recorder.pid()) + "/limits"));
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max core file size")) {
    }
    EXPECT_THAT(line, ::testing::MatchesRegex("Max core file size +0 +0 +bytes *"));
    // It still signs in and records.
    const ProcessResult r = Cli(
        {"--uri", recorder.where() + "RPC2", "--json", "call-method", "demo.add", "i/2", "i/3"});
    EXPECT_EQ(r.out, "5\n") << r.err;
  }
  const std::string log = ReadFile(dir / "stderr.txt");
  EXPECT_THAT(log, HasSubstr("Warning: a password on the command line is visible to other users"));
  EXPECT_THAT(log, HasSubstr("recording the calls of http://ann:***@" + demo.where() + "/RPC2"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("secret")));
}

TEST(MockServer, AnswersOnlyItsOwnAddressAndSignsInOnlyUnderItsToken) {
  TempDir dir;
  const std::string reply = kFiveReply;
  LoopbackServer upstream(
      {Script::Reply("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n"
                     "Content-Length: " +
                     std::to_string(reply.size()) + "\r\n\r\n" + reply)});
  const std::string call = CallText("demo.add");
  {
    MockServer recorder({"record", "--upstream",
                         "http://127.0.0.1:" + std::to_string(upstream.Port()) + "/RPC2", "--user",
                         "ann:pw", "--port", "0", (dir / "rec").string()});
    const int port = recorder.port();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    std::smatch token;
    ASSERT_TRUE(std::regex_match(recorder.where(), token,
                                 std::regex(R"(http://127\.0\.0\.1:\d+/([0-9a-f]{32})/)")))
        << recorder.where();
    // Any other local process, or a web page through a name of its own: refused, and nothing
    // goes on to the server with the owner's sign-in.
    for (const std::string& request :
         {Post("/RPC2", at, call), Post("/", at, call),
          Post("/" + std::string(32, '0') + "/RPC2", at, call),
          Post("/" + token[1].str() + "x/RPC2", at, call),
          Post("/" + token[1].str() + "/RPC2", "attacker.example:" + std::to_string(port), call)}) {
      SCOPED_TRACE(request.substr(0, request.find("\r\nContent-Type")));
      const std::string answer = Exchange(port, request);
      EXPECT_EQ(StatusOf(answer), 403) << answer;
      EXPECT_THAT(answer, HasSubstr("brevandt-xmlrpc-mock: "));
    }
    EXPECT_EQ(upstream.Accepted(), 0u);
    // Under the token, with its own Host: forwarded without the token, signed in as the
    // recording says, whatever sign-in the caller sent.
    std::string signed_in = Post("/" + token[1].str() + "/RPC2", at, call);
    signed_in.insert(signed_in.find("\r\n") + 2, "Authorization: Basic Ym9iOnh4\r\n");
    const std::string answer = Exchange(port, signed_in);
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_THAT(answer, ::testing::EndsWith(reply));
    const std::string forwarded = upstream.Received(0);
    EXPECT_THAT(forwarded, StartsWith("POST /RPC2 HTTP/1."));
    EXPECT_THAT(forwarded, HasSubstr("Authorization: Basic YW5uOnB3\r\n"));
    EXPECT_THAT(forwarded, ::testing::Not(HasSubstr("Ym9iOnh4")));
  }

  // Serving: the Host header must name the loopback, on its port or none.
  WriteFile(dir / "rules.yaml", "calls:\n  - {method: demo.add, result: 5}\n");
  MockServer mock({"serve", "--port", "0", (dir / "rules.yaml").string()});
  const std::string port = std::to_string(mock.port());
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost", 200},
      {"[::1]:" + port, 200},
      {"", 200},  // an HTTP/1.0 client that names no host
      {"attacker.example:" + port, 403},
      {"attacker.example", 403},
      {"127.0.0.1:1", 403},
      {"127.0.0.1.attacker.example:" + port, 403},
      {"localhost:" + port + "0", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string answer = Exchange(mock.port(), Post("/RPC2", c.host, call));
    EXPECT_EQ(StatusOf(answer), c.status) << answer;
    if (c.status == 200) {
      EXPECT_THAT(answer, HasSubstr("<int>5</int>"));
    }
  }
}

TEST(MockServer, UpstreamHeaderLinesWithControlCharactersAreNotHandedOn) {
  TempDir dir;
  const std::string reply = kFiveReply;
  const std::string content_types[] = {
      "text/html\rX-Injected: yes",  // a bare CR: a line of its own to some readers
      "text/plain\x1b[31m",
      "text/\x01plain",
      "application/xml\x7f",
  };
  std::vector<test::Script> scripts;
  for (const std::string& type : content_types)
    scripts.push_back(Script::Reply("HTTP/1.0 200 OK\r\nContent-Type: " + type +
                                    "\r\nContent-Length: " + std::to_string(reply.size()) +
                                    "\r\n\r\n" + reply));
  LoopbackServer upstream(std::move(scripts));
  MockServer recorder({"record", "--upstream",
                       "http://127.0.0.1:" + std::to_string(upstream.Port()) + "/RPC2", "--port",
                       "0", (dir / "rec").string()});
  for (const std::string& type : content_types) {
    SCOPED_TRACE(type);
    const std::string answer = Exchange(
        recorder.port(),
        Post("/RPC2", "127.0.0.1:" + std::to_string(recorder.port()), CallText("demo.add")));
    const std::size_t head_end = answer.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << answer;
    std::string head = answer.substr(0, head_end + 2);
    EXPECT_EQ(StatusOf(head), 200) << head;
    EXPECT_THAT(head, HasSubstr("\r\nContent-Type: text/xml\r\n"));
    // Every line of the head ends with CR LF, and holds no control character.
    for (std::size_t at = 0; at < head.size();) {
      const std::size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) << line;
      at = end + 2;
    }
    EXPECT_EQ(answer.substr(head_end + 4), reply);
  }
}

TEST(MockServer, TextFromOutsideReachesTheLogAsVisibleEscapes) {
  TempDir dir;
  LoopbackServer upstream(
      {Script::Reply("HTTP/1.0 500 \x1b]0;owned\x07Gone \x9b"
                     "31mred\rback\r\nContent-Length: 0\r\n\r\n")});
  {
    MockServer recorder(
        {"record", "--upstream", "http://127.0.0.1:" + std::to_string(upstream.Port()) + "/RPC2",
         "--port", "0", (dir / "rec").string()},
        dir / "stderr.txt");
    const std::string at = "127.0.0.1:" + std::to_string(recorder.port());
    EXPECT_EQ(StatusOf(Exchange(recorder.port(), Post("/RPC2", at, CallText("demo.add")))), 500);
    // A Host header the server refuses is named in the log too.
    EXPECT_EQ(StatusOf(Exchange(recorder.port(), Post("/RPC2",
                                                      "x\x9b"
                                                      "2J.example",
                                                      CallText("demo.add")))),
              403);
  }
  const std::string log = ReadFile(dir / "stderr.txt");
  EXPECT_THAT(log, HasSubstr("\\x1b]0;owned\\x07Gone \\x9b31mred\\rback"));
  EXPECT_THAT(log, HasSubstr("x\\x9b2J.example"));
  for (const char control : {'\x1b', '\x07', '\x9b', '\r'})
    EXPECT_EQ(log.find(control), std::string::npos) << static_cast<int>(control) << "\n" << log;
}

TEST(MockServer, ACallTheFolderCannotKeepIsForwardedButNotRecorded) {
  TempDir dir;
  DemoServer demo;
  const std::string folder = (dir / "rec").string();
  {
    MockServer recorder(
        {"record", "--upstream", "http://" + demo.where() + "/RPC2", "--port", "0", folder},
        dir / "stderr.txt");
    const std::string at = "127.0.0.1:" + std::to_string(recorder.port());
    // The demo server's answer to a call without a method name still reaches the client.
    const std::string answer = Exchange(recorder.port(), Post("/RPC2", at, CallText("")));
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_THAT(answer, HasSubstr("faultCode"));
    const ProcessResult r = Cli(
        {"--uri", recorder.where() + "RPC2", "--json", "call-method", "demo.add", "i/2", "i/3"});
    EXPECT_EQ(r.out, "5\n") << r.err;
  }
  EXPECT_THAT(ReadFile(dir / "stderr.txt"),
              HasSubstr("not recorded: : a call without a method name is not recorded"));
  // The folder serves what it holds.
  MockServer mock({"serve", "--port", "0", folder});
  const ProcessResult r =
      Cli({"--uri", mock.where() + "RPC2", "--json", "call-method", "demo.add", "i/2", "i/3"});
  EXPECT_EQ(r.out, "5\n") << r.err;
}

TEST(MockServer, AnEntityBombIsRefusedWhileOthersAreServed) {
  TempDir dir;
  WriteFile(dir / "rules.yaml", "calls:\n  - {method: demo.add, result: 5}\n");
  MockServer mock({"serve", "--port", "0", (dir / "rules.yaml").string()});
  const std::string at = "127.0.0.1:" + std::to_string(mock.port());
  // Ten levels of ten: 10^10 bytes once expanded.
  std::string doctype = "<!DOCTYPE methodCall [<!ENTITY e0 \"" + std::string(10, 'a') + "\">";
  for (int level = 1; level <= 10; ++level) {
    doctype += "<!ENTITY e" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) doctype += "&e" + std::to_string(level - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  const std::string bomb = "<?xml version=\"1.0\"?>" + doctype +
                           "<methodCall><methodName>demo.add</methodName><params><param><value>"
                           "<string>&e10;</string></value></param></params></methodCall>";
  std::string bomb_answer;
  std::thread attacker([&] {
    bomb_answer = Exchange(mock.port(), Post("/RPC2", at, bomb), std::chrono::seconds(20));
  });
  const std::string answer =
      Exchange(mock.port(), Post("/RPC2", at, CallText("demo.add")), std::chrono::seconds(20));
  attacker.join();
  EXPECT_THAT(answer, HasSubstr("<int>5</int>"));
  EXPECT_EQ(StatusOf(bomb_answer), 200) << bomb_answer;
  EXPECT_THAT(bomb_answer, HasSubstr("<int>-32700</int>"));
}

}  // namespace
}  // namespace brevandt::test
