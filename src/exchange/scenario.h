#pragma once
// Scenarios: a server and an ordered list of steps in a YAML file, each step a call (a method
// and its params as JSON, or a request file) with captures (a value of the reply into a
// variable) and checks (what the reply must hold). A sign-in step's captures are the session
// later steps use; a fault the scenario declares as "session expired" runs it again once.
//
//   name: The demo server
//   server: http://127.0.0.1:8765/RPC2        # or   service: NAME (of the service list)
//   variables: {a: 2}
//   session: {sign-in: login, expired: {faultCode: 401}}
//   steps:
//     - name: add
//       call: demo.add
//       params: [2, "{{a}}"]
//       expect: 4                             # the result matches this JSON value
//     - call: demo.records
//       params: [3]
//       capture: {first: "result[0].name"}
//       check:
//         - {path: "result[0].id", equals: 1}
//         - {path: "result[1].name", matches: "^rec"}
//         - {path: result, type: array}
//         - {time-under: 2000}               # milliseconds
//     - call: demo.fault
//       check: [{fault: {faultCode: 4}}]
//     - request: demo.echo.xml                # beside the scenario file
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/json_values.h"
#include "exchange/variables.h"
#include "util/errors.h"
#include "xmlrpc/value.h"

namespace brevandt {

// A scenario file that does not say what it must: names the file and line.
class EScenarioError : public Exception {
 public:
  using Exception::Exception;
};

struct TCheck {
  // The comparisons of a path: equals, not-equals; less-than, at-most, greater-than,
  // at-least (numbers); one-of (any of a list); length (of an array, a struct or a string,
  // compared by `length_kind`); contains (an array's item, a string's part). Every expected
  // value may hold {{name}}: a captured value compares as the typed value it was.
  enum class Kind {
    Result,
    Equals,
    Matches,
    Type,
    Fault,
    TimeUnder,
    NotEquals,
    LessThan,
    AtMost,
    GreaterThan,
    AtLeast,
    OneOf,
    Length,
    Contains
  };
  Kind kind = Kind::Result;
  std::string path = "result";         // every kind but Fault and TimeUnder
  Json expected;                       // the value, bound, list or length compared with
  Kind length_kind = Kind::Equals;     // Length: Equals or a bound's kind
  std::string pattern;                 // Matches (ECMAScript), Fault's faultString (empty: any)
  std::string type;                    // Type
  std::optional<Json> fault_code;      // Fault: the code it must have
  std::chrono::milliseconds limit{0};  // TimeUnder
};

struct TStep {
  std::string name;
  std::string method;  // a call of a method...
  Json params = Json::array();
  std::string request_file;  // ...or a request file, its path as resolved
  std::vector<std::pair<std::string, std::string>> captures;  // variable, path
  std::vector<TCheck> checks;
  // retry: the call is made again, every `every`, until its checks pass or `within` is up.
  struct TRetry {
    std::chrono::milliseconds every{0};
    std::chrono::milliseconds within{0};
  };
  std::optional<TRetry> retry;
  // The steps after it run even when it fails or cannot run.
  bool continue_on_failure = false;
  // expect-error: the step passes when the exchange fails with a message matching this
  // pattern (refused, 401, an HTML page, a reply cut short); empty: an error fails the step.
  std::string expect_error;
  int line = 0;
};

struct TScenario {
  std::string file;
  std::string name;
  std::string server;   // a URL
  std::string service;  // or a service of the service list
  TVariables variables;
  std::string sign_in;  // the step whose captures are the session
  // Every step goes on after a failure (continue-on-failure: true at the top).
  bool continue_on_failure = false;
  // A fault that means the session expired: its code, its string's pattern, or both.
  std::optional<Json> expired_code;
  std::string expired_pattern;
  std::vector<TStep> steps;
};

// Reads a scenario's text; `file` names it in errors and is where request files are found
// from. Raises EScenarioError.
TScenario ParseScenario(std::string_view text, const std::string& file);
TScenario ReadScenario(const std::string& file);

// A call and what came back as a step of a scenario's list (YAML, indented for "steps:"): the
// call's method and params, and a check of the reply: its result as `expect`, or a fault with
// its code.
std::string StepText(const xmlrpc::Message& call, const xmlrpc::Message& reply);
// A new scenario file's text with one step.
std::string NewScenarioText(const std::string& name, const std::string& server,
                            const std::string& step);
// `text` (a scenario file's) with `step` added after its last step, the rest of the text as it
// was. Raises EScenarioError when the text does not read as a scenario, or when the step
// cannot be added at its end (steps is not the last part of the file).
std::string WithStep(std::string_view text, const std::string& file, const std::string& step);

}  // namespace brevandt
