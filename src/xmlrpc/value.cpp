#include "xmlrpc/value.h"

#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "util/datetime.h"

namespace brevandt::xmlrpc {

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::Nil:
      return "nil";
    case Type::Boolean:
      return "boolean";
    case Type::Int:
      return "int";
    case Type::I8:
      return "i8";
    case Type::Double:
      return "double";
    case Type::String:
      return "string";
    case Type::DateTime:
      return "dateTime.iso8601";
    case Type::Base64:
      return "base64";
    case Type::Array:
      return "array";
    case Type::Struct:
      return "struct";
  }
  return "";
}

Value PlaceholderOf(std::string_view type) {
  if (type == "int" || type == "i4") return Value::Int(0);
  if (type == "i8") return Value::I8(0);
  if (type == "boolean") return Value::Boolean(false);
  if (type == "double") return Value::Double(0);
  if (type == "dateTime.iso8601") return Value::DateTime("19700101T00:00:00");
  if (type == "base64") return Value::Base64("");
  if (type == "struct") return Value::Struct();
  if (type == "array") return Value::Array();
  if (type == "nil") return Value::Nil();
  return Value::String("");
}

Value::Value() : type_(Type::String), data_(std::string()) {}
Value::Value(Type type, Data data) : type_(type), data_(std::move(data)) {}
// Copies level by level, so nesting depth never becomes stack depth.
Value::Value(const Value& other) : type_(Type::Nil), data_(std::int64_t{0}) {
  std::vector<std::pair<Value*, const Value*>> todo{{this, &other}};
  while (!todo.empty()) {
    auto [to, from] = todo.back();
    todo.pop_back();
    to->type_ = from->type_;
    if (from->type_ == Type::Array) {
      const auto& items = from->Items();
      to->data_ = std::vector<Value>(items.size());
      auto& copies = to->Items();
      for (std::size_t i = 0; i < items.size(); ++i) todo.emplace_back(&copies[i], &items[i]);
    } else if (from->type_ == Type::Struct) {
      const auto& members = from->Members();
      to->data_ = std::vector<Member>(members.size());
      auto& copies = to->Members();
      for (std::size_t i = 0; i < members.size(); ++i) {
        copies[i].name = members[i].name;
        todo.emplace_back(&copies[i].value, &members[i].value);
      }
    } else {
      to->data_ = from->data_;
    }
  }
}
Value::Value(Value&& other) noexcept = default;

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    if (IsComposite()) Value old(std::move(*this));  // goes as a destroyed value goes
    type_ = other.type_;
    data_ = std::move(other.data_);
  }
  return *this;
}

namespace {
// How deep the destructors of nested values run on the stack before the rest is taken apart
// level by level.
thread_local int destroy_depth = 0;
constexpr int kRecursiveDestroyDepth = 64;
}  // namespace

Value::~Value() {
  if (!IsComposite()) return;
  if (destroy_depth < kRecursiveDestroyDepth) {
    ++destroy_depth;
    data_ = std::int64_t{0};  // the children go now, each one level deeper
    --destroy_depth;
  } else {
    ReleaseChildren();
  }
}

namespace {

// Moves the children of `v` that have children of their own onto `pending`, then drops the rest.
void Detach(Value& v, std::vector<Value>& pending) {
  if (v.type() == Type::Array) {
    for (Value& c : v.Items())
      if (c.IsComposite()) pending.push_back(std::move(c));
    v.Items().clear();
  } else if (v.type() == Type::Struct) {
    for (Member& m : v.Members())
      if (m.value.IsComposite()) pending.push_back(std::move(m.value));
    v.Members().clear();
  }
}

bool HasGrandchildren(const Value& v) {
  if (v.type() == Type::Array) {
    for (const Value& c : v.Items())
      if (c.IsComposite()) return true;
  } else if (v.type() == Type::Struct) {
    for (const Member& m : v.Members())
      if (m.value.IsComposite()) return true;
  }
  return false;
}

}  // namespace

