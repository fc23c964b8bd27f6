// The command line's value commands end to end, against Python's own XML-RPC server.
#include <gtest/gtest.h>

#include "cli/cli_fixture.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt {
namespace {

using test::ProcessResult;

// Drives the built command-line program as a child process and compares its exit status, output
// and error text, mostly to the byte, so a change of spacing or wording in the program shows up
// here. The expectations share one scheme of statuses: 0 when the command did its work, 1 when a
// call came back as a fault, 2 when the arguments or the input could not be used. Tests that go
// through Run reach the Python server; those that start the program directly name no server, since
// printing a request, decoding and usage errors need none.
class ValuesCli : public test::PythonCliTest {};

TEST_F(ValuesCli, CallMethodWithTypedArguments) {
  // The text before the slash picks the type, so "i/2" travels as an int. Without --json the reply
  // is shown as XML, which is why this looks for an element and the next run for a bare 5.
  ProcessResult shown = Run({"call-method", "add", "i/2", "i/3"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("<value><int>5</int></value>"), std::string::npos) << shown.out;

  ProcessResult sum = Run({"--json", "call-method", "add", "i/2", "i/3"});
  EXPECT_EQ(sum.out, "5\n");

  // Every type goes to the server and comes back as it went.
  ProcessResult echo =
      Run({"--json", "call-method", "echo",
           R"(json/{"i": [1, 2.5, "x", true, null],)"
           R"( "b": {"base64": "AP8="}, "t": {"dateTime.iso8601": "20261215T08:00:00"},)"
           R"( "text": "  <kept> & \t\n"})"});
  EXPECT_EQ(echo.exit_code, 0) << echo.err;
  // The members come back in the order they were sent (i, b, t, text), not sorted. Base64 and
  // dates stay wrapped in a one-key object, which tells them from plain strings. In these raw
  // strings \t and \n are JSON escapes, not real control characters.
  EXPECT_EQ(echo.out, R"({
  "i": [
    1,
    2.5,
    "x",
    true,
    null
  ],
  "b": {
    "base64": "AP8="
  },
  "t": {
    "dateTime.iso8601": "20261215T08:00:00"
  },
  "text": "  <kept> & \t\n"
}
)");
  // "a" is no type prefix, so the whole argument, slash included, goes out as a string.
  ProcessResult bare = Run({"--json", "call-method", "echo", "a/b c"});
  EXPECT_EQ(bare.out, "\"a/b c\"\n");

  // A known prefix with a bad value is an error; it does not fall back to a string as "a/b c"
  // does.
  ProcessResult bad = Run({"call-method", "add", "i/x", "i/3"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "Argument \"i/x\": not an integer\n");
}

TEST_F(ValuesCli, FaultsAsJson) {
  ProcessResult r = Run({"--json", "call-method", "fail"});
  EXPECT_EQ(r.exit_code, 1);
  // A fault is told twice: one line on the error stream for people, and JSON on the output, so a
  // script can still parse what it reads there.
  EXPECT_EQ(r.err, "#4 : Too many parameters\n");
  EXPECT_EQ(r.out, "{\n  \"faultCode\": 4,\n  \"faultString\": \"Too many parameters\"\n}\n");
  // Here the whole request document comes from standard input instead of being built from
  // arguments.
  ProcessResult call =
      Run({"--json", "call"},
          "<?xml version=\"1.0\"?><methodCall><methodName>records</methodName><params><param>"
          "<value><int>2</int></value></param></params></methodCall>");
  EXPECT_EQ(call.exit_code, 0) << call.err;
  EXPECT_EQ(call.out,
            "[\n  {\n    \"id\": 0,\n    \"name\": \"Record 0\"\n  },\n"
            "  {\n    \"id\": 1,\n    \"name\": \"Record 1\"\n  }\n]\n");
}

TEST_F(ValuesCli, PrintRequestSendsNothing) {
  // No server named: nothing is sent.
  ProcessResult r = test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "--print-request",
                                      "call-method", "demo.echo", "s/a&b", "n/"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The ampersand must leave escaped, and "n/" with nothing after the slash becomes nil.
  EXPECT_EQ(r.out,
            "<?xml version=\"1.0\"?>\n<methodCall>\n  <methodName>demo.echo</methodName>\n"
            "  <params>\n    <param>\n      <value><string>a&amp;b</string></value>\n"
            "    </param>\n    <param>\n      <value><nil/></value>\n    </param>\n"
            "  </params>\n</methodCall>\n");
}

TEST_F(ValuesCli, Decode) {
  const std::string bin = test::BinPath("brevandt-xmlrpc-cli");
  ProcessResult fault = test::RunProcess(
      {bin, "decode", std::string(BREVANDT_FIXTURES_DIR) + "/values/servers/perl_unicode.xml"});
  // Decoding a fault is a success, unlike receiving one from a call, so the status is 0.
  EXPECT_EQ(fault.exit_code, 0) << fault.err;
  // The fault code in this document is text, and it stays the string "Client" rather than being
  // forced into a number.
  EXPECT_EQ(fault.out,
            "{\n  \"faultCode\": \"Client\",\n  \"faultString\": \"Wide character in subroutine "
            "entry at /usr/share/perl5/XMLRPC/Lite.pm line 181.\\n\"\n}\n");
  ProcessResult call = test::RunProcess(
      {bin, "decode", "-"},
      "<methodCall><methodName>a</methodName><params><param><value><i8>5</i8></value></param>"
      "</params></methodCall>");
  EXPECT_EQ(call.out, "{\n  \"methodName\": \"a\",\n  \"params\": [\n    5\n  ]\n}\n");
  // Leaving out the file reads standard input, just as "-" does above. The untyped value decodes
  // as a string, and two params give an array.
  ProcessResult response =
      test::RunProcess({bin, "decode"},
                       "<methodResponse><params><param><value>x</value></param><param><value>"
                       "<nil/></value></param></params></methodResponse>");
  EXPECT_EQ(response.out, "[\n  \"x\",\n  null\n]\n");
  ProcessResult bad = test::RunProcess(
      {bin, "decode"}, "<methodResponse><params><param><value><int>1</int></value>\n<value/>");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "standard input: line 2, column 1: two values in one <param> (at params[0])\n");
}

TEST_F(ValuesCli, Multicall) {
  const std::string calls = R"([{"methodName": "add", "params": [2, 3]}, {"methodName": "fail"},)"
                            R"( {"methodName": "echo", "params": [{"k": "v"}]}])";
  // The fault in the middle does not stop the echo after it, but one fault is enough to make the
  // status 1.
  ProcessResult plain = Run({"multicall"}, calls);
  EXPECT_EQ(plain.exit_code, 1) << plain.err;
  EXPECT_EQ(plain.out, "5\n#4 : Too many parameters\n{\"k\":\"v\"}\n");
  ProcessResult json = Run({"--json", "multicall", "-"}, calls);
  EXPECT_EQ(json.exit_code, 1);
  // With --json the results form one array, and the fault keeps its place there as an object, so
  // positions still match the calls.
  EXPECT_EQ(json.out,
            "[\n  5,\n  {\n    \"faultCode\": 4,\n    \"faultString\": \"Too many parameters\"\n"
            "  },\n  {\n    \"k\": \"v\"\n  }\n]\n");
  ProcessResult ok = Run({"multicall"}, R"([{"methodName": "add", "params": [1, 1]}])");
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "2\n");
  ProcessResult bad = Run({"multicall"}, R"([{"method": "add"}])");
  EXPECT_EQ(bad.exit_code, 2);
  // Calls are counted from 0 in the message.
  EXPECT_EQ(bad.err, "standard input: Call 0 of the multicall has no \"methodName\" string\n");
}

TEST_F(ValuesCli, UsageErrors) {
  const std::string bin = test::BinPath("brevandt-xmlrpc-cli");
  // In turn: a missing method name, two output options that exclude each other, and one file too
  // many.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{bin, "call-method"},
                                               {bin, "--json", "--raw", "call"},
                                               {bin, "decode", "a", "b"}}) {
    ProcessResult r = test::RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
  }
  // Help that was asked for goes to the output, while the usage text after a mistake goes to the
  // error stream.
  ProcessResult help = test::RunProcess({bin, "--help"});
  for (const char* part : {"call-method NAME [ARG...]", "decode [FILE|-]", "multicall [FILE|-]",
                           "--json", "--print-request"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace brevandt
