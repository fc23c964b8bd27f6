// The HTTP client's reading of a reply: the fuzz input is the reply's bytes, handed to the
// reply reader in pieces whose size the first byte picks; the cookies of its headers go to
// the cookie store as the client stores them. The same bytes also go to the cookie store as
// a Set-Cookie / Set-Cookie2 value and to the cookie date reader.
#include <string>

#include "fuzz_common.h"
#include "http/cookies.h"
#include "http/reply_reader.h"
#include "util/errors.h"
#include "util/text.h"

using namespace brevandt;

namespace {

constexpr std::int64_t kNow = 1700000000;  // a fixed "now" keeps the cookie runs repeatable

void FeedCookies(std::string_view bytes, bool set_cookie2) {
  TCookieJar jar;
  for (std::string_view host : {"www.example.com", "127.0.0.1"}) {
    jar.Store(bytes, set_cookie2, host, "/RPC2/call", kNow);
    FUZZ_CHECK(jar.Count() <= TCookieJar::kMaxCookies);
    for (const TCookie& c : jar.Cookies()) {
      FUZZ_CHECK(!c.Name.empty() && !c.Domain.empty() && !c.Path.empty());
      FUZZ_CHECK(!c.Expires || *c.Expires > kNow);
    }
    jar.CookieHeader(host, "/RPC2/call", kNow);
  }
  // Every cookie belongs to one of the two hosts it came from.
  for (const TCookie& c : jar.Cookies())
    FUZZ_CHECK(CookieDomainMatch("www.example.com", c.Domain) ||
               CookieDomainMatch("127.0.0.1", c.Domain));
  // Nothing is sent to an unrelated host.
  FUZZ_CHECK(jar.CookieHeader("other.test", "/", kNow).empty() || [&] {
    for (const TCookie& c : jar.Cookies())
      if (CookieDomainMatch("other.test", c.Domain)) return true;
    return false;
  }());
  if (auto t = ParseCookieDate(bytes)) {
    // Years 1601 to 9999.
    FUZZ_CHECK(*t >= -11644473600LL && *t < 253402300800LL);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = brevandt::fuzz::Bytes(data, size);
  constexpr std::uint64_t kMaxBody = 1u << 20;
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 * 97 : 1;

  THttpEvents events;
  std::uint64_t work_max = 0;
  events.OnWorkBegin = [&](TWorkMode, std::int64_t max) {
    FUZZ_CHECK(max >= 0);
    work_max = static_cast<std::uint64_t>(max);
  };
  events.OnWork = [&](TWorkMode, std::int64_t count) {
    FUZZ_CHECK(count > 0 && static_cast<std::uint64_t>(count) <= kMaxBody);
    FUZZ_CHECK(work_max == 0 || static_cast<std::uint64_t>(count) <= work_max);
  };
  TMemoryByteSource source(bytes, piece);
  TReplyReader reader(source, events);
  reader.SetMaxBodySize(kMaxBody);
  TCookieJar jar;
  try {
    THttpReply reply = reader.ReadReply();
    FUZZ_CHECK(reply.StatusLine.size() <= TReplyReader::kMaxLineLength);
    FUZZ_CHECK(reply.Headers.size() <= TReplyReader::kMaxHeaderLines);
    for (const auto& [name, value] : reply.Headers) {
      if (SameText(name, "Set-Cookie") || SameText(name, "Set-Cookie2"))
        jar.Store(value, SameText(name, "Set-Cookie2"), "127.0.0.1", "/RPC2", kNow);
    }
    FUZZ_CHECK(jar.Count() <= TCookieJar::kMaxCookies);
    jar.CookieHeader("127.0.0.1", "/RPC2", kNow);
    std::string body;
    reader.ReadBody(reply, (size > 0 && (data[0] & 2)) ? nullptr : &body);
    FUZZ_CHECK(body.size() <= size && body.size() <= kMaxBody);
  } catch (const brevandt::Exception&) {
  }

  FeedCookies(bytes, size > 0 && (data[0] & 1));
  return 0;
}
