/*
 * Answers XML-RPC requests from loaded recordings. TReplayer::Answer parses a request, Match picks
 * an answer from the rules and counts it in used_, and the system methods step in where no rule
 * answers; what remains becomes a fault. Because of those counters, the same request can get a
 * different answer the next time. Multicall sends its inner calls back through Answer, so they
 * draw on the same counters. MakeReply then turns the result into an HTTP reply and applies the
 * misbehaviour that Answer merged.
 */
#include "mock/replay.h"

#include <algorithm>
#include <set>

#include "demo/http.h"
#include "exchange/json_values.h"
#include "util/text.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::mock {

using xmlrpc::Value;

namespace {

constexpr std::int32_t kParseFault = -32700;
constexpr std::int32_t kInvalidParamsFault = -32602;
constexpr std::int32_t kInternalFault = -32603;

// Listed among the methods even when the recordings do not hold them. A rule for one of these
// names goes first, because Answer asks Match before it looks at them.
const char* const kSystemMethods[] = {"system.listMethods", "system.methodHelp",
                                      "system.methodSignature", "system.multicall"};

TServed Xml(std::string body) {
  TServed s;
  s.body = std::move(body);
  return s;
}

TServed Fault(std::int32_t code, std::string_view text) {
  return Xml(xmlrpc::WriteFault(code, text));
}

// A call's params as one short line for the log.
std::string ParamsLine(const std::vector<Value>& params) {
  Json array = Json::array();
  for (const Value& v : params) array.push_back(ValueToJson(v));
  // The replace handler puts a substitute character where a string is not valid UTF-8; the default
  // one would throw, and a log line would then fail the call.
  std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  return OneLineSafe(text);
}

// A reply of at least `size` bytes: a string of filler in a methodResponse, made a piece at
// a time so that a reply of gigabytes is never held.
class TPaddedBody : public demo::TBodySource {
 public:
  // Takes the fixed text off the wanted size, and compares first because the subtraction is
  // unsigned and would wrap. A size no larger than the head and tail gives a reply with an empty
  // string.
  explicit TPaddedBody(std::uint64_t size) {
    const std::uint64_t fixed = kHead.size() + kTail.size();
    filler_ = size > fixed ? size - fixed : 0;
  }
  // Counts the filler still to come, so it is the length of the whole reply only before the first
  // Next.
  std::uint64_t Length() const override { return kHead.size() + filler_ + kTail.size(); }
  // Adds one piece per call: the head, filler of up to 64 KiB, then the tail. False comes together
  // with the tail, so the caller must still send what `out` holds. A filler of 100000 goes out as
  // 65536 and 34464 bytes. Later calls add nothing and return false again.
  bool Next(std::string& out) override {
    if (!head_done_) {
      out += kHead;
      head_done_ = true;
      return true;
    }
    if (filler_ > 0) {
      const std::uint64_t n = std::min<std::uint64_t>(filler_, 64 * 1024);
      out.append(static_cast<std::size_t>(n), 'x');
      filler_ -= n;
      return true;
    }
    if (tail_done_) return false;
    out += kTail;
    tail_done_ = true;
    return false;
  }

