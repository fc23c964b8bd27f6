#include "demo/request.h"

#include "exchange/json_values.h"
#include "util/text.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/value.h"

namespace brevandt::demo {

namespace {

[[noreturn]] void ParseError(const std::string& what) {
  throw TFault(kParseError, "parse error: " + what);
}

std::string Tag(std::string_view open, std::string_view name, std::string_view close) {
  std::string t(open);
  t += name;
  t += close;
  return t;
}

// The scanner's parts reduced to what a methodCall is made of: tags, text and the end.
class Reader {
 public:
  enum class Kind { Start, End, Empty, Text, Eof };
  struct Token {
    Kind kind = Kind::Eof;
    std::string name;  // of a tag
    std::string text;  // of text
    bool cdata = false;
  };

  explicit Reader(std::string_view text) {
    scanner_.LoadFromView(text);
    scanner_.StartScanning();
  }

  const Token& Peek() {
    if (!peeked_) {
      Advance();
      peeked_ = true;
    }
    return cur_;
  }

  Token Take() {
    Peek();
    peeked_ = false;
    return std::move(cur_);
  }

  bool PeekIs(Kind kind, std::string_view name) {
    const Token& t = Peek();
    return t.kind == kind && t.name == name;
  }

  // Takes the text that follows (several pieces when a comment or CDATA section splits it);
  // empty when a tag follows.
  std::string TakeText() {
    std::string text;
    while (Peek().kind == Kind::Text) text += Take().text;
    return text;
  }

  void ExpectStart(std::string_view name) {
    SkipBlankCData();
    Token t = Take();
    if (t.kind != Kind::Start || t.name != name) Unexpected(Tag("<", name, ">"), t);
  }

  void ExpectEnd(std::string_view name) {
    SkipBlankCData();
    Token t = Take();
    if (t.kind != Kind::End || t.name != name) Unexpected(Tag("</", name, ">"), t);
  }

  // Where markup is expected, a CDATA section of white space stands for nothing.
  void SkipBlankCData() {
    while (Peek().kind == Kind::Text && cur_.cdata &&
           cur_.text.find_first_not_of(" \t\r\n") == std::string::npos) {
      Take();
    }
  }

  [[noreturn]] static void Unexpected(const std::string& expected, const Token& found) {
    ParseError("expected " + expected + ", found " + Describe(found));
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Kind::Start:
        return Tag("<", t.name, ">");
      case Kind::End:
        return Tag("</", t.name, ">");
      case Kind::Empty:
        return Tag("<", t.name, "/>");
      case Kind::Eof:
        return "the end of the text";
      case Kind::Text:
        break;
    }
    constexpr std::size_t kShown = 40;
    if (t.text.size() <= kShown) return "text \"" + t.text + "\"";
    std::size_t cut = kShown;
    // Never cut a UTF-8 sequence in two.
    while (cut > 0 && (static_cast<unsigned char>(t.text[cut]) & 0xC0) == 0x80) --cut;
    return "text \"" + t.text.substr(0, cut) + "...\"";
  }

 private:
  void Advance() {
    cur_ = Token{};
    while (scanner_.ScanNext()) {
      switch (scanner_.PartType()) {
        case ptStartTag:
        case ptEmptyTag:
        case ptEndTag:
          cur_.kind = scanner_.PartType() == ptStartTag ? Kind::Start
                      : scanner_.PartType() == ptEndTag ? Kind::End
                                                        : Kind::Empty;
          cur_.name = scanner_.ElementName();
          seen_markup_ = true;
          return;
        case ptContent:
          // A byte-order mark before the first markup is not text.
          if (!seen_markup_ && scanner_.Content() == "\xEF\xBB\xBF") continue;
          [[fallthrough]];
        case ptCData:
          cur_.kind = Kind::Text;
          cur_.text = scanner_.Content();
          cur_.cdata = scanner_.PartType() == ptCData;
          seen_markup_ = true;
          return;
        case ptDTD:
          ParseError("document type declarations are not accepted");
        default:  // declaration, comment, processing instruction
          seen_markup_ = true;
          continue;
      }
    }
    cur_.kind = Kind::Eof;
  }

  TUtf8ToWideXMLParser scanner_;
  Token cur_;
  bool peeked_ = false;
  bool seen_markup_ = false;
};

using Kind = Reader::Kind;

// The types whose text Scalar reads.
bool IsScalarType(std::string_view type) {
  return type == "int" || type == "i8" || type == "boolean" || type == "double" ||
         type == "dateTime.iso8601";
}

// The text of an int, i8, boolean, double or dateTime.iso8601, read as the command line and
// the window read typed text.
TValue Scalar(std::string_view type, const std::string& text) {
  xmlrpc::Value v;
  if (!ReadTypedText(type, text, v).empty())
    ParseError("\"" + text + "\" is not " + WithArticle(type));
  switch (v.type()) {
    case xmlrpc::Type::Int:
      return TValue::Int(static_cast<std::int32_t>(v.AsInt()));
    case xmlrpc::Type::I8:
      return TValue::I8(v.AsInt());
    case xmlrpc::Type::Boolean:
      return TValue::Boolean(v.AsBool());
    case xmlrpc::Type::Double:
      return TValue::Double(v.AsDouble());
    default:
      return TValue::DateTime(v.Text());
  }
}

class CallParser {
 public:
  explicit CallParser(std::string_view text) : r_(text) {}

