#pragma once
// The request as another program would send it: a curl command line for a POSIX shell, or a
// Python 3 script. Both send the request text byte for byte as the window does, to the server
// the connection fields name, with the same sign-in users, proxy, TLS files and extra header
// lines. A password is never written: curl and the script ask for it when they run.
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"

namespace brevandt {

struct TCopyRequest {
  // Host, port, URI (a path, or an absolute http, https or scgi address), unix socket and
  // proxy, as the fields hold them; checked as an exchange checks them.
  TConnectionFields connection;
  // Basic sign-in: the user names alone. Empty: no sign-in.
  std::string server_user;
  std::string proxy_user;
  // HTTPS: verify the server's certificate; further trusted certificates; a client
  // certificate and its key. Used only when the address is https.
  bool verify = true;
  std::string ca_file;
  std::string client_cert;
  std::string client_key;
  // Ask for a compressed reply (curl --compressed).
  bool ask_compressed = false;
  // The user's extra header lines, "Name: value" each; blank ones are skipped.
  std::vector<std::string> extra_headers;
  // The request text, exactly the bytes the window sends.
  std::string body;
};

// A curl command line (POSIX sh): printf writes the body to curl's standard input, each
// argument single-quoted; curl is quiet but for its errors (-sS). Raises Exception for fields an
// exchange would refuse, and for an SCGI address: "curl cannot speak SCGI; use Copy as Python".
std::string CurlCommand(const TCopyRequest& request);

// A Python 3 script (standard library only) that posts the body over its own small
// transport (TCP, a unix socket, a proxy, TLS, or SCGI), prints the reply's values as
// xmlrpc.client reads them, and a fault on standard error (exit status 1). Raises as
// CurlCommand does, but knows SCGI.
std::string PythonScript(const TCopyRequest& request);

// `text` as one word of a POSIX shell: single-quoted, a quote inside written as '\''.
std::string ShellQuote(std::string_view text);

}  // namespace brevandt
