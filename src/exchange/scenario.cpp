/*
 * Reads a scenario from YAML into a TScenario, and writes calls and their replies as steps of one.
 * Reading goes down from Scenario through Step to Check; each takes a YAML node and hands whatever
 * does not fit to Fail, which ends the read with an EScenarioError, so a scenario comes back whole
 * or not at all. StepText writes a step in the same YAML, NewScenarioText puts it into a new text,
 * and WithStep appends it to an existing one, parsing the outcome to see that it took.
 */
#include "exchange/scenario.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "exchange/value_path.h"
#include "exchange/yaml_reader.h"
#include "util/text.h"

namespace brevandt {

namespace {

class TReader : public TYamlReader<EScenarioError> {
 public:
  using TYamlReader::TYamlReader;

  // The path is checked while the file is read, so a malformed one is reported at its node and not
  // during the run.
  std::string Path(const YAML::Node& node) const {
    const std::string path = Text(node, "a path");
    try {
      CheckPath(path);
    } catch (const EPathError& e) {
      Fail(node, e.what());
    }
    return path;
  }

  // The first of result, fault, time-under and path that is present decides the kind; a path then
  // needs one of its comparisons beside it.
  TCheck Check(const YAML::Node& node) const {
    if (!node.IsMap()) Fail(node, "a check is a mapping such as {path: result, equals: 1}");
    TCheck c;
    if (node["result"]) {
      c.kind = TCheck::Kind::Result;
      c.expected = ToJson(node["result"]);
    } else if (node["fault"]) {
      c.kind = TCheck::Kind::Fault;
      const YAML::Node f = node["fault"];
      if (f.IsMap()) {
        if (f["faultCode"]) c.fault_code = ToJson(f["faultCode"]);
        if (f["faultString"]) c.pattern = Pattern(f["faultString"]);
      } else if (ToJson(f) != Json(true)) {
        // `fault: true` leaves the code and the pattern unset. A bare number such as `fault: 4` is
        // refused, as a code has to stand under faultCode.
        Fail(f, "fault is true, or {faultCode: N, faultString: PATTERN}");
      }
    } else if (node["time-under"]) {
      c.kind = TCheck::Kind::TimeUnder;
      c.limit = std::chrono::milliseconds(Number(node["time-under"], "time-under"));
    } else if (node["path"]) {
      c.path = Path(node["path"]);
      using K = TCheck::Kind;
      if (Bound(node, c.kind, c.expected)) {
        // less-than, at-most, greater-than or at-least
      } else if (node["equals"]) {
        c.kind = K::Equals;
        c.expected = ToJson(node["equals"]);
      } else if (node["not-equals"]) {
        c.kind = K::NotEquals;
        c.expected = ToJson(node["not-equals"]);
      } else if (node["one-of"]) {
        c.kind = K::OneOf;
        c.expected = ToJson(node["one-of"]);
        if (!c.expected.is_array()) Fail(node["one-of"], "one-of is a list of values");
      } else if (node["contains"]) {
        c.kind = K::Contains;
        c.expected = ToJson(node["contains"]);
      } else if (node["length"]) {
        c.kind = K::Length;
        const YAML::Node n = node["length"];
        if (n.IsMap()) {
          // One bound and no more: Bound stops at the first match in its table, so {at-least: 1,
          // at-most: 3} would keep at-most and lose the other.
          if (!Bound(n, c.length_kind, c.expected) || n.size() != 1)
            Fail(n,
                 "length is a number, or one of {less-than: N}, {at-most: N}, "
                 "{greater-than: N}, {at-least: N}");
        } else {
          c.expected = BoundValue(n, "length");
        }
      } else if (node["matches"]) {
        c.kind = K::Matches;
        c.pattern = Pattern(node["matches"]);
      } else if (node["type"]) {
        c.kind = K::Type;
        c.type = Text(node["type"], "type");
      } else {
        Fail(node,
             "a check of a path says equals, not-equals, less-than, at-most, greater-than, "
             "at-least, one-of, length, contains, matches or type");
      }
    } else {
      Fail(node,
           "a check is one of result, path (with equals, not-equals, less-than, at-most, "
           "greater-than, at-least, one-of, length, contains, matches or type), fault, "
           "time-under");
    }
    return c;
  }

