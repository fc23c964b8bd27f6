/*
 * Converts between XML-RPC values and JSON, and reads values typed as text. On the way out, a
 * recursive walk builds a Json tree and wraps dates and binary data in one-member objects; on the
 * way in, parser events build the values directly on a stack of open containers and undo that
 * wrapping. Typed arguments and multicall files rest on the same JSON reader, so its nesting limit
 * and number rules hold for the JSON in them too. Refused input raises ValueInputError, except in
 * the typed-text reader, which returns the reason as a string.
 */
#include "exchange/json_values.h"

#include <cctype>

#include <cmath>
#include <limits>
#include <utility>

namespace brevandt {

using xmlrpc::Member;
using xmlrpc::Type;
using xmlrpc::Value;

namespace {

// Appends without looking for an earlier member of the same name, which would make a
// struct of n members cost n * n.
void AppendMember(Json& object, const std::string& name, Json value) {
  // The qualified call reaches the vector beneath the object type and so bypasses that type's own
  // emplace. Duplicate names are therefore kept as separate members. `object` must already hold a
  // JSON object, or get_ref throws.
  auto& pairs = object.get_ref<Json::object_t&>();
  pairs.std::vector<std::pair<const std::string, Json>>::emplace_back(name, std::move(value));
}

Json ToJson(const Value& v, std::size_t depth) {
  // Depth counts the containers around this value, 0 at the top. A container at depth kMaxDepth is
  // refused, while a scalar there still passes, since it opens no further level.
  if (v.IsComposite() && depth >= xmlrpc::kMaxDepth)
    throw ValueInputError("Values nested deeper than " + std::to_string(xmlrpc::kMaxDepth) +
                          " levels");
  switch (v.type()) {
    case Type::Nil:
      return nullptr;
    case Type::Boolean:
      return v.AsBool();
    case Type::Int:
    case Type::I8:
      return v.AsInt();
    case Type::Double:
      return v.AsDouble();
    case Type::String:
      return v.Text();
    case Type::DateTime: {
      Json j = Json::object();
      AppendMember(j, "dateTime.iso8601", v.Text());
      return j;
    }
    case Type::Base64: {
      Json j = Json::object();
      AppendMember(j, "base64", xmlrpc::EncodeBase64(v.Text()));
      return j;
    }
    case Type::Array: {
      Json j = Json::array();
      auto& items = j.get_ref<Json::array_t&>();
      items.reserve(v.Items().size());
      for (const Value& item : v.Items()) items.push_back(ToJson(item, depth + 1));
      return j;
    }
    case Type::Struct: {
      Json j = Json::object();
      j.get_ref<Json::object_t&>().reserve(v.Members().size());
      for (const Member& m : v.Members()) AppendMember(j, m.name, ToJson(m.value, depth + 1));
      return j;
    }
  }
  return nullptr;
}

// Builds values straight from nlohmann's event reader: no recursion, no JSON tree.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Add(Value::Nil()); }
  bool boolean(bool b) override { return Add(Value::Boolean(b)); }
  bool number_integer(number_integer_t i) override { return Add(Whole(i)); }
  // The parser reports whole numbers without a minus sign here, so the upper bound needs its own
  // check: 9223372036854775807 passes, and 9223372036854775808 is refused before the cast to a
  // signed type.
  bool number_unsigned(number_unsigned_t u) override {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw ValueInputError("The number " + std::to_string(u) + " is outside the 64-bit range");
    return Add(Whole(static_cast<std::int64_t>(u)));
  }
  bool number_float(number_float_t d, const string_t& text) override {
    // An integer too large for 64 bits reaches this event as a double. Text without a point or
    // exponent gives it away: 18446744073709551616 is refused instead of being silently rounded,
    // while 1e3 goes on as the double 1000.
    if (text.find_first_of(".eE") == std::string::npos)
      throw ValueInputError("The number " + text + " is outside the 64-bit range");
    if (!std::isfinite(d)) throw ValueInputError("The number " + text + " is out of range");
    return Add(Value::Double(d));
  }
  bool string(string_t& s) override { return Add(Value::String(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Value::Struct()); }
  // The name waits in the open object's frame until its value arrives. A nested container gets a
  // frame of its own, so the outer name survives until Finish hands that container to Add.
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return Finish(); }
  bool start_array(std::size_t) override { return Open(Value::Array()); }
  bool end_array() override { return Finish(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
    if (std::size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    throw ValueInputError("JSON " + what);
  }

  Value Take() { return std::move(result_); }

 private:
  struct Frame {
    Value value;
    std::string key;
  };

  // Picks the narrower type where it fits: 2147483647 becomes an Int, 2147483648 an I8.
  static Value Whole(std::int64_t i) {
    if (i >= std::numeric_limits<std::int32_t>::min() &&
        i <= std::numeric_limits<std::int32_t>::max())
      return Value::Int(static_cast<std::int32_t>(i));
    return Value::I8(i);
  }

  bool Open(Value v) {
    // Tested before the push, so kMaxDepth containers may be open at once and the next is refused,
    // the same limit that ToJson applies on the way out.
    if (stack_.size() >= xmlrpc::kMaxDepth)
      throw ValueInputError("JSON nested deeper than " + std::to_string(xmlrpc::kMaxDepth) +
                            " levels");
    stack_.push_back(Frame{std::move(v), {}});
    return true;
  }

  // Closes the innermost container and gives it to its parent. The frame is popped first, because
  // Add looks at the top of the stack to find where the value belongs.
  bool Finish() {
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    // {"base64": "..."} and {"dateTime.iso8601": "..."} as the JSON side writes them.
    if (v.type() == Type::Struct && v.Members().size() == 1 &&
        v.Members()[0].value.type() == Type::String) {
      const Member& m = v.Members()[0];
      if (m.name == "base64") {
        std::string bytes;
        if (!xmlrpc::DecodeBase64(m.value.Text(), bytes))
          throw ValueInputError("Not base64: \"" + m.value.Text().substr(0, 40) + "\"");
        v = Value::Base64(std::move(bytes));
      } else if (m.name == "dateTime.iso8601") {
        if (!xmlrpc::IsDateTimeText(m.value.Text()))
          throw ValueInputError("Not a date and time (YYYYMMDDTHH:MM:SS): \"" +
                                m.value.Text().substr(0, 40) + "\"");
        v = Value::DateTime(m.value.Text());
      }
    }
    return Add(std::move(v));
  }

  // With no container open the value is the whole result; otherwise it joins the innermost one.
  // For {"a": [1]}, the 1 goes to the array, then the closed array goes to the struct under the
  // waiting key a. Repeated names are appended as they come.
  bool Add(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (Frame& top = stack_.back(); top.value.type() == Type::Array) {
      top.value.Items().push_back(std::move(v));
    } else {
      top.value.Members().push_back(Member{std::move(top.key), std::move(v)});
    }
    return true;
  }

  std::vector<Frame> stack_;
  Value result_;
};

}  // namespace

Json ValueToJson(const Value& value) {
  return ToJson(value, 0);
}

Json FaultToJson(const Value& fault) {
  Json j = Json::object();
  // Both names are written even when the fault lacks one, which then gets null, so the object's
  // shape stays the same.
  for (const char* name : {"faultCode", "faultString"}) {
    const Value* v = fault.Find(name);
    AppendMember(j, name, v ? ValueToJson(*v) : Json(nullptr));
  }
  return j;
}

Json MessageToJson(const xmlrpc::Message& message) {
  auto params = [&] {
    Json a = Json::array();
    for (const Value& p : message.params) a.push_back(ValueToJson(p));
    return a;
  };
  switch (message.kind) {
    case xmlrpc::Message::Kind::Fault:
      return FaultToJson(message.fault);
    case xmlrpc::Message::Kind::Call: {
      Json j = Json::object();
      AppendMember(j, "methodName", message.method_name);
      AppendMember(j, "params", params());
      return j;
    }
    default:
      return params();
  }
}

std::string JsonText(const Json& json) {
  // Indents by two spaces, leaves non-ASCII characters unescaped and replaces invalid UTF-8, on
  // which the library's default handler would throw.
  return json.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Value ParseJsonValue(std::string_view text) {
  ValueBuilder builder;
  // The returned flag is not needed: a syntax error ends in parse_error, which throws, so Take is
  // reached only after a complete parse.
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  return builder.Take();
}

namespace {

[[noreturn]] void BadArgument(std::string_view arg, const std::string& why) {
  std::string shown(arg.substr(0, 60));
  if (arg.size() > 60) shown += "...";
  throw ValueInputError("Argument \"" + shown + "\": " + why);
}

}  // namespace

// Returns an empty string on success and the reason otherwise, so the caller can put its own
// context before it. `out` counts only on success: JSON of the wrong kind has already been stored
// in it when the struct or array check fails.
std::string ReadTypedText(std::string_view type, std::string_view text, Value& out) {
  if (type == "string") {
    out = Value::String(std::string(text));
  } else if (type == "int" || type == "i8") {
    const bool wide = type == "i8";
    std::int64_t i = 0;
    const xmlrpc::NumberRead read = wide ? xmlrpc::ReadInteger(text, INT64_MIN, INT64_MAX, i)
                                         : xmlrpc::ReadInteger(text, INT32_MIN, INT32_MAX, i);
    if (read == xmlrpc::NumberRead::OutOfRange)
      return wide ? "outside the 64-bit range" : "outside the 32-bit range";
    if (read != xmlrpc::NumberRead::Ok) return "not an integer";
    out = wide ? Value::I8(i) : Value::Int(static_cast<std::int32_t>(i));
  } else if (type == "boolean") {
    std::string b(text);
    for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (b == "true" || b == "1") {
      out = Value::Boolean(true);
    } else if (b == "false" || b == "0") {
      out = Value::Boolean(false);
    } else {
      return "not a boolean (true, false, 1 or 0)";
    }
  } else if (type == "double") {
    double d = 0;
    const xmlrpc::NumberRead read = xmlrpc::ReadDouble(text, d);
    if (read == xmlrpc::NumberRead::OutOfRange) return "out of the double range";
    if (read != xmlrpc::NumberRead::Ok) return "not a number";
    out = Value::Double(d);
  } else if (type == "dateTime.iso8601") {
    if (!xmlrpc::IsDateTimeText(text)) return "not a date and time (YYYYMMDDTHH:MM:SS)";
    out = Value::DateTime(std::string(text));
  } else if (type == "base64") {
    std::string bytes;
    if (!xmlrpc::DecodeBase64(text, bytes)) return "not base64";
    out = Value::Base64(std::move(bytes));
  } else if (type == "struct" || type == "array") {
    const bool is_struct = type == "struct";
    try {
      out = ParseJsonValue(text);
    } catch (const std::exception& e) {
      return std::string("not JSON: ") + e.what();
    }
    if (out.type() != (is_struct ? Type::Struct : Type::Array))
      return is_struct ? "not a JSON object ({\"name\": value, ...})"
                       : "not a JSON array ([value, ...])";
  } else if (type == "nil") {
    out = Value::Nil();
  } else {
    return "an unknown type";
  }
  return {};
}

// Splits at the first slash alone: i/5 is the Int 5, s/i/5 the string "i/5". An unknown prefix, as
// in a/b, makes the whole argument a string, slash included, so s/ is the way to pass a text that
// itself starts with a known prefix.
Value ParseTypedArgument(std::string_view arg) {
  const std::size_t slash = arg.find('/');
  if (slash == std::string_view::npos) return Value::String(std::string(arg));
  const std::string_view prefix = arg.substr(0, slash), rest = arg.substr(slash + 1);
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"i", "int"},      {"i8", "i8"},    {"b", "boolean"},
      {"d", "double"},   {"s", "string"}, {"dt", "dateTime.iso8601"},
      {"b64", "base64"}, {"n", "nil"},    {"json", "json"}};
  for (const auto& [p, type] : kTypes) {
    if (prefix != p) continue;
    // Checked here because ReadTypedText ignores the text given for a nil.
    if (type == "nil" && !rest.empty()) BadArgument(arg, "nil takes nothing after n/");
    if (type == "json") {
      try {
        return ParseJsonValue(rest);
      } catch (const ValueInputError& e) {
        BadArgument(arg, e.what());
      }
    }
    Value v;
    // For i/3000000000 the reason contains "range", so the message gains the hint to use i8/; the
    // reason for i/abc stays unchanged.
    if (std::string why = ReadTypedText(type, rest, v); !why.empty())
      BadArgument(
          arg, type == "int" && why.find("range") != std::string::npos ? why + " (use i8/)" : why);
    return v;
  }
  return Value::String(std::string(arg));
}

// Checks each call and rebuilds it in a fixed form: methodName first, then params, an empty array
// where the call has none. Calls are numbered from 0 in the errors.
Value MulticallParameter(std::string_view json_text) {
  Value list = ParseJsonValue(json_text);
  if (list.type() != Type::Array)
    throw ValueInputError("A multicall file holds a JSON array of {\"methodName\", \"params\"}");
  std::size_t index = 0;
  for (Value& call : list.Items()) {
    const std::string where = "Call " + std::to_string(index++) + " of the multicall";
    if (call.type() != Type::Struct) throw ValueInputError(where + " is not an object");
    const Value* name = call.Find("methodName");
    if (!name || name->type() != Type::String || name->Text().empty())
      throw ValueInputError(where + " has no \"methodName\" string");
    const Value* params = call.Find("params");
    if (params && params->type() != Type::Array)
      throw ValueInputError(where + " has \"params\" that is not an array");
    for (const Member& m : call.Members())
      if (m.name != "methodName" && m.name != "params")
        throw ValueInputError(where + " has an unknown member \"" + m.name + "\"");
    // Built completely before the assignment below, because `name` and `params` point into the
    // call that is being replaced.
    Value clean = Value::Struct(
        {Member{"methodName", *name}, Member{"params", params ? *params : Value::Array()}});
    call = std::move(clean);
  }
  return list;
}

}  // namespace brevandt
