/*
 * Reads paths such as result[0].name into steps, follows them through a reply, and compares what
 * is there with expected JSON. Parsing looks at no reply; ValuesAt then carries a list of current
 * values from step to step, so a path can end at several values or at none. Its pointers lead into
 * the reply or into the caller's scratch value, and both must outlive them. Mismatch and ValuesAt
 * write the places they name with IndexStep and MemberStep, in the syntax that the parser reads.
 */
#include "exchange/value_path.h"

#include <algorithm>
#include <cctype>

#include "util/text.h"
#include "xmlrpc/value_writer.h"

namespace brevandt {

namespace {

using xmlrpc::Type;
using xmlrpc::Value;

// Reads the step at position `at` (a ".name", "[N]" or ["name"]); advances `at`.
TPathStep NextStep(std::string_view path, std::size_t& at) {
  // Only builds the exception; the caller throws it.
  auto bad = [&](const char* why) {
    return EPathError("The path \"" + std::string(path) + "\" " + why);
  };
  TPathStep s;
  // Has to come before the plain bracket, since both begin with "[" and a quoted name may itself
  // hold "]", "=" or "*".
  if (path[at] == '[' && at + 1 < path.size() && path[at + 1] == '"') {
    // A JSON string up to its closing quote, then "]".
    std::size_t i = at + 2;
    while (i < path.size() && path[i] != '"') i += path[i] == '\\' ? 2 : 1;
    // The scan above takes a backslash and the next character together, so an escaped quote does
    // not end the name. That jump can pass the end of the path, which the first test catches.
    if (i >= path.size() || i + 1 >= path.size() || path[i + 1] != ']')
      throw bad("has a [\" without its closing \"]");
    try {
      // Both quotes are included, so the JSON parser decodes the escapes. For ["a.b"] at 0 the
      // closing quote is at 5: five characters from 1 are parsed and `at` moves to 7.
      s.name = Json::parse(path.substr(at + 1, i - at)).get<std::string>();
    } catch (const Json::exception&) {
      throw bad("has a quoted name that is not a JSON string");
    }
    at = i + 2;
    return s;
  }
  if (path[at] == '[') {
    const std::size_t close = path.find(']', at);
    if (close == std::string_view::npos || close == at + 1) throw bad("has a \"[\" without N]");
    const std::string_view inside = path.substr(at + 1, close - at - 1);
    if (inside == "*") {
      s.pick = TPathStep::TPick::Each;
      at = close + 1;
      return s;
    }
    // The first "=" divides, so [key=a=b] looks for the value "a=b" in the member key. The value
    // may be empty, but it cannot hold "]", which ends the step.
    if (const std::size_t eq = inside.find('='); eq != std::string_view::npos) {
      if (eq == 0) throw bad("picks an item by a member without its name: [name=value]");
      s.pick = TPathStep::TPick::ByMember;
      s.name = std::string(inside.substr(0, eq));
      s.value = std::string(inside.substr(eq + 1));
      at = close + 1;
      return s;
    }
    for (std::size_t i = at + 1; i < close; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(path[i])))
        throw bad("has an index that is not a number");
      // Tested before the digit is added, so the number can reach 1000000009 at most and does not
      // overflow.
      if (s.n > 100000000) throw bad("has an index out of range");
      s.n = s.n * 10 + static_cast<std::size_t>(path[i] - '0');
    }
    s.index = true;
    at = close + 1;
    return s;
  }
  if (path[at] != '.') throw bad("goes on with something other than .name, [N] or [\"name\"]");
  // A plain name runs up to the next "." or "[", so spaces and other signs belong to it.
  std::size_t end = at + 1;
  while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
  if (end == at + 1) throw bad("has an empty member name");
  s.name = std::string(path.substr(at + 1, end - at - 1));
  at = end;
  return s;
}

// Leaves `at` just behind the root, where the first step begins. The whole word is compared, so
// "results" is refused.
std::string_view RootOf(std::string_view path, std::size_t& at) {
  at = 0;
  while (at < path.size() && path[at] != '.' && path[at] != '[') ++at;
  const std::string_view root = path.substr(0, at);
  if (root != "result" && root != "params" && root != "fault")
    throw EPathError("The path \"" + std::string(path) +
                     "\" begins with neither result, params nor fault");
  return root;
}

}  // namespace

