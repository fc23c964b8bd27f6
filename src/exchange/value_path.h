#pragma once
// Places in a reply, written as paths: "result" is the first param, "params" all of them (an
// array), "fault" the fault struct; then ".name" goes into a struct's member and "[N]" into an
// array's item: result.uid, result[0].name, fault.faultCode, params[1]. And the checks a
// scenario makes there: a value matching a JSON value (an object the members it lists, an
// array and a scalar exactly), a text matching a pattern, a type.
#include <string>
#include <string_view>

#include "exchange/json_values.h"
#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt {

// A path that is not written as one.
class EPathError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EPathError for a path that is not written as one; checks nothing of a reply.
void CheckPath(std::string_view path);

// The value at `path` of `reply`; null when the reply has none there (a fault has no result,
// an array is shorter, a struct has no such member). The fault's root holds faultCode and
// faultString whatever the reply wrote around them. `params` alone is made in `scratch`.
const xmlrpc::Value* ValueAt(const xmlrpc::Message& reply, std::string_view path,
                             xmlrpc::Value& scratch);

// Empty when `actual` matches `expected`; otherwise why not, naming the place below `path`:
// `result[1].name: expected "b", got "c"`.
std::string Mismatch(const xmlrpc::Value& actual, const Json& expected, const std::string& path);

// The value as a check shows it: JSON on one line.
std::string Shown(const xmlrpc::Value& value);

// "array", "struct", "string", "int" (i4 too), "i8", "double", "boolean", "nil",
// "dateTime.iso8601", "base64"; and "number" for int, i8 and double.
bool HasType(const xmlrpc::Value& value, std::string_view type);

}  // namespace brevandt
