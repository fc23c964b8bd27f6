#pragma once
// A scenario run of the window as a job of its exchange runner: the scenario's steps over one
// client, each step's end and each exchange handed to the window's thread as they come; or,
// for a load check, the scenario many times over several clients and the figures at the end.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/load_run.h"
#include "exchange/scenario_runner.h"
#include "http/httpclient.h"
#include "http/tls.h"
#include "window/exchange/exchange_runner.h"

namespace brevandt {

// One exchange of a step, as the history keeps it.
struct TStepExchange {
  std::chrono::system_clock::time_point when;
  std::chrono::milliseconds duration{0};
  std::string request;
  std::string reply;  // the body, when one came
  bool replied = false;
  bool cancelled = false;
  std::string failure;  // why no reply came
  // A server certificate the checks refused, for the offer to trust it.
  std::optional<ECertificateError> certificate;
};

// What a run reports, each on the window's thread, in the order it happened.
struct TScenarioReports {
  std::function<void(const TStepExchange&)> exchange;  // step by step only
  std::function<void(const TStepResult&)> step;
  std::function<void(const TScenarioResult&)> ended;   // a run step by step
  std::function<void(const TLoadResult&)> load_ended;  // a load check
};

// The job's work: one run over one client goes step by step; more runs or clients make a
// load check. `clients` (owned by the job) post to `uri`.
TJobWork ScenarioWork(TScenario scenario, TVariables vars, std::vector<THttpClient*> clients,
                      std::string uri, xmlrpc::Dialect dialect, int runs, TScenarioReports reports);

}  // namespace brevandt
