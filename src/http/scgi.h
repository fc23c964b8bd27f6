#pragma once
// SCGI framing (the protocol rTorrent and other daemons speak in place of HTTP): a request is
// a netstring of CGI variables ("LENGTH:" NAME NUL VALUE NUL ... ",") followed by the body;
// the answer is CGI output: header lines (the status in an optional "Status:" header), an
// empty line and the body. One request per connection.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace brevandt {

struct TScgiRequest {
  std::string request_uri;  // path and query, as an HTTP request line would carry them
  std::string server_name;
  int server_port = 0;
  std::size_t content_length = 0;
  std::string content_type;
  // HTTP headers, each passed as HTTP_NAME (upper case, "-" as "_"), in order.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The netstring of the request's variables: CONTENT_LENGTH first, SCGI 1, REQUEST_METHOD
// POST, REQUEST_URI, SCRIPT_NAME, PATH_INFO, QUERY_STRING, SERVER_PROTOCOL, SERVER_NAME,
// SERVER_PORT, CONTENT_TYPE, then the headers.
std::string ScgiRequestHead(const TScgiRequest& request);

// SCGI's netstring as a person reads it: one "NAME: value" line a variable, the sign-in's
// value hidden (HiddenSignIn).
std::string ScgiHeadAsText(const std::string& netstring);

}  // namespace brevandt
