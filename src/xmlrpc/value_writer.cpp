/*
 * Builds XML-RPC text for calls, responses, faults and single values, and maps dialect settings
 * from their texts. A writing function makes one Writer, which appends to a single string as
 * elements are opened, filled and closed, and Take hands that string over at the end. Character
 * data goes through Escape, where the dialect's character set and XML's character rules are
 * applied, while tag names and attributes are appended as given. A value that cannot be sent
 * throws in the middle of the building, so the caller gets a complete text or none.
 */
#include "xmlrpc/value_writer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "util/text.h"

namespace brevandt::xmlrpc {

std::string FormatDouble(double d) {
  if (!std::isfinite(d))
    throw WriteError("A double that is infinite or not a number cannot be sent");
  // Fixed notation needs room for about 309 digits at the top of the range and about 327
  // characters, sign included, near the smallest doubles, so 400 is enough.
  char buf[400];
  // Without a precision, to_chars gives the shortest digits that read back as the same number, and
  // it ignores the locale, so the decimal point is a dot.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? end : buf);
  // Whole numbers come out without a point: 5 becomes "5.0", while 0.1 stays as it is.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

namespace {

// Callers must pair each Open with a Close of the same tag, innermost first. The level is
// unsigned, so a Close without its Open would wrap it round to a huge indentation.
class Writer {
 public:
  explicit Writer(Layout layout, const Dialect& dialect = {})
      : indented_(layout == Layout::Indented), dialect_(dialect) {}

  // Moves the buffer out, so it must be the last call on a writer.
  std::string Take() { return std::move(out_); }

  void Header() {
    // XML without a declared encoding is read as UTF-8, so the single bytes Escape writes for
    // Latin-1 need this declaration.
    out_ += dialect_.charset == Dialect::Charset::Latin1
                ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                : "<?xml version=\"1.0\"?>";
    Newline();
  }

  // `attributes` go in the start tag as they are: ` name="value"`.
  void Open(std::string_view tag, std::string_view attributes = {}) {
    Indent();
    out_ += '<';
    out_ += tag;
    out_ += attributes;
    out_ += '>';
    Newline();
    // Raised after the start tag and lowered before the end tag, so both stand at the same
    // indentation and the content one level further in.
    ++level_;
  }
  void Close(std::string_view tag) {
    --level_;
    Indent();
    out_ += "</";
    out_ += tag;
    out_ += '>';
    Newline();
  }
  // <tag>text</tag> on one line.
  void Line(std::string_view tag, std::string_view text) {
    Indent();
    Element(tag, text);
    Newline();
  }

  // Arrays and structs recurse and spread over lines; a scalar is written whole on one line, so
  // the layout adds no white space to a string's text.
  void WriteValue(const Value& v, std::size_t depth = 0) {
    if (v.IsComposite()) {
      // The depth counts the composites around this one: kMaxDepth of them may be nested and the
      // next is refused, which also bounds the recursion. A scalar inside the deepest one still
      // passes.
      if (depth >= kMaxDepth)
        throw WriteError("Values nested deeper than " + std::to_string(kMaxDepth) +
                         " levels cannot be sent");
      Open("value");
      if (v.type() == Type::Array) {
        Open("array");
        Open("data");
        for (const Value& item : v.Items()) WriteValue(item, depth + 1);
        Close("data");
        Close("array");
      } else {
        Open("struct");
        for (const Member& m : v.Members()) {
          Open("member");
          Line("name", m.name);
          WriteValue(m.value, depth + 1);
          Close("member");
        }
        Close("struct");
      }
      Close("value");
      return;
    }
    Indent();
    out_ += "<value>";
    switch (v.type()) {
      case Type::Nil:
        // The ex: prefix is bound by the namespace WriteCall declares on the methodCall element.
        out_ += dialect_.nil == Dialect::Nil::ExNil ? "<ex:nil/>" : "<nil/>";
        break;
      case Type::Boolean:
        Element("boolean", v.AsBool() ? "1" : "0");
        break;
      case Type::Int:
        Element("int", std::to_string(v.AsInt()));
        break;
      case Type::I8: {
        const std::int64_t n = v.AsInt();
        // With IntWhenFits, 2147483647 goes as int, but 2147483648 falls through to the else
        // branch and goes as i8.
        if (dialect_.i8 == Dialect::I8::IntWhenFits && n >= INT32_MIN && n <= INT32_MAX)
          Element("int", std::to_string(n));
        else
          Element(dialect_.i8 == Dialect::I8::ExI8 ? "ex:i8" : "i8", std::to_string(n));
        break;
      }
      case Type::Double:
        Element("double", FormatDouble(v.AsDouble()));
        break;
      case Type::String:
        Element("string", v.Text());
        break;
      case Type::DateTime:
        Element("dateTime.iso8601", v.Text());
        break;
      case Type::Base64:
        // Encoded before Escape sees it, so the bytes held need not be UTF-8 or characters XML
        // allows.
        Element("base64", EncodeBase64(v.Text()));
        break;
      default:
        break;
    }
    out_ += "</value>";
    Newline();
  }

 private:
  // Only the text is escaped; the tag must already be a valid element name.
  void Element(std::string_view tag, std::string_view text) {
    out_ += '<';
    out_ += tag;
    out_ += '>';
    Escape(text);
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  void Indent() {
    if (indented_) out_.append(level_ * 2, ' ');
  }
  void Newline() {
    if (indented_) out_ += '\n';
  }

  // Markup characters become references, and so does CR, which XML would otherwise turn
  // into LF. Text must be UTF-8 made of characters XML 1.0 allows.
  void Escape(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        // Example for Latin-1: the bytes C3 A9 decode to U+00E9 and go out as the one byte E9,
        // while the euro sign, U+20AC, becomes "&#8364;". In UTF-8 the checked sequence is copied
        // unchanged.
        char32_t cp = 0;
        const std::size_t n = Utf8Length(s, i, cp);
        if (dialect_.charset == Dialect::Charset::Latin1) {
          // ISO-8859-1 holds the first 256 characters; the others go as references.
          if (cp <= 0xFF)
            out_ += static_cast<char>(cp);
          else
            out_ += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
        } else {
          out_.append(s.substr(i, n));
        }
        i += n;
        continue;
      }
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        // XML forbids "]]>" in character data, so ">" is escaped too.
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        case '\t':
        case '\n':
          out_ += static_cast<char>(c);
          break;
        default:
          // XML 1.0 allows no control character below 0x20 but tab, LF and CR, not even as a
          // reference, so the others can only be refused.
          if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "%02X", c);
            throw WriteError(std::string("The control character U+00") + code +
                             " cannot be sent in XML");
          }
          out_ += static_cast<char>(c);
      }
      ++i;
    }
  }

  // Length of the UTF-8 sequence at `i`, which must encode a character XML allows.
  static std::size_t Utf8Length(std::string_view s, std::size_t i, char32_t& code_point) {
    const std::size_t n = Utf8CharLength(s, i, code_point);
    if (n == 0) throw WriteError("Text that is not UTF-8 cannot be sent");
    // Both are well-formed UTF-8, so the length check lets them through, yet XML 1.0 excludes
    // them.
    if (code_point == 0xFFFE || code_point == 0xFFFF)
      throw WriteError("The character U+FFFE or U+FFFF cannot be sent in XML");
    return n;
  }

  bool indented_;
  Dialect dialect_;
  std::size_t level_ = 0;
  std::string out_;
};

