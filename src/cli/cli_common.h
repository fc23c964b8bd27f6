#pragma once
// What the command line's files share.
#include <string>

#include "util/errors.h"

namespace brevandt::cli {

// A command line that does not make sense: the message, then the usage text, exit code 2.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// The bytes of FILE, or of standard input when FILE is "-".
std::string ReadInput(const std::string& file);

void WriteOut(const std::string& bytes);

}  // namespace brevandt::cli
