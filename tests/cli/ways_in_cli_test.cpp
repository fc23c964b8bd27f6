// The command line's ways to a server besides host and port: a unix socket, an SCGI
// address, a service of the service list, and the dialects it writes requests in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/process.h"

namespace brevandt::test {
namespace {

using ::testing::HasSubstr;

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BinPath("brevandt-xmlrpc-cli"));
  return RunProcess(args);
}

// Each way in reaches Python's dispatcher, with no --host where the address says enough.
TEST(CliWaysIn, UnixSocketsScgiAndServices) {
  TempDir dir;
  const std::string http_socket = (dir / "http.sock").string();
  const std::string scgi_socket = (dir / "scgi.sock").string();
  PythonPeer http_peer({"--unix-socket", http_socket});
  PythonPeer scgi_peer({"--scgi", "--unix-socket", scgi_socket});
  PythonPeer scgi_tcp({"--scgi"});
  const std::string list = (dir / "services.opml").string();
  WriteFile(list,
            "<opml version='1.0'><body>"
            "<outline type='xmlrpc' text='Supervisor' uri='/RPC2' socket='" +
                http_socket +
                "'/>"
                "<outline type='xmlrpc' text='Torrents' uri='scgi://localhost/RPC2' "
                "socket='" +
                scgi_socket + "'/></body></opml>");
  const std::vector<std::vector<std::string>> ways = {
      {"--unix-socket", http_socket, "--uri", "/RPC2"},
      {"--unix-socket", scgi_socket, "--uri", "scgi://localhost/RPC2"},
      {"--uri", "scgi://127.0.0.1:" + std::to_string(scgi_tcp.port()) + "/RPC2"},
      {"--service", "Supervisor", "--service-list", list},
      {"--service", " Torrents ", "--service-list", list},
  };
  for (std::vector<std::string> args : ways) {
    SCOPED_TRACE(args[1]);
    args.insert(args.end(), {"--json", "call-method", "add", "i/2", "i/3"});
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");
  }
  const ProcessResult missing = Cli({"--service", "Nope", "--service-list", list, "list-methods"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "No service \"Nope\" in " + list + " (it names Supervisor, Torrents)\n");
  // Without a socket or an absolute URL the host is still required.
  EXPECT_THAT(Cli({"--uri", "/RPC2", "list-methods"}).err, HasSubstr("Host name is required"));
}

// Requests written for servers that want nil, 64-bit integers or the character set their
// own way; a service entry carries the same choices, and an option given wins over it.
TEST(CliWaysIn, Dialects) {
  TempDir dir;
  const std::string list = (dir / "services.opml").string();
  WriteFile(list,
            "<opml version='1.0'><body><outline type='xmlrpc' text='Blog' host='h' uri='/x' "
            "nil='ex:nil' i8='int' charset='ISO-8859-1'/></body></opml>");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> written;  // what the request holds
  };
  const Case cases[] = {
      {{},
       {"<?xml version=\"1.0\"?>\n<methodCall>\n", "<value><nil/></value>",
        "<value><i8>5</i8></value>", "<string>G\xC3\xBC\xE2\x82\xAC</string>"}},
      {{"--nil", "ex:nil", "--i8", "ex:i8"},
       {"<methodCall xmlns:ex=\"http://ws.apache.org/xmlrpc/namespaces/extensions\">",
        "<value><ex:nil/></value>", "<value><ex:i8>5</ex:i8></value>"}},
      {{"--i8", "int"}, {"<value><int>5</int></value>", "<value><i8>9000000000</i8></value>"}},
      {{"--charset", "ISO-8859-1"},
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<string>G\xFC&#8364;</string>"}},
      {{"--service", "Blog", "--service-list", list},
       {"encoding=\"ISO-8859-1\"", "<ex:nil/>", "<int>5</int>"}},
      {{"--service", "Blog", "--service-list", list, "--i8", "i8", "--charset", "UTF-8"},
       {"<?xml version=\"1.0\"?>\n", "<ex:nil/>", "<i8>5</i8>"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--host", "h", "--uri", "/x"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--print-request", "call-method", "m", "n/", "i8/5", "i8/9000000000",
                             "s/G\xC3\xBC\xE2\x82\xAC"});
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& w : c.written) EXPECT_THAT(r.out, HasSubstr(w));
  }
  const ProcessResult bad = Cli({"--host", "h", "--uri", "/x", "--i8", "long", "list-methods"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, HasSubstr("64-bit integers are written as i8, ex:i8 or int, not \"long\""));
}

// supervisord answers each successful call of a multicall with the bare value.
TEST(CliWaysIn, MulticallWithBareResults) {
  const std::string body =
      "<?xml version='1.0'?><methodResponse><params><param><value><array><data>"
      "<value><string>RUNNING</string></value>"
      "<value><struct><member><name>faultCode</name><value><int>10</int></value></member>"
      "<member><name>faultString</name><value><string>BAD_NAME: x</string></value></member>"
      "</struct></value></data></array></value></param></params></methodResponse>";
  LoopbackServer server({Script::Reply(
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)});
  TempDir dir;
  WriteFile(dir / "calls.json",
            R"([{"methodName": "supervisor.getState", "params": []},
                {"methodName": "supervisor.getProcessInfo", "params": ["x"]}])");
  const ProcessResult r =
      Cli({"--uri", "http://127.0.0.1:" + std::to_string(server.Port()) + "/RPC2", "multicall",
           (dir / "calls.json").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\"RUNNING\"\n#10 : BAD_NAME: x\n");
}

}  // namespace
}  // namespace brevandt::test