  // The bound `node` gives under less-than, at-most, greater-than or at-least, if any: its
  // kind and its number (or a {{name}} that gives one).
  bool Bound(const YAML::Node& node, TCheck::Kind& kind, Json& bound) const {
    using K = TCheck::Kind;
    static const std::pair<const char*, K> kBounds[] = {{"less-than", K::LessThan},
                                                        {"at-most", K::AtMost},
                                                        {"greater-than", K::GreaterThan},
                                                        {"at-least", K::AtLeast}};
    for (const auto& [key, k] : kBounds) {
      if (!node[key]) continue;
      kind = k;
      bound = BoundValue(node[key], key);
      return true;
    }
    return false;
  }

  // A string passes when it holds a reference, because its number is known only once the variables
  // are put in: 5 and "{{limit}}" are kept as they are, "five" is refused.
  Json BoundValue(const YAML::Node& node, const char* what) const {
    const Json j = ToJson(node);
    if (!j.is_number() && !(j.is_string() && HasReferences(j.get<std::string>())))
      Fail(node, std::string(what) + " is a number");
    return j;
  }

  // A time: "500ms", "30s", "2m", or a number of milliseconds.
  std::chrono::milliseconds Duration(const YAML::Node& node, const char* what) const {
    const std::string text = Text(node, what);
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    const std::string unit = text.substr(digits);
    long long factor = 0;
    if (unit.empty() || unit == "ms") factor = 1;
    if (unit == "s") factor = 1000;
    if (unit == "m") factor = 60000;
    // "2m" splits into the digits 2 and the unit m: 2 * 60000 = 120000 ms. "1.5s" leaves the unit
    // ".5s", which has no factor, and is refused. Nine digits at most keep stoll and the product
    // within long long: 999999999 * 60000 is about 6e13.
    if (digits == 0 || digits > 9 || factor == 0)
      Fail(node, std::string(what) + " is a time such as 500ms, 30s or 2m");
    return std::chrono::milliseconds(std::stoll(text.substr(0, digits)) * factor);
  }

  bool Flag(const YAML::Node& node, const char* what) const {
    const Json j = ToJson(node);
    if (!j.is_boolean()) Fail(node, std::string(what) + " is true or false");
    return j.get<bool>();
  }

  std::string Pattern(const YAML::Node& node) const {
    const std::string p = Text(node, "a pattern");
    try {
      // Built just to see whether it compiles; the text is what is kept.
      std::regex check(p);
    } catch (const std::regex_error&) {
      Fail(node, "\"" + p + "\" is not a pattern");
    }
    return p;
  }

