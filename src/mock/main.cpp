// brevandt-xmlrpc-mock: serves recorded XML-RPC calls and rules written by hand, misbehaving
// on request, and records the calls of a real server through a proxy.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <asio.hpp>

#include "cli/connection_options.h"
#include "cli/usage.h"
#include "demo/server.h"
#include "http/request_headers.h"
#include "mock/access.h"
#include "mock/proxy.h"
#include "mock/recordings.h"
#include "mock/replay.h"
#include "mock/secrets.h"
#include "util/coredump.h"
#include "util/intconv.h"
#include "util/text.h"
#include "version/version_info.h"

using namespace brevandt;

namespace {

constexpr const char* kUsage = R"usage(Usage:
  brevandt-xmlrpc-mock serve [listening options] [--loose] DIR|RULES
  brevandt-xmlrpc-mock record --upstream URL [--upstream-socket PATH] [upstream options]
                              [listening options] DIR

serve answers XML-RPC calls from a recordings folder (DIR, holding recordings.yaml and the
texts in DIR/calls) or from a rules file written by hand (RULES, a .yaml file). A call is
matched by its method name and its params compared as values; a call that nothing matches
is answered with a fault (-32601) naming the method, and a line on standard error.
system.multicall is answered call by call; system.listMethods, system.methodSignature and
system.methodHelp are answered from the recordings. Rules can delay, trickle, cut off,
enlarge or break their replies, or answer with an HTTP error or an HTML page.

record forwards each call to the server at URL (http://, https:// or scgi://, or through a
unix socket), hands its reply back, and stores both in DIR (created when needed; calls are
added to a folder that has recordings). Credentials are never stored. A user name or
password in URL is not used (--user signs in), and never shown.

Once listening, the first line on standard output says where: "listening on
http://127.0.0.1:PORT/" (https://, scgi://), or "listening on PATH (http)" for a unix socket.
A request over HTTP on a port whose Host header names anything but 127.0.0.1, localhost or
[::1] (with that port or none) is refused with 403, so that a web page cannot reach the
server under a name of its own. When record signs in for its user (--user, --proxy-user,
--cert, --header), it takes calls only under a path of 128 random bits that the first line
gives: "listening on http://127.0.0.1:PORT/TOKEN/" ("listening on PATH (http), calls under
/TOKEN/"); other calls get 403 and are not forwarded.

Listening options:
  --port P               Port on 127.0.0.1 (default 8766; 0 picks a free port).
  --unix-socket PATH     Listen on a unix-domain socket at PATH instead.
  --scgi                 Speak SCGI (as rTorrent does) instead of HTTP.
  --tls-cert FILE --tls-key FILE
                         Speak HTTPS with this certificate chain and key (PEM files).
  --stop-on-eof          Stop when standard input reaches its end (as well as on SIGINT
                         and SIGTERM).
serve:
  --loose                When no recording matches a call's params, answer with one of its
                         method's recordings.
record:
  --upstream URL         The real server.
  --upstream-socket PATH Reach it through this unix-domain socket (supervisord's).
  --upstream-proxy HOST:PORT
                         Reach it through this HTTP proxy (--proxy-user signs in to it).
)usage";

constexpr const char* kUsageTail = R"(
  --help                 Show this text.
  --version              Show the product name and versions.

Exit status: 0 after stopping; 2 bad usage, recordings that cannot be read, or an address
that could not be listened on.
)";

void PrintUsage(std::FILE* to) {
  std::fputs(kUsage, to);
  std::fputs("Upstream options (record):\n", to);
  std::fputs(cli::kConnectionOptionsUsage, to);
  std::fputs(kUsageTail, to);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "brevandt-xmlrpc-mock: %s\n(brevandt-xmlrpc-mock --help shows the usage)\n",
               TerminalSafe(problem).c_str());
  return 2;
}

// A line of the log: what came from outside (method names, paths, headers, what a server
// said) made safe for the terminal, on one line (a message's own line breaks as blanks).
void Log(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\r\n") == 0) ++i;
    text += line[i] == '\n' ? ' ' : line[i];
  }
  std::fprintf(stderr, "brevandt-xmlrpc-mock: %s\n", TerminalSafe(OneLineSafe(text)).c_str());
  std::fflush(stderr);
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "brevandt-xmlrpc-mock: %s\n", TerminalSafe(message).c_str());
  return 2;
}

struct TOptions {
  std::string command;
  demo::TListen listen;
  bool loose = false;
  bool stop_on_eof = false;
  std::string upstream, upstream_socket;
  std::string upstream_proxy_host;
  int upstream_proxy_port = 0;
  cli::TConnectionOptions connection;
  std::string path;
};