// Children are taken apart level by level, so nesting depth never becomes stack depth.
void Value::ReleaseChildren() {
  if (!IsComposite() || !HasGrandchildren(*this)) return;
  std::vector<Value> pending;
  Detach(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    Detach(v, pending);
  }
}

Value Value::Nil() {
  return Value(Type::Nil, std::int64_t{0});
}
Value Value::Boolean(bool b) {
  return Value(Type::Boolean, std::int64_t{b ? 1 : 0});
}
Value Value::Int(std::int32_t i) {
  return Value(Type::Int, std::int64_t{i});
}
Value Value::I8(std::int64_t i) {
  return Value(Type::I8, i);
}
Value Value::Double(double d) {
  return Value(Type::Double, d);
}
Value Value::String(std::string text) {
  return Value(Type::String, std::move(text));
}
Value Value::DateTime(std::string text) {
  return Value(Type::DateTime, std::move(text));
}
Value Value::Base64(std::string bytes) {
  return Value(Type::Base64, std::move(bytes));
}
Value Value::Array() {
  return Value(Type::Array, std::vector<Value>());
}
Value Value::Struct() {
  return Value(Type::Struct, std::vector<Member>());
}
Value Value::Array(std::vector<Value> items) {
  return Value(Type::Array, std::move(items));
}
Value Value::Struct(std::vector<Member> members) {
  return Value(Type::Struct, std::move(members));
}

bool Value::AsBool() const {
  return std::get<std::int64_t>(data_) != 0;
}
std::int64_t Value::AsInt() const {
  return std::get<std::int64_t>(data_);
}
double Value::AsDouble() const {
  return std::get<double>(data_);
}
const std::string& Value::Text() const {
  return std::get<std::string>(data_);
}
const std::vector<Value>& Value::Items() const {
  return std::get<std::vector<Value>>(data_);
}
std::vector<Value>& Value::Items() {
  return std::get<std::vector<Value>>(data_);
}
const std::vector<Member>& Value::Members() const {
  return std::get<std::vector<Member>>(data_);
}
std::vector<Member>& Value::Members() {
  return std::get<std::vector<Member>>(data_);
}

const Value* Value::Find(std::string_view name) const {
  if (type_ != Type::Struct) return nullptr;
  const std::vector<Member>& members = Members();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &it->value;
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->type_ != y->type_) return false;
    switch (x->type_) {
      case Type::Double:
        if (x->AsDouble() != y->AsDouble()) return false;
        break;
      case Type::Array: {
        const auto &xs = x->Items(), &ys = y->Items();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) todo.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case Type::Struct: {
        const auto &xs = x->Members(), &ys = y->Members();
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].name != ys[i].name) return false;
          todo.emplace_back(&xs[i].value, &ys[i].value);
        }
        break;
      }
      default:
        if (x->data_ != y->data_) return false;
    }
  }
  return true;
}

std::int32_t Message::FaultCode() const {
  const Value* code = fault.Find("faultCode");
  return code && (code->type() == Type::Int || code->type() == Type::I8)
             ? static_cast<std::int32_t>(code->AsInt())
             : 0;
}

std::string Message::FaultCodeText() const {
  const Value* code = fault.Find("faultCode");
  if (code && code->type() == Type::String) return code->Text();
  return std::to_string(FaultCode());
}

std::string Message::FaultString() const {
  const Value* text = fault.Find("faultString");
  return text && text->type() == Type::String ? text->Text() : std::string();
}

