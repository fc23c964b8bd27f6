// The command line end to end, against Python's own XML-RPC server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "cli/cli_fixture.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt {
namespace {

using test::ProcessResult;

class Cli : public test::PythonCliTest {
 protected:
  static std::string Call(const std::string& method, const std::string& params = "") {
    return "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n  <methodName>" + method +
           "</methodName>\r\n  <params>" + params + "</params>\r\n</methodCall>\r\n";
  }
};

const std::string kTwoInts =
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>";

TEST_F(Cli, CallPrintsTheDisplayText) {
  ProcessResult r = Run({"call", "-"}, Call("add", kTwoInts));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One line: every line break of the reply became a blank.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  EXPECT_NE(r.out.find("<value><int>5</int></value>"), std::string::npos) << r.out;

  ProcessResult packed = Run({"--pack", "call"}, Call("add", kTwoInts));
  EXPECT_EQ(packed.out,
            "<?xml version='1.0'?> <methodResponse> <params> <param> <value><int>5</int></value> "
            "</param> </params> </methodResponse> \n");

  ProcessResult raw = Run({"--raw", "call"}, Call("add", kTwoInts));
  EXPECT_EQ(raw.exit_code, 0);
  EXPECT_EQ(raw.out,
            "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n"
            "<value><int>5</int></value>\n</param>\n</params>\n</methodResponse>\n");
}

TEST_F(Cli, CallFromAFileAndUtf8) {
  test::TempDir dir;
  test::WriteFile(dir / "hello.xml", Call("hello"));
  ProcessResult r = Run({"--utf8", "call", (dir / "hello.xml").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("<string>Gr\xC3\xBC\xC3\x9F"
                       "e, \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80</string>"),
            std::string::npos)
      << r.out;
  ProcessResult missing = Run({"call", (dir / "nope.xml").string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("nope.xml"), std::string::npos);
}

TEST_F(Cli, FaultGoesToStandardErrorWithExitCodeOne) {
  ProcessResult r = Run({"call"}, Call("fail"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "#4 : Too many parameters\n");
  EXPECT_NE(r.out.find("<name>faultCode</name>"), std::string::npos);
}

TEST_F(Cli, Introspection) {
  ProcessResult list = Run({"list-methods"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "add\necho\nfail\nhello\nlogin\nrecords\nsystem.listMethods\nsystem.methodHelp\n"
            "system.methodSignature\nsystem.multicall\nwhoami\n");
  ProcessResult help = Run({"method-help", "add"});
  EXPECT_EQ(help.out, "Add two integers. Returns their sum.\n");
  ProcessResult sig = Run({"method-signature", "add"});
  EXPECT_EQ(sig.out, "return signatures not supported\n");
}

TEST_F(Cli, FailuresExitWithTwo) {
  const std::string bin = test::BinPath("brevandt-xmlrpc-cli");
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{bin, "--uri", "/RPC2", "list-methods"}, "Host name is required\n"},
      {{bin, "--host", "127.0.0.1", "--port", "abc", "--uri", "/", "list-methods"},
       "Port is required\n"},
      {{bin, "--host", "127.0.0.1", "list-methods"},
       "End Point is required: give --uri with a path such as /RPC2, or an http://, https:// or "
       "scgi:// URL\n"},
      // A user and password in the URL would be left unused without a word.
      {{bin, "--uri", "http://me:s3cret@127.0.0.1:1/RPC2", "list-methods"},
       "The URL names a user before its host: it is not used; sign in with --user USER (the "
       "password from BREVANDT_PASSWORD or asked for)\n"},
      {{bin, "--host", "127.0.0.1", "--port", "1", "--uri", "/", "list-methods"},
       "Socket Error # 10061\r\nConnection refused.\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = test::RunProcess(c.argv);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  ProcessResult usage = test::RunProcess({bin, "frobnicate"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("Unknown command"), std::string::npos);
}

TEST_F(Cli, LogAndVerboseNotices) {
  test::TempDir dir;
  const std::string log = (dir / "cli.log").string();
  ProcessResult r = Run({"--log", log, "--verbose", "call"}, Call("add", kTwoInts));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::string text = test::ReadFile(log);
  std::regex line_re("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\t([^\r]*)\r\n");
  for (std::sregex_iterator it(text.begin(), text.end(), line_re), end; it != end; ++it)
    lines.push_back((*it)[2]);
  ASSERT_GE(lines.size(), 6u) << text;
  EXPECT_EQ(lines.front(),
            "<?xml version=\"1.0\"?> <methodCall> <methodName>add</methodName> <params>" +
                kTwoInts + "</params> </methodCall> ");
  EXPECT_EQ(lines[1], "TCP [Connecting to 127.0.0.1.]");
  EXPECT_EQ(lines[2], "TCP [Connected.]");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "TCP Write start. [MAX " + std::to_string(Call("add", kTwoInts).size()) +
                          " bytes]"),
            lines.end());
  EXPECT_EQ(lines.back(),
            "<?xml version='1.0'?> <methodResponse> <params> <param> <value><int>5</int></value> "
            "</param> </params> </methodResponse> ");
  // Every logged notice was shown; the ends of transfers were shown and not logged.
  EXPECT_NE(r.err.find("TCP Read end.\n"), std::string::npos);
  EXPECT_EQ(text.find("end."), std::string::npos);
  struct stat st {};
  stat(log.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Variables from environments and --var reach the connection options, the arguments and the
// request text; a name not defined stops the command before anything is sent; with no
// variable defined a text goes as it is.
TEST_F(Cli, Variables) {
  test::TempDir dir;
  test::WriteFile(dir / "local.yaml", "port: " + std::to_string(peer_->port()) +
                                          "\npath: /RPC2\nb: 40\nsecret: {env: BREVANDT_CLI_B}\n");
  const std::vector<std::string> base = {test::BinPath("brevandt-xmlrpc-cli"),
                                         "--env",
                                         (dir / "local.yaml").string(),
                                         "--var",
                                         "a=2",
                                         "--host",
                                         "127.0.0.1",
                                         "--port",
                                         "{{port}}",
                                         "--uri",
                                         "{{ path }}"};
  auto run = [&](std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv = base;
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input);
  };
  ProcessResult added = run({"--json", "call-method", "add", "i/{{a}}", "i/{{b}}"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "42\n");
  ProcessResult echoed =
      run({"--json", "call"}, Call("echo", "<param><value>{{b}} &amp; \\{{a}}</value></param>"));
  EXPECT_EQ(echoed.out, "\"40 & {{a}}\"\n") << echoed.err;
  ProcessResult unknown = run({"call"}, Call("echo", "<param><value>{{c}}</value></param>"));
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err, "The variable \"c\" in the request text is not defined\n");
  ProcessResult unset = run({"call-method", "echo", "{{secret}}"});
  EXPECT_EQ(unset.exit_code, 2);
  EXPECT_NE(unset.err.find("BREVANDT_CLI_B, which is not set"), std::string::npos) << unset.err;
  // No variable at all: the braces are the text.
  ProcessResult plain = Run({"--json", "call-method", "echo", "{{a}}"});
  EXPECT_EQ(plain.out, "\"{{a}}\"\n") << plain.err;
}

TEST_F(Cli, HelpAndVersion) {
  ProcessResult help = test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"call", "list-methods", "method-help", "method-signature", "--proxy",
                           "--raw", "--log", "--connect-timeout", "--read-timeout"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  ProcessResult version = test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--version"});
  EXPECT_EQ(version.out, "Brevandt XML-RPC Client ver.1.10 build:1.1.0.181\n");
}

}  // namespace
}  // namespace brevandt
