#pragma once
// Reading a methodCall with the program's streaming scanner.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "demo/value.h"
#include "util/errors.h"

namespace brevandt::demo {

// The usual XML-RPC fault codes.
inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;

// A call that ends in a fault reply.
class TFault : public Exception {
 public:
  TFault(std::int32_t code, const std::string& text) : Exception(text), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

struct TMethodCall {
  std::string name;
  std::vector<TValue> params;
};

// Limits on what one request may hold.
inline constexpr int kMaxDepth = 64;  // structs and arrays inside each other
inline constexpr std::size_t kMaxValues = 500000;

// Reads `<methodCall><methodName>NAME</methodName><params><param><value>...` with the
// values int/i4, i8, boolean, string, double, dateTime.iso8601, base64, nil, struct, array
// (also as ex:i8, ex:nil, ...) and a bare value (a string). Comments, processing
// instructions and the XML declaration are passed over; attributes are not looked at. Text
// reaches the values the way the scanner reports it: references decoded, trimmed, runs of
// white space packed into one blank (a CDATA section keeps its text as written). Numbers,
// booleans and dates are read as the command line and the window read typed text
// (ReadTypedText); base64 as the client reads it, its padding optional.
// Raises TFault(kParseError, "parse error: ...") for anything else.
TMethodCall ParseMethodCall(std::string_view text);

}  // namespace brevandt::demo
