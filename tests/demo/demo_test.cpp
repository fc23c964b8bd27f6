// brevandt-xmlrpc-demo end to end: the server as a process, driven by brevandt-xmlrpc-cli
// and by raw loopback connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"

namespace brevandt {
namespace {

using test::ProcessResult;

// A client connection to 127.0.0.1.
class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of programs started while the socket is open. A child
  // holding a copy would keep the connection open after this object closed its own.
  explicit Socket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor cannot use ASSERT, so a failed connection is thrown, which googletest reports
    // as a failure of the running test.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("cannot connect to the demo server");
    }
  }
  // The object is the only owner of the descriptor. Copying is deleted below because two copies
  // would close the same number twice.
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void Send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // send may take only part of the bytes, so the loop continues from what was accepted.
      // MSG_NOSIGNAL turns writing to a closed connection into an error return; the default
      // SIGPIPE would end the whole test program.
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close early; the reply tells
      sent += static_cast<std::size_t>(n);
    }
  }

  // Everything until the server closes (the limit only keeps a broken server from hanging
  // the test).
  std::string ReadToEnd() {
    std::string all;
    char buf[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The 60 seconds apply to each wait, not to the whole reply, so a long reply that keeps
      // arriving is not cut off. On a timeout the text collected so far is returned and the
      // caller's checks decide.
      if (poll(&p, 1, 60000) <= 0) break;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // 0 means the server closed its side and a negative result is an error; both end the
      // reading.
      if (n <= 0) break;
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
  }

  // What has arrived by now, without waiting.
  std::string ReadAvailable() {
    char buf[4096];
    // MSG_DONTWAIT returns at once when nothing has arrived. An empty result therefore means no
    // data yet, but also a closed connection or an error, and the caller cannot tell these apart.
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
};

std::string Post(const std::string& path, const std::string& body,
                 const std::string& headers = "") {
  // Extra headers are inserted as they are, so each must bring its own "\r\n". The length is
  // computed from the body, and HTTP/1.0 means the connection ends after the reply unless
  // keep-alive is asked for.
  return "POST " + path + " HTTP/1.0\r\nContent-Type: text/xml\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// 20 + 22 gives 42, a number that appears nowhere in the request, so finding it in a reply shows
// that the sum was computed.
const std::string kAdd =
    "<?xml version=\"1.0\"?><methodCall><methodName>demo.add</methodName><params>"
    "<param><value><int>20</int></value></param><param><value><int>22</int></value></param>"
    "</params></methodCall>";

// One server process serves all tests of this fixture. Each test opens its own connections, and
// none may stop the server or rely on what another test did.
class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once before the first test; the port is read from the server object, so no fixed
    // number has to be free on the machine.
    server_ = new test::DemoServer();
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;  // closes its input: the server stops
    server_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start
  // gives one clear message per test and not a series of refused connections.
  void SetUp() override { ASSERT_GT(port_, 0) << "the demo server did not report its port"; }

  static ProcessResult Cli(std::vector<std::string> args, const std::string& input = "") {
    // The connection options come first and the caller's arguments follow, so a test can pass
    // further options before its command. The input string is handed to the process for commands
    // that read their request from it.
    std::vector<std::string> argv = {test::BinPath("brevandt-xmlrpc-cli"),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port_),
                                     "--uri",
                                     "/RPC2"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, input);
  }

  // Static because the suite's set-up and tear-down functions are static and googletest makes a
  // new fixture object for each test.
  static test::DemoServer* server_;
  static int port_;
};

test::DemoServer* Demo::server_ = nullptr;
// Stays 0 until the server is up, the value that SetUp refuses.
int Demo::port_ = 0;

