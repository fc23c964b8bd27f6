/*
 * Parses request heads held in memory and builds reply heads; it touches no socket and keeps
 * nothing between calls. FindHeadEnd tells when enough bytes have arrived, ParseRequestHead turns
 * them into a THttpRequest or an error status, and Route then chooses the answer from the method
 * and path alone. The body is not read here: content_length says how many bytes of it follow the
 * head.
 */
#include "demo/http.h"

#include <ctime>
#include <optional>
#include <vector>

#include "util/text.h"
#include "version/version_info.h"

namespace brevandt::demo {

namespace {

// A token of RFC 9110: the characters a method or header name is made of.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Does the comma-separated list hold `token` (letter case ignored)?
bool ListHolds(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    // For the last item comma is npos, so substr takes the rest of the list, and the loop ends
    // after comparing it.
    if (SameText(TrimBlanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Takes digits only, so "+5", "5, 5" and an empty value give nothing. At most 18 digits keep the
// number below 10^18, so the sum cannot overflow 64 bits.
std::optional<std::uint64_t> ReadLength(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::optional<std::string> PathOf(std::string_view target) {
  if (target == "*") return std::string(target);
  if (target.size() > 7 && SameText(target.substr(0, 7), "http://")) {
    std::size_t slash = target.find('/', 7);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target[0] != '/') return std::nullopt;
  return std::string(target.substr(0, target.find_first_of("?#")));
}

}  // namespace

std::size_t FindHeadEnd(std::string_view data) {
  // Each newline is tested for an empty line right after it. In "A\r\n\r\n" the newline at offset
  // 2 is followed by CR and LF, so the result is 5. The size checks come first, so a head cut off
  // after the CR counts as not complete.
  for (std::size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

int ParseRequestHead(std::string_view head, THttpRequest& request) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The empty line that ends the head has been dropped by now, so only a head without any text
  // ends here.
  if (lines.empty()) return 400;

  // The request line: METHOD SP TARGET SP HTTP/1.x
  std::string_view line = lines[0];
  std::size_t sp1 = line.find(' ');
  // sp2 is also npos when the first space is missing, so one test below covers both; a third space
  // is refused as well.
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return 400;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method)) return 400;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return 400;
  }
  // The form is known to be good here, so "HTTP/2.0" or "HTTP/1.2" gets 505 and not 400.
  if (version[5] != '1' || version[7] > '1') return 505;
  auto path = PathOf(target);
  if (!path) return 400;

  // Clears what an earlier request left. The errors returned above leave request untouched, while
  // those below leave it partly filled, so it may be used only after a 0.
  request = THttpRequest{};
  request.method = std::string(method);
  request.path = std::move(*path);
  request.minor_version = version[7] - '0';

  std::optional<std::uint64_t> length;
  bool close = false, keep_alive = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view h = lines[i];
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || !IsToken(h.substr(0, colon)))
      return 400;  // folded lines too
    std::string_view name = h.substr(0, colon);
    std::string_view value = TrimBlanks(h.substr(colon + 1));
    request.headers.emplace_back(name, value);
    if (SameText(name, "Content-Length")) {
      auto v = ReadLength(value);
      // Repeated lengths must agree, or the end of the body would be in doubt: 5 and 5 is read as
      // 5, 5 and 6 is a 400.
      if (!v || (length && *length != *v)) return 400;
      length = v;
    } else if (SameText(name, "Transfer-Encoding")) {
      // Content-Length is the one way a body's size is known here, so a body sent with a transfer
      // coding is turned away.
      return 501;
    } else if (SameText(name, "Connection")) {
      close = close || ListHolds(value, "close");
      keep_alive = keep_alive || ListHolds(value, "keep-alive");
    } else if (SameText(name, "Expect")) {
      request.expect_continue = request.minor_version >= 1 && SameText(value, "100-continue");
    }
  }
  request.content_length = length.value_or(0);
  // A body of exactly 16777216 bytes still passes. The status comes from the announced length,
  // before the body is looked at.
  if (request.content_length > kMaxBodyBytes) return 413;
  // "close" wins over "keep-alive". Without either, HTTP/1.1 keeps the connection and HTTP/1.0
  // does not.
  request.keep_alive = !close && (request.minor_version >= 1 || keep_alive);
  return 0;
}

TRoute Route(const THttpRequest& request) {
  const std::string& m = request.method;
  // Paths are compared exactly, letter case included, so "/rpc2" and "/RPC2/" are not found.
  if (request.path == "/RPC2") return m == "POST" ? TRoute::kCall : TRoute::kMethodNotAllowed;
  if (request.path == "/") {
    if (m == "POST") return TRoute::kCall;
    if (m == "GET" || m == "HEAD") return TRoute::kPage;
    return TRoute::kMethodNotAllowed;
  }
  return TRoute::kNotFound;
}

const char* AllowedMethods(std::string_view path) {
  return path == "/" ? "GET, HEAD, POST" : "POST";
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
  }
  return "Unknown";
}

std::string ReplyHead(int minor_version, int status, std::string_view content_type,
                      std::uint64_t content_length, bool keep_alive, std::string_view extra) {
  char date[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // HTTP dates are in GMT, hence gmtime_r; if the conversion fails, date stays the empty string it
  // began as.
  if (gmtime_r(&now, &tm)) std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  std::string h = "HTTP/1." + std::to_string(minor_version) + " " + std::to_string(status) + " " +
                  ReasonPhrase(status) + "\r\n";
  h += "Date: " + std::string(date) + "\r\n";
  h += "Server: brevandt-xmlrpc-demo/" + std::string(kProductVersion) + "\r\n";
  h += "Content-Type: " + std::string(content_type) + "\r\n";
  h += "Content-Length: " + std::to_string(content_length) + "\r\n";
  h += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  // Inserted as it stands before the closing empty line, so each line in it must bring its own
  // CRLF.
  h += extra;
  h += "\r\n";
  return h;
}

}  // namespace brevandt::demo
