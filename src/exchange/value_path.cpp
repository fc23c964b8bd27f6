#include "exchange/value_path.h"

#include "util/text.h"

#include <cctype>

namespace brevandt {

namespace {

using xmlrpc::Type;
using xmlrpc::Value;

struct TStep {
  bool index = false;
  std::size_t n = 0;
  std::string_view name;
};

// Reads the step after position `at` (a "." name or a "[N]"); advances `at`.
TStep NextStep(std::string_view path, std::size_t& at) {
  auto bad = [&](const char* why) {
    return EPathError("The path \"" + std::string(path) + "\" " + why);
  };
  TStep s;
  if (path[at] == '[') {
    const std::size_t close = path.find(']', at);
    if (close == std::string_view::npos || close == at + 1) throw bad("has a \"[\" without N]");
    for (std::size_t i = at + 1; i < close; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(path[i])))
        throw bad("has an index that is not a number");
      if (s.n > 100000000) throw bad("has an index out of range");
      s.n = s.n * 10 + static_cast<std::size_t>(path[i] - '0');
    }
    s.index = true;
    at = close + 1;
    return s;
  }
  if (path[at] != '.') throw bad("goes on with something other than .name or [N]");
  std::size_t end = at + 1;
  while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
  if (end == at + 1) throw bad("has an empty member name");
  s.name = path.substr(at + 1, end - at - 1);
  at = end;
  return s;
}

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

void CheckPath(std::string_view path) {
  std::size_t at = 0;
  RootOf(path, at);
  while (at < path.size()) NextStep(path, at);
}

const Value* ValueAt(const xmlrpc::Message& reply, std::string_view path, Value& scratch) {
  std::size_t at = 0;
  const std::string_view root = RootOf(path, at);
  const bool fault = reply.kind == xmlrpc::Message::Kind::Fault;
  const Value* v = nullptr;
  if (root == "fault") {
    v = fault ? &reply.fault : nullptr;
  } else if (fault) {
    v = nullptr;
  } else if (root == "result") {
    v = reply.params.empty() ? nullptr : &reply.params[0];
  } else if (at < path.size() && path[at] == '[') {
    // params[N]: the param itself, not a copy.
    const TStep s = NextStep(path, at);
    v = s.n < reply.params.size() ? &reply.params[s.n] : nullptr;
  } else {
    scratch = Value::Array(reply.params);
    v = &scratch;
  }
  while (v && at < path.size()) {
    const TStep s = NextStep(path, at);
    if (s.index) {
      v = v->type() == Type::Array && s.n < v->Items().size() ? &v->Items()[s.n] : nullptr;
    } else {
      v = v->type() == Type::Struct ? v->Find(s.name) : nullptr;
    }
  }
  // The rest of the path must still be well written.
  while (at < path.size()) NextStep(path, at);
  return v;
}

std::string Shown(const Value& value) {
  return ValueToJson(value).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string Mismatch(const Value& actual, const Json& expected, const std::string& path) {
  if (expected.is_object() && actual.type() == Type::Struct &&
      !(expected.size() == 1 &&
        (expected.contains("base64") || expected.contains("dateTime.iso8601")))) {
    for (const auto& [name, want] : expected.items()) {
      const Value* got = actual.Find(name);
      if (!got) return path + "." + name + ": expected " + want.dump() + ", missing";
      std::string why = Mismatch(*got, want, path + "." + name);
      if (!why.empty()) return why;
    }
    return {};
  }
  if (expected.is_array() && actual.type() == Type::Array) {
    const auto& items = actual.Items();
    if (items.size() != expected.size())
      return path + ": expected " +
             Counted(static_cast<long long>(expected.size()), "item", "items") + ", got " +
             std::to_string(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string why = Mismatch(items[i], expected[i], path + "[" + std::to_string(i) + "]");
      if (!why.empty()) return why;
    }
    return {};
  }
  const Json got = ValueToJson(actual);
  if (got == expected) return {};
  return path + ": expected " + expected.dump() + ", got " + Shown(actual);
}

bool HasType(const Value& value, std::string_view type) {
  if (type == "number")
    return value.type() == Type::Int || value.type() == Type::I8 || value.type() == Type::Double;
  if (type == "i4") type = "int";
  return xmlrpc::TypeName(value.type()) == type;
}

}  // namespace brevandt