TEST_F(Demo, EverySampleFileIsAnswered) {
  // Exit code 1 goes with a reply that is a fault, and the fault is then also on the error output
  // as "#code : text". Even not-a-request.xml gets a proper reply, code -32700, because the server
  // answers unreadable text with a fault.
  const struct {
    std::string file;
    int exit_code;
    std::vector<std::string> out;  // pieces of the packed display text
    std::string err;
  } cases[] = {
      {"demo.add.xml", 0, {"<value><int>5</int></value>"}, ""},
      {"demo.echo.xml",
       0,
       {"<name>title</name> <value><string>Fish &amp; Chips &lt;daily&gt;</string></value>",
        "<value><double>7.25</double></value>", "<value><boolean>1</boolean></value>",
        "<value><dateTime.iso8601>20240131T08:30:00</dateTime.iso8601></value>",
        "<value><base64>SGVsbG8sIHdvcmxkIQ==</base64></value>",
        "<value><string>hot</string></value> <value><string>plain</string></value>"},
       ""},
      {"demo.fault.xml",
       1,
       {"<name>faultCode</name> <value><int>4</int></value>"},
       "#4 : This method always answers with a fault.\n"},
      {"demo.records.xml", 0, {"<value><string>Record 5</string></value>"}, ""},
      {"demo.unicode.xml",
       0,
       {"<value><string>Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA"
        "\xCE\xAC \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x80\x94 "
        "\xF0\x9F\x98\x80</string></value>"},
       ""},
      {"demo.sleep.xml", 0, {"<value><int>2</int></value>"}, ""},
      {"system.listMethods.xml",
       0,
       {"<value><string>demo.add</string></value>", "system.methodSignature"},
       ""},
      {"system.methodHelp.xml",
       0,
       {"<value><string>Returns the sum of two ints. A sum outside the 32-bit range is a "
        "fault.</string></value>"},
       ""},
      {"system.methodSignature.xml",
       0,
       {"<array><data> <value><array><data> <value><string>int</string></value> "
        "<value><string>int</string></value> "
        "<value><string>int</string></value> </data></array></value> </data></array>"},
       ""},
      {"not-a-request.xml",
       1,
       {"<value><int>-32700</int></value>"},
       "#-32700 : parse error: expected <methodCall>, found <methodResponse>\n"},
  };
  // The samples are looked up through BinPath, like the programs, so the files tested are those
  // lying with the built binaries.
  const std::filesystem::path samples = test::BinPath("samples");
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(samples))
    if (e.path().extension() == ".xml") files.insert(e.path().filename().string());
  std::set<std::string> covered;
  for (const auto& c : cases) {
    // Recorded before the call, so a failing case still counts as covered and does not cause a
    // second, misleading failure at the end.
    covered.insert(c.file);
    ProcessResult r = Cli({"--utf8", "--pack", "call", (samples / c.file).string()});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.file << ": " << r.err;
    // The error output is compared whole, so an unexpected warning on a successful call fails the
    // case as well.
    EXPECT_EQ(r.err, c.err) << c.file;
    for (const auto& piece : c.out)
      EXPECT_NE(r.out.find(piece), std::string::npos) << c.file << ": " << r.out;
  }
  // Equality works in both directions: a new sample without a row fails, and so does a row whose
  // file is gone.
  EXPECT_EQ(files, covered) << "every sample file has its case here";
}

// The sample scenario passes against the demo server, every step of it.
TEST_F(Demo, TheSampleScenarioPasses) {
  ProcessResult r = Cli(
      {"run", (std::filesystem::path(test::BinPath("samples")) / "demo.scenario.yaml").string()});
  // Both outputs are printed on failure, because the step that failed is named in the output of
  // the run and not here.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 scenario, 5 steps: 5 passed, 0 failed, 0 skipped, 0 could not run"),
            std::string::npos)
      << r.out;
  // As a load check: every run passes, every call is counted.
  ProcessResult load =
      Cli({"--repeat", "40", "--concurrency", "4", "run",
           (std::filesystem::path(test::BinPath("samples")) / "demo.scenario.yaml").string()});
  EXPECT_EQ(load.exit_code, 0) << load.out << load.err;
  // The second line follows from the first: 40 runs of 5 steps make 200 calls. Only the fixed part
  // of each line is compared, since times differ from run to run.
  EXPECT_NE(load.out.find("  40 runs on 4 connections: 40 passed, 0 failed, 0 could not run\n"
                          "  200 calls in "),
            std::string::npos)
      << load.out;
  EXPECT_NE(load.out.find("  latency ms: min "), std::string::npos) << load.out;
  // Zero repeats must be refused with exit code 2, not accepted as a load check that passes
  // without having called anything.
  EXPECT_EQ(Cli({"--repeat", "0", "run", "x.yaml"}).exit_code, 2);
}

