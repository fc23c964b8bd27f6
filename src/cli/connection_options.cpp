#include "cli/connection_options.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exchange/variables.h"
#include "http/request_headers.h"
#include "util/coredump.h"

namespace brevandt::cli {

const char* const kConnectionOptionsUsage =
    R"(  --cacert FILE          Also trust the certificates in FILE (PEM) for https:// URLs.
  --insecure             Do not verify the server's certificate (says so on standard error).
  --cert FILE --key FILE Present this client certificate (PEM) and its key (PEM) over TLS.
  --user USER[:PASSWORD] Sign in to the server (HTTP Basic). Without a password it is taken
                         from BREVANDT_PASSWORD, or asked for on the terminal without echo.
  --proxy-user USER[:PASSWORD]
                         Sign in to the proxy; the password from BREVANDT_PROXY_PASSWORD or
                         the terminal when not given.
  --header "Name: value" Send this header line too (repeatable); the client's own headers
                         cannot be replaced.
  --compressed           Ask for a compressed reply (gzip, deflate); compressed replies are
                         always decoded, and --max-size applies to the decoded body.
)";

bool ParseConnectionOption(const std::string& arg, const std::function<std::string()>& value,
                           TConnectionOptions& options) {
  if (arg == "--cacert") {
    options.tls.CaFile = value();
  } else if (arg == "--insecure") {
    options.insecure = true;
  } else if (arg == "--cert") {
    options.tls.CertFile = value();
  } else if (arg == "--key") {
    options.tls.KeyFile = value();
  } else if (arg == "--user" || arg == "--proxy-user") {
    std::string text = value();
    if (text.empty() || text.front() == ':') throw UsageError(arg + " takes USER[:PASSWORD]");
    (arg == "--user" ? options.user : options.proxy_user) = std::move(text);
  } else if (arg == "--header") {
    options.headers.push_back(value());
  } else if (arg == "--compressed") {
    options.compressed = true;
  } else {
    return false;
  }
  return true;
}

namespace {

// Reads a line from the terminal with echo off; none when there is no terminal.
std::optional<std::string> AskTerminal(const std::string& prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  const bool is_tty = ::tcgetattr(tty, &saved) == 0;
  if (is_tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c;
  bool got = false;
  while (::read(tty, &c, 1) == 1) {
    got = true;
    if (c == '\n') break;
    line += c;
  }
  if (is_tty) ::tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool HidePasswordsInArguments(int argc, char** argv) {
  bool found = false;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view option = argv[i];
    if (option != "--user" && option != "--proxy-user") continue;
    char* colon = std::strchr(argv[i + 1], ':');
    if (colon == nullptr) continue;
    // "USER:{{password}}" names a variable: no password is on the command line.
    if (!OnlyReferences(colon + 1)) found = true;
    std::memset(colon + 1, 0, std::strlen(colon + 1));
    ++i;
  }
  return found;
}

TPasswordSource SystemPasswordSource() {
  return {[](const char* name) { return std::getenv(name); }, AskTerminal};
}

TCredentials ReadCredentials(const std::string& text, const char* env, const char* whose,
                             const TPasswordSource& passwords) {
  TCredentials c;
  const std::size_t colon = text.find(':');
  c.User = text.substr(0, colon);
  if (colon != std::string::npos) {
    c.Password = text.substr(colon + 1);
    return c;
  }
  if (const char* from_env = passwords.getenv ? passwords.getenv(env) : nullptr) {
    c.Password = from_env;
    return c;
  }
  std::optional<std::string> asked;
  if (passwords.ask)
    asked = passwords.ask(std::string("Password for ") + whose + " user " + c.User + ": ");
  if (!asked)
    throw Exception(std::string("No password for ") + whose + " user \"" + c.User +
                    "\": give USER:PASSWORD, set " + env + " or run from a terminal");
  c.Password = *asked;
  return c;
}

void ApplyConnectionOptions(const TConnectionOptions& options, THttpClient& http,
                            const TPasswordSource& passwords) {
  TTlsOptions tls = options.tls;
  if (tls.CertFile.empty() != tls.KeyFile.empty()) throw UsageError("--cert and --key go together");
  if (options.insecure) {
    tls.Verify = false;
    std::fprintf(stderr, "Warning: --insecure: server certificates are not verified\n");
  }
  http.SetTlsOptions(tls);
  // A process holding a password leaves no core file.
  if (options.user || options.proxy_user) KeepOutOfCoreDumps();
  if (options.user)
    http.SetServerCredentials(
        ReadCredentials(*options.user, "BREVANDT_PASSWORD", "server", passwords));
  if (options.proxy_user)
    http.SetProxyCredentials(
        ReadCredentials(*options.proxy_user, "BREVANDT_PROXY_PASSWORD", "proxy", passwords));
  CheckExtraHeaders(options.headers);
  http.SetExtraHeaders(options.headers);
  http.SetAskCompressed(options.compressed);
}

}  // namespace brevandt::cli
