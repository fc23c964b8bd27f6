#pragma once
// Reads a methodResponse or methodCall text into values, exactly: strings keep their white
// space, references are decoded, CDATA sections arrive as written. The XML is read by expat
// with external entities refused and its entity amplification limits on; nesting is handled
// without recursion and refused past kMaxDepth.
#include <cstddef>
#include <string>
#include <string_view>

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

// Reads either kind of message.
Message ReadMessage(std::string_view xml);

}  // namespace brevandt::xmlrpc
