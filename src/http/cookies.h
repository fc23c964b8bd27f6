#pragma once
// The cookie store of the HTTP client: cookies set by servers through "Set-Cookie"
// (Netscape / RFC 2109 / RFC 6265 syntax) and "Set-Cookie2" (RFC 2965 syntax), kept for
// the life of the client and sent back to the hosts they belong to.
//
// Rules:
// - A cookie without Domain belongs to the request's host only. A cookie whose Domain does
//   not domain-match the request's host is rejected, and so is a Domain with no embedded
//   dot that is not the host itself ("Domain=com").
// - A cookie is sent to a host that domain-matches its domain: the same name (case-insensitive),
//   or a name ending in "." + domain when the host is not a numeric address.
// - Path defaults to the directory of the request path; a cookie is sent when its path is a
//   prefix of the request path (a plain prefix: "/a" goes with "/a", "/a/b" and "/ab").
// - Max-Age (seconds) wins over Expires; a cookie that is already expired deletes the
//   stored cookie of the same name, domain and path. Expired cookies are dropped before
//   every header is built.
// - Secure cookies are stored but sent only over TLS.
// - The header lists "name=value" pairs joined by "; ", longest path first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevandt {

struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;  // lower case, no leading dot
  std::string Path;
  bool HostOnly = false;
  bool Secure = false;
  std::optional<std::int64_t> Expires;  // seconds since 1970-01-01 UTC; none: for the run
  std::uint64_t Created = 0;            // order of arrival
};

class TCookieJar {
 public:
  // Stores the cookies of one "Set-Cookie" (setCookie2 false) or "Set-Cookie2" header value
  // received from requestHost for requestPath (the path of the request target, no query).
  void Store(std::string_view headerValue, bool setCookie2, std::string_view requestHost,
             std::string_view requestPath, std::int64_t now);

  // The "Cookie" header value for a request, empty when no cookie applies. Secure cookies
  // go only with a request over TLS (`secure`).
  std::string CookieHeader(std::string_view host, std::string_view path, std::int64_t now,
                           bool secure = false);

  std::size_t Count() const { return cookies_.size(); }
  const std::vector<TCookie>& Cookies() const { return cookies_; }

  // Upper bound of the store; the oldest cookies make room for new ones.
  static constexpr std::size_t kMaxCookies = 3000;

 private:
  void Add(TCookie cookie, std::int64_t now);
  void DropExpired(std::int64_t now);

  std::vector<TCookie> cookies_;
  std::uint64_t arrivals_ = 0;
};

// Domain-match of a host against a cookie domain (both compared without regard to case).
bool CookieDomainMatch(std::string_view host, std::string_view domain);

// The cookie path is a prefix of the request path (an empty request path counts as "/").
bool CookiePathMatch(std::string_view requestPath, std::string_view cookiePath);

// A cookie date (RFC 1123, RFC 850, asctime and the Netscape form, parsed leniently)
// as seconds since 1970-01-01 UTC; none when it does not read as a date.
std::optional<std::int64_t> ParseCookieDate(std::string_view text);

}  // namespace brevandt
