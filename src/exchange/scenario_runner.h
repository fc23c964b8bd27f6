#pragma once
// Runs a scenario's steps in order over a way to post a request: each step's request is
// written (its params or its file, with the variables), posted and read; its captures set
// variables for the steps after it and its checks decide whether it passed. A step that fails
// or cannot run skips the rest. The command line and the window run scenarios the same way.
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/scenario.h"
#include "xmlrpc/value_writer.h"

namespace brevandt {

struct TStepResult {
  enum class Outcome { Passed, Failed, Skipped, Error };
  std::string name;
  Outcome outcome = Outcome::Skipped;
  // Why it failed or could not run; empty when it passed.
  std::string message;
  std::chrono::milliseconds duration{0};
  std::string request, reply;  // as sent and as received
  int tries = 1;               // a step with retry: how many calls it took
};

struct TScenarioResult {
  std::string file, name;
  std::vector<TStepResult> steps;
  std::chrono::milliseconds duration{0};
  int Count(TStepResult::Outcome outcome) const;
};

class TScenarioRunner {
 public:
  // Posts a request text and gives back the reply body; raises on a failure of the exchange.
  using TPost = std::function<std::string(const std::string& request)>;
  // Told of each step once it has ended (skipped steps too).
  using TStepDone = std::function<void(const TStepResult&)>;

  TScenarioRunner(TPost post, xmlrpc::Dialect dialect = {})
      : post_(std::move(post)), dialect_(dialect) {}

  // `vars` are the environment's and the command line's; the scenario's own come first, so
  // these win.
  TScenarioResult Run(const TScenario& scenario, const TVariables& vars, TStepDone done = {});

 private:
  // Runs one step, again as its retry says; false when the scenario stops there.
  bool RunRetried(const TScenario& scenario, const TStep& step, TVariables& vars, TStepResult& r);
  // Runs one step once; false when the scenario stops there.
  bool RunStep(const TScenario& scenario, const TStep& step, TVariables& vars, TStepResult& r,
               bool may_sign_in_again);
  std::string RequestOf(const TScenario& scenario, const TStep& step, const TVariables& vars);

  TPost post_;
  xmlrpc::Dialect dialect_;
  // What this runner has read or written once and needs again when a scenario runs many
  // times: request files as read (by path), and the requests of steps that refer to no
  // variable, by what they are written from (the method and its params), so that a step of
  // another scenario never finds one that is not its own.
  std::unordered_map<std::string, std::string> files_;
  std::unordered_map<std::string, std::string> fixed_;
};

// The outcome as the runner prints it: "passed", "FAILED", "skipped", "ERROR".
const char* OutcomeText(TStepResult::Outcome outcome);

}  // namespace brevandt
