#include "exchange/value_path.h"

#include <algorithm>
#include <cctype>

#include "util/text.h"

namespace brevandt {

namespace {

using xmlrpc::Type;
using xmlrpc::Value;

// Reads the step at position `at` (a ".name", "[N]" or ["name"]); advances `at`.
TPathStep NextStep(std::string_view path, std::size_t& at) {
  auto bad = [&](const char* why) {
    return EPathError("The path \"" + std::string(path) + "\" " + why);
  };
  TPathStep s;
  if (path[at] == '[' && at + 1 < path.size() && path[at + 1] == '"') {
    // A JSON string up to its closing quote, then "]".
    std::size_t i = at + 2;
    while (i < path.size() && path[i] != '"') i += path[i] == '\\' ? 2 : 1;
    if (i >= path.size() || i + 1 >= path.size() || path[i + 1] != ']')
      throw bad("has a [\" without its closing \"]");
    try {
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
  if (path[at] != '.') throw bad("goes on with something other than .name, [N] or [\"name\"]");
  std::size_t end = at + 1;
  while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
  if (end == at + 1) throw bad("has an empty member name");
  s.name = std::string(path.substr(at + 1, end - at - 1));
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

TPath ReadPath(std::string_view path) {
  std::size_t at = 0;
  TPath p;
  p.root = std::string(RootOf(path, at));
  while (at < path.size()) p.steps.push_back(NextStep(path, at));
  return p;
}

void CheckPath(std::string_view path) {
  ReadPath(path);
}

std::string IndexStep(std::size_t n) {
  return "[" + std::to_string(n) + "]";
}

std::string MemberStep(std::string_view name) {
  const bool plain = !name.empty() && name.front() != ' ' && name.front() != '\t' &&
                     name.back() != ' ' && name.back() != '\t' &&
                     std::none_of(name.begin(), name.end(), [](char c) {
                       return c == '.' || c == '[' || static_cast<unsigned char>(c) < 0x20;
                     });
  if (plain) return "." + std::string(name);
  return "[" + Json(std::string(name)).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
}

const Value* ValueAt(const xmlrpc::Message& reply, std::string_view path, Value& scratch) {
  const TPath p = ReadPath(path);
  const bool fault = reply.kind == xmlrpc::Message::Kind::Fault;
  std::size_t step = 0;
  const Value* v = nullptr;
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
    scratch = Value::Array(reply.params);
    v = &scratch;
  }
  for (; v && step < p.steps.size(); ++step) {
    const TPathStep& s = p.steps[step];
    if (s.index) {
      v = v->type() == Type::Array && s.n < v->Items().size() ? &v->Items()[s.n] : nullptr;
    } else {
      v = v->type() == Type::Struct ? v->Find(s.name) : nullptr;
    }
  }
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
      const std::string at = path + MemberStep(name);
      if (!got) return at + ": expected " + want.dump() + ", missing";
      std::string why = Mismatch(*got, want, at);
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
      std::string why = Mismatch(items[i], expected[i], path + IndexStep(i));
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
