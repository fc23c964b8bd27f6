#pragma once
// A reply read as values, or why it cannot be; made on any thread (the exchange's, before the
// Values and Table views show it).
#include <atomic>
#include <string>
#include <string_view>

#include "xmlrpc/value.h"

namespace brevandt {

struct TReplyValues {
  static TReplyValues Read(std::string_view xml);
  // The same, giving up (not read) once `stop` is set.
  static TReplyValues Read(std::string_view xml, const std::atomic<bool>& stop);
  bool read = false;
  xmlrpc::Message message;
  std::string error;  // when not read
};

}  // namespace brevandt
