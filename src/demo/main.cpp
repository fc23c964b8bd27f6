// brevandt-xmlrpc-demo: a small XML-RPC server on the loopback address to try the client on.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <asio.hpp>

#include "demo/server.h"
#include "util/intconv.h"
#include "version/version_info.h"

using namespace brevandt;

namespace {

// Serves both --help, on standard output, and a bad command line, on standard error. The default
// port is written out here by hand and has to follow the one set in main.
constexpr const char* kUsage = R"(Usage:
  brevandt-xmlrpc-demo [--port P | --unix-socket PATH] [--scgi] [--stop-on-eof]

An XML-RPC server for trying out the Brevandt XML-RPC Client. It listens on 127.0.0.1 only
(or on a unix-domain socket) and takes a methodCall by HTTP POST to /RPC2 or /;
http://127.0.0.1:PORT/ in a browser lists its methods. Once listening it prints
"listening on 127.0.0.1:PORT" (or "listening on PATH").

Methods: system.listMethods, system.methodHelp, system.methodSignature, system.multicall,
demo.echo, demo.add, demo.fault, demo.records, demo.unicode, demo.sleep. Values may be nil
and i8 (ex:nil and ex:i8 are read too).

Options:
  --port P        Port to listen on (default 8765; 0 picks a free port).
  --unix-socket PATH
                  Listen on a unix-domain socket at PATH instead (removed again at the end).
  --scgi          Speak SCGI (as rTorrent does) instead of HTTP: scgi://127.0.0.1:PORT/RPC2.
  --stop-on-eof   Stop when standard input reaches its end (as well as on SIGINT and SIGTERM).
  --help          Show this text.
  --version       Show the product name and versions.

Exit status: 0 after stopping; 2 bad usage, or the port could not be listened on.
)";

// Returns the exit code for main to pass on, so each check can report and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "brevandt-xmlrpc-demo: %s\n\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  demo::TListen listen;
  listen.port = 8765;
  bool stop_on_eof = false;
  // Arguments take effect in order: --help or --version ends the run at once, so a mistake after
  // it goes unnoticed while one before it is reported.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("brevandt-xmlrpc-demo (%s) ver.%s build:%s\n", kProductName, kProductVersion,
                  kFileVersion);
      return 0;
    }
    if (a == "--stop-on-eof") {
      stop_on_eof = true;
    } else if (a == "--port") {
      if (i + 1 >= argc) return Usage("--port needs a value");
      auto p = TryStrToInt(argv[++i]);
      // The range is checked before the cast to 16 bits, which would turn 65536 into 0.
      if (!p || *p < 0 || *p > 65535) return Usage("--port takes a number from 0 to 65535");
      listen.port = static_cast<std::uint16_t>(*p);
    } else if (a == "--unix-socket") {
      // An empty path is refused because an empty unix_socket stands for the TCP port.
      if (i + 1 >= argc || !*argv[i + 1]) return Usage("--unix-socket needs a path");
      listen.unix_socket = argv[++i];
    } else if (a == "--scgi") {
      listen.scgi = true;
    } else {
      return Usage("unknown argument " + a);
    }
  }

  // Writing to a connection the client has closed then fails with an error, where the signal would
  // end the process.
  signal(SIGPIPE, SIG_IGN);
  // Declared before server, so it is destroyed after it. The 1 tells Asio to expect one thread
  // running it.
  asio::io_context io(1);
  // An optional lets the server be built inside the try and live on after it.
  std::optional<demo::TDemoServer> server;
  try {
    server.emplace(io, listen);
  } catch (const std::system_error& e) {
    const std::string where = listen.unix_socket.empty()
                                  ? "127.0.0.1:" + std::to_string(listen.port)
                                  : listen.unix_socket;
    std::fprintf(stderr, "brevandt-xmlrpc-demo: cannot listen on %s: %s\n", where.c_str(),
                 e.code().message().c_str());
    return 2;
  }
  std::printf("listening on %s\n", server->Where().c_str());
  // Output to a pipe is buffered, so without the flush a program waiting for this line, perhaps to
  // learn the port picked for --port 0, would not see it while the server runs.
  std::fflush(stdout);

  demo::RunUntilStopped(io, *server, stop_on_eof);
  return 0;
}
