// The command line's HTTPS, sign-in, header and compression options, end to end against
// stunnel in front of the demo server and Python's xmlrpc.server.
#include "cli/connection_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt {
namespace {

using test::ProcessResult;
using test::TestCertificates;
using ::testing::HasSubstr;

TEST(CliCredentials, WhereThePasswordComesFrom) {
  std::vector<std::string> asked;
  cli::TPasswordSource source{[](const char* name) -> const char* {
                                return std::string(name) == "BREVANDT_PROXY_PASSWORD" ? "from-env"
                                                                                      : nullptr;
                              },
                              [&](const std::string& prompt) -> std::optional<std::string> {
                                asked.push_back(prompt);
                                return std::string("typed");
                              }};
  TCredentials c = cli::ReadCredentials("bob:pa:ss", "BREVANDT_PASSWORD", "server", source);
  EXPECT_EQ(c.User, "bob");
  EXPECT_EQ(c.Password, "pa:ss");
  c = cli::ReadCredentials("bob", "BREVANDT_PROXY_PASSWORD", "proxy", source);
  EXPECT_EQ(c.Password, "from-env");
  c = cli::ReadCredentials("bob", "BREVANDT_PASSWORD", "server", source);
  EXPECT_EQ(c.Password, "typed");
  EXPECT_THAT(asked, ::testing::ElementsAre("Password for server user bob: "));

  source.ask = [](const std::string&) { return std::nullopt; };
  try {
    cli::ReadCredentials("bob", "BREVANDT_PASSWORD", "server", source);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "No password for server user \"bob\": give USER:PASSWORD, set BREVANDT_PASSWORD "
                 "or run from a terminal");
  }
}

class CliHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = new test::DemoServer();
    const TestCertificates& certs = TestCertificates::Get();
    stunnel_ = new test::Stunnel(demo_->port(), certs.Pem("server"), certs.Key("server"));
  }
  static void TearDownTestSuite() {
    delete stunnel_;
    delete demo_;
  }

  // Runs the command line on the demo server's echo call over TLS, through `prefix` (env,
  // setsid) when given.
  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = prefix;
    std::vector<std::string> cli = {
        test::BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--uri",
        "https://127.0.0.1:" + std::to_string(stunnel_->port()) + "/RPC2"};
    argv.insert(argv.end(), cli.begin(), cli.end());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("call");
    return test::RunProcess(
        argv,
        "<?xml version=\"1.0\"?><methodCall><methodName>demo.echo</methodName><params>"
        "<param><value><string>over TLS</string></value></param></params></methodCall>");
  }

  static test::DemoServer* demo_;
  static test::Stunnel* stunnel_;
};

test::DemoServer* CliHttps::demo_ = nullptr;
test::Stunnel* CliHttps::stunnel_ = nullptr;

TEST_F(CliHttps, StunnelInFrontOfTheDemoServer) {
  const TestCertificates& certs = TestCertificates::Get();
  const std::string where = "127.0.0.1:" + std::to_string(stunnel_->port());

  ProcessResult r = Run({"--cacert", certs.Ca()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("over TLS"));
  EXPECT_EQ(r.err, "");

  r = Run({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "The certificate of " + where +
                       " is not trusted (unable to get local issuer certificate)\n");

  r = Run({"--insecure"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("over TLS"));
  EXPECT_EQ(r.err, "Warning: --insecure: server certificates are not verified\n");
}

TEST_F(CliHttps, OptionsThatCannotBeUsed) {
  const TestCertificates& certs = TestCertificates::Get();
  ProcessResult r = Run({"--cert", certs.Pem("client")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.err, ::testing::StartsWith("--cert and --key go together\n\nUsage:"));
  r = Run({"--header", "Content-Type: text/plain"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(
      r.err,
      "The extra header \"Content-Type\" is written by the client itself and cannot be set\n");
  // A user without a password, no environment variable and no terminal.
  r = Run({"--user", "bob"}, {"/usr/bin/setsid", "-w", "/usr/bin/env", "-u", "BREVANDT_PASSWORD"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "No password for server user \"bob\": give USER:PASSWORD, set BREVANDT_PASSWORD or "
            "run from a terminal\n");
}

TEST(CliSignIn, PasswordFromTheEnvironmentNeverInTheLog) {
  test::PythonPeer peer({"--auth", "alice:Hidden-Pass-42", "--gzip"});
  test::TempDir dir;
  const std::string log = (dir / "cli.log").string();
  auto run = [&](const std::string& password) {
    return test::RunProcess({"/usr/bin/env", "BREVANDT_PASSWORD=" + password,
                             test::BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
                             std::to_string(peer.port()), "--uri", "/RPC2", "--user", "alice",
                             "--compressed", "--header", "X-Client: tests", "--verbose", "--log",
                             log, "list-methods"});
  };
  ProcessResult r = run("Hidden-Pass-42");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("system.listMethods"));
  r = run("Wrong-Pass-17");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_THAT(r.err, HasSubstr("HTTP/1.0 401 Unauthorized\r\nThe server refused the sign-in of "
                               "user \"alice\".\n"));
  const std::string logged = test::ReadFile(log);
  for (const std::string& text : {logged, r.err, r.out}) {
    EXPECT_EQ(text.find("Hidden-Pass-42"), std::string::npos);
    EXPECT_EQ(text.find("Wrong-Pass-17"), std::string::npos);
  }
}

}  // namespace
}  // namespace brevandt
