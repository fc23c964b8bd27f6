#pragma once
// "run": the scenario files named (a folder's *.yaml and *.yml files, in name order), a line
// for each step as it ends, a summary, and on request the results as JUnit XML (as CI servers
// read it) or as JSON.
#include <string>
#include <string_view>
#include <vector>

#include "exchange/load_run.h"
#include "exchange/scenario_runner.h"

namespace brevandt::cli {

// The scenario files the arguments name; raises when one names nothing.
std::vector<std::string> ScenarioFiles(const std::vector<std::string>& args);

// A message on one line: its lines trimmed and joined by " - ".
std::string OneLine(std::string_view message);
// "  passed  add (3 ms)", "  FAILED  records: why (5 ms)", "  skipped fault"; always one line.
std::string StepLine(const TStepResult& step);
// "2 scenarios, 7 steps: 5 passed, 1 failed, 1 skipped, 0 could not run (40 ms)".
std::string Summary(const std::vector<TScenarioResult>& results, int unreadable);

// A scenario that could not be read is a suite with one error.
struct TUnreadable {
  std::string file, message;
};
// A scenario run many times (--repeat, --concurrency): its figures.
struct TLoadRunResult {
  std::string file, name;
  TLoadResult figures;
};
// Each scenario a suite of its steps, each load check a suite of one case whose properties
// are its figures.
std::string JUnitXml(const std::vector<TScenarioResult>& results,
                     const std::vector<TLoadRunResult>& loads,
                     const std::vector<TUnreadable>& unreadable);
// An array: each scenario with its steps ("outcome": "passed", "failed", "skipped" or
// "error"), each load check with its figures under "load", each unreadable file with "error".
std::string ResultsJson(const std::vector<TScenarioResult>& results,
                        const std::vector<TLoadRunResult>& loads,
                        const std::vector<TUnreadable>& unreadable);

}  // namespace brevandt::cli
