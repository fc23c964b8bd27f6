// The applications people drive with XML-RPC, reached through the command line as a user
// would: supervisord on its unix socket and on an inet port with sign-in, rTorrent over SCGI
// on a port and on a unix socket, aria2 with its token in the params; and a scenario for each,
// its checks passing and failing as they should. Each is Debian's
// package, started in a temp folder and stopped by its process id; a missing package skips
// its test and says which.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"

namespace brevandt::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Case {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  std::string out;  // a regular expression for the whole of standard output
  std::string err;  // the whole of standard error
};

void RunCases(const std::vector<Case>& cases, const TempDir& dir) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), BinPath("brevandt-xmlrpc-cli"));
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.out, MatchesRegex(c.out));
    EXPECT_EQ(r.err, c.err);
  }
  (void)dir;
}

TEST(Applications, Supervisord) {
  if (!Installed("supervisord")) GTEST_SKIP() << "supervisord is missing (Debian: supervisor)";
  TempDir dir;
  Supervisord supervisor("ann", "pw");
  const std::string inet = "http://127.0.0.1:" + std::to_string(supervisor.port()) + "/RPC2";
  WriteFile(dir / "calls.json", R"([{"methodName": "supervisor.getState", "params": []},
      {"methodName": "supervisor.getProcessInfo", "params": ["nope"]}])");
  const std::string sock = supervisor.socket_path();
  ::setenv("BREVANDT_PASSWORD", "pw", 1);  // the safe way to give it
  WriteFile(dir / "supervisor.yaml", R"(server: http://localhost/RPC2
steps:
  - {call: supervisor.getState, expect: {statename: RUNNING}}
  - name: the program runs
    call: supervisor.getProcessInfo
    params: [sleeper]
    check: [{path: result.statename, matches: "^(RUNNING|STARTING)$"}, {path: result.pid, type: int}]
  - name: a name it does not know
    call: supervisor.getProcessInfo
    params: [nope]
    check: [{fault: {faultCode: 10, faultString: BAD_NAME}}]
  - {name: a check that fails, call: supervisor.getState, expect: {statename: STOPPED}}
)");
  RunCases(
      {
          {"state on the unix socket",
           {"--unix-socket", sock, "--uri", "/RPC2", "--json", "call-method",
            "supervisor.getState"},
           0,
           "\\{\n  \"statecode\": 1,\n  \"statename\": \"RUNNING\"\n\\}\n",
           ""},
          {"inet port without sign-in",
           {"--uri", inet, "call-method", "supervisor.getState"},
           2,
           "",
           "HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in.\n"},
          {"inet port signed in",
           {"--uri", inet, "--user", "ann", "--json", "call-method", "supervisor.getProcessInfo",
            "sleeper"},
           0,
           "(.|\n)*\"name\": \"sleeper\"(.|\n)*",
           "Warning: The password of user \"ann\" goes to 127.0.0.1:" +
               std::to_string(supervisor.port()) +
               " unencrypted: the address is http, not https\n"},
          {"multicall answers bare successes",
           {"--unix-socket", sock, "--uri", "/RPC2", "multicall", (dir / "calls.json").string()},
           1,
           "\\{\"statecode\":1,\"statename\":\"RUNNING\"\\}\n#10 : BAD_NAME: nope\n",
           ""},
          {"a scenario on the unix socket",
           {"--unix-socket", sock, "--uri", "/RPC2", "run", (dir / "supervisor.yaml").string()},
           1,
           "(.|\n)*  FAILED  a check that fails: result.statename: expected \"STOPPED\", got "
           "\"RUNNING\" \\([0-9]+ ms\\)\n1 scenario, 4 steps: 3 passed, 1 failed, 0 skipped, 0 "
           "could not run(.|\n)*",
           ""},
      },
      dir);
}