  TStep Step(const YAML::Node& node) const {
    if (!node.IsMap()) Fail(node, "a step is a mapping with call or request");
    TStep s;
    // yaml-cpp counts lines from 0. A node without a position gives 0, which no real line has
    // here.
    s.line = node.Mark().is_null() ? 0 : node.Mark().line + 1;
    for (const auto& entry : node) {
      const std::string key = Text(entry.first, "a key");
      static const char* const kKeys[] = {"name",        "call",    "params",
                                          "request",     "capture", "check",
                                          "expect",      "retry",   "continue-on-failure",
                                          "expect-error"};
      // An unknown key is refused, so a misspelt "chekc" cannot drop a check unnoticed.
      if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
        Fail(entry.first, "a step has no \"" + key + "\"");
    }
    if (node["call"]) s.method = Text(node["call"], "call");
    if (node["request"]) {
      // A request file lies beside the scenario or below its folder.
      const std::string name = Text(node["request"], "request");
      const std::filesystem::path p = name;
      // An absolute name is refused because joining it to the folder would replace the folder. A
      // ".." part is refused wherever it stands, even in "a/../b.xml". For the scenario
      // "flows/login.yaml" the name "bodies/in.xml" gives "flows/bodies/in.xml".
      if (name.empty() || p.is_absolute() ||
          std::any_of(p.begin(), p.end(), [](const auto& part) { return part == ".."; }))
        Fail(node["request"], "the request file \"" + name +
                                  "\" is outside the scenario's folder: name it from there");
      s.request_file = (std::filesystem::path(file_).parent_path() / p).string();
    }
    // The two tests are equal when both are missing or both are given, and either case is refused.
    if (s.method.empty() == s.request_file.empty())
      Fail(node, "a step has either call (a method) or request (a file)");
    if (node["params"]) {
      if (!s.request_file.empty()) Fail(node["params"], "a request file holds its own params");
      s.params = ToJson(node["params"]);
      if (!s.params.is_array()) Fail(node["params"], "params is a list");
    }
    // The name falls back on the method or the bare file name, so it is set after both are read.
    // The session's sign-in step is looked up by this name.
    s.name = node["name"]
                 ? Text(node["name"], "name")
                 : (s.method.empty() ? std::filesystem::path(s.request_file).filename().string()
                                     : s.method);
    if (node["capture"]) {
      const YAML::Node cap = node["capture"];
      if (!cap.IsMap()) Fail(cap, "capture is a mapping of variable: path");
      for (const auto& entry : cap) {
        const std::string var = Text(entry.first, "a variable");
        if (!TVariables::IsName(var)) Fail(entry.first, "\"" + var + "\" is not a variable name");
        s.captures.emplace_back(var, Path(entry.second));
      }
    }
    if (node["retry"]) {
      const YAML::Node retry = node["retry"];
      if (!retry.IsMap() || !retry["every"] || !retry["within"] || retry.size() != 2)
        Fail(retry, "retry is {every: 500ms, within: 30s}");
      TStep::TRetry r{Duration(retry["every"], "every"), Duration(retry["within"], "within")};
      if (r.every.count() <= 0) Fail(retry["every"], "every is a time above 0");
      s.retry = r;
    }
    if (node["continue-on-failure"])
      s.continue_on_failure = Flag(node["continue-on-failure"], "continue-on-failure");
    if (node["expect-error"]) {
      s.expect_error = Pattern(node["expect-error"]);
      // An empty pattern would look the same as a step without expect-error.
      if (s.expect_error.empty()) Fail(node["expect-error"], "expect-error is a pattern");
      if (node["expect"] || node["check"] || node["capture"] || node["retry"])
        Fail(node["expect-error"],
             "a step that expects an error has no reply to check or capture, and is not retried");
    }
    if (node["expect"]) {
      // `expect` is short for a check with nothing but the expected value set. It goes in ahead of
      // those under `check`.
      TCheck c;
      c.expected = ToJson(node["expect"]);
      s.checks.push_back(std::move(c));
    }
    if (node["check"]) {
      const YAML::Node checks = node["check"];
      if (checks.IsSequence()) {
        for (const YAML::Node& c : checks) s.checks.push_back(Check(c));
      } else {
        s.checks.push_back(Check(checks));
      }
    }
    return s;
  }

