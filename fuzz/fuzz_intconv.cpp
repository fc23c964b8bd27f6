// The integer conversion against a plain reference for decimal text.
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_common.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"

using namespace brevandt;

namespace {

// Blanks, an optional sign, then decimal digits and nothing else, within 32 bits.
std::optional<std::int32_t> DecimalReference(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t d = i;
  if (d < s.size() && (s[d] == '+' || s[d] == '-')) ++d;
  if (d == s.size()) return std::nullopt;
  for (std::size_t k = d; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  // strtoll saturates at its own range; digits beyond it are out of range anyway.
  const std::string digits(s.substr(i));
  errno = 0;
  const long long v = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

bool LooksHex(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  return s[i] == '$' || s[i] == 'x' || s[i] == 'X' ||
         (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brevandt::fuzz::Bytes(data, size);
  const std::optional<std::int32_t> v = TryStrToInt(text);
  if (!LooksHex(text)) {
    FUZZ_CHECK(v == DecimalReference(text));
  } else if (v) {
    // Hexadecimal: at most 32 bits of digits, read back by printing them.
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%X", static_cast<unsigned>(*v));
    FUZZ_CHECK(TryStrToInt(buf) == v);
  }
  FUZZ_CHECK(StrToIntDef(text, 12345) == v.value_or(12345));
  FUZZ_CHECK(StrToIntDef(text, -1) == v.value_or(-1));
  try {
    FUZZ_CHECK(StrToInt(text) == *v);
    FUZZ_CHECK(v.has_value());
  } catch (const EConvertError&) {
    FUZZ_CHECK(!v.has_value());
  }
  if (v) FUZZ_CHECK(TryStrToInt(IntToStr(*v)) == v);
  const std::string_view t = Trim(text);
  FUZZ_CHECK(t.size() <= text.size());
  return 0;
}