TEST(Applications, RTorrent) {
  if (!Installed("rtorrent")) GTEST_SKIP() << "rtorrent is missing (Debian: rtorrent)";
  TempDir dir;
  RTorrent on_port(false);
  RTorrent on_socket(true);
  const std::string port = std::to_string(on_port.port());
  WriteFile(dir / "rtorrent.yaml", R"(server: "scgi://127.0.0.1:{{port}}/RPC2"
steps:
  - {call: system.client_version, check: [{path: result, matches: "^[0-9.]+$"}]}
  - {name: no torrents, call: d.multicall2, params: ["", main, "d.hash="], expect: []}
)");
  RunCases(
      {
          {"version over scgi",
           {"--uri", "scgi://127.0.0.1:" + port + "/RPC2", "--json", "call-method",
            "system.client_version"},
           0,
           "\"[0-9.]+\"\n",
           ""},
          {"version over scgi on a unix socket",
           {"--unix-socket", on_socket.socket_path(), "--uri", "scgi://localhost/RPC2", "--json",
            "call-method", "system.client_version"},
           0,
           "\"[0-9.]+\"\n",
           ""},
          {"no torrents",
           {"--uri", "scgi://127.0.0.1:" + port + "/RPC2", "--json", "call-method", "d.multicall2",
            "s/", "s/main", "s/d.hash="},
           0,
           "\\[\\]\n",
           ""},
          {"http to the scgi port",
           {"--uri", "http://127.0.0.1:" + port + "/RPC2", "list-methods"},
           2,
           "",
           "Connection Closed Gracefully.\r\nThe server closed the connection without answering. "
           "A server that speaks SCGI (rTorrent, for one) answers HTTP with nothing: if this is "
           "one, use an scgi:// address.\n"},
          {"a scenario over scgi",
           {"--var", "port=" + port, "run", (dir / "rtorrent.yaml").string()},
           0,
           "(.|\n)*1 scenario, 2 steps: 2 passed(.|\n)*",
           ""},
      },
      dir);
}

TEST(Applications, Aria2) {
  if (!Installed("aria2c")) GTEST_SKIP() << "aria2c is missing (Debian: aria2)";
  TempDir dir;
  Aria2 aria2("s3cret");
  const std::string rpc = "http://127.0.0.1:" + std::to_string(aria2.port()) + "/rpc";
  WriteFile(dir / "calls.json", R"([{"methodName": "aria2.getVersion", "params": ["token:s3cret"]},
      {"methodName": "aria2.tellActive", "params": ["token:s3cret"]},
      {"methodName": "aria2.tellActive", "params": ["token:wrong"]}])");
  // The token as a variable, kept out of the scenario and the environment file.
  WriteFile(dir / "aria2.yaml", R"(server: "{{rpc}}"
steps:
  - name: version
    call: aria2.getVersion
    params: ["token:{{token}}"]
    check: [{path: result.version, matches: "^[0-9.]+$"}]
  - {name: nothing active, call: aria2.tellActive, params: ["token:{{token}}"], expect: []}
)");
  WriteFile(dir / "local.env.yaml", "rpc: " + rpc + "\ntoken: {env: BREVANDT_ARIA2_TOKEN}\n");
  ::setenv("BREVANDT_ARIA2_TOKEN", "s3cret", 1);
  const std::string env = (dir / "local.env.yaml").string();
  RunCases(
      {
          {"version with the token",
           {"--uri", rpc, "--json", "call-method", "aria2.getVersion", "s/token:s3cret"},
           0,
           "(.|\n)*\"version\": \"[0-9.]+\"(.|\n)*",
           ""},
          {"a wrong token",
           {"--uri", rpc, "--json", "call-method", "aria2.getVersion", "token:wrong"},
           1,
           "\\{\n  \"faultCode\": 1,\n  \"faultString\": \"Unauthorized\"\n\\}\n",
           "#1 : Unauthorized\n"},
          {"multicall with a token in each call",
           {"--uri", rpc, "multicall", (dir / "calls.json").string()},
           1,
           "\\{\"enabledFeatures\":.*\\}\n\\[\\]\n#1 : Unauthorized\n",
           ""},
          {"a scenario with the token from the environment",
           {"--env", env, "run", (dir / "aria2.yaml").string()},
           0,
           "(.|\n)*1 scenario, 2 steps: 2 passed(.|\n)*",
           ""},
          {"a scenario with a wrong token",
           {"--env", env, "--var", "token=wrong", "run", (dir / "aria2.yaml").string()},
           1,
           "(.|\n)*  FAILED  version: the reply is a fault: #1 : Unauthorized(.|\n)*",
           ""},
      },
      dir);
}

}  // namespace
}  // namespace brevandt::test
