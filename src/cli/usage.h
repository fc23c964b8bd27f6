#pragma once
// A command line that cannot be understood: main prints the message and the usage text.
#include "util/errors.h"

namespace brevandt::cli {

class UsageError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace brevandt::cli
