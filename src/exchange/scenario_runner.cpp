/*
 * Turns each step of a scenario into request text, posts it, reads the reply and judges it, one
 * step after another on the calling thread. Run hands the same set of variables to the steps in
 * turn, so what one step captures is there for the later ones. A step goes through RunRetried to
 * RunStep, which gets its text from RequestOf, asks Verdict about each check and makes the
 * captures last. RunStep calls itself when a session has expired: first for the sign-in step, then
 * for the step again. A failed post or an unreadable reply ends as an outcome with a message.
 */
#include "exchange/scenario_runner.h"

#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include "exchange/json_values.h"
#include "exchange/result_text.h"
#include "exchange/value_path.h"
#include "util/text.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {

namespace {

using Clock = std::chrono::steady_clock;
using xmlrpc::Message;
using xmlrpc::Type;
using xmlrpc::Value;

// Strings of the params that refer to variables: one that is nothing but a reference to a
// value is that value; otherwise the text with each variable's text.
void SubstituteValues(Value& v, const TVariables& vars, std::size_t depth = 0) {
  // Bounds the recursion: a value nested deeper than this is left as it is.
  if (depth > xmlrpc::kMaxDepth) return;
  if (v.type() == Type::String) {
    const std::string& text = v.Text();
    if (text.find("{{") == std::string::npos) return;
    const std::vector<std::string> names = ReferencedNames(text);
    // With a captured as the int 2, "{{a}}" becomes the int 2, while "id-{{a}}" stays a string
    // with the text of a put in. A lone reference to a variable without a typed value takes the
    // text way too.
    if (names.size() == 1 && OnlyReferences(text) && vars.Value(names[0])) {
      v = *vars.Value(names[0]);
    } else {
      v = Value::String(SubstituteText(text, vars, "the params"));
    }
  } else if (v.type() == Type::Array) {
    // The items are references, so the change is made in place within the caller's value.
    for (Value& item : v.Items()) SubstituteValues(item, vars, depth + 1);
  } else if (v.type() == Type::Struct) {
    for (xmlrpc::Member& m : v.Members()) SubstituteValues(m.value, vars, depth + 1);
  }
}

// Serves both the fault check and the test for an expired session. The code and the pattern must
// both hold where they are given; with neither, every fault matches. The pattern may match a part
// of the string: "expired" fits "session expired".
bool FaultMatches(const Message& reply, const std::optional<Json>& code,
                  const std::string& pattern) {
  if (reply.kind != Message::Kind::Fault) return false;
  if (code) {
    const Value* c = reply.fault.Find("faultCode");
    // Only whether Mismatch has something to say counts here; its text is dropped. A fault without
    // a faultCode member does not match a wanted code.
    if (!c || Mismatch(*c, *code, "fault.faultCode") != "") return false;
  }
  return pattern.empty() || std::regex_search(reply.FaultString(), std::regex(pattern));
}

// An expected value with its variables put in: a string that is one reference to a captured
// value is that value, typed; another string with references takes their texts.
Json Expanded(const Json& expected, const TVariables& vars, std::size_t depth = 0) {
  if (depth > xmlrpc::kMaxDepth) return expected;
  if (expected.is_string()) {
    const std::string& text = expected.get_ref<const std::string&>();
    if (text.find("{{") == std::string::npos) return expected;
    const std::vector<std::string> names = ReferencedNames(text);
    if (names.size() == 1 && OnlyReferences(text) && vars.Value(names[0]))
      return ValueToJson(*vars.Value(names[0]));
    return SubstituteText(text, vars, "a check");
  }
  if (expected.is_array() || expected.is_object()) {
    // The copy keeps the shape, and the loop visits an object's member values, so references in
    // member names stay as they are.
    Json out = expected;
    for (auto& item : out) item = Expanded(item, vars, depth + 1);
    return out;
  }
  return expected;
}

// A bound of a comparison as a number; a text that a variable gave reads as one.
std::optional<double> BoundOf(const Json& bound) {
  if (bound.is_number()) return bound.get<double>();
  if (bound.is_string()) {
    try {
      std::size_t used = 0;
      const std::string& text = bound.get_ref<const std::string&>();
      const double d = std::stod(text, &used);
      // The whole text must be the number: "12" gives 12, but "12ms" stops after 2 of its 4
      // characters and gives none. A text that stod refuses, or a number out of its range, ends in
      // the catch and gives none as well.
      if (used == text.size()) return d;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

const char* BoundWords(TCheck::Kind kind) {
  switch (kind) {
    case TCheck::Kind::LessThan:
      return "less than";
    case TCheck::Kind::AtMost:
      return "at most";
    case TCheck::Kind::GreaterThan:
      return "greater than";
    case TCheck::Kind::AtLeast:
      return "at least";
    default:
      return "equal to";
  }
}

// The default is exact equality, which a Length check with its kind left at Equals comes to.
bool Holds(TCheck::Kind kind, double actual, double bound) {
  switch (kind) {
    case TCheck::Kind::LessThan:
      return actual < bound;
    case TCheck::Kind::AtMost:
      return actual <= bound;
    case TCheck::Kind::GreaterThan:
      return actual > bound;
    case TCheck::Kind::AtLeast:
      return actual >= bound;
    default:
      return actual == bound;
  }
}

// Writes a whole number without a fraction, so that a bound of 3 reads "3" and not "3.0" in a
// message; 2.5 stays "2.5".
std::string NumberText(double d) {
  Json j = d;
  if (d == static_cast<double>(static_cast<long long>(d)) && std::abs(d) < 1e15)
    j = static_cast<long long>(d);
  return j.dump();
}

// A number a reply holds: int, i8 or double.
std::optional<double> NumberOf(const Value& v) {
  // A string gives no number here even when it reads as one. BoundOf is more lenient with the
  // expected side, since a bound may come from a variable's text.
  switch (v.type()) {
    case Type::Int:
    case Type::I8:
    case Type::Double:
      return BoundOf(ValueToJson(v));
    default:
      return std::nullopt;
  }
}

// The length of an array or a struct (its items, its members) or of a string (its characters).
std::optional<std::size_t> LengthOf(const Value& v) {
  switch (v.type()) {
    case Type::Array:
      return v.Items().size();
    case Type::Struct:
      return v.Members().size();
    case Type::String: {
      std::size_t n = 0;
      // Counts the bytes that begin a UTF-8 character and passes over the continuation bytes
      // (10xxxxxx): an accented letter of two bytes adds 1.
      for (const char c : v.Text()) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      return n;
    }
    default:
      return std::nullopt;
  }
}

// Why the check fails; empty when it holds.
std::string Verdict(const TCheck& c, const Message& reply, std::chrono::milliseconds took,
                    const TVariables& vars) {
  // ValuesAt may build an array in here and return pointers into it, so it has to live as long as
  // `found` below.
  Value scratch;
  // These two kinds look at no path and are settled first; the others need the expected value and
  // the values found in the reply.
  switch (c.kind) {
    case TCheck::Kind::Fault:
      if (reply.kind != Message::Kind::Fault) return "expected a fault, got a result";
      if (!FaultMatches(reply, c.fault_code, c.pattern))
        return "expected the fault " + (c.fault_code ? "#" + c.fault_code->dump() + " " : "") +
               (c.pattern.empty() ? "" : "matching \"" + c.pattern + "\"") + ", got #" +
               reply.FaultCodeText() + " : " + reply.FaultString();
      return {};
    case TCheck::Kind::TimeUnder:
      // The limit itself is too long: 2000 ms against a limit of 2000 fails, 1999 passes.
      if (took >= c.limit)
        return "took " + std::to_string(took.count()) + " ms, expected under " +
               std::to_string(c.limit.count()) + " ms";
      return {};
    default:
      break;
  }
  const Json expected = Expanded(c.expected, vars);
  // One value, named by `path`.
  auto one = [&](const Value& value, const std::string& path) -> std::string {
    switch (c.kind) {
      case TCheck::Kind::Result:
      case TCheck::Kind::Equals:
        return Mismatch(value, expected, path);
      case TCheck::Kind::NotEquals:
        // Equality is that of Mismatch, which ignores extra members of a struct: {id: 1, name: x}
        // counts as equal to {id: 1}, so it fails this check.
        if (!Mismatch(value, expected, path).empty()) return {};
        return path + ": expected anything but " + expected.dump() + ", got " + Shown(value);
      case TCheck::Kind::LessThan:
      case TCheck::Kind::AtMost:
      case TCheck::Kind::GreaterThan:
      case TCheck::Kind::AtLeast: {
        const std::optional<double> bound = BoundOf(expected);
        if (!bound) return path + ": the bound " + expected.dump() + " is not a number";
        const std::optional<double> n = NumberOf(value);
        // A value that is no number fails in the same way as one beyond the bound, and the message
        // shows what it was.
        if (n && Holds(c.kind, *n, *bound)) return {};
        return path + ": expected a number " + BoundWords(c.kind) + " " + NumberText(*bound) +
               ", got " + Shown(value);
      }
      case TCheck::Kind::OneOf:
        // Each choice is compared as Equals would do it, and the first match is enough. An empty
        // list has no match and fails.
        for (const Json& choice : expected)
          if (Mismatch(value, choice, path).empty()) return {};
        return path + ": expected one of " + expected.dump() + ", got " + Shown(value);
      case TCheck::Kind::Length: {
        const std::optional<double> bound = BoundOf(expected);
        if (!bound) return path + ": the length " + expected.dump() + " is not a number";
        const std::optional<std::size_t> n = LengthOf(value);
        if (!n)
          return path + ": expected an array, a struct or a string, got " +
                 WithArticle(xmlrpc::TypeName(value.type())) + " " + Shown(value);
        if (Holds(c.length_kind, static_cast<double>(*n), *bound)) return {};
        return path + ": expected a length " + BoundWords(c.length_kind) + " " +
               NumberText(*bound) + ", got " + std::to_string(*n);
      }
      case TCheck::Kind::Contains:
        if (value.type() == Type::Array) {
          // One matching item is enough. An expected object needs only its own members in the
          // item, so {id: 1} finds a struct that also has a name.
          for (const Value& item : value.Items())
            if (Mismatch(item, expected, path).empty()) return {};
          return path + ": expected an item matching " + expected.dump() + ", got " + Shown(value);
        }
        if (value.type() == Type::String) {
          // Anything but a string is searched for as its JSON text: 42 is looked for as "42".
          const std::string part =
              expected.is_string() ? expected.get<std::string>() : expected.dump();
          if (value.Text().find(part) != std::string::npos) return {};
          return path + ": expected a string containing " + Json(part).dump() + ", got " +
                 Shown(value);
        }
        return path + ": expected an array or a string, got " +
               WithArticle(xmlrpc::TypeName(value.type())) + " " + Shown(value);
      case TCheck::Kind::Matches: {
        // An array or a struct has no scalar text, so the pattern is searched in its JSON; any
        // other value is matched by its own text, without JSON quotes.
        const std::string text = value.IsComposite() ? Shown(value) : xmlrpc::ScalarText(value);
        if (std::regex_search(text, std::regex(c.pattern))) return {};
        return path + ": expected a match of \"" + c.pattern + "\", got " + Shown(value);
      }
      case TCheck::Kind::Type:
        if (HasType(value, c.type)) return {};
        return path + ": expected " + WithArticle(c.type) + ", got " +
               WithArticle(xmlrpc::TypeName(value.type())) + " " + Shown(value);
      default:
        return {};
    }
  };
  const TPath read = ReadPath(c.path);
  const std::vector<std::pair<const Value*, std::string>> found = ValuesAt(reply, read, scratch);
  // Decides how messages name a place: with [*] by the item's own position, as in result[1].id,
  // otherwise by the path as the scenario has it.
  const bool each = TakesEveryItem(read);
  // Finding nothing is a failure for each kind of check that reaches here, NotEquals included. So
  // result[*].id on an empty array fails instead of passing because no item was wrong.
  if (found.empty())
    return c.path + (each ? ": expected items to check, the reply has none there"
                          : ": expected a value, the reply has none there");
  // With [*] every item must pass: the first that does not is named.
  for (const auto& [value, where] : found)
    if (std::string why = one(*value, each ? where : c.path); !why.empty()) return why;
  return {};
}

}  // namespace

int TScenarioResult::Count(TStepResult::Outcome outcome) const {
  int n = 0;
  for (const TStepResult& s : steps) n += s.outcome == outcome ? 1 : 0;
  return n;
}

const char* OutcomeText(TStepResult::Outcome outcome) {
  switch (outcome) {
    case TStepResult::Outcome::Passed:
      return "passed";
    case TStepResult::Outcome::Failed:
      return "FAILED";
    case TStepResult::Outcome::Skipped:
      return "skipped";
    case TStepResult::Outcome::Error:
      return "ERROR";
  }
  return "";
}

std::string TScenarioRunner::RequestOf(const TScenario& scenario, const TStep& step,
                                       const TVariables& vars) {
  if (!step.request_file.empty()) {
    // A request file is read once in a runner's life, and a later change on disk is not seen. The
    // text is kept as read, before any substitution, so each use puts in the variables of that
    // moment.
    auto file = files_.find(step.request_file);
    if (file == files_.end())
      file =
          files_
              .emplace(step.request_file,
                       ReadFileInside(std::filesystem::path(scenario.file).parent_path().string(),
                                      step.request_file))
              .first;
    if (file->second.find("{{") == std::string::npos) return file->second;
    return SubstituteRequest(file->second, vars);
  }
  const std::string params_text = step.params.dump();
  // Searching the dumped JSON finds a reference at any depth of the params. Only a request without
  // one is the same on every run and can be kept.
  const bool fixed =
      step.method.find("{{") == std::string::npos && params_text.find("{{") == std::string::npos;
  std::string key;
  if (fixed) {
    // The JSON text holds no raw zero byte, as dump escapes control characters, so this one marks
    // where the method ends and two different pairs cannot give the same key. The dialect is not
    // part of the key because it stays the same for the whole runner.
    key = step.method;
    key += '\0';
    key += params_text;
    if (const auto known = fixed_.find(key); known != fixed_.end()) return known->second;
  }
  std::vector<Value> params;
  for (const Json& p : step.params) {
    // The variables go in after parsing, so quotes or brackets in a variable's text cannot change
    // the structure of the params.
    Value v = ParseJsonValue(p.dump());
    SubstituteValues(v, vars);
    params.push_back(std::move(v));
  }
  std::string request = xmlrpc::WriteCall(SubstituteText(step.method, vars, "the method name"),
                                          params, xmlrpc::Layout::Indented, dialect_);
  if (fixed) fixed_.emplace(std::move(key), request);
  return request;
}

// The stages run in a fixed order and the first that fails ends the step, with `r` holding the
// request and the reply as far as it got. Passing false as `may_sign_in_again` is what ends the
// recursion.
bool TScenarioRunner::RunStep(const TScenario& scenario, const TStep& step, TVariables& vars,
                              TStepResult& r, bool may_sign_in_again) {
  const Clock::time_point start = Clock::now();
  // Fills in the result and gives true only for Passed, so each exit can return it directly.
  auto stop = [&](TStepResult::Outcome outcome, std::string message) {
    r.outcome = outcome;
    r.message = std::move(message);
    r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return outcome == TStepResult::Outcome::Passed;
  };
  try {
    // A request that cannot be built is an Error even when the step has expect-error: nothing was
    // sent, so no exchange failed.
    r.request = RequestOf(scenario, step, vars);
  } catch (const std::exception& e) {
    return stop(TStepResult::Outcome::Error, e.what());
  }
  // An error the step expects passes it; one it does not, or none, fails it.
  auto error = [&](const std::string& why) {
    if (step.expect_error.empty()) return stop(TStepResult::Outcome::Error, why);
    if (std::regex_search(why, std::regex(step.expect_error)))
      return stop(TStepResult::Outcome::Passed, {});
    return stop(TStepResult::Outcome::Failed,
                "expected an error matching \"" + step.expect_error + "\", got: " + why);
  };
  // Time-under checks measure the post alone. The step's duration counts from `start` and also
  // holds the building of the request and the work on the reply.
  const Clock::time_point sent = Clock::now();
  try {
    r.reply = post_(r.request);
  } catch (const std::exception& e) {
    return error(e.what());
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  Message reply;
  try {
    reply = xmlrpc::ReadMessage(r.reply);
    // A methodCall may be well formed, but it is no answer, so it is treated like a failed
    // exchange and can satisfy expect-error.
    if (reply.kind == Message::Kind::Call)
      return error("the reply is a methodCall, not a methodResponse");
  } catch (const std::exception& e) {
    // No reply to check: the exchange failed, as one cut short or refused does.
    const std::string what = WhatTheReplyIs(r.reply);
    // What WhatTheReplyIs says of the body takes the place of the parser's message; that one is
    // used only when there is nothing to say.
    return error(what.empty() ? std::string("the reply cannot be read: ") + e.what() : what);
  }
  // A readable reply means that the exchange worked, so a step that expects an error has failed by
  // now. This holds for a fault too, which is a reply and not an error.
  if (!step.expect_error.empty())
    return stop(TStepResult::Outcome::Failed,
                "expected an error matching \"" + step.expect_error + "\", got a reply: " +
                    (reply.kind == Message::Kind::Fault
                         ? "#" + reply.FaultCodeText() + " : " + reply.FaultString()
                         : Shown(reply.params.empty() ? Value() : reply.params[0])));
  // The session expired: sign in again, once, and send the step again.
  if (may_sign_in_again && !scenario.sign_in.empty() && step.name != scenario.sign_in &&
      (scenario.expired_code || !scenario.expired_pattern.empty()) &&
      FaultMatches(reply, scenario.expired_code, scenario.expired_pattern)) {
    // The sign-in step runs on the same `vars`, so its captures replace the old session before the
    // step is written again. Its own result goes into `again` and is not listed as a step of the
    // scenario.
    const auto sign_in = std::find_if(scenario.steps.begin(), scenario.steps.end(),
                                      [&](const TStep& s) { return s.name == scenario.sign_in; });
    TStepResult again;
    if (!RunStep(scenario, *sign_in, vars, again, false))
      return stop(again.outcome, "signing in again after the session expired: " + again.message);
    // Builds the request anew with the fresh session and overwrites the first request and reply in
    // `r`; the duration is that of this second run. If the same fault comes back it is judged like
    // any other reply.
    return RunStep(scenario, step, vars, r, false);
  }
  const bool fault_expected =
      std::any_of(step.checks.begin(), step.checks.end(),
                  [](const TCheck& c) { return c.kind == TCheck::Kind::Fault; });
  // A fault fails a step even if it has no checks. One fault check anywhere in the list lifts
  // this, but the other checks still run, and a path into the result finds nothing in a fault.
  if (reply.kind == Message::Kind::Fault && !fault_expected)
    return stop(TStepResult::Outcome::Failed,
                "the reply is a fault: #" + reply.FaultCodeText() + " : " + reply.FaultString());
  // The checks run in the order of the file and the first that fails gives the message.
  for (const TCheck& c : step.checks) {
    std::string why;
    try {
      why = Verdict(c, reply, took, vars);
    } catch (const EVariableError& e) {
      // An Error and not a Failed, so RunRetried does not call again for a variable that cannot be
      // put in.
      return stop(TStepResult::Outcome::Error, e.what());
    }
    if (!why.empty()) return stop(TStepResult::Outcome::Failed, why);
  }
  // Captures come after the checks, so a reply that fails one sets no variable. They are made one
  // by one: if the second path has no value, the first variable is already set. A path with [*]
  // names no single value and fails here.
  for (const auto& [name, path] : step.captures) {
    Value scratch;
    const Value* v = ValueAt(reply, path, scratch);
    if (!v)
      return stop(TStepResult::Outcome::Failed,
                  "capture " + name + ": " + path + ": the reply has no value there");
    vars.SetValue(name, *v);
  }
  return stop(TStepResult::Outcome::Passed, {});
}

bool TScenarioRunner::RunRetried(const TScenario& scenario, const TStep& step, TVariables& vars,
                                 TStepResult& r) {
  if (!step.retry) return RunStep(scenario, step, vars, r, true);
  const Clock::time_point start = Clock::now();
  // Set once before the first call, so the time of the calls counts as well as the waits between
  // them.
  const Clock::time_point deadline = start + step.retry->within;
  for (int tries = 1;; ++tries) {
    // Each try starts from an empty result, so nothing of an earlier one is left over; only the
    // last try is handed to `r`.
    TStepResult attempt;
    attempt.name = r.name;
    const bool passed = RunStep(scenario, step, vars, attempt, true);
    attempt.tries = tries;
    // Only checks that fail are tried again: a call that cannot be made (refused, cancelled)
    // ends the step as it is.
    const bool again = !passed && attempt.outcome == TStepResult::Outcome::Failed &&
                       Clock::now() + step.retry->every < deadline;
    // Another try needs its start to fall before the deadline. With every 500 ms and within 2000
    // ms, a try that fails at 1400 ms is followed by one at 1900; one that fails at 1600 would be
    // followed at 2100, so it is the last. At least one call is made, and the last may end after
    // the deadline.
    if (!again) {
      r = std::move(attempt);
      // Covers all tries and waits, in place of the last try's own time.
      r.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (tries > 1) {
        const std::string said =
            std::to_string(tries) + " tries in " + std::to_string(r.duration.count()) + " ms";
        // A step that passes on a later try therefore has a message too, such as "after 3 tries in
        // 1200 ms".
        r.message = r.message.empty() ? "after " + said : r.message + " (after " + said + ")";
      }
      return passed;
    }
    std::this_thread::sleep_for(step.retry->every);
  }
}

TScenarioResult TScenarioRunner::Run(const TScenario& scenario, const TVariables& given,
                                     TStepDone done) {
  const Clock::time_point start = Clock::now();
  TScenarioResult result;
  result.file = scenario.file;
  result.name = scenario.name;
  // Captures go into this copy, so the scenario is unchanged and can be run again from its own
  // variables.
  TVariables vars = scenario.variables;
  vars.Merge(given);
  vars.SetInUse();
  bool going = true;
  for (const TStep& step : scenario.steps) {
    TStepResult r;
    r.name = step.name;
    // RunRetried stands first so that the step runs before the settings to go on are asked. Once
    // `going` is false it stays so, and the remaining steps keep the default outcome Skipped but
    // are still listed and reported.
    if (going)
      going = RunRetried(scenario, step, vars, r) || step.continue_on_failure ||
              scenario.continue_on_failure;
    result.steps.push_back(r);
    if (done) done(result.steps.back());
  }
  result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return result;
}

}  // namespace brevandt
