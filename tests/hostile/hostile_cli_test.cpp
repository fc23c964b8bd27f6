// Misbehaving servers through the command line: a clear message and exit code 2 for every
// failure, a bounded and safe display for every success, and the log complete up to the end.
#include <gtest/gtest.h>

#include <memory>

#include "support/fixtures.h"
#include "support/hostile_cases.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt::test {
namespace {

TEST(HostileServers, ThroughTheCommandLine) {
  TempDir dir;
  const std::string secret = "TOP-SECRET-LOCAL-TEXT";
  WriteFile(dir / "secret.txt", secret);
  WriteFile(dir / "request.xml",
            "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>");
  std::vector<HostileCase> cases = HostileCases((dir / "secret.txt").string(), secret);
  for (HostileCase& c : HostileValueCases()) cases.push_back(std::move(c));
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.scripts);
    const std::string log = (dir / (c.name + ".log")).string();
    std::vector<std::string> argv = {BinPath("brevandt-xmlrpc-cli"),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(server.Port()),
                                     "--uri",
                                     "/RPC2",
                                     "--log",
                                     log,
                                     "--read-timeout",
                                     std::to_string(c.read_timeout),
                                     "--total-timeout",
                                     std::to_string(c.total_timeout)};
    if (c.max_size) argv.insert(argv.end(), {"--max-size", std::to_string(c.max_size)});
    argv.insert(argv.end(), {"call", (dir / "request.xml").string()});
    ProcessResult r = RunProcess(argv);
    if (!c.json_error.empty() || !c.json_shows.empty()) {
      LoopbackServer again(c.scripts);
      std::vector<std::string> json = argv;
      json[4] = std::to_string(again.Port());
      json.insert(json.end() - 2, "--json");
      ProcessResult j = RunProcess(json);
      if (!c.json_error.empty()) {
        EXPECT_EQ(j.exit_code, 2);
        EXPECT_EQ(j.out, "");
        EXPECT_EQ(j.err.rfind("The reply cannot be read as XML-RPC values: line ", 0), 0u) << j.err;
        EXPECT_NE(j.err.find(c.json_error), std::string::npos) << j.err;
      } else {
        EXPECT_EQ(j.exit_code, 0) << j.err;
        EXPECT_EQ(j.out.rfind(c.json_shows, 0), 0u) << j.out.substr(0, 200);
      }
    }
    const std::string logged = ReadFile(log);
    // The log holds the request first, whatever happened after.
    EXPECT_EQ(logged.find("\t<?xml version=\"1.0\"?><methodCall>"), 19u) << logged.substr(0, 200);
    if (!c.error.empty()) {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, c.error + "\n");
      EXPECT_NE(logged.find("TCP [Connected.]"), std::string::npos);
    } else {
      // Shown as it came; a reply that is no XML-RPC response then fails with its reason.
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 ||
                  (r.exit_code == 2 && r.err.find("The reply ") != std::string::npos))
          << r.exit_code << r.err;
      if (!c.json_error.empty()) EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.out.find(c.shows), std::string::npos);
      if (!c.never_shows.empty()) {
        EXPECT_EQ(r.out.find(c.never_shows), std::string::npos);
        EXPECT_EQ(r.err.find(c.never_shows), std::string::npos);
        EXPECT_EQ(logged.find(c.never_shows), std::string::npos);
      }
      if (c.at_most) {
        EXPECT_LT(r.out.size(), c.at_most);
      }
    }
  }
}

TEST(HostileServers, TlsThroughTheCommandLine) {
  TempDir dir;
  WriteFile(dir / "request.xml",
            "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>");
  for (const HostileCase& c : TlsHostileCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<PythonPeer> peer;
    if (c.peer_args.empty())
      server = std::make_unique<LoopbackServer>(c.scripts);
    else
      peer = std::make_unique<PythonPeer>(c.peer_args);
    const std::string where = "127.0.0.1:" + std::to_string(server ? server->Port() : peer->port());
    std::vector<std::string> argv = {BinPath("brevandt-xmlrpc-cli"),
                                     "--host",
                                     "127.0.0.1",
                                     "--uri",
                                     "https://" + where + "/RPC2",
                                     "--cacert",
                                     TestCertificates::Get().Ca(),
                                     "--read-timeout",
                                     std::to_string(c.read_timeout),
                                     "--total-timeout",
                                     std::to_string(c.total_timeout)};
    if (c.connect_timeout)
      argv.insert(argv.end(), {"--connect-timeout", std::to_string(c.connect_timeout)});
    argv.insert(argv.end(), {"call", (dir / "request.xml").string()});
    ProcessResult r = RunProcess(argv);
    std::string error = c.error;
    error.replace(error.find("{peer}"), 6, where);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, error + "\n");
  }
}

}  // namespace
}  // namespace brevandt::test
