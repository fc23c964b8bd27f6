// What an attacker or a faulty peer tries against the command line: a peer closing under a
// large request, addresses carrying request lines of their own, server text written to
// drive the terminal, and a password on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt::test {
namespace {

using ::testing::HasSubstr;

const std::string kCall =
    "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params></methodCall>";

std::vector<std::string> Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BinPath("brevandt-xmlrpc-cli"));
  return args;
}

// A server that answers 401 and closes before it has read a large request. Writing to the
// closed connection must not end the program by a signal: over TLS as over plain HTTP it is
// exit 2 with the server's answer, or the reset when the answer was lost.
TEST(Probes, AServerClosingOnALargeRequest) {
  TempDir dir;
  const std::string big =
      "<?xml version=\"1.0\"?><methodCall><methodName>echo</methodName>"
      "<params><param><value><string>" +
      std::string(16 * 1024 * 1024, 'b') + "</string></value></param></params></methodCall>";
  WriteFile(dir / "big.xml", big);
  const TestCertificates& certs = TestCertificates::Get();
  PythonPeer plain({"--auth", "ann:pw"});
  PythonPeer secure({"--tls", certs.Pem("server"), certs.Key("server"), "--auth", "ann:pw"});
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(plain.port()) + "/RPC2",
                                 "https://127.0.0.1:" + std::to_string(secure.port()) + "/RPC2"}) {
    SCOPED_TRACE(url);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const ProcessResult r = RunProcess(Cli({"--host", "127.0.0.1", "--uri", url, "--cacert",
                                              certs.Ca(), "call", (dir / "big.xml")}));
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_TRUE(r.err == "HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in.\n" ||
                  r.err == "Socket Error # 10054\r\nConnection reset by peer.\n")
          << r.err;
    }
  }
}

// A host or request target that would add lines to the request is refused before anything
// connects, with a message naming the field and showing the bytes as escapes.
TEST(Probes, AddressesCarryingRequestLines) {
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\n\r\n")});
  const std::string port = std::to_string(server.Port());
  TempDir dir;
  WriteFile(dir / "call.xml", kCall);
  const std::string call = (dir / "call.xml").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--port", port, "--uri",
        "http://127.0.0.1:" + port + "/x\r\nX-Injected: 1"},
       "The URI \"/x\\r\\nX-Injected: 1\" holds a blank or a control character; write a blank "
       "as %20\n"},
      {{"--host", "127.0.0.1", "--port", port, "--uri", "/x y"},
       "The URI \"/x y\" holds a blank or a control character; write a blank as %20\n"},
      {{"--host", "127.0.0.1\r\nX-Injected: 1", "--port", port, "--uri", "/RPC2"},
       "The host \"127.0.0.1\\r\\nX-Injected: 1\" is neither a host name nor an IP address\n"},
      {{"--host", "127.0.0.1", "--proxy", "127.0.0.1:" + port, "--uri",
        "http://[victim\r\nX-Injected: 1]/RPC2"},
       "The URL's host \"victim\\r\\nX-Injected: 1\" is neither a host name nor an IP "
       "address\n"},
      {{"--host", "127.0.0.1", "--proxy", "[a\r\nX-Injected: 1]:" + port, "--uri", "/RPC2"},
       "The proxy host \"[a\\r\\nX-Injected: 1]\" is neither a host name nor an IP address\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"call", call});
    const ProcessResult r = RunProcess(Cli(args));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(server.Accepted(), 0u);
}

// Escape sequences and bare carriage returns in what the server writes reach the terminal as
// visible escapes.
TEST(Probes, ServerTextCannotDriveTheTerminal) {
  LoopbackServer server(
      {Script::Reply("HTTP/1.0 500 \x1b]0;owned\x07Gone\rfine\r\nContent-Length: 0\r\n\r\n")});
  TempDir dir;
  WriteFile(dir / "call.xml", kCall);
  const ProcessResult r =
      RunProcess(Cli({"--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--uri",
                      "/RPC2", "call", (dir / "call.xml")}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "HTTP/1.0 500 \\x1b]0;owned\\x07Gone\\rfine\n");
}

std::string ProcFile(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A password given with --user is warned of, taken out of the argument vector (which every
// local user may read in the process list) and kept out of core files.
TEST(Probes, APasswordOnTheCommandLine) {
  TempDir dir;
  WriteFile(dir / "call.xml", kCall);
  {
    LoopbackServer silent({Script().AwaitRequest().Stall()});
    ChildProcess cli(Cli({"--host", "127.0.0.1", "--port", std::to_string(silent.Port()), "--uri",
                          "/RPC2", "--user", "ann:s3cret-pw", "call", (dir / "call.xml")}));
    ASSERT_THAT(silent.Received(0), HasSubstr("Authorization: Basic YW5uOnMzY3JldC1wdw=="));
    const std::string cmdline = ProcFile(cli.pid(), "cmdline");
    EXPECT_THAT(cmdline, HasSubstr(std::string("--user\0ann:", 11)));
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
    EXPECT_THAT(ProcFile(cli.pid(), "limits"), ::testing::ContainsRegex("Max core file size +0 +"));
  }
  LoopbackServer server({Script::Reply(
      "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><methodResponse><params><param><value>"
      "<int>5</int></value></param></params></methodResponse>")});
  const std::string port = std::to_string(server.Port());
  const ProcessResult r = RunProcess(Cli({"--host", "127.0.0.1", "--port", port, "--uri", "/RPC2",
                                          "--user", "ann:s3cret-pw", "call", (dir / "call.xml")}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: a password on the command line is visible to other users of this machine; "
            "set BREVANDT_PASSWORD (BREVANDT_PROXY_PASSWORD for the proxy) or let the program "
            "ask for it\n"
            "Warning: The password of user \"ann\" goes to 127.0.0.1:" +
                port + " unencrypted: the address is http, not https\n");
}

}  // namespace
}  // namespace brevandt::test
