#pragma once
// Integer conversion of texts (port fields, settings values, font sizes, fault codes):
// optional leading blanks, optional sign, then decimal digits, or a hexadecimal number
// introduced by "$", "x", "X", "0x" or "0X" (no sign; its value is taken as a 32-bit
// pattern, so "$FFFFFFFF" is -1). Anything else, trailing blanks included, fails, and so
// does a decimal value outside the signed 32-bit range or a hexadecimal one wider than 32 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevandt {

std::optional<std::int32_t> TryStrToInt(std::string_view text);

// The lenient form: `def` when the text does not convert.
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);

// The strict form: raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Decimal text of a value.
std::string IntToStr(std::int64_t value);

}  // namespace brevandt
