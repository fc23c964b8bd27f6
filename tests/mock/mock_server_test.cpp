// brevandt-xmlrpc-mock as a process: recording the demo server and supervisord through it,
// serving what was recorded over HTTP, HTTPS, a unix socket and SCGI, and comparing what
// Python's xmlrpc.client gets from the real server and from the recordings; each
// misbehaviour as the command line and Python see it; history entries exported and served.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The mock server, started with `args` (and --stop-on-eof, so that it ends with the test).
class MockServer {
 public:
  explicit MockServer(std::vector<std::string> args) : child_(Argv(std::move(args))) {
    const std::string line = child_.ReadLine();
    if (!line.starts_with("listening on ")) throw std::runtime_error("no mock server: " + line);
    where_ = line.substr(13);
  }
  // "http://127.0.0.1:PORT/" (https, scgi), or "PATH (http)".
  const std::string& where() const { return where_; }

 private:
  static std::vector<std::string> Argv(std::vector<std::string> args) {
    args.insert(args.begin(), {BinPath("brevandt-xmlrpc-mock"), "--stop-on-eof"});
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
    MockServer no_proxy({"record", "--upstream", "http://" + demo.where() + "/RPC2",
                         "--upstream-proxy", "127.0.0.1:" + std::to_string(FreeLoopbackPort()),
                         "--port", "0", (dir / "unproxied").string()});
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

}  // namespace
}  // namespace brevandt::test