// An empty list still writes the params element. The depth count starts anew for each param.
void WriteParams(Writer& w, const std::vector<Value>& params) {
  w.Open("params");
  for (const Value& p : params) {
    w.Open("param");
    w.WriteValue(p);
    w.Close("param");
  }
  w.Close("params");
}

}  // namespace

std::string WriteCall(std::string_view method_name, const std::vector<Value>& params, Layout layout,
                      const Dialect& dialect) {
  Writer w(layout, dialect);
  w.Header();
  // Declared when either setting asks for it, whether or not a param holds a nil or an i8. The
  // leading blank separates the attribute from the tag, and the temporary string lives until Open
  // has copied it.
  const bool extensions = dialect.nil == Dialect::Nil::ExNil || dialect.i8 == Dialect::I8::ExI8;
  w.Open("methodCall",
         extensions ? " xmlns:ex=\"" + std::string(kExtensionsNamespace) + "\"" : std::string());
  w.Line("methodName", method_name);
  WriteParams(w, params);
  w.Close("methodCall");
  return w.Take();
}

// Takes no dialect, so responses go out in the default one: UTF-8, <nil/> and <i8>.
std::string WriteResponse(const std::vector<Value>& params, Layout layout) {
  Writer w(layout);
  w.Header();
  w.Open("methodResponse");
  WriteParams(w, params);
  w.Close("methodResponse");
  return w.Take();
}

std::string WriteValueContent(const Value& value, const Dialect& dialect) {
  Writer w(Layout::Compact, dialect);
  w.WriteValue(value);
  std::string out = w.Take();
  // Compact layout adds no blanks or line ends, so the text begins and ends exactly with these
  // tags. For <value><int>5</int></value>, 27 characters, substr(7, 12) leaves <int>5</int>. No
  // header or namespace is written here; the surrounding text must supply what the dialect needs.
  constexpr std::string_view kOpen = "<value>", kClose = "</value>";
  return out.substr(kOpen.size(), out.size() - kOpen.size() - kClose.size());
}

