// Replies that are no XML-RPC document never pass for one on the command line: a reply cut
// short, empty, an HTML page or not XML exits with 2 after its body; a fault behind a failing
// status is a fault; a multicall reply reads in the form it is said to be in; SCGI's status is
// shown once and a server that does not speak SCGI is named as the likely cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"

namespace brevandt::test {
namespace {

const char kRequest[] =
    "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>";

std::string Fault(int code, const std::string& text) {
  return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode"
         "</name><value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name>"
         "<value><string>" +
         text + "</string></value></member></struct></value></fault></methodResponse>";
}

ProcessResult Cli(const LoopbackServer& server, std::vector<std::string> args,
                  const std::string& input = kRequest) {
  std::vector<std::string> argv = {BinPath("brevandt-xmlrpc-cli"), "--uri",
                                   "http://127.0.0.1:" + std::to_string(server.Port()) + "/RPC2"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, input);
}

TEST(Replies, ThatAreNoXmlRpcDocumentExitWithTwoAfterTheirBody) {
  const std::string cut = "<?xml version=\"1.0\"?><methodResponse><params>";
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // what standard output begins with
    std::string err;  // what standard error holds
  };
  const Case cases[] = {
      {"cut short",
       "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + cut,
       {"call"},
       2,
       "",
       "The reply was cut short: " + std::to_string(cut.size()) + " of 1000 bytes came\n"},
      {"cut short, raw",
       "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + cut,
       {"--raw", "call"},
       2,
       cut,
       "The reply was cut short: " + std::to_string(cut.size()) + " of 1000 bytes came\n"},
      {"an HTML page",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><title>Sign in</title>"
       "</head><body>x</body></html>",
       {"call"},
       2,
       "",
       "The reply is an HTML page, not XML-RPC: \"Sign in\" (the URI may name a web page)\n"},
      {"an HTML page, raw",
       "HTTP/1.0 200 OK\r\n\r\n<html><head><title>Sign in</title></head></html>",
       {"--raw", "call"},
       2,
       "<html>",
       "The reply is an HTML page"},
      {"an HTML page to list-methods",
       "HTTP/1.0 200 OK\r\n\r\n<html><head><title>Sign in</title></head></html>",
       {"list-methods"},
       2,
       "",
       "The reply is an HTML page"},
      {"empty",
       "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
       {"call"},
       2,
       "",
       "The reply is empty: the server sent no XML-RPC document\n"},
      {"not XML",
       "HTTP/1.0 200 OK\r\n\r\nall fine",
       {"call"},
       2,
       "",
       "The reply is not XML: it begins \"all fine\"\n"},
      {"a fault behind status 500",
       "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/xml\r\n\r\n" + Fault(7, "broken"),
       {"call"},
       1,
       "",
       "HTTP/1.0 500 Internal Server Error\n#7 : broken\n"},
      {"a fault behind status 500, as JSON",
       "HTTP/1.0 500 Internal Server Error\r\n\r\n" + Fault(7, "broken"),
       {"--json", "call"},
       1,
       "{\n  \"faultCode\": 7,",
       "HTTP/1.0 500 Internal Server Error\n#7 : broken\n"},
      {"a fault behind status 500, raw",
       "HTTP/1.0 500 Internal Server Error\r\n\r\n" + Fault(7, "broken"),
       {"--raw", "call"},
       1,
       "<?xml version=\"1.0\"?><methodResponse><fault>",
       "HTTP/1.0 500 Internal Server Error\n#7 : broken\n"},
      {"XML cut off with no length to tell",
       "HTTP/1.0 200 OK\r\n\r\n" + cut,
       {"call"},
       2,
       "",
       "The reply cannot be read as XML-RPC values: line 1"},
      {"XML cut off, to list-methods",
       "HTTP/1.0 200 OK\r\n\r\n" + cut,
       {"list-methods"},
       2,
       "",
       "The reply cannot be read as XML-RPC values"},
      {"a document type declaration",
       "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"lol\">]>"
       "<methodResponse><params><param><value>&a;</value></param></params></methodResponse>",
       {"method-help", "x"},
       2,
       "",
       "a document type declaration (DTD) is not allowed in XML-RPC"},
      {"cut short, as JSON",
       "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + cut,
       {"--json", "call"},
       2,
       "",
       "The reply was cut short: "},
      {"a failing status's body with -i",
       "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nTraceback: oops",
       {"-i", "call"},
       2,
       "HTTP/1.0 500 Internal Server Error\r\n",
       "HTTP/1.0 500 Internal Server Error\n"},
      {"no fault behind status 500",
       "HTTP/1.0 500 Internal Server Error\r\n\r\n<html>oops</html>",
       {"call"},
       2,
       "",
       "HTTP/1.0 500 Internal Server Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({Script().AwaitRequest().Send(c.reply).Close()});
    const ProcessResult r = Cli(server, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// supervisord writes each success bare: one process's info is an array of one struct, which
// reads as the standard form too.
TEST(Replies, AMulticallReplyReadsInTheFormItIsSaidToBeIn) {
  const std::string info =
      "<value><array><data><value><struct><member><name>name</name><value><string>web"
      "</string></value></member></struct></value></data></array></value>";
  const std::string reply =
      "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><methodResponse><params><param><value>"
      "<array><data>" +
      info + "</data></array></value></param></params></methodResponse>";
  const std::string calls = "[{\"methodName\": \"supervisor.getAllProcessInfo\", \"params\": []}]";
  struct Case {
    std::vector<std::string> form;
    std::string out;
    bool note;
  };
  const Case cases[] = {
      {{}, "{\"name\":\"web\"}\n", true},
      {{"--multicall-form", "standard"}, "{\"name\":\"web\"}\n", false},
      {{"--multicall-form", "bare"}, "[{\"name\":\"web\"}]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    LoopbackServer server({Script().AwaitRequest().Send(reply).Close()});
    std::vector<std::string> args = c.form;
    args.insert(args.end(), {"multicall", "-"});
    const ProcessResult r = Cli(server, args, calls);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.find("--multicall-form standard or bare") != std::string::npos, c.note)
        << r.err;
  }
  LoopbackServer server({});
  const ProcessResult bad = Cli(server, {"--multicall-form", "loose", "multicall", "-"}, calls);
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("auto, standard or bare, not \"loose\""), std::string::npos) << bad.err;
}

TEST(Replies, OverScgi) {
  const std::string cli = BinPath("brevandt-xmlrpc-cli");
  TempDir dir;
  WriteFile(dir / "add.xml",
            "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params><param><value>"
            "<int>2</int></value></param><param><value><int>3</int></value></param></params>"
            "</methodCall>");
  PythonPeer scgi({"--scgi"});
  const std::string scgi_url = "scgi://127.0.0.1:" + std::to_string(scgi.port()) + "/RPC2";
  // The status once, and a password warned of as unencrypted SCGI.
  const ProcessResult r = RunProcess(
      {cli, "--uri", scgi_url, "--user", "ann:pw", "-i", "call", (dir / "add.xml").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Status: 200 OK"), r.out.rfind("Status: 200 OK")) << r.out;
  EXPECT_NE(r.err.find("unencrypted: the address is scgi, which has no encryption"),
            std::string::npos)
      << r.err;
  // SCGI to a server that speaks HTTP: it waits for the rest of an HTTP request.
  PythonPeer http;
  const ProcessResult wrong =
      RunProcess({cli, "--uri", "scgi://127.0.0.1:" + std::to_string(http.port()) + "/RPC2",
                  "--read-timeout", "1", "call", (dir / "add.xml").string()});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("Read Timeout"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("if this is one, use an http:// address"), std::string::npos)
      << wrong.err;
}

}  // namespace
}  // namespace brevandt::test
