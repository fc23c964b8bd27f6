#pragma once
// The results of a system.multicall reply, in the two forms servers write them: the
// standard one, where a success is an array holding its one value; and supervisord's, where
// a success is the value itself. A failed call is a struct with faultCode either way.
//
// Which form a reply is in is given, or told apart by the successes: when every one of them is
// an array of exactly one item, the reply is read in the standard form; otherwise in the bare
// form. A bare reply whose every result happens to be an array of one item reads as the
// standard form, the only case the two cannot be told apart; `ambiguous` says so when there
// is one success only (with several, a bare reply of arrays of one each is unlikely).
#include <cstddef>
#include <optional>
#include <vector>

#include "util/errors.h"
#include "xmlrpc/value.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::xmlrpc {

struct MulticallResult {
  std::optional<Value> value;  // a success
  Value fault;                 // a failure: the struct with faultCode and faultString
  bool ok() const { return value.has_value(); }
};

// The results of `reply` for `count` calls. Throws Exception when the reply is not an array
// of one result for each call.
// With the form Auto, `ambiguous` (when given) tells whether the reply could be read either way.
std::vector<MulticallResult> MulticallResults(
    const Message& reply, std::size_t count,
    Dialect::MulticallForm form = Dialect::MulticallForm::Auto, bool* ambiguous = nullptr);

}  // namespace brevandt::xmlrpc
