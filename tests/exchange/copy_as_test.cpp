#include "exchange/copy_as.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"
#include "util/errors.h"

namespace brevandt {
namespace {

using test::ProcessResult;
using test::RunProcess;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kTerminal = std::string(BREVANDT_FIXTURES_DIR) + "/../support/terminal.py";

// demo.add and Python's add take the same call.
std::string AddCall(const std::string& method) {
  return "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>" + method +
         "</methodName>\r\n<params>\r\n<param><value><int>2</int></value></param>\r\n"
         "<param><value><int>40</int></value></param>\r\n</params>\r\n</methodCall>\r\n";
}

TCopyRequest To(int port, const std::string& uri = "/RPC2") {
  TCopyRequest r;
  r.connection.host = "127.0.0.1";
  r.connection.port = std::to_string(port);
  r.connection.uri = uri;
  r.body = AddCall("add");
  return r;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// A program in a file of its own, run with `argv` after it.
ProcessResult RunText(const std::string& program, const std::string& text,
                      std::vector<std::string> argv = {}, const std::string& password = "") {
  TempDir dir;
  const std::string file = (dir / "copied").string();
  test::WriteFile(file, text);
  std::vector<std::string> run = {"/usr/bin/env"};
  // Passwords are typed into a terminal, as curl and getpass read them.
  if (!password.empty()) run.insert(run.end(), {"python3", kTerminal, password});
  run.insert(run.end(), {program, file});
  run.insert(run.end(), argv.begin(), argv.end());
  ProcessResult result = RunProcess(run);
  if (!password.empty()) result.out = Replace(result.out, "\r\n", "\n");  // the terminal's
  return result;
}

ProcessResult RunCurl(const TCopyRequest& r, const std::string& password = "") {
  return RunText("bash", CurlCommand(r), {}, password);
}

ProcessResult RunPython(const TCopyRequest& r, const std::string& password = "") {
  return RunText("python3", PythonScript(r), {}, password);
}

// ---- Quoting: whatever a field holds reaches curl, and the script, as that one word.

// Values no shell or Python string may take for code. PWNED stands for a file that must
// never be made.
const std::vector<std::string> kPrintable = {
    "it's'\\''quoted\"twice\"",
    "$(touch${IFS}PWNED)",
    "`touch${IFS}PWNED`;touch${IFS}PWNED",
    "$HOME${IFS}!!\\n%s%b%%\\c\\",
    "Gr\xC3\xBC\xC3\x9F"
    "e,\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x98\x80",
    "-x;rm&|<>*?~#'",
};
// The same with line ends and other controls, for the fields that take them (the body, file
// paths): a pasted command holds none of them as they are.
const std::vector<std::string> kWithControls = {
    "line\nbreak\r\nthen\rcr\ttab\x1B[31mred\x7F"
    "end'$(touch${IFS}PWNED)'",
    "\xE2\x80\xAE"
    "reversed \xC2\x9B"
    "C1 \x01\x02 and \xFF\xFE not UTF-8",
};

struct Field {
  const char* name;
  bool controls;  // takes kWithControls too
  std::function<void(TCopyRequest&, const std::string&)> set;
  // The curl arguments the value must arrive as.
  std::function<std::vector<std::string>(const std::string&)> curl_args;
};

const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      {"uri", false, [](TCopyRequest& r, const std::string& v) { r.connection.uri = "/q/" + v; },
       nullptr},
      {"server user", false, [](TCopyRequest& r, const std::string& v) { r.server_user = v; },
       [](const std::string& v) {
         return std::vector<std::string>{"-u", v};
       }},
      {"proxy user", false,
       [](TCopyRequest& r, const std::string& v) {
         r.connection.proxy_host = "127.0.0.1";
         r.connection.proxy_port = "3128";
         r.proxy_user = v;
       },
       [](const std::string& v) {
         return std::vector<std::string>{"-U", v};
       }},
      {"header", false,
       [](TCopyRequest& r, const std::string& v) { r.extra_headers = {"X-Note: " + v}; },
       [](const std::string& v) {
         return std::vector<std::string>{"-H", "X-Note: " + v};
       }},
      {"unix socket", true,
       [](TCopyRequest& r, const std::string& v) { r.connection.unix_socket = v; },
       [](const std::string& v) {
         return std::vector<std::string>{"--unix-socket", v};
       }},
      {"CA file", true,
       [](TCopyRequest& r, const std::string& v) {
         r.connection.uri = "https://127.0.0.1:8443/RPC2";
         r.ca_file = v;
       },
       [](const std::string& v) {
         return std::vector<std::string>{"--cacert", v};
       }},
      {"client key", true,
       [](TCopyRequest& r, const std::string& v) {
         r.connection.uri = "https://127.0.0.1:8443/RPC2";
         r.client_cert = "cert.pem";
         r.client_key = v;
       },
       [](const std::string& v) {
         return std::vector<std::string>{"--key", v};
       }},
      {"body", true, [](TCopyRequest& r, const std::string& v) { r.body = v; }, nullptr},
  };
  return fields;
}

std::vector<std::string> SplitNul(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t nul; (nul = s.find('\0', at)) != std::string::npos; at = nul + 1)
    parts.push_back(s.substr(at, nul - at));
  return parts;
}