TEST_F(Demo, RecordsReplyHoldsEveryRecord) {
  const std::string call =
      "<methodCall><methodName>demo.records</methodName><params><param><value><int>20000</int></"
      "value></param>"
      "</params></methodCall>";
  ProcessResult r = Cli({"--raw", "call"}, call);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each record has one id member, so counting that name counts the records. The search goes on
  // one character after the last match, and 20000 matches are expected.
  std::size_t ids = 0;
  for (std::size_t at = r.out.find("<name>id</name>"); at != std::string::npos;
       at = r.out.find("<name>id</name>", at + 1)) {
    ++ids;
  }
  EXPECT_EQ(ids, 20000u);
  EXPECT_NE(r.out.find("<value><string>Record 20000</string></value>"), std::string::npos);
  const std::string tail = "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  // Without this check a short output would make the unsigned subtraction below wrap around to a
  // huge position.
  ASSERT_GT(r.out.size(), tail.size());
  // The last record alone would not show that the reply is complete; the closing tags at the very
  // end do.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(Demo, Introspection) {
  ProcessResult list = Cli({"list-methods"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // The whole output is compared, so the order of the methods counts and a new method has to be
  // added here too.
  EXPECT_EQ(list.out,
            "demo.add\ndemo.echo\ndemo.fault\ndemo.records\ndemo.sleep\ndemo.unicode\n"
            "system.listMethods\nsystem.methodHelp\nsystem.methodSignature\nsystem.multicall\n");

  ProcessResult help = Cli({"method-help", "demo.records"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.out,
            "Returns an array of n structs {id: int, name: string, active: boolean, score: "
            "double}, for n from 0 "
            "to 1000000. Ask for many to get a large reply.\n");

  // The return type is on the first line and parameters are numbered from 1, so demo.unicode,
  // which takes none, has the return line alone.
  const struct {
    std::string method, lines;
  } signatures[] = {
      {"demo.add", "return int\nparam#1 int\nparam#2 int\n"},
      {"demo.unicode", "return string\n"},
      {"demo.records", "return array\nparam#1 int\n"},
      {"system.methodSignature", "return array\nparam#1 string\n"},
  };
  for (const auto& s : signatures) {
    ProcessResult r = Cli({"method-signature", s.method});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, s.lines) << s.method;
  }

  // An unknown name is a fault of the parameters, -32602, because system.methodHelp itself was
  // found; calling demo.nope directly gives -32601.
  ProcessResult unknown = Cli({"method-help", "demo.nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "#-32602 : invalid parameters: no method named \"demo.nope\"\n");
}

TEST_F(Demo, BadCallsAreFaults) {
  // In the first row the parser names only the text before the first tag, with the space at its
  // end dropped: "this is". The last row's untyped 2 is a string and is not turned into an int.
  const struct {
    std::string request, fault;
  } cases[] = {
      {"this is <not> a request",
       "#-32700 : parse error: expected <methodCall>, found text \"this is\"\n"},
      {"<?xml version=\"1.0\"?><methodCall><params/></methodCall>",
       "#-32700 : parse error: no methodName\n"},
      {"<methodCall><methodName>demo.nope</methodName></methodCall>",
       "#-32601 : method not found: demo.nope\n"},
      {"<methodCall><methodName>demo.add</methodName><params><param><value>2</value></param>"
       "<param><value><int>3</int></value></param></params></methodCall>",
       "#-32602 : invalid parameters: parameter 1 of demo.add must be int, not string\n"},
  };
  for (const auto& c : cases) {
    // Without a file name, call takes the request from the input, so texts that are not XML can be
    // sent without a file on disk.
    ProcessResult r = Cli({"call"}, c.request);
    EXPECT_EQ(r.exit_code, 1) << c.request;
    EXPECT_EQ(r.err, c.fault) << c.request;
  }
}

TEST_F(Demo, HttpSide) {
  {
    Socket s(port_);
    // An HTTP/1.0 request that does not ask for keep-alive lets the server close after the reply,
    // and that close is what ends ReadToEnd.
    s.Send("GET / HTTP/1.0\r\n\r\n");
    const std::string page = s.ReadToEnd();
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(page.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_NE(page.find("<code>int demo.add(int, int)</code>"), std::string::npos);
    EXPECT_NE(page.find("<dd>Waits the given number of seconds (0 to 120)"), std::string::npos);
    // The 4 skips the blank line itself, so body is the offset of the first byte after the
    // headers, and the page's size less body is the length the header must state.
    const std::size_t body = page.find("\r\n\r\n") + 4;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - body) + "\r\n"),
              std::string::npos);
  }
  {
    Socket s(port_);
    // HTTP/1.1 keeps connections open by default, so the request asks for the close that ReadToEnd
    // waits for.
    s.Send("HEAD / HTTP/1.1\r\nConnection: close\r\n\r\n");
    const std::string head = s.ReadToEnd();
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    // If the blank line ends at the size of the whole text, nothing was sent after the headers.
    EXPECT_EQ(head.find("\r\n\r\n") + 4, head.size()) << "no body after HEAD";
  }
  // The length 16777217 is 16 * 1024 * 1024 + 1, and no body follows it: the server has to refuse
  // on the header alone and not wait for the data. The version in the status line follows the
  // request, and "hello", which names none, is answered as HTTP/1.0.
  const struct {
    std::string request, status_line, header;
  } errors[] = {
      {"GET /nope HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n", ""},
      {Post("/nope", kAdd), "HTTP/1.0 404 Not Found\r\n", ""},
      {"GET /RPC2 HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n", "\r\nAllow: POST\r\n"},
      {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n",
       "\r\nAllow: GET, HEAD, POST\r\n"},
      {"POST /RPC2 HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n",
       "HTTP/1.0 413 Content Too Large\r\n", ""},
      {"POST /RPC2 HTTP/1.0\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", "HTTP/1.0 431 ", ""},
      {"POST /RPC2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n", ""},
      {"hello\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n", ""},
  };
  for (const auto& e : errors) {
    Socket s(port_);
    s.Send(e.request);
    // Returns only when the server closes, so the HTTP/1.1 rows also show that an error ends a
    // connection that would otherwise stay open.
    const std::string reply = s.ReadToEnd();
    EXPECT_EQ(reply.rfind(e.status_line, 0), 0u) << e.request.substr(0, 60) << "\n" << reply;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find(e.header), std::string::npos) << reply;
  }
}

TEST_F(Demo, KeepAliveWhenAskedFor) {
  Socket s(port_);
  // Two calls sent at once on one connection: the first asks to keep it, the second does not.
  s.Send(Post("/RPC2", kAdd, "Connection: keep-alive\r\n") + Post("/", kAdd));
  // The second request does not ask for keep-alive, so the server closes after it and the text
  // holds both replies one after the other.
  const std::string replies = s.ReadToEnd();
  const std::string result = "<value><int>42</int></value>";
  // Searching from 1 passes over the status line at position 0 and finds the second reply.
  const std::size_t second = replies.find("HTTP/1.0 200 OK\r\n", 1);
  ASSERT_NE(second, std::string::npos) << replies;
  const std::string first = replies.substr(0, second), last = replies.substr(second);
  EXPECT_EQ(first.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_NE(first.find("\r\nContent-Type: text/xml\r\n"), std::string::npos);
  EXPECT_NE(first.find("\r\nConnection: keep-alive\r\n"), std::string::npos);
  EXPECT_NE(first.find(result), std::string::npos);
  EXPECT_NE(last.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_NE(last.find(result), std::string::npos);
  // As first was cut where the second status line begins, a matching Content-Length proves that
  // the first reply ends exactly there. A client keeping the connection relies on this to find the
  // next reply.
  const std::size_t body = first.find("\r\n\r\n") + 4;
  EXPECT_NE(first.find("Content-Length: " + std::to_string(first.size() - body) + "\r\n"),
            std::string::npos);
  // The XML declaration is 21 characters long, and it must follow the blank line directly.
  EXPECT_EQ(first.substr(body, 21), "<?xml version=\"1.0\"?>");
}

TEST_F(Demo, SleepingCallDoesNotHoldUpOthers) {
  // Declared first and open until the test ends. The destructor then closes it without waiting for
  // the 60 seconds to pass.
  Socket sleeper(port_);
  sleeper.Send(Post(
      "/RPC2",
      "<methodCall><methodName>demo.sleep</methodName><params><param><value><int>60</int></value>"
      "</param></params></methodCall>"));
  // Sent after the sleeping call: a server serving one call at a time would only get to it
  // a minute later, with the sleeper's reply already there.
  ProcessResult r = Cli({"--pack", "call"}, kAdd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("<value><int>42</int></value>"), std::string::npos);
  // Checked after the other call has been answered; a reply here would mean that the quick call
  // had waited behind the slow one.
  EXPECT_EQ(sleeper.ReadAvailable(), "") << "the sleeping call is still waiting";
}

// nil and i8 (and Apache's ex: forms) go through, and system.multicall answers each call.
TEST_F(Demo, NilI8AndMulticall) {
  // The ex: rows change only how the client writes the type, and the result must be the same as
  // with the plain form. The numbers, 9000000000 and its negative, lie outside the 32-bit range,
  // so a value cut to an int would show.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--json", "call-method", "demo.echo", "n/"}, "null\n"},
      {{"--json", "--nil", "ex:nil", "call-method", "demo.echo", "n/"}, "null\n"},
      {{"--json", "call-method", "demo.echo", "i8/-9000000000"}, "-9000000000\n"},
      {{"--json", "--i8", "ex:i8", "call-method", "demo.echo", "i8/9000000000"}, "9000000000\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Four calls in one request, covering a result, a method's own fault, an unknown method and a
  // refused one. The third leaves out params altogether.
  const ProcessResult many = Cli(
      {"multicall", "-"},
      R"([{"methodName": "demo.add", "params": [2, 3]}, {"methodName": "demo.fault", "params": []},
          {"methodName": "demo.nope"}, {"methodName": "demo.sleep", "params": [1]}])");
  // One fault among the entries is enough for exit code 1, although the first call succeeded. The
  // output keeps the order of the calls and starts with 2 + 3 = 5.
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_EQ(many.out,
            "5\n#4 : This method always answers with a fault.\n"
            "#-32601 : method not found: demo.nope\n"
            "#-32602 : invalid parameters: demo.sleep cannot be called in a multicall\n");
}

// The demo server on a unix socket and speaking SCGI: every transport the client has can be
// tried without another program. The socket file goes when the server stops.
TEST(DemoCommandLine, UnixSocketAndScgi) {
  test::TempDir dir;
  const std::string path = (dir / "demo.sock").string();
  // Unlike Demo::Cli, this adds no host or port, because each use names its own transport. The
  // program goes to the front and the call to the end, with the caller's options between them.
  auto cli = [](std::vector<std::string> args) {
    args.insert(args.begin(), test::BinPath("brevandt-xmlrpc-cli"));
    args.insert(args.end(), {"--json", "call-method", "demo.add", "i/2", "i/3"});
    return test::RunProcess(args);
  };
  {
    // The block ends the server's life before the check that follows it: leaving it destroys the
    // ChildProcess, and only then must the socket file be gone.
    test::ChildProcess http(
        {test::BinPath("brevandt-xmlrpc-demo"), "--unix-socket", path, "--stop-on-eof"});
    // Waiting for this line also keeps the client from connecting before the server listens.
    ASSERT_EQ(http.ReadLine(), "listening on " + path);
    const ProcessResult r = cli({"--unix-socket", path, "--uri", "/RPC2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    // Uses the same path again, which the first server has to have given up.
    test::ChildProcess scgi(
        {test::BinPath("brevandt-xmlrpc-demo"), "--unix-socket", path, "--scgi", "--stop-on-eof"});
    ASSERT_EQ(scgi.ReadLine(), "listening on " + path);
    EXPECT_EQ(cli({"--unix-socket", path, "--uri", "scgi://localhost/RPC2"}).out, "5\n");
  }
  // Port 0 lets the system choose a free port, so the number has to be read from the line the
  // server prints.
  test::ChildProcess scgi(
      {test::BinPath("brevandt-xmlrpc-demo"), "--port", "0", "--scgi", "--stop-on-eof"});
  const std::string line = scgi.ReadLine();
  const std::string port = line.substr(line.rfind(':') + 1);
  EXPECT_EQ(cli({"--uri", "scgi://127.0.0.1:" + port + "/RPC2"}).out, "5\n");
  const ProcessResult http = cli({"--uri", "http://127.0.0.1:" + port + "/RPC2"});
  // Exit code 2 marks a call that got no answer at all, as opposed to 1 for an answer that is a
  // fault.
  EXPECT_EQ(http.exit_code, 2);
  EXPECT_EQ(http.err,
            "Connection Closed Gracefully.\r\nThe server closed the connection without answering. "
            "A server that speaks SCGI (rTorrent, for one) answers HTTP with nothing: if this is "
            "one, use an scgi:// address.\n");
}

TEST(DemoCommandLine, HelpVersionAndBadUsage) {
  const std::string bin = test::BinPath("brevandt-xmlrpc-demo");
  ProcessResult help = test::RunProcess({bin, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--port P"), std::string::npos);
  EXPECT_NE(help.out.find("--stop-on-eof"), std::string::npos);
  ProcessResult version = test::RunProcess({bin, "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out,
            "brevandt-xmlrpc-demo (Brevandt XML-RPC Client) ver.1.10 build:1.1.0.181\n");
  // An option without its value, a port one above the highest, 65535, a port that is not a number,
  // and an unknown option.
  for (std::vector<std::string> bad : {std::vector<std::string>{bin, "--port"},
                                       {bin, "--port", "65536"},
                                       {bin, "--port", "http"},
                                       {bin, "--bogus"}}) {
    ProcessResult r = test::RunProcess(bad);
    // The last argument is the offending one in each row, so printing it is enough to tell them
    // apart.
    EXPECT_EQ(r.exit_code, 2) << bad.back();
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
  }
}

TEST(DemoCommandLine, PortInUseAndStopOnEof) {
  const std::string bin = test::BinPath("brevandt-xmlrpc-demo");
  // Stays alive to the end of the test and so holds the port while the second server tries to take
  // it.
  test::ChildProcess first({bin, "--port", "0", "--stop-on-eof"});
  const std::string line = first.ReadLine();
  ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
  const std::string port = line.substr(line.rfind(':') + 1);
  ProcessResult second = test::RunProcess({bin, "--port", port, "--stop-on-eof"});
  EXPECT_EQ(second.exit_code, 2);
  // Only the start is compared, because the reason after the last colon is left open here.
  EXPECT_EQ(second.err.rfind("brevandt-xmlrpc-demo: cannot listen on 127.0.0.1:" + port + ": ", 0),
            0u)
      << second.err;
  // With its input at an end from the start, a server stops by itself after listening.
  ProcessResult ended = test::RunProcess({bin, "--port", "0", "--stop-on-eof"});
  // Reaching the end of the input is a normal way to stop, so the exit code is 0 and the listening
  // line is still printed.
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.out.rfind("listening on 127.0.0.1:", 0), 0u);
}

}  // namespace
}  // namespace brevandt
