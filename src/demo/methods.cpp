/*
 * Answers methodCall texts from a fixed table of methods. AnswerCall parses the request, finds the
 * method by name and runs it; the method throws TFault or returns an Outcome, which holds a value
 * or a body that is written piece by piece, and perhaps a delay. The delay is only passed on in
 * the reply, not waited for here. The same table feeds the system methods and the HTML help page,
 * so a method added to it appears in both. The table and the list made from it are built on first
 * use and stay unchanged.
 */
#include "demo/methods.h"

#include <algorithm>
#include <new>

#include "demo/request.h"
#include "xml/utf8xmlpars.h"

namespace brevandt::demo {

namespace {

// Leaves a param open for the tail to close, so exactly one value belongs between the two.
constexpr const char* kResponseHead =
    "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n<param>\n";
constexpr const char* kResponseTail = "\n</param>\n</params>\n</methodResponse>\n";

// A body that is complete in memory and is given in a single piece. Length has to be asked before
// Next, which may hand the text over and leave text_ empty.
class TextSource : public TBodySource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  std::uint64_t Length() const override { return text_.size(); }
  bool Next(std::string& out) override {
    if (done_) return false;
    done_ = true;
    // An empty out takes the text over without a copy; otherwise the text is appended, since the
    // bytes already in out must be kept.
    if (out.empty()) {
      out.swap(text_);
    } else {
      out += text_;
    }
    return true;
  }

 private:
  std::string text_;
  bool done_ = false;
};

// demo.records: the reply is written as it is sent, a batch of records at a time.
class RecordsSource : public TBodySource {
 public:
  // Formats every record once just to measure it, so that Length is known before the first piece
  // is written. One reused string holds a record at a time, so a large count costs time and not
  // memory. Next uses the same AppendRecord, which keeps the length and the bytes in step.
  explicit RecordsSource(std::int32_t count) : count_(count) {
    length_ = std::string_view(kHead).size() + std::string_view(kTail).size();
    std::string scratch;
    for (std::int32_t id = 1; id <= count_; ++id) {
      scratch.clear();
      AppendRecord(id, scratch);
      length_ += scratch.size();
    }
  }

  std::uint64_t Length() const override { return length_; }

  // next_id_ goes from 0 (head due) through the record ids to count_ + 1 (tail due) and count_ + 2
  // (finished). With a count of 0, the first call writes head and tail and leaves next_id_ at 2,
  // so the second call returns false.
  bool Next(std::string& out) override {
    constexpr std::size_t kPiece = 64 * 1024;
    if (next_id_ > count_ + 1) return false;
    // The piece is measured from here, because out may already hold bytes. The size is tested
    // before each record, so a piece can pass kPiece by part of a record and the tail.
    const std::size_t start = out.size();
    if (next_id_ == 0) {
      out += kHead;
      next_id_ = 1;
    }
    while (next_id_ <= count_ && out.size() - start < kPiece) AppendRecord(next_id_++, out);
    if (next_id_ == count_ + 1) {
      out += kTail;
      ++next_id_;
    }
    return true;
  }

  // Written exactly as WriteValue writes the struct {id, name, active, score}.
  static void AppendRecord(std::int32_t id, std::string& out) {
    const std::string n = std::to_string(id);
    out += "<value><struct>\n<member>\n<name>id</name>\n<value><int>";
    out += n;
    out += "</int></value>\n</member>\n<member>\n<name>name</name>\n<value><string>Record ";
    out += n;
    out += "</string></value>\n</member>\n<member>\n<name>active</name>\n<value><boolean>";
    out += Active(id) ? '1' : '0';
    out += "</boolean></value>\n</member>\n<member>\n<name>score</name>\n<value><double>";
    out += FormatDouble(Score(id));
    out += "</double></value>\n</member>\n</struct></value>\n";
  }

