#include "mock/secrets.h"

#include <cstring>
#include <utility>

namespace brevandt::mock {

namespace {

// Where the password of a URL's user part lies: [begin, end); begin == end when none.
std::pair<std::size_t, std::size_t> PasswordSpan(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {0, 0};
  const std::size_t start = scheme_end + 3;
  // A password may hold "/" (the address is then no good, but must still not be shown), so
  // the user part runs to the last "@" before the query.
  const std::size_t stop = url.find_first_of("?#", start);
  const std::string_view before =
      url.substr(start, stop == std::string_view::npos ? url.npos : stop - start);
  const std::size_t at = before.rfind('@');
  if (at == std::string_view::npos) return {0, 0};
  const std::size_t colon = before.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return {0, 0};
  return {start + colon + 1, start + at};
}

}  // namespace

std::string RedactedUrl(std::string_view url) {
  const auto [begin, end] = PasswordSpan(url);
  if (begin == end) return std::string(url);
  return std::string(url.substr(0, begin)) + "***" + std::string(url.substr(end));
}

bool HideUrlPasswordsInArguments(int argc, char** argv) {
  bool found = false;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--upstream") != 0) continue;
    char* value = argv[++i];
    const std::string_view url(value);
    const auto [begin, end] = PasswordSpan(url);
    if (begin == end) continue;
    found = true;
    std::string hidden = RedactedUrl(url);
    if (hidden.size() > url.size())
      hidden = std::string(url.substr(0, begin)) + std::string(url.substr(end));
    const std::size_t size = url.size();
    std::memcpy(value, hidden.data(), hidden.size());
    std::memset(value + hidden.size(), 0, size - hidden.size());
  }
  return found;
}

}  // namespace brevandt::mock
