/*
 * Turns the cookie headers of replies into stored cookies, and the stored cookies into the header
 * of a later request. Storing cuts a header value into cookies and attributes, drops a cookie
 * whose text or domain is not acceptable, settles its path and expiry, and hands it to one
 * insertion routine that replaces, deletes or evicts. Building a request header first purges
 * expired cookies, then filters by transport, host and path, and sorts what is left. Both
 * directions share the cookie list and an arrival counter, and take the current time from the
 * caller in seconds since 1970. No lock guards that state.
 */
#include "http/cookies.h"

#include "util/datetime.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>

namespace brevandt {

namespace {

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Splits at `sep`; with quotes true a separator inside a double-quoted string does not count.
std::vector<std::string_view> Split(std::string_view s, char sep, bool quotes) {
  // The parts are views into `s`, so they live no longer than its text. There is at least one
  // part, even for empty input, which lets callers take front() unchecked.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (quotes && s[i] == '"') quoted = !quoted;
    if (s[i] == sep && !quoted) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

// The cookies of a Set-Cookie2 value are separated by commas. A comma also occurs inside an
// Expires date that lenient servers send there, so a comma only starts a new cookie when
// the text after it holds "=" before the next ";" or ",".
std::vector<std::string_view> SplitCookies2(std::string_view s) {
  std::vector<std::string_view> raw = Split(s, ',', true);
  std::vector<std::string_view> cookies;
  const char* begin = nullptr;
  const char* end = nullptr;
  for (std::string_view part : raw) {
    // Looking only before the ";" keeps an attribute such as Path=/ from passing for a new cookie.
    // "a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT, b=2" gives three raw parts; the second has no
    // "=" and is joined back to the first, so two cookies result.
    std::string_view head = part.substr(0, part.find(';'));
    bool starts_cookie = head.find('=') != std::string_view::npos;
    if (begin == nullptr || starts_cookie) {
      if (begin != nullptr) cookies.emplace_back(begin, static_cast<std::size_t>(end - begin));
      // The raw parts all view one buffer, so a cookie can be rebuilt as the span from its first
      // part to its last, with the commas between them intact.
      begin = part.data();
    }
    end = part.data() + part.size();
  }
  if (begin != nullptr) cookies.emplace_back(begin, static_cast<std::size_t>(end - begin));
  return cookies;
}

// RFC 6265: a cookie's name is a token, and its value cookie-octets, optionally in double
// quotes; RFC 2965's value may also be a quoted string of any visible text. Anything else (a
// control character above all) would be sent back into later requests, and into the
// variables of an SCGI request, as it came.
bool IsTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) ==
             std::string_view::npos;
}

// The gaps in these ranges leave out the blank, double quote, comma, semicolon and backslash,
// besides control characters and bytes from 0x7F up.
bool IsCookieOctet(unsigned char c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) ||
         (c >= 0x3C && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

bool IsCookieText(std::string_view name, std::string_view value, bool setCookie2) {
  auto all = [](std::string_view text, auto ok) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return ok(static_cast<unsigned char>(c)); });
  };
  if (!all(name, IsTokenChar)) return false;
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  // The quotes are removed for this check only; the caller stores the value with them. A value of
  // "a b" in quotes passes for Set-Cookie2 but fails for Set-Cookie, where a blank is not allowed
  // even inside quotes.
  if (quoted) value = value.substr(1, value.size() - 2);
  if (setCookie2 && quoted)
    return all(value, [](unsigned char c) { return c >= 0x20 && c != 0x7F && c != '"'; });
  return all(value, IsCookieOctet);
}