namespace brevandt::test {
namespace {

// --include prints the reply's head first, as curl -i does, for a failing status too; a
// reply that is not XML-RPC at all is named for what it is.
TEST(CliWaysIn, IncludeAndWhatTheReplyIs) {
  struct Case {
    std::string reply;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n<html><head><title>Sign\n  in</title></head></html>", 2,
       "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n",
       "The reply is an HTML page, not XML-RPC: \"Sign in\" (the URI may name a web page)\n"},
      {"HTTP/1.0 200 OK\r\n\r\n", 2, "HTTP/1.0 200 OK\r\n\r\n",
       "The reply is empty: the server sent no XML-RPC document\n"},
      {"HTTP/1.0 200 OK\r\n\r\n{\"error\": 1}", 2, "HTTP/1.0 200 OK\r\n\r\n",
       "The reply is not XML: it begins \"{\"error\": 1}\"\n"},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", 2,
       "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.0 404 Not Found\r\nNothing answers at /RPC2 on this server: check the URI (many "
       "XML-RPC servers listen on /RPC2).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    LoopbackServer server({Script::Reply(c.reply)});
    const ProcessResult r =
        Cli({"--uri", "http://127.0.0.1:" + std::to_string(server.Port()) + "/RPC2", "--include",
             "--json", "call-method", "m"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace brevandt::test

namespace brevandt::test {
namespace {

// --raw without a history or a log streams the body to the output as it comes: every byte,
// in order; a fault is still told by its exit status and fault line.
TEST(CliWaysIn, RawStreamsTheBody) {
  std::string large = "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>";
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += std::to_string(i) + ' ';
  large += "</string></value></param></params></methodResponse>";
  const std::string fault =
      "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode"
      "</name><value><int>4</int></value></member><member><name>faultString</name><value>"
      "<string>no</string></value></member></struct></value></fault></methodResponse>";
  for (const auto& [body, exit_code, err] :
       {std::tuple<std::string, int, std::string>{large, 0, ""}, {fault, 1, "#4 : no\n"}}) {
    LoopbackServer server({Script::Reply(
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)});
    const ProcessResult r =
        Cli({"--uri", "http://127.0.0.1:" + std::to_string(server.Port()) + "/RPC2", "--raw",
             "call-method", "m"});
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_TRUE(r.out == body) << r.out.size() << " bytes of " << body.size();
    EXPECT_EQ(r.err, err);
  }
}

}  // namespace
}  // namespace brevandt::test
