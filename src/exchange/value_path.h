#pragma once
// Places in a reply, written as paths: "result" is the first param, "params" all of them (an
// array), "fault" the fault struct; then ".name" goes into a struct's member and "[N]" into an
// array's item: result.uid, result[0].name, fault.faultCode, params[1]. A member whose name
// ".name" cannot carry (an empty one, one holding "." or "[") is written ["name"], the name a
// JSON string: result["a.b"]. And the checks a scenario makes there: a value matching a JSON
// value (an object the members it lists, an array and a scalar exactly), a text matching a
// pattern, a type.
#include <string>
#include <string_view>
#include <vector>

#include "exchange/json_values.h"
#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt {

// A path that is not written as one.
class EPathError : public Exception {
 public:
  using Exception::Exception;
};

// One step of a path after its root: into an array's item or a struct's member. An item may
// also be picked by a member, "[name=x]" (the first struct item whose member `name` is the
// text or number x), or every item taken, "[*]".
struct TPathStep {
  enum class TPick { None, ByMember, Each };
  bool index = false;
  std::size_t n = 0;  // the item's index
  std::string name;   // the member's name; ByMember: the member compared
  TPick pick = TPick::None;
  std::string value;  // ByMember: the text or number it must hold
};

// A path read: its root ("result", "params" or "fault") and its steps.
struct TPath {
  std::string root;
  std::vector<TPathStep> steps;
};

// Reads a path; raises EPathError for one that is not written as one. Checks nothing of a
// reply.
TPath ReadPath(std::string_view path);
void CheckPath(std::string_view path);

// The steps as a path writes them: "[3]"; ".name", or ["name"] for a name that is empty,
// holds ".", "[" or a control character, or begins or ends with a blank. ReadPath reads each
// back as the same step.
std::string IndexStep(std::size_t n);
std::string MemberStep(std::string_view name);

// The value at `path` of `reply`; null when the reply has none there (a fault has no result,
// an array is shorter, a struct has no such member). The fault's root holds faultCode and
// faultString whatever the reply wrote around them. `params` alone is made in `scratch`.
const xmlrpc::Value* ValueAt(const xmlrpc::Message& reply, std::string_view path,
                             xmlrpc::Value& scratch);

// The item of array `array` that a [name=value] step picks, and its index `n`; null when no
// item's member holds that text or number.
const xmlrpc::Value* PickedItem(const xmlrpc::Value& array, const TPathStep& step, std::size_t& n);

// The values at `path`, each with the path that names it alone ("result[2].state" for
// "result[*].state"): one at most unless the path takes every item with [*].
std::vector<std::pair<const xmlrpc::Value*, std::string>> ValuesAt(const xmlrpc::Message& reply,
                                                                   const TPath& path,
                                                                   xmlrpc::Value& scratch);
// Whether the path takes every item of a list somewhere ([*]).
bool TakesEveryItem(const TPath& path);

// Empty when `actual` matches `expected`; otherwise why not, naming the place below `path`:
// `result[1].name: expected "b", got "c"`.
std::string Mismatch(const xmlrpc::Value& actual, const Json& expected, const std::string& path);

// The value as a check shows it: JSON on one line.
std::string Shown(const xmlrpc::Value& value);

// "array", "struct", "string", "int" (i4 too), "i8", "double", "boolean", "nil",
// "dateTime.iso8601", "base64"; and "number" for int, i8 and double.
bool HasType(const xmlrpc::Value& value, std::string_view type);

}  // namespace brevandt