  TMethodCall Parse() {
    TMethodCall call;
    r_.ExpectStart("methodCall");
    r_.SkipBlankCData();
    if (r_.PeekIs(Kind::Empty, "methodName")) {
      r_.Take();
    } else if (r_.PeekIs(Kind::Start, "methodName")) {
      r_.Take();
      call.name = r_.TakeText();
      r_.ExpectEnd("methodName");
    } else {
      ParseError("no methodName");
    }
    if (call.name.empty()) ParseError("empty methodName");
    r_.SkipBlankCData();
    if (r_.PeekIs(Kind::Empty, "params")) {
      r_.Take();
    } else if (r_.PeekIs(Kind::Start, "params")) {
      r_.Take();
      for (r_.SkipBlankCData(); r_.PeekIs(Kind::Start, "param"); r_.SkipBlankCData()) {
        r_.Take();
        call.params.push_back(Value(0));
        r_.ExpectEnd("param");
      }
      r_.ExpectEnd("params");
    }
    r_.ExpectEnd("methodCall");
    r_.SkipBlankCData();
    if (r_.Peek().kind != Kind::Eof) Reader::Unexpected("the end of the text", r_.Peek());
    return call;
  }

 private:
  void Count() {
    if (++values_ > kMaxValues) ParseError("more than " + std::to_string(kMaxValues) + " values");
  }

  TValue Value(int depth) {
    r_.SkipBlankCData();
    if (r_.PeekIs(Kind::Empty, "value")) {
      r_.Take();
      Count();
      return TValue::String("");
    }
    r_.ExpectStart("value");
    Count();
    TValue v;
    r_.SkipBlankCData();
    const Reader::Token& next = r_.Peek();
    if (next.kind == Kind::Text) {
      v = TValue::String(r_.TakeText());  // a bare value is a string
    } else if (next.kind == Kind::Start || next.kind == Kind::Empty) {
      v = Typed(depth);
    }
    r_.ExpectEnd("value");
    return v;
  }

  TValue Typed(int depth) {
    Reader::Token t = r_.Take();
    const bool empty = t.kind == Kind::Empty;
    const std::string& tag = t.name;
    // Apache's extensions write their types with the "ex:" prefix (ex:nil, ex:i8).
    const std::string type = tag.starts_with("ex:") ? tag.substr(3) : tag;
    if (type == "struct" || type == "array") {
      if (depth >= kMaxDepth)
        ParseError("values nested more than " + std::to_string(kMaxDepth) + " deep");
      return type == "struct" ? Struct(empty, depth) : Array(empty, depth);
    }
    std::string text;
    if (!empty) {
      text = r_.TakeText();
      r_.ExpectEnd(tag);
    }
    if (type == "string") return TValue::String(std::move(text));
    if (type == "nil") {
      if (!text.empty()) ParseError("text in <nil>");
      return TValue::Nil();
    }
    if (type == "base64") {
      // The padding may be left out, as many servers allow.
      std::string bytes;
      if (!xmlrpc::DecodeBase64(text, bytes, xmlrpc::Padding::Optional))
        ParseError("invalid base64");
      return TValue::Base64(std::move(bytes));
    }
    if (type == "i4") return Scalar("int", text);
    if (IsScalarType(type)) return Scalar(type, text);
    ParseError("unknown value type " + Tag("<", type, ">"));
  }

  TValue Struct(bool empty, int depth) {
    TValue::Members members;
    if (empty) return TValue::Struct(std::move(members));
    for (r_.SkipBlankCData(); r_.PeekIs(Kind::Start, "member"); r_.SkipBlankCData()) {
      r_.Take();
      std::string name;
      r_.SkipBlankCData();
      if (r_.PeekIs(Kind::Empty, "name")) {
        r_.Take();
      } else {
        r_.ExpectStart("name");
        name = r_.TakeText();
        r_.ExpectEnd("name");
      }
      TValue v = Value(depth + 1);
      members.emplace_back(std::move(name), std::move(v));
      r_.ExpectEnd("member");
    }
    r_.ExpectEnd("struct");
    return TValue::Struct(std::move(members));
  }

  TValue Array(bool empty, int depth) {
    TValue::Items items;
    if (empty) return TValue::Array(std::move(items));
    r_.SkipBlankCData();
    if (r_.PeekIs(Kind::Empty, "data")) {
      r_.Take();
    } else {
      r_.ExpectStart("data");
      for (r_.SkipBlankCData(); r_.PeekIs(Kind::Start, "value") || r_.PeekIs(Kind::Empty, "value");
           r_.SkipBlankCData()) {
        items.push_back(Value(depth + 1));
      }
      r_.ExpectEnd("data");
    }
    r_.ExpectEnd("array");
    return TValue::Array(std::move(items));
  }

  Reader r_;
  std::size_t values_ = 0;
};

}  // namespace

TMethodCall ParseMethodCall(std::string_view text) {
  return CallParser(text).Parse();
}

}  // namespace brevandt::demo
