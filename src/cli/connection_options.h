#pragma once
// The command line's options for HTTPS, sign-in, extra headers and compression, and how
// they reach the HTTP client.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "http/httpclient.h"

namespace brevandt::cli {

struct TConnectionOptions {
  TTlsOptions tls;
  bool insecure = false;
  std::optional<std::string> user;        // USER or USER:PASSWORD
  std::optional<std::string> proxy_user;  // the same for the proxy
  std::vector<std::string> headers;
  bool compressed = false;
};

// The lines of the usage text that describe these options.
extern const char* const kConnectionOptionsUsage;

// Reads `arg` when it is one of these options (taking its value through `value`); false
// when it is not one of them. Throws UsageError for a value that cannot be used.
bool ParseConnectionOption(const std::string& arg, const std::function<std::string()>& value,
                           TConnectionOptions& options);

// Blanks the passwords of "--user USER:PASSWORD" and "--proxy-user USER:PASSWORD" in the
// argument vector (after it has been read), so that the process list no longer shows them;
// true when there was one. A password on the command line was visible to every local user
// until then: the caller says so.
bool HidePasswordsInArguments(int argc, char** argv);

// Where a password not given with the user name comes from: the environment variable, or
// else the terminal (without echo). Replaceable for tests.
struct TPasswordSource {
  std::function<const char*(const char*)> getenv;
  std::function<std::optional<std::string>(const std::string& prompt)> ask;
};
TPasswordSource SystemPasswordSource();

// Applies the options to the client: the TLS settings (--insecure says so on standard
// error), the sign-in with its password, the extra headers (checked here, so that a bad
// line fails before anything is sent) and compression.
void ApplyConnectionOptions(const TConnectionOptions& options, THttpClient& http,
                            const TPasswordSource& passwords = SystemPasswordSource());

// USER or USER:PASSWORD: the credentials, the password taken from the environment variable
// `env` or asked for when the text holds none.
TCredentials ReadCredentials(const std::string& text, const char* env, const char* whose,
                             const TPasswordSource& passwords);

}  // namespace brevandt::cli
