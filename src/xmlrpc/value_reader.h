#pragma once
// Reads a methodResponse or methodCall text into values, exactly: strings keep their white
// space, references are decoded, CDATA sections arrive as written. The XML is read by expat
// with external entities refused and its entity amplification limits on; nesting is handled
// without recursion and refused past kMaxDepth.
//
// It reads what Python's xmlrpc.client reads, with the same values, except where the XML-RPC
// standard says otherwise; then it refuses the text with an error:
//  - int/i4 outside 32 bits and i8 outside 64 bits (Python takes any size), numbers with
//    underscores, doubles that are infinite, NaN or beyond the type's range (Python makes them
//    inf or nan);
//  - dateTime.iso8601 text that is not a date and time that exists (Python keeps any text),
//    base64 with characters outside its alphabet (Python skips them);
//  - elements that are not XML-RPC, or not where they stand (Python reads i1, i2, float,
//    biginteger and bigdecimal, and passes over most misplaced elements), text beside a typed
//    value, two values or two names in one place;
//  - references to external or undefined entities (Python leaves them out).
// A struct keeps every member in document order, also one whose name repeats (Python keeps
// the last); Find answers as Python does.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt::xmlrpc {

// A text that is not well-formed XML or not XML-RPC. The message names the line and column
// and, where the fault lies inside a value, the value's path ("params[0].items[3].id").
class ReadError : public Exception {
 public:
  ReadError(std::string message, std::size_t line, std::size_t column, std::string path);
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  const std::string& path() const { return path_; }
  // The message without the position and path.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
  std::size_t line_, column_;
  std::string path_;
};

// Where a param of a message stands in the text read.
struct ParamSource {
  // Its <value> element, from "<" to the closing ">", in bytes of the text read.
  std::size_t begin = 0, end = 0;
  // When the param is a typed scalar whose text stood for a value (ReadOptions), that text
  // without the white space around it; empty otherwise.
  std::string stand_in;
};

// What a reader may take beyond the standard, for a text that is not sent as it stands.
struct ReadOptions {
  // Decides whether the text of an <int>, <i4>, <i8>, <boolean>, <double>,
  // <dateTime.iso8601> or <base64> that does not read as its type stands for a value put in
  // later; such a scalar reads as PlaceholderOf its type. Null: none does.
  std::function<bool(std::string_view text)> stands_for_value;
  // When not null, filled with where each param stands, in the order of the params.
  std::vector<ParamSource>* sources = nullptr;
};

// Reads either kind of message.
Message ReadMessage(std::string_view xml);
Message ReadMessage(std::string_view xml, const ReadOptions& options);
// The same, giving up with an error once `stop` is set (it is looked at after every
// megabyte read).
Message ReadMessage(std::string_view xml, const std::atomic<bool>& stop);

}  // namespace brevandt::xmlrpc
