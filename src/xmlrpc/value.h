#pragma once
// XML-RPC values as data: the types of the standard, the common extensions nil and i8, and
// the messages that carry them. Composite values own their children; destroying a value of
// any depth takes no stack in proportion to its depth.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevandt::xmlrpc {

enum class Type : std::uint8_t {
  Nil,
  Boolean,
  Int,
  I8,
  Double,
  String,
  DateTime,
  Base64,
  Array,
  Struct
};

// The element name that carries the type ("int", "dateTime.iso8601", ...).
std::string_view TypeName(Type type);

// Arrays and structs nest at most this deep; deeper input is refused with an error.
inline constexpr std::size_t kMaxDepth = 1000;

struct Member;

class Value {
 public:
  // An empty string.
  Value();
  ~Value();
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  static Value Nil();
  static Value Boolean(bool b);
  static Value Int(std::int32_t i);
  static Value I8(std::int64_t i);
  static Value Double(double d);
  static Value String(std::string text);
  // The text as written (white space around it removed); see IsDateTimeText.
  static Value DateTime(std::string text);
  // The decoded bytes.
  static Value Base64(std::string bytes);
  static Value Array();
  static Value Array(std::vector<Value> items);
  static Value Struct();
  static Value Struct(std::vector<Member> members);

  Type type() const { return type_; }
  bool IsComposite() const { return type_ == Type::Array || type_ == Type::Struct; }

  bool AsBool() const;                      // Boolean
  std::int64_t AsInt() const;               // Int, I8, Boolean
  double AsDouble() const;                  // Double
  const std::string& Text() const;          // String, DateTime (as written), Base64 (the bytes)
  const std::vector<Value>& Items() const;  // Array
  std::vector<Value>& Items();
  const std::vector<Member>& Members() const;  // Struct, in document order
  std::vector<Member>& Members();
  // The last member of that name (as a struct reads as a map); null when none.
  const Value* Find(std::string_view name) const;

  // Same type and same data; Double compares by value (so NaN never is equal).
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data =
      std::variant<std::int64_t, double, std::string, std::vector<Value>, std::vector<Member>>;
  Value(Type type, Data data);
  void ReleaseChildren();

  Type type_;
  Data data_;
};

struct Member {
  std::string name;
  Value value;
  friend bool operator==(const Member& a, const Member& b) {
    return a.name == b.name && a.value == b.value;
  }
};

// A methodResponse (its params, or its fault) or a methodCall (its name and params).
struct Message {
  enum class Kind { Response, Fault, Call };
  Kind kind = Kind::Response;
  std::string method_name;    // Call
  std::vector<Value> params;  // Response, Call
  Value fault;                // Fault: a struct holding faultCode and faultString

  // The fault's code when it is an integer (0 otherwise) and its string when it is a string
  // (empty otherwise). Servers such as Perl's XMLRPC::Lite write text codes ("Client"):
  // FaultCodeText gives the code as written, a number in decimal.
  std::int32_t FaultCode() const;
  std::string FaultCodeText() const;
  std::string FaultString() const;
};

// A value to fill in, of the type a type name gives ("int" or "i4", "i8", "boolean",
// "double", "dateTime.iso8601", "base64", "struct", "array", "nil"): zero, false, the epoch,
// empty. Any other name gives an empty string.
Value PlaceholderOf(std::string_view type_name);

// True when `text` is a date and time this program reads as dateTime.iso8601:
// YYYYMMDDTHH:MM:SS (the standard form), also with dashes in the date, without colons in
// the time, with a fraction of a second, and with Z or a +HH:MM / -HHMM offset; every field
// in its range (the day within its month, leap years counted).
bool IsDateTimeText(std::string_view text);

// Numbers as XML-RPC writes them, white space around them allowed: an optional sign and
// decimal digits; for doubles also a fraction and an exponent (no infinity, no NaN, no
// hexadecimal). A double too small for the type reads as the nearest it holds.
enum class NumberRead { Ok, Invalid, OutOfRange };
NumberRead ReadInteger(std::string_view text, std::int64_t min, std::int64_t max,
                       std::int64_t& out);
NumberRead ReadDouble(std::string_view text, double& out);

// Base64 with the standard alphabet and padding; white space between characters is skipped.
// With Padding::Optional the padding of the last group may be left out, in part or whole
// ("SGk", "SG="); where it is written it must still be right.
enum class Padding { Required, Optional };
bool DecodeBase64(std::string_view text, std::string& bytes, Padding padding = Padding::Required);
// Canonical base64 of the bytes: padded, no line breaks.
std::string EncodeBase64(std::string_view bytes);

}  // namespace brevandt::xmlrpc
