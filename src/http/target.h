#pragma once
// Request targets: what a URL text names, worked out from the text and the client's
// settings alone, before any connection is made.
//
// - Backslashes in the text count as forward slashes.
// - A text beginning with "/" is the request target as it stands (path, query and all),
//   on the configured host and port.
// - An absolute "http://" text names its own host, and its own port when it gives one; its
//   path and query form the request target; a user part ("user:password@") is ignored.
//   An "https://" text is the same over TLS, an "scgi://" text the same spoken as SCGI;
//   any other scheme fails.
// - Any other text is resolved against the path of the previous request target (the first
//   of a run against "/").
// - Without a port of its own the configured port applies, except that 0, 80 and 443 mean
//   the scheme's port: 80 for "http", 443 for "https". SCGI has no port of its own: the
//   configured one applies as it is (0 fails, but through a unix socket).
// - With a unix socket the connection goes to it, never through the proxy; the host (the
//   Host header's, "localhost" when none is set) and the path stay as the text says.
// - The host (wherever it comes from) must be a host name or an IP address, and the request
//   target must hold no blank and no control character: either would change what the
//   request line and the headers say.
// - Through a proxy the connection goes to the proxy. For "http" the request target is the
//   absolute form "http://" host ":" port path, the port always written; for "https" the
//   proxy is asked for a tunnel to host:port (CONNECT) and the request inside it is the one
//   a direct connection would carry; the same for "scgi".
#include <string>
#include <string_view>

namespace brevandt {

// The client's settings a target depends on.
struct TTargetSettings {
  std::string host;
  int port = 80;
  std::string proxy_server;  // empty: direct connections
  int proxy_port = 0;
  std::string unix_socket;  // empty: TCP
};

struct TRequestTarget {
  std::string host;            // the server's host name, no brackets
  int port = 80;               // the server's port
  std::string path_and_query;  // origin form: "/..." with query
  std::string path;            // path alone, for cookies and relative URL texts
  std::string request_target;  // as written on the request line
  bool tls = false;            // "https": TLS to the server
  bool scgi = false;           // "scgi": the request and the reply are SCGI's
  bool via_proxy = false;      // the request goes to a proxy (absolute form, Proxy-* headers)
  bool tunnel = false;         // a CONNECT tunnel through the proxy comes first
  std::string connect_host;    // the server, or the proxy
  int connect_port = 80;
  std::string unix_socket;  // set: the connection goes to this socket instead
};

// The target of `url` for a client with `settings` whose previous request target had the
// path `last_path` (empty on the first exchange). Throws brevandt::Exception with the
// message the exchange fails with.
TRequestTarget MakeRequestTarget(std::string_view url, const TTargetSettings& settings,
                                 const std::string& last_path);

// A host name (letters, digits, ".", "-", "_"), an IPv4 address or an IPv6 address (with or
// without a zone), as a host may be named; false for anything else, a blank or a line end
// above all.
bool IsHostNameOrAddress(std::string_view host);

// True for a text that begins with "http://", "https://" or "scgi://" (any letter case).
bool IsAbsoluteUrl(std::string_view text);

// True for an absolute URL that names a user (and perhaps a password) before its host:
// "http://user:password@host/".
bool UrlHasUserInfo(std::string_view url);

// A host as written in a URL or a Host header: an IPv6 address in brackets.
std::string HostText(const std::string& host);

// The "Host" header value (and a tunnel's authority): the host alone on the scheme's port
// (80, or 443 over TLS), else host ":" port.
std::string HostHeaderValue(const TRequestTarget& target);

}  // namespace brevandt