  static bool Active(std::int32_t id) { return id % 3 != 0; }
  // Depends on the id alone, so the measuring pass and the sending pass agree. Id 1 gives 79.19;
  // id 2 gives 15838, of which 5838 remains, so 58.38. The LL makes the product 64 bits wide: id
  // 1000000 gives 7919000000, too large for 32 bits.
  static double Score(std::int32_t id) { return static_cast<double>(id * 7919LL % 10000) / 100.0; }

 private:
  static constexpr const char* kHead =
      "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  static constexpr const char* kTail =
      "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";

  std::int32_t count_;
  std::int32_t next_id_ = 0;  // 0: nothing given yet; count_ + 2: all given
  std::uint64_t length_ = 0;
};

// What a method hands back to its caller. AnswerCall sends body when it is set and then ignores
// value; OneOfMany looks at value alone.
struct Outcome {
  Outcome() = default;
  Outcome(TValue v) : value(std::move(v)) {}  // NOLINT: a method's result converts implicitly

  TValue value;
  std::unique_ptr<TBodySource> body;  // instead of the value, when set
  std::chrono::seconds delay{0};
};

using Params = std::vector<TValue>;

// A table entry: the description shown to clients and the function that does the work, which gets
// nothing but the parameters.
struct Method {
  TMethodInfo info;
  Outcome (*call)(const Params&);
};

// Throws, so a method can go straight on after its checks. The attribute tells the compiler that,
// for instance, m is not null after the check in Named.
[[noreturn]] void InvalidParams(const std::string& what) {
  throw TFault(kInvalidParams, "invalid parameters: " + what);
}

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The parameters must be of the types the method's signature names.
void Expect(const char* method, const Params& p, std::initializer_list<TValue::Kind> kinds) {
  // The count is checked first, which keeps p[i] below within range.
  if (p.size() != kinds.size()) {
    std::string types;
    for (TValue::Kind k : kinds) types += std::string(types.empty() ? "" : ", ") + TypeName(k);
    InvalidParams(std::string(method) + " takes " + Plural(kinds.size(), "parameter") +
                  (types.empty() ? "" : " (" + types + ")") + ", " + std::to_string(p.size()) +
                  " given");
  }
  std::size_t i = 0;
  for (TValue::Kind k : kinds) {
    // The kind must match exactly; nothing is converted. The message counts parameters from 1.
    if (p[i].kind() != k) {
      InvalidParams("parameter " + std::to_string(i + 1) + " of " + method + " must be " +
                    TypeName(k) + ", not " + TypeName(p[i].kind()));
    }
    ++i;
  }
}

// Declared ahead because Named and OneOfMany look methods up, while the table Find searches refers
// to functions that use them.
const Method* Find(std::string_view name);

Outcome ListMethods(const Params& p) {
  Expect("system.listMethods", p, {});
  TValue::Items names;
  // Methods() keeps the sorted order of the table, so the names need no sorting here.
  for (const TMethodInfo& m : Methods()) names.push_back(TValue::String(m.name));
  return {TValue::Array(std::move(names))};
}

// Shared by the help and signature methods. An unknown name is a fault of the parameter here, not
// kMethodNotFound, which is kept for the method being called. The reference stays valid because
// the table is static.
const Method& Named(const char* method, const Params& p) {
  Expect(method, p, {TValue::Kind::String});
  const Method* m = Find(p[0].AsText());
  if (!m) InvalidParams("no method named \"" + p[0].AsText() + "\"");
  return *m;
}

Outcome MethodHelp(const Params& p) {
  return {TValue::String(Named("system.methodHelp", p).info.help)};
}

Outcome MethodSignature(const Params& p) {
  TValue::Items types;
  for (const std::string& t : Named("system.methodSignature", p).info.signature) {
    types.push_back(TValue::String(t));
  }
  // The reply is a list of signatures, though each method has just one: demo.add gives [["int",
  // "int", "int"]], the return type first.
  TValue::Items signatures;
  signatures.push_back(TValue::Array(std::move(types)));
  return {TValue::Array(std::move(signatures))};
}

Outcome Echo(const Params& p) {
  // Counted by hand, because Expect would also demand one certain kind.
  if (p.size() != 1)
    InvalidParams("demo.echo takes 1 parameter (a value of any type), " + std::to_string(p.size()) +
                  " given");
  return {p[0]};
}

Outcome Add(const Params& p) {
  Expect("demo.add", p, {TValue::Kind::Int, TValue::Kind::Int});
  // Added in 64 bits so that an overflow can be detected: 2147483647 + 1 gives 2147483648, which
  // is refused.
  const std::int64_t sum = std::int64_t{p[0].AsInt()} + p[1].AsInt();
  if (sum < INT32_MIN || sum > INT32_MAX) {
    InvalidParams("the sum " + std::to_string(sum) + " does not fit in an int");
  }
  return {TValue::Int(static_cast<std::int32_t>(sum))};
}

Outcome Fault(const Params&) {
  // The code and text are repeated in the method's help, and the code in HelpPage, so they have to
  // change together.
  throw TFault(4, "This method always answers with a fault.");
}

Outcome Records(const Params& p) {
  Expect("demo.records", p, {TValue::Kind::Int});
  const std::int32_t n = p[0].AsInt();
  // Checked before the source is made, since its constructor already runs through all n records.
  if (n < 0 || n > kMaxRecords)
    InvalidParams("demo.records takes a count from 0 to " + std::to_string(kMaxRecords));
  Outcome o;
  o.body = std::make_unique<RecordsSource>(n);
  return o;
}

Outcome Unicode(const Params& p) {
  Expect("demo.unicode", p, {});
  return {TValue::String(kUnicodeText)};
}

Outcome Sleep(const Params& p) {
  Expect("demo.sleep", p, {TValue::Kind::Int});
  const std::int32_t s = p[0].AsInt();
  if (s < 0 || s > kMaxSleepSeconds) {
    InvalidParams("demo.sleep takes 0 to " + std::to_string(kMaxSleepSeconds) + " seconds");
  }
  Outcome o{p[0]};
  // Only notes the wait and returns at once, so the thread is not held here.
  o.delay = std::chrono::seconds(s);
  return o;
}

// One call of a multicall: its result in an array of one, or its fault as a struct.
TValue OneOfMany(const TValue& call) {
  // Faults become ordinary values here, so a bad call fills its own place in the results and the
  // calls after it still run.
  auto fault = [](std::int32_t code, const std::string& text) {
    return TValue::Struct(
        {{"faultCode", TValue::Int(code)}, {"faultString", TValue::String(text)}});
  };
  if (call.kind() != TValue::Kind::Struct)
    return fault(kInvalidParams, "invalid parameters: a multicall's call must be a struct");
  const TValue* name = nullptr;
  const TValue* params = nullptr;
  for (const auto& [member, value] : call.AsStruct()) {
    if (member == "methodName") name = &value;
    if (member == "params") params = &value;
  }
  if (!name || name->kind() != TValue::Kind::String)
    return fault(kInvalidParams,
                 "invalid parameters: a multicall's call needs a methodName string");
  // Leaving params out is allowed and counts as an empty list; when present it must be an array.
  if (params && params->kind() != TValue::Kind::Array)
    return fault(kInvalidParams, "invalid parameters: a multicall's params must be an array");
  const std::string& method = name->AsText();
  // A slot in the results holds only a value, so the delay of demo.sleep and the body of
  // demo.records would be lost. Refusing system.multicall keeps calls from nesting.
  if (method == "system.multicall" || method == "demo.sleep" || method == "demo.records")
    return fault(kInvalidParams,
                 "invalid parameters: " + method + " cannot be called in a multicall");
  const Method* m = Find(method);
  if (!m) return fault(kMethodNotFound, "method not found: " + method);
  try {
    Outcome o = m->call(params ? params->AsArray() : Params());
    // The array of one sets a result apart from a fault: a struct returned by demo.echo stays
    // inside an array, while a fault is a bare struct.
    return TValue::Array({std::move(o.value)});
  } catch (const TFault& f) {
    // Exceptions of other types pass on to AnswerCall, which then answers the whole multicall with
    // a single fault.
    return fault(f.code(), f.what());
  }
}

Outcome Multicall(const Params& p) {
  Expect("system.multicall", p, {TValue::Kind::Array});
  TValue::Items results;
  results.reserve(p[0].AsArray().size());
  // One entry for each call, in the order of the calls, which is how a client matches them.
  for (const TValue& call : p[0].AsArray()) results.push_back(OneOfMany(call));
  return {TValue::Array(std::move(results))};
}

// Each entry gives the name, help, signature (return type first) and function. The signature is
// only shown to clients; the functions check their parameters themselves, so a change to one needs
// the same change in the other.
const std::vector<Method>& Table() {
  static const std::vector<Method> table = [] {
    std::vector<Method> t = {
        {{"system.listMethods",
          "Returns the names of all methods this server offers, sorted.",
          {"array"}},
         ListMethods},
        {{"system.methodHelp",
          "Returns the help text of the method named by the parameter.",
          {"string", "string"}},
         MethodHelp},
        {{"system.methodSignature",
          "Returns the signatures of the method named by the parameter: an array holding one array "
          "of type names, the return type first, then the parameter types.",
          {"array", "string"}},
         MethodSignature},
        {{"system.multicall",
          "Runs several calls in one: the parameter is an array of structs {methodName, "
          "params}; the result holds, for each call in order, an array of its one result or a "
          "struct {faultCode, faultString}. demo.sleep, demo.records and system.multicall "
          "cannot be called this way.",
          {"array", "array"}},
         Multicall},
        {{"demo.echo",
          "Returns its one parameter unchanged. Any type is accepted: int, i8, boolean, string, "
          "double, dateTime.iso8601, base64, nil, struct or array.",
          {"string", "string"}},
         Echo},
        {{"demo.add",
          "Returns the sum of two ints. A sum outside the 32-bit range is a fault.",
          {"int", "int", "int"}},
         Add},
        {{"demo.fault",
          "Always answers with a fault: code 4, \"This method always answers with a fault.\"",
          {"struct"}},
         Fault},
        {{"demo.records",
          "Returns an array of n structs {id: int, name: string, active: boolean, score: double}, "
          "for n from 0 to 1000000. Ask for many to get a large reply.",
          {"array", "int"}},
         Records},
        {{"demo.unicode",
          "Returns a string in several scripts, encoded in UTF-8: Grüße — Ελληνικά — 日本語 — 😀",
          {"string"}},
         Unicode},
        {{"demo.sleep",
          "Waits the given number of seconds (0 to 120), then returns it. Other clients are served "
          "meanwhile.",
          {"int", "int"}},
         Sleep},
    };
    // Sorting here lets the entries above stand in any order; system.listMethods and the help page
    // both take their order from it.
    std::sort(t.begin(), t.end(),
              [](const Method& a, const Method& b) { return a.info.name < b.info.name; });
    return t;
  }();
  return table;
}

// Compares names exactly, letter case included, and gives null for an unknown one. The pointer
// stays valid, as the table is not changed once built.
const Method* Find(std::string_view name) {
  for (const Method& m : Table()) {
    if (m.info.name == name) return &m;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TBodySource> TextBody(std::string text) {
  return std::make_unique<TextSource>(std::move(text));
}

std::string ReadAll(TBodySource& body) {
  std::string all;
  // Relies on Next appending to what all already holds. The body is used up afterwards.
  while (body.Next(all)) {
  }
  return all;
}

// Copies the descriptions out of the table once, in the same order, leaving out the functions.
const std::vector<TMethodInfo>& Methods() {
  static const std::vector<TMethodInfo> infos = [] {
    std::vector<TMethodInfo> v;
    for (const Method& m : Table()) v.push_back(m.info);
    return v;
  }();
  return infos;
}

std::string ResultResponse(const TValue& value) {
  std::string out = kResponseHead;
  WriteValue(value, out);
  out += kResponseTail;
  return out;
}

std::string FaultResponse(std::int32_t code, std::string_view text) {
  std::string out = "<?xml version=\"1.0\"?>\n<methodResponse>\n<fault>\n";
  // XML-RPC wants exactly these two members in a fault, the code as an int and the text as a
  // string.
  WriteValue(TValue::Struct({{"faultCode", TValue::Int(code)},
                             {"faultString", TValue::String(std::string(text))}}),
             out);
  out += "\n</fault>\n</methodResponse>\n";
  return out;
}

TCallReply AnswerCall(std::string_view request) {
  TCallReply reply;
  try {
    TMethodCall call = ParseMethodCall(request);
    const Method* m = Find(call.name);
    if (!m) throw TFault(kMethodNotFound, "method not found: " + call.name);
    Outcome o = m->call(call.params);
    // A body made by the method wins over its value. A value is written out in full here, while
    // the records of demo.records are written later, when Next is called, outside this try.
    reply.body = o.body ? std::move(o.body) : TextBody(ResultResponse(o.value));
    reply.delay = o.delay;
  } catch (const TFault& f) {
    reply = {TextBody(FaultResponse(f.code(), f.what()))};
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, from which bad_alloc derives.
    reply = {TextBody(FaultResponse(kInternalError, "internal error: out of memory"))};
  } catch (const std::exception& e) {
    reply = {TextBody(FaultResponse(kInternalError, std::string("internal error: ") + e.what()))};
  }
  return reply;
}

// Texts from the table go through AppendEscapedXml, so that a < or & in a help text would show as
// itself and not act as markup.
std::string HelpPage(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Brevandt XML-RPC demo server</title>\n"
      "<style>body{font-family:sans-serif;max-width:48em;margin:2em auto;padding:0 "
      "1em;line-height:1.4}"
      "dt{margin-top:1em;font-weight:bold}code{background:#f3f3f3;padding:0 .2em}</style>\n"
      "</head>\n<body>\n<h1>Brevandt XML-RPC demo server</h1>\n"
      "<p>A small XML-RPC server to try the Brevandt XML-RPC Client on. Post a "
      "<code>methodCall</code> to <code>";
  AppendEscapedXml(base, out);
  out += "/RPC2</code> (or <code>";
  AppendEscapedXml(base, out);
  out +=
      "/</code>). Sample requests for every method are in the <code>samples</code> folder beside "
      "the program.</p>\n<h2>Methods</h2>\n<dl>\n";
  for (const TMethodInfo& m : Methods()) {
    out += "<dt><code>";
    // The first type is the return type, so a signature must never be empty. The rest become the
    // parameter list: demo.add reads "int demo.add(int, int)".
    AppendEscapedXml(m.signature.front(), out);
    out += ' ';
    AppendEscapedXml(m.name, out);
    out += '(';
    for (std::size_t i = 1; i < m.signature.size(); ++i) {
      if (i > 1) out += ", ";
      AppendEscapedXml(m.signature[i], out);
    }
    out += ")</code></dt>\n<dd>";
    AppendEscapedXml(m.help, out);
    out += "</dd>\n";
  }
  // These codes are written out by hand, not taken from the constants, so both need changing
  // together.
  out +=
      "</dl>\n<h2>Faults</h2>\n<ul>\n"
      "<li><code>-32700</code> parse error: the request is not a readable methodCall</li>\n"
      "<li><code>-32601</code> method not found</li>\n"
      "<li><code>-32602</code> invalid parameters</li>\n"
      "<li><code>-32603</code> internal error</li>\n"
      "<li><code>4</code> from <code>demo.fault</code>, always</li>\n</ul>\n</body>\n</html>\n";
  return out;
}

}  // namespace brevandt::demo
