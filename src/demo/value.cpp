/*
 * Builds the XML text of a TValue tree by appending to a string the caller owns, so nested values
 * and surrounding markup share one buffer. WriteValue walks the tree recursively and passes text
 * through AppendEscaped, doubles through FormatDouble and bytes through EncodeBase64. Nothing is
 * kept between calls.
 */
#include "demo/value.h"

#include <charconv>

namespace brevandt::demo {

// WriteValue spells its tags out itself, so a name changed here does not change the XML it writes.
// The result points to a string literal and needs no freeing.
const char* TypeName(TValue::Kind kind) {
  switch (kind) {
    case TValue::Kind::Int:
      return "int";
    case TValue::Kind::Boolean:
      return "boolean";
    case TValue::Kind::String:
      return "string";
    case TValue::Kind::Double:
      return "double";
    case TValue::Kind::DateTime:
      return "dateTime.iso8601";
    case TValue::Kind::Base64:
      return "base64";
    case TValue::Kind::Struct:
      return "struct";
    case TValue::Kind::Array:
      return "array";
    case TValue::Kind::I8:
      return "i8";
    case TValue::Kind::Nil:
      return "nil";
  }
  return "?";
}

// `from` marks the start of the run not yet copied; a run is flushed when a character needs a
// reference. For "a<b", i = 1 appends "a" and "&lt;" and sets `from` to 2, and the last append
// adds "b".
void AppendEscaped(std::string_view text, std::string& out) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* ref = nullptr;
    switch (text[i]) {
      case '&':
        ref = "&amp;";
        break;
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      default:
        // Continues the for loop, not the switch, so a plain character just lengthens the pending
        // run.
        continue;
    }
    out.append(text, from, i - from);
    out += ref;
    from = i + 1;
  }
  out.append(text, from);
}

std::string FormatDouble(double v) {
  // A finite double in fixed notation needs at most 309 integer digits and 767 decimals.
  char buf[1100];
  // Without a precision, to_chars picks the fewest digits that read back as the same double. It
  // writes no terminating NUL, so the string is built up to r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// The accessor must match the kind, since std::get throws on another alternative. Recursion goes
// as deep as the value is nested.
void WriteValue(const TValue& value, std::string& out) {
  out += "<value>";
  switch (value.kind()) {
    case TValue::Kind::Int:
      out += "<int>";
      out += std::to_string(value.AsInt());
      out += "</int>";
      break;
    case TValue::Kind::Boolean:
      out += value.AsBoolean() ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
      break;
    case TValue::Kind::I8:
      out += "<i8>";
      out += std::to_string(value.AsI8());
      out += "</i8>";
      break;
    case TValue::Kind::Nil:
      out += "<nil/>";
      break;
    case TValue::Kind::String:
      out += "<string>";
      AppendEscaped(value.AsText(), out);
      out += "</string>";
      break;
    case TValue::Kind::Double:
      out += "<double>";
      out += FormatDouble(value.AsDouble());
      out += "</double>";
      break;
    case TValue::Kind::DateTime:
      out += "<dateTime.iso8601>";
      AppendEscaped(value.AsText(), out);
      out += "</dateTime.iso8601>";
      break;
    case TValue::Kind::Base64:
      out += "<base64>";
      // Needs no escaping: the base64 alphabet and "=" contain none of the characters
      // AppendEscaped replaces.
      out += EncodeBase64(value.AsText());
      out += "</base64>";
      break;
    case TValue::Kind::Struct:
      out += "<struct>\n";
      for (const auto& [name, member] : value.AsStruct()) {
        out += "<member>\n<name>";
        AppendEscaped(name, out);
        out += "</name>\n";
        WriteValue(member, out);
        out += "\n</member>\n";
      }
      out += "</struct>";
      break;
    case TValue::Kind::Array:
      out += "<array><data>\n";
      for (const TValue& item : value.AsArray()) {
        WriteValue(item, out);
        out += '\n';
      }
      out += "</data></array>";
      break;
  }
  out += "</value>";
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes above 0x7F from being sign-extended over their neighbours. "Man" gives
    // 0x4D616E, cut into 19, 22, 5 and 46: "TWFu".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over, and "=" fills the group to four: "M" gives "TQ==", "Ma" gives
  // "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace brevandt::demo
