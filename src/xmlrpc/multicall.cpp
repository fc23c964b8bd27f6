#include "xmlrpc/multicall.h"

#include <string>

namespace brevandt::xmlrpc {

namespace {

bool IsFault(const Value& v) {
  return v.type() == Type::Struct && v.Find("faultCode") != nullptr;
}

}  // namespace

std::vector<MulticallResult> MulticallResults(const Message& reply, std::size_t count,
                                              Dialect::MulticallForm form, bool* ambiguous) {
  if (reply.params.size() != 1 || reply.params[0].type() != Type::Array ||
      reply.params[0].Items().size() != count)
    throw Exception("The system.multicall reply does not hold one result for each of the " +
                    std::to_string(count) + " calls");
  const std::vector<Value>& items = reply.params[0].Items();
  bool wrapped = true;
  std::size_t successes = 0;
  for (const Value& r : items) {
    if (IsFault(r)) continue;
    ++successes;
    if (!(r.type() == Type::Array && r.Items().size() == 1)) wrapped = false;
  }
  // Several successes that are all arrays of one are the standard form in practice; a single
  // one may as well be a bare array of one item.
  if (ambiguous) *ambiguous = form == Dialect::MulticallForm::Auto && wrapped && successes == 1;
  if (form == Dialect::MulticallForm::Standard) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!IsFault(items[i]) && !(items[i].type() == Type::Array && items[i].Items().size() == 1))
        throw Exception("Result " + std::to_string(i + 1) +
                        " of the system.multicall reply is not an array of one value, as the "
                        "standard form has it: the server may write the bare form");
  }
  if (form != Dialect::MulticallForm::Auto) wrapped = form == Dialect::MulticallForm::Standard;
  std::vector<MulticallResult> results;
  results.reserve(items.size());
  for (const Value& r : items) {
    MulticallResult one;
    if (IsFault(r))
      one.fault = r;
    else
      one.value = wrapped ? r.Items()[0] : r;
    results.push_back(std::move(one));
  }
  return results;
}

}  // namespace brevandt::xmlrpc