bool HasPair(const std::vector<std::string>& args, const std::vector<std::string>& pair) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == pair[0] && args[i + 1] == pair[1]) return true;
  return false;
}

// A curl that writes down its arguments and its standard input.
class FakeCurl {
 public:
  FakeCurl() {
    test::WriteFile(dir_ / "curl",
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                    "cat > \"$(dirname \"$0\")/body\"\n");
    chmod((dir_ / "curl").c_str(), 0755);
  }
  // Runs the command with `shell`; false when it failed.
  ProcessResult Run(const std::string& shell, const std::string& command) {
    std::filesystem::remove(dir_ / "args");
    std::filesystem::remove(dir_ / "body");
    return RunProcess(
        {"/usr/bin/env", "PATH=" + dir_.path().string() + ":/usr/bin:/bin", shell, "-c", command});
  }
  std::vector<std::string> Args() const { return SplitNul(test::ReadFile(dir_ / "args")); }
  std::string Body() const { return test::ReadFile(dir_ / "body"); }
  std::string Pwned() const { return (dir_ / "pwned").string(); }

 private:
  TempDir dir_;
};

TEST(CopyAsCurl, EveryFieldArrivesAsOneWordWhateverItHolds) {
  FakeCurl curl;
  int checked = 0;
  for (const Field& field : Fields()) {
    std::vector<std::string> values = kPrintable;
    if (field.controls) values.insert(values.end(), kWithControls.begin(), kWithControls.end());
    for (const std::string& raw : values) {
      const std::string value = Replace(raw, "PWNED", curl.Pwned());
      SCOPED_TRACE(std::string(field.name) + ": " + value);
      TCopyRequest r = To(8080);
      field.set(r, value);
      const std::string command = CurlCommand(r);
      // The body's lines reach printf escaped: its control characters are not pasted.
      if (field.name == std::string("body")) {
        for (char c : command)
          EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << command;
      }
      for (const char* shell : {"bash", "dash"}) {
        SCOPED_TRACE(shell);
        const ProcessResult run = curl.Run(shell, command);
        ASSERT_EQ(run.exit_code, 0) << run.err << "\n" << command;
        const std::vector<std::string> args = curl.Args();
        EXPECT_EQ(curl.Body(), r.body);
        if (field.curl_args) {
          EXPECT_TRUE(HasPair(args, field.curl_args(value))) << command;
        }
        if (field.name == std::string("uri")) {
          // Braces are curl's patterns: globbing goes off.
          EXPECT_THAT(args, ::testing::Contains("http://127.0.0.1:8080" +
                                                Replace("/q/" + value, "\\", "/")));
          EXPECT_EQ(std::find(args.begin(), args.end(), "-g") != args.end(),
                    value.find_first_of("{}") != std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(curl.Pwned())) << command;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The script, as Python reads it, holds each field's value as one string, whole.
TEST(CopyAsPython, EveryFieldIsOneStringWhateverItHolds) {
  // Given pairs of a script and a value, names each script none of whose strings holds
  // the value whole.
  const std::string holds =
      "import ast, sys\n"
      "for script, value in zip(sys.argv[1::2], sys.argv[2::2]):\n"
      "    tree = ast.parse(open(script, encoding='utf-8').read())\n"
      "    strings = [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant)]\n"
      "    if not any(isinstance(s, str) and value in s for s in strings):\n"
      "        print(script)\n";
  TempDir dir;
  test::WriteFile(dir / "holds.py", holds);
  std::vector<std::string> argv = {"/usr/bin/env", "python3", (dir / "holds.py").string()};
  std::vector<std::string> scripts;
  for (const Field& field : Fields()) {
    if (field.name == std::string("body")) continue;  // lines of their own: see below
    std::vector<std::string> values = kPrintable;
    if (field.controls) values.insert(values.end(), kWithControls.begin(), kWithControls.end());
    for (const std::string& value : values) {
      TCopyRequest r = To(8080);
      field.set(r, value);
      scripts.push_back(PythonScript(r));
      const std::string file = (dir / std::to_string(scripts.size())).string();
      test::WriteFile(file, scripts.back());
      argv.push_back(file);
      argv.push_back(field.name == std::string("uri") ? Replace(value, "\\", "/") : value);
    }
  }
  const ProcessResult check = RunProcess(argv);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.out, "");
  std::istringstream failed(check.out);
  for (std::string file; std::getline(failed, file);)
    ADD_FAILURE() << scripts.at(std::stoul(file.substr(file.rfind('/') + 1)) - 1);
}

// What the script and curl put on the wire: the body byte for byte, the headers and the
// sign-in as the fields say, whatever they hold.
TEST(CopyAs, TheServerReceivesTheBodyByteForByte) {
  const std::string reply_body =
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>42</int></value>"
      "</param></params></methodResponse>";
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(reply_body.size()) + "\r\n\r\n" + reply_body;
  std::vector<std::string> bodies = kPrintable;
  bodies.insert(bodies.end(), kWithControls.begin(), kWithControls.end());
  bodies.push_back(AddCall("add"));
  bodies.push_back("");
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    for (bool python : {false, true}) {
      test::LoopbackServer server({test::Script::Reply(reply)});
      TCopyRequest r = To(server.Port(), "/RPC2?x=$(y)");
      r.body = body;
      r.extra_headers = {"X-Note: " + kPrintable[0]};
      const ProcessResult run = python ? RunPython(r) : RunCurl(r);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_THAT(run.out, HasSubstr("42"));
      const std::string got = server.Received();
      const std::size_t end = got.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << got;
      EXPECT_EQ(got.substr(end + 4), body);
      EXPECT_THAT(got, ::testing::StartsWith("POST /RPC2?x=$(y) HTTP/1."));
      EXPECT_THAT(got, HasSubstr("\r\nContent-Type: text/xml\r\n"));
      EXPECT_THAT(got, HasSubstr("\r\nX-Note: " + kPrintable[0] + "\r\n"));
    }
  }
}

TEST(CopyAs, SignInSendsTheTypedPasswordThatNoOutputHolds) {
  const std::string password = "s3cret 'pass' $(word)";
  const std::string reply_body =
      "<methodResponse><params><param><value>ok</value></param></params></methodResponse>";
  for (bool python : {false, true}) {
    test::LoopbackServer server(
        {test::Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: " +
                             std::to_string(reply_body.size()) + "\r\n\r\n" + reply_body)});
    // A password written into the address is not the sign-in, and is never copied.
    TCopyRequest r = To(server.Port(), "http://alice:" + password +
                                           "@127.0.0.1:" + std::to_string(server.Port()) + "/RPC2");
    r.connection.uri = Replace(r.connection.uri, " ", "%20");
    r.server_user =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    const std::string text = python ? PythonScript(r) : CurlCommand(r);
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
    const ProcessResult run = python ? RunPython(r, password) : RunCurl(r, password);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // Basic base64("Grüße:s3cret 'pass' $(word)")
    EXPECT_THAT(server.Received(),
                HasSubstr("\r\nAuthorization: Basic R3LDvMOfZTpzM2NyZXQgJ3Bhc3MnICQod29yZCk=\r\n"));
  }
}

// ---- Against real servers: Python's xmlrpc.server, the demo server, tinyproxy.

TEST(CopyAs, RealServersAnswerBothForms) {
  const auto& certs = test::TestCertificates::Get();
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<test::PythonPeer>()> peer;
    std::function<void(TCopyRequest&, const test::PythonPeer&)> set;
    std::string password;  // typed at the prompt
  };
  const std::string socket_path = (dir / "rpc.sock").string();
  const std::vector<Case> cases = {
      {"plain HTTP", [] { return std::make_unique<test::PythonPeer>(); },
       [](TCopyRequest&, const test::PythonPeer&) {}, ""},
      {"unix socket",
       [&] {
         return std::make_unique<test::PythonPeer>(
             std::vector<std::string>{"--unix-socket", socket_path});
       },
       [&](TCopyRequest& r, const test::PythonPeer&) {
         r.connection.host = "";
         r.connection.port = "";
         r.connection.unix_socket = socket_path;
       },
       ""},
      {"sign-in",
       [] {
         return std::make_unique<test::PythonPeer>(
             std::vector<std::string>{"--auth", "alice:open sesame"});
       },
       [](TCopyRequest& r, const test::PythonPeer&) { r.server_user = "alice"; }, "open sesame"},
      {"HTTPS with a CA file and a client certificate",
       [&] {
         return std::make_unique<test::PythonPeer>(std::vector<std::string>{
             "--tls", certs.Pem("server"), certs.Key("server"), "--client-ca", certs.Ca()});
       },
       [&](TCopyRequest& r, const test::PythonPeer& p) {
         r.connection.uri = "https://127.0.0.1:" + std::to_string(p.port()) + "/RPC2";
         r.ca_file = certs.Ca();
         r.client_cert = certs.Pem("client");
         r.client_key = certs.Key("client");
       },
       ""},
      {"HTTPS without verification",
       [&] {
         return std::make_unique<test::PythonPeer>(
             std::vector<std::string>{"--tls", certs.Pem("selfsigned"), certs.Key("selfsigned")});
       },
       [](TCopyRequest& r, const test::PythonPeer& p) {
         r.connection.uri = "https://127.0.0.1:" + std::to_string(p.port()) + "/RPC2";
         r.verify = false;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(socket_path);
    const auto peer = c.peer();
    TCopyRequest r = To(peer->port());
    c.set(r, *peer);
    const ProcessResult curl = RunCurl(r, c.password);
    EXPECT_EQ(curl.exit_code, 0) << curl.out << curl.err << CurlCommand(r);
    EXPECT_THAT(curl.out, HasSubstr("<int>42</int>"));
    const ProcessResult python = RunPython(r, c.password);
    EXPECT_EQ(python.exit_code, 0) << python.out << python.err << PythonScript(r);
    EXPECT_THAT(python.out, ::testing::EndsWith("42\n"));
    if (!c.password.empty()) {
      EXPECT_THAT(CurlCommand(r), Not(HasSubstr(c.password)));
      EXPECT_THAT(PythonScript(r), Not(HasSubstr(c.password)));
    }
  }
}

TEST(CopyAs, ThroughAProxyWithSignIn) {
  const auto& certs = test::TestCertificates::Get();
  test::Tinyproxy proxy("bob proxy-pass");
  test::PythonPeer http;
  test::PythonPeer https({"--tls", certs.Pem("server"), certs.Key("server")});
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https: a tunnel" : "http");
    TCopyRequest r = To(tls ? https.port() : http.port());
    if (tls) {
      r.connection.uri = "https://127.0.0.1:" + std::to_string(https.port()) + "/RPC2";
      r.ca_file = certs.Ca();
    }
    r.connection.proxy_host = "127.0.0.1";
    r.connection.proxy_port = std::to_string(proxy.port());
    r.proxy_user = "bob";
    const ProcessResult curl = RunCurl(r, "proxy-pass");
    EXPECT_THAT(curl.out, HasSubstr("<int>42</int>")) << curl.err << CurlCommand(r);
    const ProcessResult python = RunPython(r, "proxy-pass");
    EXPECT_THAT(python.out, ::testing::EndsWith("42\n")) << python.err << PythonScript(r);
  }
}

TEST(CopyAs, ScgiIsPythonsAlone) {
  TempDir dir;
  const std::string socket_path = (dir / "scgi.sock").string();
  test::PythonPeer tcp({"--scgi"});
  test::PythonPeer unix({"--scgi", "--unix-socket", socket_path});
  test::DemoServer demo({"--scgi"});
  struct Case {
    const char* name;
    TCopyRequest r;
  };
  std::vector<Case> cases = {
      {"Python, TCP", To(tcp.port(), "scgi://127.0.0.1:" + std::to_string(tcp.port()) + "/RPC2")},
      {"Python, unix socket", To(0, "scgi://localhost/RPC2")},
      {"demo server", To(demo.port(), "scgi://127.0.0.1:" + std::to_string(demo.port()) + "/RPC2")},
  };
  cases[1].r.connection.unix_socket = socket_path;
  cases[2].r.body = AddCall("demo.add");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CurlCommand(c.r);
      ADD_FAILURE() << "curl was given SCGI";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "curl cannot speak SCGI; use Copy as Python");
    }
    const ProcessResult python = RunPython(c.r);
    EXPECT_EQ(python.exit_code, 0) << python.err << PythonScript(c.r);
    EXPECT_THAT(python.out, ::testing::EndsWith("42\n"));
  }
}