// Each call of NextStep either moves `at` forward or throws, so the loop ends. A bare root gives a
// path without steps.
TPath ReadPath(std::string_view path) {
  std::size_t at = 0;
  TPath p;
  p.root = std::string(RootOf(path, at));
  while (at < path.size()) p.steps.push_back(NextStep(path, at));
  return p;
}

// The steps are dropped; the answer is whether ReadPath raises EPathError.
void CheckPath(std::string_view path) {
  ReadPath(path);
}

std::string IndexStep(std::size_t n) {
  return "[" + std::to_string(n) + "]";
}

// Writes a name so that NextStep reads the same name back: id gives .id, while a.b gives ["a.b"]
// and an empty name gives [""].
std::string MemberStep(std::string_view name) {
  const bool plain = !name.empty() && name.front() != ' ' && name.front() != '\t' &&
                     name.back() != ' ' && name.back() != '\t' &&
                     std::none_of(name.begin(), name.end(), [](char c) {
                       return c == '.' || c == '[' || static_cast<unsigned char>(c) < 0x20;
                     });
  if (plain) return "." + std::string(name);
  // Bytes that are not valid UTF-8 are replaced, where dump would otherwise throw.
  return "[" + Json(std::string(name)).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
}

namespace {

// Whether `v` holds the text or number `want`.
bool Holds(const Value& v, const std::string& want) {
  if (v.IsComposite()) return false;
  // The text is tried first, and only a number gets the second comparison by value: the int 1
  // holds "1.0", the string "1" does not.
  if (xmlrpc::ScalarText(v) == want) return true;
  if (v.type() != Type::Int && v.type() != Type::I8 && v.type() != Type::Double) return false;
  try {
    std::size_t used = 0;
    const double w = std::stod(want, &used);
    const Json j = ValueToJson(v);
    return used == want.size() && j.is_number() && j.get<double>() == w;
  } catch (const std::exception&) {
    return false;
  }
}

// The item of array `v` whose member `name` holds `want`; null when none does.
const Value* PickByMember(const Value& v, const std::string& name, const std::string& want,
                          std::size_t& n) {
  // `n` is the item's position only when an item is returned; after a null it means nothing.
  if (v.type() != Type::Array) return nullptr;
  for (n = 0; n < v.Items().size(); ++n) {
    const Value& item = v.Items()[n];
    if (item.type() != Type::Struct) continue;
    // The first match wins when several items hold the same value.
    if (const Value* m = item.Find(name); m && Holds(*m, want)) return &item;
  }
  return nullptr;
}

}  // namespace

const Value* PickedItem(const Value& array, const TPathStep& step, std::size_t& n) {
  return PickByMember(array, step.name, step.value, n);
}

bool TakesEveryItem(const TPath& path) {
  return std::any_of(path.steps.begin(), path.steps.end(),
                     [](const TPathStep& s) { return s.pick == TPathStep::TPick::Each; });
}

const Value* ValueAt(const xmlrpc::Message& reply, std::string_view path, Value& scratch) {
  const TPath p = ReadPath(path);
  // Such a path may lead to many values, so it gives null instead of picking one of them.
  if (TakesEveryItem(p)) return nullptr;
  const auto found = ValuesAt(reply, p, scratch);
  return found.empty() ? nullptr : found.front().first;
}