bool IsNumericHost(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6 literal
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The last slash is dropped along with what follows it: "/a/b" gives "/a", "/a/" gives "/a", and
// "/a" gives "/".
std::string DefaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  std::size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

std::optional<std::int64_t> ParseInteger(std::string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Eighteen digits always fit in 64 bits, so the sum below cannot overflow. A longer number
  // counts as unreadable, not as a very large one.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

bool IsDateDelimiter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
         (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads 1*max digits at the start of `token`; returns the count read (0 when none).
std::size_t LeadingDigits(std::string_view token, std::size_t max, int& value) {
  // A run of digits longer than `max` gives 0, not a shortened number, so `value` means something
  // only when the count is not 0. With a limit of 2, "1994" is refused as a day and stays
  // available as the year.
  std::size_t n = 0;
  value = 0;
  while (n < token.size() && n < max && IsDigit(token[n])) value = value * 10 + (token[n++] - '0');
  if (n < token.size() && IsDigit(token[n])) return 0;  // too many digits
  return n;
}

}  // namespace

bool CookieDomainMatch(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (SameText(host, domain)) return true;
  if (IsNumericHost(host)) return false;
  if (host.size() <= domain.size()) return false;
  std::string_view tail = host.substr(host.size() - domain.size());
  return SameText(tail, domain) && host[host.size() - domain.size() - 1] == '.';
}

bool CookiePathMatch(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath.empty()) requestPath = "/";
  return requestPath.starts_with(cookiePath);
}

std::optional<std::int64_t> ParseCookieDate(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

  std::size_t i = 0;
  // Tokens may come in nearly any order; each one fills the first field still open that it fits,
  // tried as time, day, month, year. Tokens that fit none, such as a weekday or "GMT", are passed
  // over.
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsDateDelimiter(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    if (!have_time) {
      // h:m:s, one or two digits each (":" is not a delimiter, so this is one token).
      int h, m, sec;
      std::size_t nh = LeadingDigits(token, 2, h);
      if (nh > 0 && nh < token.size() && token[nh] == ':') {
        std::string_view r2 = token.substr(nh + 1);
        std::size_t nm = LeadingDigits(r2, 2, m);
        if (nm > 0 && nm < r2.size() && r2[nm] == ':') {
          std::size_t ns = LeadingDigits(r2.substr(nm + 1), 2, sec);
          if (ns > 0) {
            have_time = true;
            hour = h;
            minute = m;
            second = sec;
            continue;
          }
        }
      }
    }
    int v;
    // The day is tried before the year, so in "06-Nov-94" the 06 becomes the day and the 94, met
    // once the day is known, the year.
    if (!have_day && LeadingDigits(token, 2, v) > 0) {
      have_day = true;
      day = v;
      continue;
    }
    if (!have_month && token.size() >= 3) {
      std::string m = AsciiLowerCase(token.substr(0, 3));
      auto it = std::find(std::begin(kMonths), std::end(kMonths), m);
      if (it != std::end(kMonths)) {
        have_month = true;
        month = static_cast<int>(it - std::begin(kMonths)) + 1;
        continue;
      }
    }
    if (!have_year) {
      std::size_t n = LeadingDigits(token, 4, v);
      if (n >= 2) {
        have_year = true;
        year = v;
        continue;
      }
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
  // Two-digit years are spread over 1970 to 2069: 94 becomes 1994, 70 becomes 1970 and 69 becomes
  // 2069.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

void TCookieJar::Store(std::string_view headerValue, bool setCookie2, std::string_view requestHost,
                       std::string_view requestPath, std::int64_t now) {
  std::vector<std::string_view> texts;
  if (setCookie2)
    texts = SplitCookies2(headerValue);
  else
    texts.push_back(headerValue);

  // Lower case here and for the Domain attribute lets the later comparisons of domains, here and
  // in Add, be exact.
  const std::string host = AsciiLowerCase(requestHost);
  for (std::string_view text : texts) {
    std::vector<std::string_view> parts = Split(text, ';', setCookie2);
    std::string_view pair = parts.front();
    // Only the first "=" separates, so "a=b=c" is the cookie "a" with the value "b=c".
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    TCookie c;
    c.Name = std::string(TrimBlanks(pair.substr(0, eq)));
    c.Value = std::string(TrimBlanks(pair.substr(eq + 1)));
    if (c.Name.empty() || !IsCookieText(c.Name, c.Value, setCookie2)) continue;

    std::optional<std::int64_t> max_age, expires;
    std::string domain, path;
    bool reject = false;
    // When an attribute is repeated the last one counts, except that a Max-Age or Expires that
    // cannot be read leaves an earlier one in force.
    for (std::size_t k = 1; k < parts.size(); ++k) {
      std::string_view attr = parts[k];
      std::size_t aeq = attr.find('=');
      std::string_view name = TrimBlanks(attr.substr(0, aeq));
      std::string_view value =
          aeq == std::string_view::npos ? std::string_view() : TrimBlanks(attr.substr(aeq + 1));
      value = Unquote(value);
      if (SameText(name, "max-age")) {
        if (auto v = ParseInteger(value)) max_age = *v;
      } else if (SameText(name, "expires")) {
        if (auto v = ParseCookieDate(value)) expires = *v;
      } else if (SameText(name, "domain")) {
        if (!value.empty() && value.front() == '.') value.remove_prefix(1);
        if (!value.empty()) domain = AsciiLowerCase(value);
      } else if (SameText(name, "path")) {
        path = std::string(value);
      } else if (SameText(name, "secure")) {
        c.Secure = true;
      }
    }
    if (domain.empty()) {
      c.Domain = host;
      c.HostOnly = true;
    } else {
      if (!CookieDomainMatch(host, domain)) reject = true;
      // A single-label host such as "localhost" may still name itself as its domain.
      if (domain.find('.') == std::string::npos && domain != host) reject = true;
      // HostOnly stays false even when the domain equals the host, so naming it explicitly also
      // opens the cookie to subdomains.
      c.Domain = domain;
    }
    if (reject || c.Domain.empty()) continue;
    c.Path = (path.empty() || path.front() != '/') ? DefaultPath(requestPath) : path;
    if (max_age) {
      // Clamp so that a huge Max-Age cannot overflow.
      constexpr std::int64_t kLimit = std::int64_t{1} << 40;
      c.Expires = now + std::clamp<std::int64_t>(*max_age, -kLimit, kLimit);
      // Zero or less gives a time already past, which makes Add delete the stored cookie.
      if (*max_age <= 0) c.Expires = now - 1;
    } else if (expires) {
      c.Expires = expires;
    }
    Add(std::move(c), now);
  }
}

void TCookieJar::Add(TCookie cookie, std::int64_t now) {
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const TCookie& old) {
    return old.Name == cookie.Name && old.Domain == cookie.Domain && old.Path == cookie.Path;
  });
  std::uint64_t created = ++arrivals_;
  // The old cookie is removed before the expiry and capacity checks: an expired cookie thereby
  // deletes it, and a replacement in a full store pushes out no other cookie.
  if (same != cookies_.end()) {
    created = same->Created;  // a replaced cookie keeps its place in the order
    cookies_.erase(same);
  }
  if (cookie.Expires && *cookie.Expires <= now) return;  // an expired cookie only deletes
  cookie.Created = created;
  if (cookies_.size() >= kMaxCookies) {
    // A replaced cookie goes to the back of the list with its old number, so position does not
    // tell age and the smallest number has to be searched for.
    auto oldest =
        std::min_element(cookies_.begin(), cookies_.end(),
                         [](const TCookie& a, const TCookie& b) { return a.Created < b.Created; });
    cookies_.erase(oldest);
  }
  cookies_.push_back(std::move(cookie));
}

void TCookieJar::DropExpired(std::int64_t now) {
  std::erase_if(cookies_, [now](const TCookie& c) { return c.Expires && *c.Expires <= now; });
}

std::string TCookieJar::CookieHeader(std::string_view host, std::string_view path, std::int64_t now,
                                     bool secure) {
  // This must come before the selection, since `chosen` points into the list and removing cookies
  // would invalidate those pointers.
  DropExpired(now);
  std::vector<const TCookie*> chosen;
  for (const TCookie& c : cookies_) {
    if (c.Secure && !secure) continue;
    bool host_ok = c.HostOnly ? SameText(host, c.Domain) : CookieDomainMatch(host, c.Domain);
    if (host_ok && CookiePathMatch(path, c.Path)) chosen.push_back(&c);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const TCookie* a, const TCookie* b) {
    // Longer paths come first, so "/a/b" precedes "/a"; equal lengths fall back to arrival order.
    if (a->Path.size() != b->Path.size()) return a->Path.size() > b->Path.size();
    return a->Created < b->Created;
  });
  std::string header;
  for (const TCookie* c : chosen) {
    if (!header.empty()) header += "; ";
    header += c->Name;
    header += '=';
    header += c->Value;
  }
  return header;
}

}  // namespace brevandt
