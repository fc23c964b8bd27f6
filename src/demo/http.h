#pragma once
// The demo server's side of HTTP/1.0 and 1.1: reading a request head, deciding what to do
// with it, and writing a reply head.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevandt::demo {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxBodyBytes = 16 * 1024 * 1024;

struct THttpRequest {
  std::string method;
  std::string path;       // the target without query, "/" for an absolute URL without one
  int minor_version = 0;  // HTTP/1.x
  std::uint64_t content_length = 0;
  bool keep_alive = false;       // the client asked to keep the connection open
  bool expect_continue = false;  // "Expect: 100-continue"
  // Every header line as it came, name and value (SCGI: the HTTP_ variables and
  // CONTENT_TYPE, under their header names).
  std::vector<std::pair<std::string, std::string>> headers;
};

// Where a complete request head ends (the offset after the empty line), or npos while the
// head is not complete. A bare LF ends lines too.
std::size_t FindHeadEnd(std::string_view data);

// Reads a request head. Returns 0 and fills `request`, or the HTTP status to answer with:
// 400 for a malformed head, 505 for a version other than 1.0 and 1.1, 501 for a
// Transfer-Encoding, 413 for a body above kMaxBodyBytes.
int ParseRequestHead(std::string_view head, THttpRequest& request);

// What the server does with a request that was read.
enum class TRoute { kCall, kPage, kNotFound, kMethodNotAllowed };
TRoute Route(const THttpRequest& request);
// The methods a path accepts ("Allow" header); only meaningful for a known path.
const char* AllowedMethods(std::string_view path);

const char* ReasonPhrase(int status);

// "HTTP/1.x STATUS REASON" with Date, Server, Content-Type, Content-Length and Connection,
// plus `extra` (whole header lines), ending with the empty line.
std::string ReplyHead(int minor_version, int status, std::string_view content_type,
                      std::uint64_t content_length, bool keep_alive, std::string_view extra = {});

}  // namespace brevandt::demo