namespace {

std::string WriteFaultValue(const Value& fault, Layout layout) {
  Writer w(layout);
  w.Header();
  w.Open("methodResponse");
  w.Open("fault");
  w.WriteValue(fault);
  w.Close("fault");
  w.Close("methodResponse");
  return w.Take();
}

}  // namespace

std::string AsEditorText(std::string written, const Dialect& dialect) {
  // UTF-8 must be returned untouched: byte by byte, one character of two bytes would turn into two
  // references.
  if (dialect.charset != Dialect::Charset::Latin1) return written;
  std::string out;
  out.reserve(written.size());
  for (char c : written) {
    const auto u = static_cast<unsigned char>(c);
    // A Latin-1 byte equals its code point, so E9 becomes "&#233;". References Escape wrote are
    // ASCII already and pass unchanged.
    if (u < 0x80)
      out += c;
    else
      out += "&#" + std::to_string(u) + ";";
  }
  return out;
}

Dialect::Nil ParseNilStyle(std::string_view text) {
  if (text == "nil") return Dialect::Nil::Nil;
  if (text == "ex:nil") return Dialect::Nil::ExNil;
  throw Exception("Nil is written as nil or ex:nil, not \"" + std::string(text) + "\"");
}

Dialect::I8 ParseI8Style(std::string_view text) {
  if (text == "i8") return Dialect::I8::I8;
  if (text == "ex:i8") return Dialect::I8::ExI8;
  if (text == "int") return Dialect::I8::IntWhenFits;
  throw Exception("64-bit integers are written as i8, ex:i8 or int, not \"" + std::string(text) +
                  "\"");
}

Dialect::Charset ParseCharset(std::string_view text) {
  std::string upper;
  // Case is ignored here, unlike in the other settings. The cast matters because toupper is
  // undefined for a negative char.
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "UTF-8" || upper == "UTF8") return Dialect::Charset::Utf8;
  if (upper == "ISO-8859-1" || upper == "LATIN1" || upper == "LATIN-1")
    return Dialect::Charset::Latin1;
  throw Exception("The request's character set is UTF-8 or ISO-8859-1, not \"" + std::string(text) +
                  "\"");
}

Dialect::MulticallForm ParseMulticallForm(std::string_view text) {
  if (text == "auto") return Dialect::MulticallForm::Auto;
  if (text == "standard") return Dialect::MulticallForm::Standard;
  if (text == "bare") return Dialect::MulticallForm::Bare;
  throw Exception("A multicall reply's form is auto, standard or bare, not \"" + std::string(text) +
                  "\"");
}

// The reverse of ParseMulticallForm; Auto leaves the switch and gets its text from the last line.
const char* MulticallFormText(Dialect::MulticallForm form) {
  switch (form) {
    case Dialect::MulticallForm::Standard:
      return "standard";
    case Dialect::MulticallForm::Bare:
      return "bare";
    case Dialect::MulticallForm::Auto:
      break;
  }
  return "auto";
}

// The text is escaped and checked like any string value, so one that is not UTF-8 throws
// WriteError.
std::string WriteFault(std::int32_t code, std::string_view text, Layout layout) {
  return WriteFaultValue(Value::Struct({Member{"faultCode", Value::Int(code)},
                                        Member{"faultString", Value::String(std::string(text))}}),
                         layout);
}

std::string WriteMessage(const Message& message, Layout layout) {
  switch (message.kind) {
    case Message::Kind::Call:
      return WriteCall(message.method_name, message.params, layout);
    case Message::Kind::Fault:
      return WriteFaultValue(message.fault, layout);
    default:
      return WriteResponse(message.params, layout);
  }
}

// Nothing is escaped, and a boolean reads as a word where WriteValue sends 1 or 0. An infinite or
// NaN double throws, as in FormatDouble.
std::string ScalarText(const Value& v) {
  switch (v.type()) {
    case Type::Boolean:
      return v.AsBool() ? "true" : "false";
    case Type::Int:
    case Type::I8:
      return std::to_string(v.AsInt());
    case Type::Double:
      return FormatDouble(v.AsDouble());
    case Type::String:
    case Type::DateTime:
      return v.Text();
    case Type::Base64:
      return EncodeBase64(v.Text());
    case Type::Nil:
    case Type::Array:
    case Type::Struct:
      break;
  }
  return {};
}

}  // namespace brevandt::xmlrpc
