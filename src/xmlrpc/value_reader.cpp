/*
 * Turns the text of an XML-RPC message into a Message in one pass, with expat calling back for
 * each start tag, end tag and run of text. Start checks that an element may stand where it does
 * and pushes a frame; Text gathers characters; End builds the finished value and hands it to the
 * element that holds it. Children of open arrays and structs wait on two shared stacks until their
 * container closes. An error thrown inside a callback is stored, stops the parser and is thrown
 * again by Read. A Reader reads one message, so ReadMessage makes a new one per call.
 */
#include "xmlrpc/value_reader.h"

// The library is built with DTD support; its header declares the amplification limits
// only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
#include <locale.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "util/text.h"

namespace brevandt::xmlrpc {

namespace {

std::string Describe(const std::string& reason, std::size_t line, std::size_t column,
                     const std::string& path) {
  std::string m =
      "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
  if (!path.empty()) m += " (at " + path + ")";
  return m;
}

}  // namespace

// The base class is initialised before the members, so Describe sees message and path before they
// are moved from.
ReadError::ReadError(std::string message, std::size_t line, std::size_t column, std::string path)
    : Exception(Describe(message, line, column, path)),
      reason_(std::move(message)),
      line_(line),
      column_(column),
      path_(std::move(path)) {}

namespace {

// The order matters: IsScalar tests a range, so the scalar types must stay together from Int to
// Nil, and a new scalar belongs between those two.
enum class Tag : std::uint8_t {
  Root,
  MethodResponse,
  MethodCall,
  MethodName,
  Params,
  Param,
  Fault,
  Value,
  Struct,
  Member,
  Name,
  Array,
  Data,
  // The scalar types, each a leaf holding text.
  Int,
  I8,
  Boolean,
  String,
  Double,
  DateTime,
  Base64,
  Nil,
  Other
};

bool IsScalar(Tag t) {
  return t >= Tag::Int && t <= Tag::Nil;
}
// The elements whose characters are kept as they are. A <value> that has no type element also
// keeps its text, but that depends on its frame, so Text checks it separately.
bool IsLeaf(Tag t) {
  return IsScalar(t) || t == Tag::Name || t == Tag::MethodName;
}

// Element names compare exactly; a namespace prefix ("ex:nil") is dropped first. Names come
// as C strings: comparing them directly spares a pass to find their length.
template <std::size_t N>
bool Is(const char* n, const char (&name)[N]) {
  // Stops at the first difference, at the latest at the end of `n`.
  for (std::size_t i = 0; i < N; ++i)
    if (n[i] != name[i]) return false;
  // N counts the closing null of the literal, so a match includes the end of the name: "i80" fails
  // against "i8" at its third character.
  return true;
}

// Switching on the first character leaves at most four names to compare. An empty name, as after a
// trailing colon, matches no case and gives Other.
Tag ClassifyLocal(const char* n) {
  auto is = [n](const auto& name) { return Is(n, name); };
  switch (n[0]) {
    case 'v':
      if (is("value")) return Tag::Value;
      break;
    case 'm':
      if (is("member")) return Tag::Member;
      if (is("methodName")) return Tag::MethodName;
      if (is("methodResponse")) return Tag::MethodResponse;
      if (is("methodCall")) return Tag::MethodCall;
      break;
    case 'n':
      if (is("name")) return Tag::Name;
      if (is("nil")) return Tag::Nil;
      break;
    case 's':
      if (is("string")) return Tag::String;
      if (is("struct")) return Tag::Struct;
      break;
    case 'i':
      if (is("int") || is("i4")) return Tag::Int;
      if (is("i8")) return Tag::I8;
      break;
    case 'd':
      if (is("data")) return Tag::Data;
      if (is("double")) return Tag::Double;
      if (is("dateTime.iso8601")) return Tag::DateTime;
      break;
    case 'a':
      if (is("array")) return Tag::Array;
      break;
    case 'b':
      if (is("boolean")) return Tag::Boolean;
      if (is("base64")) return Tag::Base64;
      break;
    case 'p':
      if (is("param")) return Tag::Param;
      if (is("params")) return Tag::Params;
      break;
    case 'f':
      if (is("fault")) return Tag::Fault;
      break;
  }
  return Tag::Other;
}

// The whole name is tried first, so the search for a colon is made only for names that are not
// known as they stand. Only what follows the last colon counts; the prefix is not checked against
// any namespace.
Tag Classify(const char* name) {
  const Tag tag = ClassifyLocal(name);
  if (tag != Tag::Other) return tag;
  const char* colon = std::strrchr(name, ':');
  return colon ? ClassifyLocal(colon + 1) : Tag::Other;
}

// The four characters XML counts as white space. Unlike std::isspace this does not depend on the
// locale and takes no form feed or vertical tab.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool AllSpace(std::string_view s) {
  for (char c : s)
    if (!IsSpace(c)) return false;
  return true;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// One open element. Frames are reused after they are popped, so Push resets the flags and the
// index, while mark is set by Start for the elements that use it. The meaning of done and named
// depends on the tag.
struct Frame {
  Tag tag = Tag::Root;
  bool done = false;      // Value: holds its value. Param, Fault, Member: has its value.
                          // MethodResponse: has params or fault. MethodCall: has its name.
                          // Array: has its data.
  bool named = false;     // Member: has its name. MethodCall: has its params.
  std::size_t index = 0;  // Param: its position. Member: its position. Value in data: its position.
  std::size_t mark = 0;   // Struct, Array: where its members or items start on the reader's stack.
  Value value;            // Value, Member: the value.
  std::string name;       // Member: the name.
};

// windows-1252, which expat does not know: Latin-1 but for 0x80 to 0x9F (-1: unassigned).
constexpr int kWindows1252High[32] = {
    0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};

// Called by expat for an encoding it does not have built in. The name is compared without regard
// to case; refusing it makes the parse fail with XML_ERROR_UNKNOWN_ENCODING, which Read turns into
// a message listing what can be read.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  std::string upper;
  for (const XML_Char* p = name; *p; ++p)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (upper != "WINDOWS-1252" && upper != "CP1252") return XML_STATUS_ERROR;
  // Bytes outside 0x80 to 0x9F map to the code point of the same number; 0x80 takes entry 0 of the
  // table and 0x9F entry 31. An entry of -1 makes expat reject the byte as malformed.
  for (int i = 0; i < 256; ++i)
    info->map[i] = i >= 0x80 && i < 0xA0 ? kWindows1252High[i - 0x80] : i;
  info->data = nullptr;
  // No convert function is needed because each byte is a whole character: the map has no entry
  // below -1, which would announce a longer sequence.
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// The salt of the reader's name tables: random for the process, and different for each reader,
// without asking the system for randomness every time a reply is read.
unsigned long NextHashSalt() {
  static const unsigned long base = [] {
    std::random_device device;
    return (static_cast<unsigned long>(device()) << 32) ^ device();
  }();
  // Relaxed order is enough, since only distinct counts are needed and no other data is published
  // with them. The multiplier is odd, so different counts give different products until the
  // counter wraps. The first reader gets the base itself.
  static std::atomic<unsigned long> counter{0};
  return base ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

// Holds the parser together with all the state its callbacks change. Expat passes this object back
// as user data, so it must stay at one address while parsing; copying is therefore disabled.
class Reader {
 public:
  explicit Reader(const ReadOptions* options = nullptr)
      : parser_(XML_ParserCreate(nullptr)), options_(options) {
    if (!parser_) throw Exception("Out of memory for the XML reader");
    XML_SetHashSalt(parser_, NextHashSalt());
    XML_SetUserData(parser_, this);
    XML_SetUnknownEncodingHandler(parser_, OnUnknownEncoding, nullptr);
    XML_SetXmlDeclHandler(parser_, &Reader::OnDeclaration);
    XML_SetElementHandler(parser_, &Reader::OnStart, &Reader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &Reader::OnText);
    // No external entity or DTD is ever read; an entity that stays undefined is an error
    // rather than text silently left out.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser_, &Reader::OnExternalEntity);
    XML_SetSkippedEntityHandler(parser_, &Reader::OnSkippedEntity);
    // XML-RPC has no document type declaration: one is refused before anything it declares
    // can be expanded, so no entity grows the reply beyond its own size.
    XML_SetStartDoctypeDeclHandler(parser_, &Reader::OnDoctype);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    // Limits on entity expansion, set explicitly instead of left to the library's defaults: output
    // may reach 100 times the input, a ratio that is enforced only once 8 MiB have been processed.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 100.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, 8ull << 20);
#endif
    // Frame 0 keeps its default tag Root and stands for the document itself, so the outermost
    // element also has a parent to be checked against. It is never popped.
    frames_.resize(16);
  }
  ~Reader() {
    XML_ParserFree(parser_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Message Read(std::string_view xml, const std::atomic<bool>* stop) {
    const std::string_view whole = xml;
    // Room on the stacks for the children of a large reply, so that they are not moved again
    // and again as the stacks grow. Memory that is reserved but never written costs nothing.
    const std::size_t room = std::min<std::size_t>(xml.size() / 32, std::size_t(1) << 20);
    // A reply of 64,000 bytes reserves places for 2,000 children on each stack; the cap is
    // 1,048,576 places, however long the text.
    items_.reserve(room);
    members_.reserve(room);
    // Feeding 1 MiB at a time keeps the length within the int that XML_Parse takes and gives
    // regular points at which the stop flag is looked at.
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    // The body runs at least once, so empty input still reaches expat as a final chunk of length 0
    // and is reported as an error rather than returned as an empty message.
    do {
      const std::size_t n = std::min(xml.size(), kChunk);
      const bool last = n == xml.size();
      if (XML_Parse(parser_, xml.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
        // An error from a callback comes first: expat itself would only say that parsing was
        // aborted.
        if (error_) std::rethrow_exception(error_);
        const XML_Error code = XML_GetErrorCode(parser_);
        // A text that declares no encoding must be UTF-8: say where it is not.
        if (!declared_encoding_ &&
            (code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_PARTIAL_CHAR)) {
          // Searches the whole text and not the rest in xml, so that the byte offset counts from
          // the start of the message even when the fault lies in a later chunk.
          const std::size_t bad = FirstBadUtf8(whole);
          if (bad != std::string_view::npos)
            throw ReadError("the text is not UTF-8 at byte " + std::to_string(bad) +
                                " and declares no other encoding",
                            XML_GetCurrentLineNumber(parser_),
                            XML_GetCurrentColumnNumber(parser_) + 1, "");
        }
        if (code == XML_ERROR_UNKNOWN_ENCODING)
          throw ReadError(
              "the declared encoding is not one this program reads (UTF-8, UTF-16, "
              "ISO-8859-1, US-ASCII, windows-1252)",
              XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1, "");
        throw ReadError(XML_ErrorString(code), XML_GetCurrentLineNumber(parser_),
                        XML_GetCurrentColumnNumber(parser_) + 1, "");
      }
      xml.remove_prefix(n);
      // The flag is looked at only while input remains, so a message that has been read to its end
      // is returned even if a stop was asked for meanwhile. This error carries no position.
      if (stop && stop->load() && !xml.empty()) throw ReadError("reading stopped", 0, 0, "");
    } while (!xml.empty());
    if (error_) std::rethrow_exception(error_);
    return std::move(message_);
  }

 private:
  // The encoding is null when the XML declaration leaves it out; such a text counts as undeclared,
  // and Read then explains bad bytes as a UTF-8 problem.
  static void XMLCALL OnDeclaration(void* self, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding) static_cast<Reader*>(self)->declared_encoding_ = true;
  }
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(self)->Guard([&](Reader& r) { r.Start(name); });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) {
    static_cast<Reader*>(self)->Guard([](Reader& r) { r.End(); });
  }
  static void XMLCALL OnText(void* self, const XML_Char* s, int len) {
    static_cast<Reader*>(self)->Guard([&](Reader& r) { r.Text(std::string_view(s, len)); });
  }
  // Unlike the other callbacks this one is given the parser, so the reader is fetched from its
  // user data.
  static int XMLCALL OnExternalEntity(XML_Parser p, const XML_Char*, const XML_Char*,
                                      const XML_Char* system_id, const XML_Char*) {
    auto* r = static_cast<Reader*>(XML_GetUserData(p));
    r->Guard([&](Reader& self) {
      self.Fail(std::string("external entity \"") + (system_id ? system_id : "") + "\" refused");
    });
    return XML_STATUS_ERROR;
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    static_cast<Reader*>(self)->Guard([](Reader& r) {
      r.Fail("a document type declaration (DTD) is not allowed in XML-RPC", false);
    });
  }
  static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int) {
    static_cast<Reader*>(self)->Guard(
        [&](Reader& r) { r.Fail(std::string("entity &") + name + "; is not defined"); });
  }

  template <typename F>
  void Guard(F&& f) {
    // Expat may still make a callback after it has been told to stop. Ignoring it keeps the first
    // error and leaves the half-built state alone.
    if (error_) return;
    try {
      f(*this);
    } catch (...) {
      // Exceptions must not unwind through expat's C frames, so the error is kept here and Read
      // throws it again once XML_Parse has returned.
      error_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // Expat counts columns from 0, hence the 1 added. The path is built from the frames still open,
  // so callers must fail before they pop the element at fault.
  [[noreturn]] void Fail(const std::string& reason, bool with_path = true) {
    throw ReadError(reason, XML_GetCurrentLineNumber(parser_),
                    XML_GetCurrentColumnNumber(parser_) + 1, with_path ? Path() : "");
  }

  // Where the innermost value stands: "params[0].items[3].id".
  std::string Path() const {
    std::string path;
    for (std::size_t i = 1; i <= top_; ++i) {
      const Frame& f = frames_[i];
      switch (f.tag) {
        case Tag::Param:
          path += "params[" + std::to_string(f.index) + "]";
          break;
        case Tag::Fault:
          path += "fault";
          break;
        case Tag::Member:
          // The name may come after the value, so until it is known the member is shown by its
          // position counted from 1: ".{member 1}" for the first.
          path += f.named ? "." + f.name : ".{member " + std::to_string(f.index + 1) + "}";
          break;
        case Tag::Value:
          // Only a value inside <data> adds an index; one in a param, fault or member is already
          // named by the frame that holds it.
          if (frames_[i - 1].tag == Tag::Data) path += "[" + std::to_string(f.index) + "]";
          break;
        default:
          break;
      }
    }
    return path;
  }

  Frame& Push(Tag tag) {
    // Doubling moves the frames, so a Frame reference taken before a Push must not be used after
    // it. With 16 frames, the sixteenth open element grows the stack to 32.
    if (++top_ == frames_.size()) frames_.resize(frames_.size() * 2);
    Frame& f = frames_[top_];
    f.tag = tag;
    f.done = false;
    f.named = false;
    f.index = 0;
    return f;
  }

  void Start(const char* name) {
    const Tag tag = Classify(name);
    // Valid only until Push, which may move the frames; the flags of the parent are therefore set
    // before the new element is pushed.
    Frame& parent = frames_[top_];
    const Tag p = parent.tag;
    // Does not return, because each path ends in Fail. The cases only choose the message: not
    // XML-RPC at all, an unknown type inside a value, or an element in the wrong place.
    auto unexpected = [&]() {
      if (p == Tag::Root) Fail(std::string("not an XML-RPC message: <") + name + ">", false);
      if (p == Tag::Value && tag == Tag::Other) Fail(std::string("unknown type <") + name + ">");
      Fail(std::string("unexpected element <") + name + "> in <" + ParentName() + ">");
    };
    switch (tag) {
      case Tag::MethodResponse:
      case Tag::MethodCall:
        if (p != Tag::Root) unexpected();
        message_.kind = tag == Tag::MethodCall ? Message::Kind::Call : Message::Kind::Response;
        break;
      case Tag::MethodName:
        if (p != Tag::MethodCall) unexpected();
        if (parent.done) Fail("two <methodName> elements in one methodCall");
        parent.done = true;
        text_.clear();
        break;
      case Tag::Params:
        // In a methodResponse done is shared by <params> and <fault>, so they exclude each other.
        // In a methodCall done belongs to the name and named to the params, so the two may come in
        // either order.
        if (p == Tag::MethodResponse) {
          if (parent.done) Fail("a methodResponse holds one <params> or one <fault>");
          parent.done = true;
        } else if (p == Tag::MethodCall) {
          if (parent.named) Fail("two <params> elements in one methodCall");
          parent.named = true;
        } else {
          unexpected();
        }
        break;
      case Tag::Param:
        if (p != Tag::Params) unexpected();
        Push(tag).index = message_.params.size();
        return;
      case Tag::Fault:
        if (p != Tag::MethodResponse) unexpected();
        if (parent.done) Fail("a methodResponse holds one <params> or one <fault>");
        parent.done = true;
        message_.kind = Message::Kind::Fault;
        break;
      case Tag::Value: {
        std::size_t index = 0;
        if (p == Tag::Param || p == Tag::Fault || p == Tag::Member) {
          if (parent.done) Fail(std::string("two values in one <") + ParentName() + ">");
        } else if (p == Tag::Data) {
          // The position within this array: the items now on the stack less those that were there
          // when the array began. With a mark of 2 and 5 items stacked, the next value has index
          // 3.
          index = items_.size() - frames_[top_ - 1].mark;
        } else {
          unexpected();
        }
        // Opens one source entry per param value, at the byte where its <value> tag starts. End
        // fills in the end offset and StandIn the text; both use back(), which works because
        // params do not nest.
        if (p == Tag::Param && options_ && options_->sources)
          options_->sources->push_back(
              {static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)), 0, {}});
        Push(tag).index = index;
        text_.clear();
        return;
      }
      case Tag::Member:
        if (p != Tag::Struct) unexpected();
        // The right side of the assignment is evaluated first (C++17), so frames_[top_] is still
        // the struct here and not the member being pushed.
        Push(tag).index = members_.size() - frames_[top_].mark;
        return;
      case Tag::Name:
        if (p != Tag::Member) unexpected();
        if (parent.named) Fail("a member with two names");
        text_.clear();
        break;
      case Tag::Data:
        if (p != Tag::Array) unexpected();
        if (parent.done) Fail("two <data> elements in one array");
        parent.done = true;
        break;
      case Tag::Other:
        unexpected();
        break;
      default:  // a type: struct, array or a scalar
        if (p != Tag::Value) unexpected();
        // A value is marked done as soon as its type element opens, not when that closes. A second
        // type is refused here, and from then on Text accepts only white space in the value.
        if (parent.done) Fail("two values in one value");
        if (!AllSpace(text_)) Fail(std::string("text beside <") + name + "> in one value");
        parent.done = true;
        if (tag == Tag::Struct || tag == Tag::Array) {
          // Counts open arrays and structs, not elements; TakeFrom counts down when one closes.
          // The 1000th level passes and the 1001st fails, without a path, which would name every
          // level.
          if (++depth_ > kMaxDepth)
            Fail("values nested deeper than " + std::to_string(kMaxDepth) + " levels", false);
        } else {
          text_.clear();
        }
        break;
    }
    // Remembers how high the matching stack stands, so that End can tell this container's children
    // from those of the containers around it. Elements other than struct and array get a mark that
    // is not used.
    Push(tag).mark = tag == Tag::Struct ? members_.size() : items_.size();
  }

  std::string ParentName() const {
    switch (frames_[top_].tag) {
      case Tag::MethodResponse:
        return "methodResponse";
      case Tag::MethodCall:
        return "methodCall";
      case Tag::MethodName:
        return "methodName";
      case Tag::Params:
        return "params";
      case Tag::Param:
        return "param";
      case Tag::Fault:
        return "fault";
      case Tag::Value:
        return "value";
      case Tag::Struct:
        return "struct";
      case Tag::Member:
        return "member";
      case Tag::Name:
        return "name";
      case Tag::Array:
        return "array";
      case Tag::Data:
        return "data";
      case Tag::Nil:
        return "nil";
      default:
        return std::string(TypeName(ScalarType(frames_[top_].tag)));
    }
  }

  static Type ScalarType(Tag t) {
    switch (t) {
      case Tag::Int:
        return Type::Int;
      case Tag::I8:
        return Type::I8;
      case Tag::Boolean:
        return Type::Boolean;
      case Tag::Double:
        return Type::Double;
      case Tag::DateTime:
        return Type::DateTime;
      case Tag::Base64:
        return Type::Base64;
      case Tag::Nil:
        return Type::Nil;
      default:
        return Type::String;
    }
  }

  void Text(std::string_view s) {
    const Frame& f = frames_[top_];
    // Expat may hand over one run of text in several pieces, so it is appended; Start clears the
    // buffer when a new piece of content begins.
    if (IsLeaf(f.tag) || (f.tag == Tag::Value && !f.done)) {
      text_.append(s);
    } else if (!AllSpace(s)) {
      if (f.tag == Tag::Root) return;  // expat reports no text outside the root
      Fail("text in <" + ParentName() + ">");
    }
  }

  Value Scalar(Tag tag) {
    std::int64_t i = 0;
    NumberRead read = NumberRead::Ok;
    switch (tag) {
      case Tag::String:
        // Text is moved out rather than copied; Start clears the buffer before it is used again.
        // Strings keep their white space, unlike the dates below.
        return Value::String(std::move(text_));
      case Tag::Int:
        // Reading into 64 bits with 32-bit limits lets 2147483648 be reported as out of range
        // instead of as not an integer, and makes the narrowing cast lossless.
        read = ReadInteger(text_, INT32_MIN, INT32_MAX, i);
        if (read == NumberRead::Ok) return Value::Int(static_cast<std::int32_t>(i));
        Fail(read == NumberRead::OutOfRange ? "integer out of the 32-bit range: " + Quote()
                                            : "not an integer: " + Quote());
      case Tag::I8:
        read = ReadInteger(text_, INT64_MIN, INT64_MAX, i);
        if (read == NumberRead::Ok) return Value::I8(i);
        Fail(read == NumberRead::OutOfRange ? "integer out of the 64-bit range: " + Quote()
                                            : "not an integer: " + Quote());
      case Tag::Boolean:
        // Compared exactly, without trimming: " 1" and "true" are both refused.
        if (text_ == "0" || text_ == "1") return Value::Boolean(text_ == "1");
        Fail("not a boolean (0 or 1): " + Quote());
      case Tag::Double: {
        double d = 0;
        read = ReadDouble(text_, d);
        if (read == NumberRead::Ok) return Value::Double(d);
        Fail(read == NumberRead::OutOfRange ? "double out of range: " + Quote()
                                            : "not a double: " + Quote());
      }
      case Tag::DateTime: {
        const std::string_view t = TrimSpace(text_);
        if (IsDateTimeText(t)) return Value::DateTime(std::string(t));
        Fail("not a date and time (YYYYMMDDTHH:MM:SS): " + Quote());
      }
      case Tag::Base64: {
        std::string bytes;
        if (DecodeBase64(text_, bytes)) return Value::Base64(std::move(bytes));
        Fail("not base64: " + Quote());
      }
      case Tag::Nil:
        if (AllSpace(text_)) return Value::Nil();
        Fail("text in <nil>: " + Quote());
      default:
        return Value();
    }
  }

  // The scalar as Scalar reads it; with options that take its text, which does not read as
  // its type, for a value put in later, the type's placeholder.
  Value ScalarOrStandIn(Tag tag) {
    if (!options_ || !options_->stands_for_value) return Scalar(tag);
    try {
      return Scalar(tag);
    } catch (const ReadError&) {
      // A failed read leaves text_ unchanged, so the callback sees the text as it was written.
      // Strings and nil get no placeholder, and when the text is not accepted the original error
      // goes on.
      if (tag == Tag::String || tag == Tag::Nil || !options_->stands_for_value(text_)) throw;
    }
    return StandIn(tag);
  }

  // The type's placeholder, for a text that stands for a value; a param's own scalar notes
  // the text in its source.
  Value StandIn(Tag tag) {
    // At this point the scalar is on top, its <value> below it and the holder below that. A scalar
    // inside an array or struct still becomes a placeholder, but leaves no note in sources.
    if (options_->sources && top_ >= 2 && frames_[top_ - 2].tag == Tag::Param)
      options_->sources->back().stand_in = std::string(TrimSpace(text_));
    return PlaceholderOf(TypeName(ScalarType(tag)));
  }

  // The offending text, shortened.
  std::string Quote() const {
    constexpr std::size_t kMax = 40;
    // 40 bytes are quoted whole; from 41 on, the first 40 are followed by three dots.
    if (text_.size() <= kMax) return "\"" + text_ + "\"";
    return "\"" + text_.substr(0, kMax) + "...\"";
  }

  void End() {
    Frame& f = frames_[top_];
    const Tag tag = f.tag;
    if (IsScalar(tag)) {
      // The scalar is read before its frame is popped, because error paths and StandIn both look
      // at the frames. The value goes to whatever holds the enclosing <value>.
      Deliver(top_ - 1, ScalarOrStandIn(tag));
      --top_;
      return;
    }
    switch (tag) {
      case Tag::MethodName:
        message_.method_name = std::move(text_);
        break;
      case Tag::Name:
        frames_[top_ - 1].name = std::move(text_);
        frames_[top_ - 1].named = true;
        break;
      case Tag::Value:
        // A value without a type element is a string; a typed one has been delivered.
        if (!f.done) Deliver(top_, Value::String(std::move(text_)));
        // Start of the closing tag plus its length gives the offset just past it: </value> at byte
        // 52 is 8 bytes long, so the end is 60.
        if (frames_[top_ - 1].tag == Tag::Param && options_ && options_->sources)
          options_->sources->back().end = static_cast<std::size_t>(
              XML_GetCurrentByteIndex(parser_) + XML_GetCurrentByteCount(parser_));
        break;
      case Tag::Member: {
        if (!f.named) Fail("a member without a name");
        if (!f.done) Fail("a member without a value");
        // Any struct nested in this member has already taken its own members off the stack, so
        // this one lands directly after its siblings. The swap also leaves the frame's name empty
        // for its next use.
        Member& m = members_.emplace_back();
        m.name.swap(f.name);
        m.value = std::move(f.value);
        break;
      }
      // The children gathered on the stack go into a vector of their exact size.
      case Tag::Struct:
        Deliver(top_ - 1, Value::Struct(TakeFrom(members_, f.mark)));
        break;
      case Tag::Array:
        Deliver(top_ - 1, Value::Array(TakeFrom(items_, f.mark)));
        break;
      case Tag::Param:
        if (!f.done) Fail("a param without a value");
        break;
      case Tag::Fault: {
        if (!f.done) Fail("a fault without a value");
        // Both members must be present, but their types are not checked, so a text faultCode is
        // accepted.
        const Value* code = message_.fault.Find("faultCode");
        const Value* text = message_.fault.Find("faultString");
        if (message_.fault.type() != Type::Struct || !code || !text)
          Fail("a fault that is not a struct of faultCode and faultString");
        break;
      }
      case Tag::MethodResponse:
        if (!f.done) Fail("a methodResponse without <params> or <fault>");
        break;
      case Tag::MethodCall:
        if (!f.done) Fail("a methodCall without <methodName>");
        break;
      default:
        // Nothing to check for <params> and <data>, which may be empty. An <array> without <data>
        // also passes and gives an empty array.
        break;
    }
    --top_;
  }

  // Hands the finished value of the <value> element at frames_[at] straight to what holds it.
  void Deliver(std::size_t at, Value&& v) {
    // The index at is that of the <value> frame, so its holder lies one below. Marking the holder
    // done lets Start refuse a second value and End notice a missing one.
    Frame& holder = frames_[at - 1];
    switch (holder.tag) {
      case Tag::Param:
        message_.params.push_back(std::move(v));
        break;
      case Tag::Fault:
        message_.fault = std::move(v);
        break;
      case Tag::Member:
        holder.value = std::move(v);
        break;
      default:
        items_.push_back(std::move(v));
        break;  // in <data>
    }
    holder.done = true;
  }

  // The children gathered on a stack from `mark` on, in a vector of their own; the stack
  // itself when they are all it holds (the outermost array or struct), saving a copy.
  template <typename T>
  std::vector<T> TakeFrom(std::vector<T>& stack, std::size_t mark) {
    // Runs once for each array or struct that closes, which balances the count made in Start.
    --depth_;
    if (mark == 0) return std::exchange(stack, {});
    const auto first = stack.begin() + static_cast<std::ptrdiff_t>(mark);
    // For [1, [2, 3]] the inner array has mark 1: it takes positions 1 and 2, the stack shrinks to
    // one item, and Deliver then pushes the finished inner array as the second item of the outer
    // one.
    std::vector<T> children(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    stack.erase(first, stack.end());
    return children;
  }

  XML_Parser parser_;
  // Not owned, and null when the caller gave no options; it must outlive the reader.
  const ReadOptions* options_;
  bool declared_encoding_ = false;
  std::vector<Frame> frames_;
  // Index of the innermost open element; 0 means that only the root frame is left.
  std::size_t top_ = 0;
  std::size_t depth_ = 0;
  // Shared by all elements, which works because only one of them gathers text at a time. What is
  // not wanted is dropped by the clear in Start.
  std::string text_;
  // Members and items of the structs and arrays being read, innermost last.
  std::vector<Member> members_;
  std::vector<Value> items_;
  Message message_;
  // The first error raised in a callback; while it is set, Guard ignores further callbacks.
  std::exception_ptr error_;
};

}  // namespace

Message ReadMessage(std::string_view xml) {
  Reader reader;
  return reader.Read(xml, nullptr);
}

// Sources are appended to, not cleared first, and entries made before an error stay in the list.
Message ReadMessage(std::string_view xml, const ReadOptions& options) {
  Reader reader(&options);
  return reader.Read(xml, nullptr);
}

// The flag may be set from another thread. It is looked at between chunks of 1 MiB, so a message
// no longer than one chunk is read to its end regardless.
Message ReadMessage(std::string_view xml, const std::atomic<bool>& stop) {
  Reader reader;
  return reader.Read(xml, &stop);
}

}  // namespace brevandt::xmlrpc