namespace {

bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool IsDateTimeText(std::string_view s) {
  int year, month, day, hour, minute, second;
  std::size_t p = 0;
  if (!Digits(s, p, 4, year)) return false;
  p += 4;
  const bool dashes = p < s.size() && s[p] == '-';
  if (dashes) ++p;
  if (!Digits(s, p, 2, month)) return false;
  p += 2;
  if (dashes) {
    if (p >= s.size() || s[p] != '-') return false;
    ++p;
  }
  if (!Digits(s, p, 2, day)) return false;
  p += 2;
  if (p >= s.size() || s[p] != 'T') return false;
  ++p;
  if (!Digits(s, p, 2, hour)) return false;
  p += 2;
  const bool colons = p < s.size() && s[p] == ':';
  if (colons) ++p;
  if (!Digits(s, p, 2, minute)) return false;
  p += 2;
  if (colons) {
    if (p >= s.size() || s[p] != ':') return false;
    ++p;
  }
  if (!Digits(s, p, 2, second)) return false;
  p += 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return false;
  if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
    std::size_t start = ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (p == start) return false;
  }
  if (p == s.size()) return true;
  if (s[p] == 'Z') return p + 1 == s.size();
  if (s[p] != '+' && s[p] != '-') return false;
  ++p;
  int oh, om;
  if (!Digits(s, p, 2, oh)) return false;
  p += 2;
  if (p < s.size() && s[p] == ':') ++p;
  if (!Digits(s, p, 2, om)) return false;
  p += 2;
  return p == s.size() && oh <= 23 && om <= 59;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

NumberRead ReadInteger(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& out) {
  bool out_of_range = false;
  s = TrimSpace(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumberRead::Invalid;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t(-(min + 1)) + 1 : std::uint64_t(max);
  for (char c : s) {
    if (c < '0' || c > '9') return NumberRead::Invalid;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (magnitude > (limit - d) / 10) out_of_range = true;
    if (!out_of_range) magnitude = magnitude * 10 + d;
  }
  if (out_of_range) return NumberRead::OutOfRange;
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return NumberRead::Ok;
}

// Decimal notation with an optional exponent; no infinities, no NaN, no hexadecimal.
NumberRead ReadDouble(std::string_view s, double& out) {
  s = TrimSpace(s);
  std::size_t p = 0;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);  // from_chars takes no plus sign
  } else if (!s.empty() && s[0] == '-') {
    p = 1;
  }
  std::size_t digits = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++digits;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++digits;
  }
  if (digits == 0) return NumberRead::Invalid;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    std::size_t exp_digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p, ++exp_digits;
    if (exp_digits == 0) return NumberRead::Invalid;
  }
  if (p != s.size()) return NumberRead::Invalid;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc()) return end == s.data() + s.size() ? NumberRead::Ok : NumberRead::Invalid;
  if (ec != std::errc::result_out_of_range) return NumberRead::Invalid;
  // Out of range is either too large (refused) or too small (read as what the
  // C library makes of it: a subnormal number or zero).
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(s);
  const double v = strtod_l(copy.c_str(), nullptr, c_locale);
  if (std::isinf(v)) return NumberRead::OutOfRange;
  out = v;
  return NumberRead::Ok;
}

bool DecodeBase64(std::string_view text, std::string& bytes, Padding padding_rule) {
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int count = 0, padding = 0;
  // The bytes of a last group of two or three characters. Bits left over in its last
  // character are ignored, as decoders commonly do.
  auto finish_group = [&] {
    if (count == 2) {
      bytes.push_back(static_cast<char>(group >> 4));
    } else {
      bytes.push_back(static_cast<char>(group >> 10));
      bytes.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
  };
  for (char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      // Padding only completes the last group: "xx==" or "xxx=".
      if (count + padding < 2) return false;
      ++padding;
      if (count + padding == 4) {
        finish_group();
        count = 0;
        group = 0;
        padding = -100;  // nothing may follow
      }
      continue;
    }
    if (padding != 0) return false;
    const int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return false;
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      bytes.push_back(static_cast<char>(group >> 16));
      bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      bytes.push_back(static_cast<char>(group & 0xFF));
      count = 0;
      group = 0;
    }
  }
  if (count == 0) return padding <= 0;
  // A last group whose padding is missing, in whole or in part.
  if (padding_rule == Padding::Required || count == 1) return false;
  finish_group();
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                            (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                            std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[g >> 18]);
    out.push_back(kAlphabet[(g >> 12) & 63]);
    out.push_back(kAlphabet[(g >> 6) & 63]);
    out.push_back(kAlphabet[g & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t g = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) g |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[g >> 18]);
    out.push_back(kAlphabet[(g >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(g >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace brevandt::xmlrpc