 private:
  static constexpr std::string_view kHead =
      "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><string>";
  static constexpr std::string_view kTail = "</string></value></param></params></methodResponse>\n";
  std::uint64_t filler_ = 0;
  bool head_done_ = false, tail_done_ = false;
};

std::string HtmlErrorPage(int status) {
  const std::string title = std::to_string(status) + " " + demo::ReasonPhrase(status);
  return "<!DOCTYPE html>\n<html>\n<head><title>" + title + "</title></head>\n<body>\n<h1>" +
         title +
         "</h1>\n<p>The server could not answer your request. Please try again later.</p>\n"
         "<hr><address>brevandt-xmlrpc-mock</address>\n</body>\n</html>\n";
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// used_ holds, for each rule, how many of its answers have been given. It is sized from the
// member, as the parameter has been moved from by then; this needs recordings_ to be declared
// before used_, since members are initialised in that order.
TReplayer::TReplayer(TRecordings recordings, bool loose,
                     std::function<void(const std::string&)> log)
    : recordings_(std::move(recordings)),
      loose_(loose),
      log_(std::move(log)),
      used_(recordings_.rules.size(), 0) {}

std::vector<std::string> TReplayer::MethodNames() const {
  // The set drops repeated names and sorts the rest. Answer relies on that order for its binary
  // search.
  std::set<std::string> names(std::begin(kSystemMethods), std::end(kSystemMethods));
  for (const TRule& r : recordings_.rules) names.insert(r.method);
  return {names.begin(), names.end()};
}

// Returns pointers into recordings_, which must stay unchanged while they are in use. With two
// rules for the same params and one answer each, the first call gets the first rule, the second
// call the second, and a third call the second again.
const TAnswer* TReplayer::Match(const std::string& method, const std::vector<Value>& params,
                                const TRule** matched) {
  // The rules that match, exactly first; among them the first with answers left, else the
  // last one again (its last answer repeats).
  for (const bool by_name_only : {false, true}) {
    // Only reached when no rule matched exactly, because the first pass returns as soon as one
    // did. This pass compares names alone.
    if (by_name_only && !loose_) break;
    // The number of rules is no valid index, so it stands for "none matched".
    std::size_t last = recordings_.rules.size();
    for (std::size_t i = 0; i < recordings_.rules.size(); ++i) {
      const TRule& r = recordings_.rules[i];
      if (r.method != method) continue;
      // A rule without params matches in the first pass too, so between it and one with params the
      // order in the index decides.
      if (!by_name_only && r.params && !SameParams(*r.params, params)) continue;
      if (used_[i] < r.answers.size()) {
        *matched = &r;
        return &r.answers[used_[i]++];
      }
      last = i;
    }
    if (last < recordings_.rules.size()) {
      *matched = &recordings_.rules[last];
      // The reader gives each rule at least one answer, so back() has something to return. A
      // repeat leaves used_ as it is.
      return &recordings_.rules[last].answers.back();
    }
  }
  return nullptr;
}

TServed TReplayer::Unmatched(const std::string& method, const std::vector<Value>& params) {
  // Tells a method that is nowhere in the recordings from one recorded with other params, since
  // the two need different advice.
  const bool known = std::any_of(recordings_.rules.begin(), recordings_.rules.end(),
                                 [&](const TRule& r) { return r.method == method; });
  // An empty std::function throws when called, so it is tested first.
  if (log_)
    log_("no recording matches " + OneLineSafe(method) + " " + ParamsLine(params) +
         (known ? "" : " (method not recorded)"));
  if (!known) return Fault(kNoMatchFault, "method not recorded: " + method);
  return Fault(kNoMatchFault, "no recording of " + method +
                                  " matches these params (serve --loose answers any call of a "
                                  "recorded method)");
}

TServed TReplayer::Answer(std::string_view request) {
  xmlrpc::Message call;
  try {
    call = xmlrpc::ReadMessage(request);
  } catch (const Exception& e) {
    if (log_) log_(std::string("a request that is not XML-RPC: ") + e.what());
    return Fault(kParseFault, std::string("parse error: ") + e.what());
  }
  if (call.kind != xmlrpc::Message::Kind::Call)
    return Fault(kParseFault, "parse error: not a methodCall");
  const std::string& name = call.method_name;

  const TRule* rule = nullptr;
  // `rule` is set only when an answer is returned, and is used only then.
  const TAnswer* answer = Match(name, call.params, &rule);
  TServed served;
  if (answer) {
    switch (answer->kind) {
      case TAnswer::Kind::Reply:
        // The recorded text goes out unchanged, with the status and content type kept beside it.
        // The other two kinds are written afresh and keep the defaults of TServed.
        served.body = answer->reply_text;
        served.status = answer->status;
        served.content_type = answer->content_type;
        break;
      case TAnswer::Kind::Result:
        served.body = xmlrpc::WriteResponse({answer->result});
        break;
      case TAnswer::Kind::Fault:
        served.body = xmlrpc::WriteFault(answer->fault_code, answer->fault_string);
        break;
    }
    // From the widest level to the narrowest, so the narrowest wins: a delay of 200 for the whole
    // index and 3000 in the rule gives 3000, while settings the rule leaves unset still come from
    // the index.
    served.misbehave = recordings_.misbehave.With(rule->misbehave).With(answer->misbehave);
    return served;
  }
  // The system methods, where no rule gives them.
  if (name == "system.multicall") {
    served = Multicall(call.params);
  } else if (name == "system.listMethods") {
    std::vector<Value> names;
    for (const std::string& n : MethodNames()) names.push_back(Value::String(n));
    served = Xml(xmlrpc::WriteResponse({Value::Array(std::move(names))}));
  } else if (name == "system.methodSignature" || name == "system.methodHelp") {
    if (call.params.size() != 1 || call.params[0].type() != xmlrpc::Type::String)
      return Fault(kInvalidParamsFault, name + " takes the name of a method");
    // Refers into `call`, which lives until the end of the function.
    const std::string& of = call.params[0].Text();
    const auto names = MethodNames();
    if (!std::binary_search(names.begin(), names.end(), of))
      return Fault(kNoMatchFault, "method not recorded: " + of);
    served = Xml(xmlrpc::WriteResponse(
        {name == "system.methodHelp" ? Value::String(Help(of)) : Signatures(of)}));
  } else {
    return Unmatched(name, call.params);
  }
  // No rule took part here, so only the settings for the whole index apply.
  served.misbehave = recordings_.misbehave;
  return served;
}

TServed TReplayer::Multicall(const std::vector<Value>& params) {
  if (params.size() != 1 || params[0].type() != xmlrpc::Type::Array)
    return Fault(kInvalidParamsFault, "system.multicall takes an array of calls");
  const std::vector<Value>& calls = params[0].Items();
  // Tested before the first inner call is answered, so a refused batch uses up no recorded
  // answers.
  if (calls.size() > kMaxMulticallCalls)
    return Fault(kInvalidParamsFault, "system.multicall takes at most " +
                                          std::to_string(kMaxMulticallCalls) +
                                          " calls; this one has " + std::to_string(calls.size()));
  std::vector<Value> results;
  // The reply's size as it grows: each result inside <value>...</value>.
  std::size_t reply_bytes = 0;
  const auto fault = [](std::int32_t code, const std::string& text) {
    return Value::Struct({{"faultCode", Value::Int(code)}, {"faultString", Value::String(text)}});
  };
  // Each call adds exactly one result, in order, so the caller can pair them by position. A bad
  // call gets a fault in its own place and the rest go on.
  for (const Value& c : calls) {
    const Value* name = c.type() == xmlrpc::Type::Struct ? c.Find("methodName") : nullptr;
    const Value* args = c.type() == xmlrpc::Type::Struct ? c.Find("params") : nullptr;
    Value result;
    if (!name || name->type() != xmlrpc::Type::String ||
        (args && args->type() != xmlrpc::Type::Array)) {
      // A missing "params" is allowed and means none; only one that is not an array is refused.
      result = fault(kInvalidParamsFault, "a call is a struct of methodName and params");
    } else if (name->Text() == "system.multicall") {
      // Keeps the recursion between Answer and Multicall to one level.
      result = fault(kInvalidParamsFault, "system.multicall cannot be called inside");
    } else {
      std::vector<Value> inner = args ? args->Items() : std::vector<Value>{};
      // Each call as if it came alone, read back from the text it would be answered with.
      const TServed one = Answer(xmlrpc::WriteCall(name->Text(), inner, xmlrpc::Layout::Compact));
      try {
        xmlrpc::Message m = xmlrpc::ReadMessage(one.body);
        // A fault goes in as its struct, a normal result as an array around the value, so the
        // caller can tell them apart: a result of 5 becomes [5]. Only the body of the inner answer
        // is used; its status, content type and misbehaviour have no effect here.
        result = m.kind == xmlrpc::Message::Kind::Fault ? std::move(m.fault)
                                                        : Value::Array(std::move(m.params));
      } catch (const Exception& e) {
        result = fault(kInternalFault,
                       "the recorded reply of " + name->Text() + " cannot be read: " + e.what());
      }
    }
    // Writing the value measures it and shows whether it can be written at all. If not, a fault
    // takes its place and is measured in turn.
    try {
      reply_bytes += xmlrpc::WriteValueContent(result).size();
    } catch (const Exception& e) {
      result = fault(kInternalFault,
                     std::string("a recorded reply cannot be written back: ") + e.what());
      reply_bytes += xmlrpc::WriteValueContent(result).size();
    }
    // The tags add 15 bytes, so content of 20 bytes counts as 35. The total is checked after each
    // call, which ends a batch that grows too large before the remaining calls are answered.
    reply_bytes += std::string_view("<value></value>").size();
    if (reply_bytes > kMaxMulticallReplyBytes)
      return Fault(kInternalFault, "the reply of this system.multicall would be larger than " +
                                       std::to_string(kMaxMulticallReplyBytes) +
                                       " bytes; ask for fewer calls at a time");
    results.push_back(std::move(result));
  }
  try {
    return Xml(xmlrpc::WriteResponse({Value::Array(std::move(results))}, xmlrpc::Layout::Compact));
  } catch (const Exception& e) {
    return Fault(kInternalFault, std::string("the results cannot be written: ") + e.what());
  }
}

// Each signature is the result type followed by the param types, as in {"string", "string"} for a
// method that takes a string and returns one. Rules without params are passed over, as they do not
// show what the method takes.
Value TReplayer::Signatures(const std::string& method) const {
  std::vector<std::vector<std::string>> found;
  for (const TRule& r : recordings_.rules) {
    if (r.method != method || !r.params) continue;
    std::string result_type;
    for (const TAnswer& a : r.answers) {
      if (a.kind == TAnswer::Kind::Result) {
        result_type = std::string(xmlrpc::TypeName(a.result.type()));
      } else if (a.kind == TAnswer::Kind::Reply) {
        // Replies are loaded without being parsed, so one may turn out unreadable here. It then
        // says nothing about the type, and the rule's next answer is tried.
        try {
          const xmlrpc::Message m = xmlrpc::ReadMessage(a.reply_text);
          if (m.kind == xmlrpc::Message::Kind::Response && m.params.size() == 1)
            result_type = std::string(xmlrpc::TypeName(m.params[0].type()));
        } catch (const Exception&) {
        }
      }
      if (!result_type.empty()) break;
    }
    if (result_type.empty()) continue;  // only faults: nothing says what it returns
    std::vector<std::string> signature{result_type};
    for (const Value& p : *r.params) signature.emplace_back(xmlrpc::TypeName(p.type()));
    // Many recordings of a method often share their types, and each signature is listed once, in
    // the order of the index.
    if (std::find(found.begin(), found.end(), signature) == found.end())
      found.push_back(std::move(signature));
  }
  if (method == "system.listMethods") found.push_back({"array"});
  if (method == "system.methodHelp") found.push_back({"string", "string"});
  if (method == "system.methodSignature") found.push_back({"array", "string"});
  if (method == "system.multicall") found.push_back({"array", "array"});
  // A method whose signature the recordings do not show: not an array, as is the custom.
  if (found.empty()) return Value::String("undef");
  std::vector<Value> out;
  for (const auto& s : found) {
    std::vector<Value> types;
    for (const std::string& t : s) types.push_back(Value::String(t));
    out.push_back(Value::Array(std::move(types)));
  }
  return Value::Array(std::move(out));
}

std::string TReplayer::Help(const std::string& method) const {
  if (std::find(std::begin(kSystemMethods), std::end(kSystemMethods), method) !=
          std::end(kSystemMethods) &&
      std::none_of(recordings_.rules.begin(), recordings_.rules.end(),
                   [&](const TRule& r) { return r.method == method; }))
    return "Answered by brevandt-xmlrpc-mock from the recordings in " + recordings_.index + ".";
  std::size_t calls = 0, results = 0, faults = 0, replies = 0;
  std::string lines;
  for (const TRule& r : recordings_.rules) {
    if (r.method != method) continue;
    ++calls;
    lines += (lines.empty() ? "" : ", ") + std::to_string(r.line);
    for (const TAnswer& a : r.answers) {
      if (a.kind == TAnswer::Kind::Reply) ++replies;
      if (a.kind == TAnswer::Kind::Result) ++results;
      if (a.kind == TAnswer::Kind::Fault) ++faults;
    }
  }
  std::string parts;
  const auto part = [&](std::size_t n, const char* one, const char* many) {
    if (n == 0) return;
    parts += (parts.empty() ? "" : ", ") + Plural(n, one, many);
  };
  part(replies, "recorded reply", "recorded replies");
  part(results, "result written by hand", "results written by hand");
  part(faults, "fault written by hand", "faults written by hand");
  return "Recorded in " + recordings_.index + " (line " + lines +
         "): " + Plural(calls, "call", "calls") + ", answered with " + parts + ".";
}

// Takes its argument by value because the body is changed and then moved out; `m` refers to
// another field and stays valid after that.
demo::TReply MakeReply(TServed served) {
  const TMisbehaviour& m = served.misbehave;
  demo::TReply reply;
  reply.status = m.status.value_or(served.status);
  reply.content_type = served.content_type;
  if (m.html.value_or(false)) {
    reply.content_type = "text/html; charset=utf-8";
    served.body = HtmlErrorPage(m.status.value_or(503));
  }
  // Comes after the HTML page is put in, so that page is cut as well. Half is rounded down: 1001
  // bytes leave 500.
  if (m.invalid_xml.value_or(false)) served.body.resize(served.body.size() / 2);
  // Padding is used only when the body is shorter than asked for, and it replaces the body instead
  // of adding to it. A body already long enough goes out as it is.
  if (m.size && *m.size > served.body.size() && !m.html.value_or(false))
    reply.body = std::make_unique<TPaddedBody>(*m.size);
  else
    reply.body = demo::TextBody(std::move(served.body));
  // Unset settings become 0, except close_after, which is handed on as an optional because closing
  // after 0 bytes is a setting of its own.
  reply.delay = m.delay.value_or(std::chrono::milliseconds(0));
  reply.trickle_bytes = m.trickle_bytes.value_or(0);
  reply.trickle_every = m.trickle_every.value_or(std::chrono::milliseconds(0));
  reply.close_after = m.close_after;
  return reply;
}

std::string MockPage(const TReplayer& replayer) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>brevandt-xmlrpc-mock</title>\n</head>\n<body>\n<h1>brevandt-xmlrpc-mock</h1>\n"
      "<p>Serving ";
  // The index path and the method names are free text, so "<" or "&" in them must be escaped to
  // show as written.
  demo::AppendEscaped(replayer.Recordings().index, out);
  out += ". POST an XML-RPC methodCall to any path. Methods:</p>\n<ul>\n";
  for (const std::string& n : replayer.MethodNames()) {
    out += "<li><code>";
    demo::AppendEscaped(n, out);
    out += "</code></li>\n";
  }
  return out + "</ul>\n</body>\n</html>\n";
}

}  // namespace brevandt::mock