std::vector<std::pair<const Value*, std::string>> ValuesAt(const xmlrpc::Message& reply,
                                                           const TPath& p, Value& scratch) {
  const bool fault = reply.kind == xmlrpc::Message::Kind::Fault;
  std::size_t step = 0;
  const Value* v = nullptr;
  // The root must suit the kind of reply: fault finds nothing in a result, and result or params
  // find nothing in a fault. A null `v` here becomes an empty list.
  if (p.root == "fault") {
    v = fault ? &reply.fault : nullptr;
  } else if (fault) {
    v = nullptr;
  } else if (p.root == "result") {
    v = reply.params.empty() ? nullptr : &reply.params[0];
  } else if (!p.steps.empty() && p.steps[0].index) {
    // params[N]: the param itself, not a copy.
    step = 1;
    v = p.steps[0].n < reply.params.size() ? &reply.params[p.steps[0].n] : nullptr;
  } else {
    // The params are no array value of their own, so one is built for a bare params or for
    // params[*]. The pointers found then lead into `scratch`.
    scratch = Value::Array(reply.params);
    v = &scratch;
  }
  std::string at = p.root;
  if (step == 1) at += IndexStep(p.steps[0].n);
  std::vector<std::pair<const Value*, std::string>> now;
  if (v) now.emplace_back(v, at);
  for (; !now.empty() && step < p.steps.size(); ++step) {
    const TPathStep& s = p.steps[step];
    // Each round replaces the list with what the step finds. A value that the step does not fit
    // gives no entry, and the others go on.
    std::vector<std::pair<const Value*, std::string>> next;
    for (const auto& [value, where] : now) {
      if (s.pick == TPathStep::TPick::Each) {
        if (value->type() != Type::Array) continue;
        for (std::size_t n = 0; n < value->Items().size(); ++n)
          next.emplace_back(&value->Items()[n], where + IndexStep(n));
      } else if (s.pick == TPathStep::TPick::ByMember) {
        std::size_t n = 0;
        // The place is named by the position found: [id=7] is reported as [2] when the third item
        // matches.
        if (const Value* item = PickByMember(*value, s.name, s.value, n))
          next.emplace_back(item, where + IndexStep(n));
      } else if (s.index) {
        if (value->type() == Type::Array && s.n < value->Items().size())
          next.emplace_back(&value->Items()[s.n], where + IndexStep(s.n));
      } else if (value->type() == Type::Struct) {
        if (const Value* m = value->Find(s.name)) next.emplace_back(m, where + MemberStep(s.name));
      }
    }
    now = std::move(next);
  }
  return now;
}

std::string Shown(const Value& value) {
  return ValueToJson(value).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string Mismatch(const Value& actual, const Json& expected, const std::string& path) {
  // Only the expected members are compared, and extra ones in the reply are ignored. An expected
  // object whose single member is base64 or dateTime.iso8601 goes to the whole comparison at the
  // end instead.
  if (expected.is_object() && actual.type() == Type::Struct &&
      !(expected.size() == 1 &&
        (expected.contains("base64") || expected.contains("dateTime.iso8601")))) {
    for (const auto& [name, want] : expected.items()) {
      const Value* got = actual.Find(name);
      const std::string at = path + MemberStep(name);
      if (!got) return at + ": expected " + want.dump() + ", missing";
      std::string why = Mismatch(*got, want, at);
      if (!why.empty()) return why;
    }
    return {};
  }
  if (expected.is_array() && actual.type() == Type::Array) {
    const auto& items = actual.Items();
    // Unlike a struct, an array must agree in length and order: [1, 2] does not match a reply of
    // three items. The items themselves are compared by these same rules.
    if (items.size() != expected.size())
      return path + ": expected " +
             Counted(static_cast<long long>(expected.size()), "item", "items") + ", got " +
             std::to_string(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string why = Mismatch(items[i], expected[i], path + IndexStep(i));
      if (!why.empty()) return why;
    }
    return {};
  }
  const Json got = ValueToJson(actual);
  // JSON numbers compare by value, so 4 equals 4.0, but the number 4 does not equal the string
  // "4".
  if (got == expected) return {};
  return path + ": expected " + expected.dump() + ", got " + Shown(actual);
}

bool HasType(const Value& value, std::string_view type) {
  if (type == "number")
    return value.type() == Type::Int || value.type() == Type::I8 || value.type() == Type::Double;
  // XML-RPC has two names for the same type, i4 and int, so both are accepted in a check.
  if (type == "i4") type = "int";
  return xmlrpc::TypeName(value.type()) == type;
}

}  // namespace brevandt
