#include "xmlrpc/multicall.h"

#include <string>

namespace brevandt::xmlrpc {

namespace {

bool IsFault(const Value& v) {
  return v.type() == Type::Struct && v.Find("faultCode") != nullptr;
}

}  // namespace

std::vector<MulticallResult> MulticallResults(const Message& reply, std::size_t count) {
  if (reply.params.size() != 1 || reply.params[0].type() != Type::Array ||
      reply.params[0].Items().size() != count)
    throw Exception("The system.multicall reply does not hold one result for each of the " +
                    std::to_string(count) + " calls");
  const std::vector<Value>& items = reply.params[0].Items();
  bool wrapped = true;
  for (const Value& r : items)
    if (!IsFault(r) && !(r.type() == Type::Array && r.Items().size() == 1)) wrapped = false;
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
