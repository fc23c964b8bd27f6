#pragma once
// A load check: one scenario run many times over several connections at once, and the
// figures of its calls (latency percentiles, calls per second, calls over time). The
// command line prints them; the window draws them.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "exchange/scenario_runner.h"

namespace brevandt {

struct TLoadResult {
  int runs = 0;         // runs asked for
  int connections = 0;  // at once
  int passed = 0, failed = 0, errors = 0;
  // Each call's time in milliseconds, shortest first.
  std::vector<double> latencies;
  // When each call ended, in seconds since the start, earliest first.
  std::vector<double> ends;
  double seconds = 0;
  // The first step that failed or could not run, and why; empty when none did.
  std::string first_problem;
  // Each distinct problem ("step: why") and how many runs met it.
  std::map<std::string, int> problems;

  // The latency below which `q` (0..1) of the calls stayed; 0 without calls.
  double Percentile(double q) const;
  double CallsPerSecond() const;
  // Three lines: the runs and their outcomes, the calls and their rate, the latency figures.
  std::string Text() const;
};

// Runs `scenario` `runs` times, one way to post for each connection: every connection runs
// the scenario again until all runs have started. Returns once all have ended. When `stop` is
// set, no further run starts (a running one ends as its post does).
TLoadResult RunLoad(const TScenario& scenario, const TVariables& vars,
                    std::vector<TScenarioRunner::TPost> posts, int runs,
                    xmlrpc::Dialect dialect = {}, const std::atomic<bool>* stop = nullptr);

}  // namespace brevandt
