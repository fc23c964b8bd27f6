#include "window/exchange/reply_values.h"

#include "exchange/result_text.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {

TReplyValues TReplyValues::Read(std::string_view xml) {
  static const std::atomic<bool> never{false};
  return Read(xml, never);
}

TReplyValues TReplyValues::Read(std::string_view xml, const std::atomic<bool>& stop) {
  TReplyValues values;
  try {
    values.message = xmlrpc::ReadMessage(xml, stop);
    values.read = true;
  } catch (const std::exception& e) {
    values.message = {};
    // A reply that is no XML-RPC document at all is named for what it is.
    const std::string what = WhatTheReplyIs(xml);
    values.error = what.empty() ? std::string(e.what()) : what;
  }
  return values;
}

}  // namespace brevandt
