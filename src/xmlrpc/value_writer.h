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

// The namespace of the Apache XML-RPC extensions (ex:nil, ex:i8).
inline constexpr char kExtensionsNamespace[] = "http://ws.apache.org/xmlrpc/namespaces/extensions";

// How a server wants a request written; the defaults are what every server reads.
struct Dialect {
  // <nil/>, or <ex:nil/> in the extensions' namespace (declared on the methodCall).
  enum class Nil { Nil, ExNil } nil = Nil::Nil;
  // <i8>, <ex:i8>, or <int> whenever the value fits 32 bits (WordPress reads i8 as 0).
  enum class I8 { I8, ExI8, IntWhenFits } i8 = I8::I8;
  // UTF-8 without a declaration, or ISO-8859-1 declared, its other characters as references.
  enum class Charset { Utf8, Latin1 } charset = Charset::Utf8;
  // How the server writes a system.multicall reply's successes: each an array of its one value
  // (the standard form), the value itself (supervisord's bare form), or told apart by the
  // reply (auto).
  enum class MulticallForm { Auto, Standard, Bare } multicall = MulticallForm::Auto;
};

// The dialect's settings from their texts ("nil" or "ex:nil"; "i8", "ex:i8" or "int";
// "UTF-8" or "ISO-8859-1"); Exception for any other text.
Dialect::Nil ParseNilStyle(std::string_view text);
Dialect::I8 ParseI8Style(std::string_view text);
Dialect::Charset ParseCharset(std::string_view text);
// "auto", "standard" or "bare".
Dialect::MulticallForm ParseMulticallForm(std::string_view text);
const char* MulticallFormText(Dialect::MulticallForm form);

std::string WriteCall(std::string_view method_name, const std::vector<Value>& params,
                      Layout layout = Layout::Indented, const Dialect& dialect = {});

// A text WriteCall wrote in `dialect`, as a text editor holds it: UTF-8 as it is; ISO-8859-1
// with every byte above 0x7F as a character reference, so that the text is ASCII and reads
// the same whichever of the two it is sent in.
std::string AsEditorText(std::string written, const Dialect& dialect);
std::string WriteResponse(const std::vector<Value>& params, Layout layout = Layout::Indented);
// The value's type element on one line, as it stands inside <value>: <int>5</int>,
// <struct>...</struct>.
std::string WriteValueContent(const Value& value, const Dialect& dialect = {});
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
