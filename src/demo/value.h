#pragma once
// The values an XML-RPC call carries, and how the demo server writes them back.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brevandt::demo {

class TValue {
 public:
  enum class Kind : std::uint8_t {
    Int,
    Boolean,
    String,
    Double,
    DateTime,
    Base64,
    Struct,
    Array,
    I8,
    Nil
  };
  using Members = std::vector<std::pair<std::string, TValue>>;  // in the order written
  using Items = std::vector<TValue>;

  TValue() : kind_(Kind::String), data_(std::string()) {}
  static TValue Int(std::int32_t v) { return TValue(Kind::Int, v); }
  static TValue Boolean(bool v) { return TValue(Kind::Boolean, v); }
  static TValue I8(std::int64_t v) { return TValue(Kind::I8, v); }
  static TValue Nil() { return TValue(Kind::Nil, std::monostate()); }
  static TValue String(std::string v) { return TValue(Kind::String, std::move(v)); }
  static TValue Double(double v) { return TValue(Kind::Double, v); }
  // The text as written, already checked to be an ISO 8601 date and time.
  static TValue DateTime(std::string iso) { return TValue(Kind::DateTime, std::move(iso)); }
  // The decoded bytes.
  static TValue Base64(std::string bytes) { return TValue(Kind::Base64, std::move(bytes)); }
  static TValue Struct(Members m) { return TValue(Kind::Struct, std::move(m)); }
  static TValue Array(Items i) { return TValue(Kind::Array, std::move(i)); }

  Kind kind() const { return kind_; }
  std::int32_t AsInt() const { return std::get<std::int32_t>(data_); }
  std::int64_t AsI8() const { return std::get<std::int64_t>(data_); }
  bool AsBoolean() const { return std::get<bool>(data_); }
  double AsDouble() const { return std::get<double>(data_); }
  // String, DateTime and Base64 values.
  const std::string& AsText() const { return std::get<std::string>(data_); }
  const Members& AsStruct() const { return std::get<Members>(data_); }
  const Items& AsArray() const { return std::get<Items>(data_); }

  friend bool operator==(const TValue&, const TValue&) = default;

 private:
  using Data = std::variant<std::int32_t, bool, double, std::string, Members, Items, std::int64_t,
                            std::monostate>;
  TValue(Kind k, Data d) : kind_(k), data_(std::move(d)) {}

  Kind kind_;
  Data data_;
};

// The XML-RPC type name of a kind: "int", "boolean", "string", "double",
// "dateTime.iso8601", "base64", "struct", "array", "i8", "nil".
const char* TypeName(TValue::Kind kind);

// Appends "<value>...</value>", structs and arrays spread over lines the way common servers
// write them.
void WriteValue(const TValue& value, std::string& out);

// "&", "<" and ">" written as references.
void AppendEscaped(std::string_view text, std::string& out);

// The shortest decimal text that reads back as the same double, without an exponent and
// always with a fraction ("2.0", "0.125", "-1e21" as "-1000000000000000000000.0").
std::string FormatDouble(double v);

std::string EncodeBase64(std::string_view bytes);

}  // namespace brevandt::demo