  TScenario Scenario(std::string_view text) const {
    const YAML::Node loaded = Load(text);
    // Read through a const node: looking a key up never adds it.
    const YAML::Node& root = loaded;
    if (!root.IsMap()) Fail(root, "a scenario is a mapping with server and steps");
    for (const auto& entry : root) {
      const std::string key = Text(entry.first, "a key");
      static const char* const kKeys[] = {
          "name", "server", "service", "variables", "session", "steps", "continue-on-failure"};
      if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
        Fail(entry.first, "a scenario has no \"" + key + "\"");
    }
    TScenario s;
    s.file = file_;
    s.name =
        root["name"] ? Text(root["name"], "name") : std::filesystem::path(file_).stem().string();
    if (root["server"]) s.server = Text(root["server"], "server");
    if (root["service"]) s.service = Text(root["service"], "service");
    // Neither: the server is the one the run is pointed at.
    if (!s.server.empty() && !s.service.empty())
      Fail(root, "a scenario names either a server (a URL) or a service, not both");
    if (root["variables"]) {
      const YAML::Node vars = root["variables"];
      if (!vars.IsMap()) Fail(vars, "variables is a mapping of name: value");
      for (const auto& entry : vars) {
        const std::string name = Text(entry.first, "a variable");
        try {
          const Json value = ToJson(entry.second);
          // A string is set as text; any other value goes through JSON text into an XML-RPC value,
          // so `port: 8080` becomes an int and `ids: [1, 2]` an array.
          if (value.is_string()) {
            s.variables.SetText(name, value.get<std::string>());
          } else {
            s.variables.SetValue(name, ParseJsonValue(value.dump()));
          }
        } catch (const EScenarioError&) {
          // An EScenarioError passes on unchanged instead of being wrapped again. Any other error,
          // such as a value nested too deep for ParseJsonValue, gets the place of its entry below.
          throw;
        } catch (const Exception& e) {
          Fail(entry.first, e.what());
        }
      }
    }
    if (!root["steps"] || !root["steps"].IsSequence() || root["steps"].size() == 0)
      Fail(root, "a scenario has a list of steps");
    for (const YAML::Node& step : root["steps"]) s.steps.push_back(Step(step));
    if (root["continue-on-failure"])
      s.continue_on_failure = Flag(root["continue-on-failure"], "continue-on-failure");
    // Read after the steps, because the sign-in name is sought among them. Default names count
    // too: `sign-in: auth.login` finds a step that has just `call: auth.login`.
    if (root["session"]) {
      const YAML::Node session = root["session"];
      if (!session.IsMap() || !session["sign-in"])
        Fail(session, "session names its sign-in step: {sign-in: NAME, expired: {...}}");
      s.sign_in = Text(session["sign-in"], "sign-in");
      if (std::none_of(s.steps.begin(), s.steps.end(),
                       [&](const TStep& st) { return st.name == s.sign_in; }))
        Fail(session["sign-in"], "no step is named \"" + s.sign_in + "\"");
      if (session["expired"]) {
        const YAML::Node e = session["expired"];
        if (!e.IsMap() || (!e["faultCode"] && !e["faultString"]))
          Fail(e, "expired is {faultCode: N} or {faultString: PATTERN}, or both");
        if (e["faultCode"]) s.expired_code = ToJson(e["faultCode"]);
        if (e["faultString"]) s.expired_pattern = Pattern(e["faultString"]);
      }
    }
    return s;
  }
};

}  // namespace

TScenario ParseScenario(std::string_view text, const std::string& file) {
  return TReader(file).Scenario(text);
}

TScenario ReadScenario(const std::string& file) {
  return ParseScenario(ReadWholeFile(file), file);
}

namespace {

// JSON is YAML's flow style: the JSON text of a value reads back as that value.
std::string Flow(const Json& json) {
  // On one line, so a value cannot upset the indentation around it. The replace handler turns
  // bytes that are not UTF-8 into U+FFFD, where dump would otherwise throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// A call of add with 1 and 2 answered by 3 gives `- call: "add"`, `params: [1,2]` and `expect: 3`,
// the later keys indented by four blanks. A fault gives a check of its code alone, and a reply
// without params gives no expectation.
std::string StepText(const xmlrpc::Message& call, const xmlrpc::Message& reply) {
  Json params = Json::array();
  for (const xmlrpc::Value& p : call.params) params.push_back(ValueToJson(p));
  std::string step = "  - call: " + Flow(Json(call.method_name)) + "\n";
  if (!params.empty()) step += "    params: " + Flow(params) + "\n";
  if (reply.kind == xmlrpc::Message::Kind::Fault) {
    const xmlrpc::Value* code = reply.fault.Find("faultCode");
    step += "    check:\n      - fault: {faultCode: " +
            (code ? Flow(ValueToJson(*code)) : std::string("null")) + "}\n";
  } else if (!reply.params.empty()) {
    step += "    expect: " + Flow(ValueToJson(reply.params[0])) + "\n";
  }
  return step;
}

// `step` goes in as it is, so it has to bring its own indentation and line end, as StepText's
// does.
std::string NewScenarioText(const std::string& name, const std::string& server,
                            const std::string& step) {
  return "name: " + Flow(Json(name)) + "\nserver: " + Flow(Json(server)) + "\nsteps:\n" + step;
}

std::string WithStep(std::string_view text, const std::string& file, const std::string& step) {
  // Counted on the text as it stands, so a text that does not parse throws here, before anything
  // is added.
  const std::size_t before = ParseScenario(text, file).steps.size();
  std::string base(text);
  if (!base.empty() && base.back() != '\n') base += '\n';
  // The step as written is indented by two blanks; a list written at the key's own column
  // takes it without them.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{2}}) {
    std::string lines;
    std::size_t at = 0;
    while (at < step.size()) {
      std::size_t end = step.find('\n', at);
      end = end == std::string::npos ? step.size() : end + 1;
      // `end` lies past the line's newline. Holding the start at `end` keeps the unsigned length
      // from wrapping on a line shorter than `cut`. With a cut of 2, four blanks before `expect:
      // 3` become two, and nested lines keep their distance.
      lines += step.substr(std::min(at + cut, end), end - std::min(at + cut, end));
      at = end;
    }
    const std::string candidate = base + lines;
    try {
      // Parsing alone is not enough, as the lines may be taken into something other than the
      // steps; exactly one step more shows that they landed in the list.
      if (ParseScenario(candidate, file).steps.size() == before + 1) return candidate;
    } catch (const EScenarioError&) {
      // Not at this indentation.
    }
  }
  throw EScenarioError(file +
                       ": the step cannot be added at the end: the file's steps are not its "
                       "last part");
}

}  // namespace brevandt