std::string WhereText(const demo::TDemoServer& server, const demo::TListen& listen,
                      const std::string& token) {
  const char* scheme = listen.scgi ? "scgi" : server.Tls() ? "https" : "http";
  if (!listen.unix_socket.empty())
    return listen.unix_socket + " (" + scheme + ")" +
           (token.empty() ? "" : ", calls under /" + token + "/");
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + "/" +
         (token.empty() ? "" : token + "/");
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  o.listen.port = 8766;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw cli::UsageError(a + " needs a value");
        return argv[++i];
      };
      if (a == "--help" || a == "-h") {
        PrintUsage(stdout);
        return 0;
      }
      if (a == "--version") {
        std::printf("brevandt-xmlrpc-mock (%s) ver.%s build:%s\n", kProductName, kProductVersion,
                    kFileVersion);
        return 0;
      }
      if (a == "--port") {
        auto p = TryStrToInt(value());
        if (!p || *p < 0 || *p > 65535)
          throw cli::UsageError("--port takes a number from 0 to 65535");
        o.listen.port = static_cast<std::uint16_t>(*p);
      } else if (a == "--unix-socket") {
        o.listen.unix_socket = value();
        if (o.listen.unix_socket.empty()) throw cli::UsageError("--unix-socket needs a path");
      } else if (a == "--scgi") {
        o.listen.scgi = true;
      } else if (a == "--tls-cert") {
        o.listen.tls_certificate = value();
      } else if (a == "--tls-key") {
        o.listen.tls_key = value();
      } else if (a == "--stop-on-eof") {
        o.stop_on_eof = true;
      } else if (a == "--loose") {
        o.loose = true;
      } else if (a == "--upstream") {
        o.upstream = value();
      } else if (a == "--upstream-socket") {
        o.upstream_socket = value();
      } else if (a == "--upstream-proxy") {
        const std::string p = value();
        const std::size_t colon = p.rfind(':');
        const auto port =
            colon == std::string::npos ? std::nullopt : TryStrToInt(p.substr(colon + 1));
        if (colon == 0 || !port || *port < 1 || *port > 65535)
          throw cli::UsageError("--upstream-proxy takes HOST:PORT");
        o.upstream_proxy_host = p.substr(0, colon);
        o.upstream_proxy_port = *port;
      } else if (cli::ParseConnectionOption(a, value, o.connection)) {
      } else if (!a.empty() && a[0] == '-') {
        throw cli::UsageError("unknown option " + a);
      } else if (o.command.empty()) {
        o.command = a;
      } else if (o.path.empty()) {
        o.path = a;
      } else {
        throw cli::UsageError("unexpected argument " + a);
      }
    }
    if (o.command != "serve" && o.command != "record")
      throw cli::UsageError(o.command.empty() ? "say serve or record"
                                              : "unknown command " + o.command);
    if (o.path.empty())
      throw cli::UsageError(o.command == "serve" ? "serve needs a recordings folder or rules file"
                                                 : "record needs a folder to record into");
    if (o.listen.tls_certificate.empty() != o.listen.tls_key.empty())
      throw cli::UsageError("--tls-cert and --tls-key go together");
    if (o.listen.scgi && !o.listen.tls_certificate.empty())
      throw cli::UsageError("--scgi and --tls-cert do not go together");
    if (o.command == "record" && o.upstream.empty())
      throw cli::UsageError("record needs --upstream URL");
    if (o.command == "serve" &&
        (!o.upstream.empty() || !o.upstream_socket.empty() || !o.upstream_proxy_host.empty()))
      throw cli::UsageError("--upstream belongs to record");
    if (o.command == "record" && o.loose) throw cli::UsageError("--loose belongs to serve");
  } catch (const Exception& e) {
    return Usage(e.what());
  }
  // Passwords given on the command line: out of the process list once read, and never in a
  // core file.
  const bool url_password = mock::HideUrlPasswordsInArguments(argc, argv);
  if (cli::HidePasswordsInArguments(argc, argv) || url_password)
    std::fprintf(stderr,
                 "Warning: a password on the command line is visible to other users of this "
                 "machine; set BREVANDT_PASSWORD (BREVANDT_PROXY_PASSWORD for the proxy) or "
                 "let the program ask for it\n");
  // The sign-in record adds to every call it forwards, which no other caller may borrow.
  const bool signs_in =
      o.command == "record" && (o.connection.user || o.connection.proxy_user ||
                                !o.connection.tls.KeyFile.empty() || !o.connection.headers.empty());
  if (signs_in || url_password) KeepOutOfCoreDumps();

  signal(SIGPIPE, SIG_IGN);
  asio::io_context io(1);
  std::optional<mock::TReplayer> replayer;
  std::optional<mock::TRecordingWriter> writer;
  mock::TUpstream upstream;
  demo::TCallHandler handler;
  try {
    if (o.command == "serve") {
      replayer.emplace(mock::LoadRecordings(o.path), o.loose, Log);
      handler.call = [&](demo::TIncomingCall call, demo::TAnswerFn answer) {
        answer(mock::MakeReply(replayer->Answer(call.body)));
      };
      handler.page = [&] { return mock::MockPage(*replayer); };
    } else {
      writer.emplace(o.path);
      // Passwords are asked for once, here, not for each call.
      TTlsOptions tls = o.connection.tls;
      if (tls.CertFile.empty() != tls.KeyFile.empty())
        throw cli::UsageError("--cert and --key go together");
      if (o.connection.insecure) {
        tls.Verify = false;
        std::fprintf(stderr, "Warning: --insecure: server certificates are not verified\n");
      }
      const auto passwords = cli::SystemPasswordSource();
      TCredentials user, proxy_user;
      if (o.connection.user)
        user = cli::ReadCredentials(*o.connection.user, "BREVANDT_PASSWORD", "server", passwords);
      if (o.connection.proxy_user)
        proxy_user = cli::ReadCredentials(*o.connection.proxy_user, "BREVANDT_PROXY_PASSWORD",
                                          "proxy", passwords);
      CheckExtraHeaders(o.connection.headers);
      upstream.url = o.upstream;
      upstream.make_client = [tls, user, proxy_user, headers = o.connection.headers,
                              compressed = o.connection.compressed, socket = o.upstream_socket,
                              proxy = o.upstream_proxy_host, proxy_port = o.upstream_proxy_port] {
        auto c = std::make_unique<THttpClient>();
        c->SetTlsOptions(tls);
        if (!user.Empty()) c->SetServerCredentials(user);
        if (!proxy_user.Empty()) c->SetProxyCredentials(proxy_user);
        c->SetExtraHeaders(headers);
        c->SetAskCompressed(compressed);
        if (!socket.empty()) {
          c->SetUnixSocket(socket);
          c->SetHost("localhost");
        }
        if (!proxy.empty()) {
          c->SetProxyServer(proxy);
          c->SetProxyPort(proxy_port);
        }
        return c;
      };
    }
  } catch (const cli::UsageError& e) {
    return Usage(e.what());
  } catch (const Exception& e) {
    return Failed(e.what());
  }

  std::optional<mock::TRecordingProxy> proxy;
  if (writer) {
    proxy.emplace(io, std::move(upstream), *writer, Log);
    handler = proxy->Handler();
  }
  auto access = std::make_shared<mock::TAccessRules>();
  access->check_host = o.listen.unix_socket.empty() && !o.listen.scgi;
  try {
    if (signs_in) access->token = mock::NewAccessToken();
  } catch (const Exception& e) {
    return Failed(e.what());
  }
  handler = mock::Guarded(std::move(handler), access, Log);
  std::optional<demo::TDemoServer> server;
  try {
    // A delayed or trickled reply holds its connection for as long as it says, also after the
    // client gave up: room for many of them before clients are turned away with 503.
    demo::TServerLimits limits;
    limits.max_connections = 256;
    server.emplace(io, o.listen, limits, handler);
  } catch (const std::system_error& e) {
    const std::string where = o.listen.unix_socket.empty()
                                  ? "127.0.0.1:" + std::to_string(o.listen.port)
                                  : o.listen.unix_socket;
    return Failed("cannot listen on " + where + ": " + e.code().message());
  } catch (const Exception& e) {
    return Failed(e.what());
  }
  access->port = server->Port();
  std::printf("listening on %s\n",
              TerminalSafe(WhereText(*server, o.listen, access->token)).c_str());
  std::fflush(stdout);
  if (replayer)
    Log("serving " + replayer->Recordings().index + ": " +
        std::to_string(replayer->Recordings().rules.size()) + " calls" +
        (o.loose ? ", loosely matched" : ""));
  else
    Log("recording the calls of " + mock::RedactedUrl(o.upstream) + " into " + o.path +
        (signs_in ? "; signing in only for calls under the address above" : ""));
  demo::RunUntilStopped(io, *server, o.stop_on_eof);
  server.reset();
  proxy.reset();
  return 0;
}
