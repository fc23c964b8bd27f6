#pragma once
// Failures are exceptions that carry the message the user is shown.
#include <stdexcept>
#include <string>

namespace brevandt {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not read as an integer where one is required.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be created, opened, read or written.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace brevandt