TEST(CopyAs, AFaultEndsTheScriptWithItsCodeAndString) {
  test::PythonPeer peer;
  TCopyRequest r = To(peer.port());
  r.body = "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>fail</methodName></methodCall>";
  const ProcessResult python = RunPython(r);
  EXPECT_EQ(python.exit_code, 1);
  EXPECT_THAT(python.err, HasSubstr("Fault 4: Too many parameters"));
}

// Piped into another program, curl writes the reply and no progress meter: its standard error
// holds only what went wrong.
TEST(CopyAs, CurlWritesNoProgressOnlyItsErrors) {
  const std::string body =
      "<methodResponse><params><param><value>ok</value></param></params></methodResponse>";
  test::LoopbackServer server({test::Script::Reply(
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)});
  const ProcessResult ok = RunCurl(To(server.Port()));
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, body);
  EXPECT_EQ(ok.err, "");

  // A port nobody listens on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  const ProcessResult refused = RunCurl(To(ntohs(a.sin_port)));
  EXPECT_EQ(refused.exit_code, 7);
  EXPECT_THAT(refused.err, ::testing::StartsWith("curl: (7) "));
}

TEST(CopyAs, FieldsAnExchangeRefusesAreRefusedWithItsMessages) {
  struct Case {
    std::function<void(TCopyRequest&)> set;
    const char* message;
  } cases[] = {
      {[](TCopyRequest& r) { r.connection.host = ""; }, "Host name is required"},
      {[](TCopyRequest& r) { r.connection.uri = "/a b"; }, "holds a blank"},
      {[](TCopyRequest& r) { r.server_user = "a:b"; }, "must not contain \":\""},
      {[](TCopyRequest& r) { r.extra_headers = {"Host: x"}; }, "Host"},
  };
  for (const auto& c : cases) {
    TCopyRequest r = To(8080);
    c.set(r);
    for (bool python : {false, true}) {
      try {
        python ? PythonScript(r) : CurlCommand(r);
        ADD_FAILURE() << c.message;
      } catch (const Exception& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message));
      }
    }
  }
}

}  // namespace
}  // namespace brevandt
