#pragma once
// Writes values as XML-RPC texts: UTF-8 without an encoding declaration, markup and carriage
// returns escaped, every value with its type element. Compact puts everything on one line;
// indented puts each element on a line of its own, two blanks a level, a scalar value on
// one line.
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt::xmlrpc {

// A value that cannot travel in XML-RPC: text that is not UTF-8 or holds a character XML
// cannot carry, a double that is infinite or NaN, nesting deeper than kMaxDepth.
class WriteError : public Exception {
 public:
  using Exception::Exception;
};

enum class Layout { Compact, Indented };

std::string WriteCall(std::string_view method_name, const std::vector<Value>& params,
                      Layout layout = Layout::Indented);
std::string WriteResponse(const std::vector<Value>& params, Layout layout = Layout::Indented);
std::string WriteFault(std::int32_t code, std::string_view text, Layout layout = Layout::Indented);
std::string WriteMessage(const Message& message, Layout layout = Layout::Indented);

// The double as this program writes it: the shortest digits that read back as the same
// number, in decimal notation (no exponent), with a decimal point.
std::string FormatDouble(double d);

// A scalar as a person reads it: true or false, the number in decimal (a double as
// FormatDouble writes it), a string or date as it is, base64 in canonical base64. Nil, an
// array and a struct give an empty text.
std::string ScalarText(const Value& v);

}  // namespace brevandt::xmlrpc
