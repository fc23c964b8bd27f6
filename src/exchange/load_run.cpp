/*
 * Spreads the runs of one scenario over one thread per connection and sums up how long their calls
 * took. RunLoad gives each thread its own post function and its own tallies; the threads draw runs
 * from a shared atomic counter and add to the shared result once, under a mutex, when they have no
 * more to do. After the join the merged times are sorted, and Percentile and Text depend on that
 * order.
 */
#include "exchange/load_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "util/text.h"

namespace brevandt {

namespace {
// Distinct problems kept: a message holding a changing number would otherwise grow the map
// with every run.
constexpr std::size_t kMaxProblems = 100;
}  // namespace

// Takes the entry at index q times the count, rounded down: with 4 latencies 0.5 reads index 2,
// the third shortest. For q = 1 the index would be 4, so it is held at the last entry, 3.
double TLoadResult::Percentile(double q) const {
  if (latencies.empty()) return 0;
  const auto at = static_cast<std::size_t>(q * static_cast<double>(latencies.size()));
  return latencies[std::min(latencies.size() - 1, at)];
}

double TLoadResult::CallsPerSecond() const {
  return seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0.0;
}

std::string TLoadResult::Text() const {
  char line[512];
  std::snprintf(line, sizeof line,
                "%s on %s: %d passed, %d failed, %d could not run\n"
                "%s in %.3f s: %.0f calls/s\n"
                "latency ms: min %.2f, median %.2f, 95%% %.2f, 99%% %.2f, max %.2f",
                Counted(runs, "run", "runs").c_str(),
                Counted(connections, "connection", "connections").c_str(), passed, failed, errors,
                Counted(static_cast<long long>(latencies.size()), "call", "calls").c_str(), seconds,
                CallsPerSecond(), latencies.empty() ? 0.0 : latencies.front(), Percentile(0.5),
                Percentile(0.95), Percentile(0.99), latencies.empty() ? 0.0 : latencies.back());
  return line;
}

TLoadResult RunLoad(const TScenario& scenario, const TVariables& vars,
                    std::vector<TScenarioRunner::TPost> posts, int runs, xmlrpc::Dialect dialect,
                    const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  using O = TStepResult::Outcome;
  TLoadResult result;
  result.runs = runs;
  result.connections = static_cast<int>(posts.size());
  std::atomic<int> next{0};
  std::mutex mutex;
  const Clock::time_point start = Clock::now();
  auto worker = [&](TScenarioRunner::TPost& post) {
    std::vector<double> latencies, ends;
    int passed = 0, failed = 0, errors = 0;
    std::string problem;
    std::map<std::string, int> problems;
    TScenarioRunner runner(
        [&](const std::string& request) {
          const Clock::time_point sent = Clock::now();
          std::string body = post(request);
          const Clock::time_point now = Clock::now();
          // Recorded after `post` returns, so a post that throws leaves no latency and does not
          // count in CallsPerSecond.
          latencies.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
          ends.push_back(std::chrono::duration<double>(now - start).count());
          return body;
        },
        dialect);
    // `stop` is looked at before a run is drawn. With 3 runs and 2 connections the draws 0, 1 and
    // 2 start a run, and each thread ends on a draw of 3 or more.
    while ((!stop || !stop->load()) && next.fetch_add(1) < runs) {
      const TScenarioResult r = runner.Run(scenario, vars);
      // A run counts once, by its worst outcome: one step that could not run makes it an error
      // even when other steps failed.
      if (r.Count(O::Error) > 0) {
        ++errors;
      } else if (r.Count(O::Failed) > 0) {
        ++failed;
      } else {
        ++passed;
      }
      for (const TStepResult& s : r.steps) {
        if (s.message.empty()) continue;
        const std::string one = s.name + ": " + s.message;
        if (problem.empty()) problem = one;
        // At the limit a problem already in the map still counts; a new one is dropped.
        if (problems.size() < kMaxProblems || problems.count(one)) ++problems[one];
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    result.latencies.insert(result.latencies.end(), latencies.begin(), latencies.end());
    result.ends.insert(result.ends.end(), ends.begin(), ends.end());
    result.passed += passed;
    result.failed += failed;
    result.errors += errors;
    if (result.first_problem.empty()) result.first_problem = problem;
    for (const auto& [text, count] : problems)
      if (result.problems.size() < kMaxProblems || result.problems.count(text))
        result.problems[text] += count;
  };
  std::vector<std::thread> threads;
  for (TScenarioRunner::TPost& post : posts) threads.emplace_back(worker, std::ref(post));
  for (std::thread& t : threads) t.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(result.latencies.begin(), result.latencies.end());
  std::sort(result.ends.begin(), result.ends.end());
  return result;
}

}  // namespace brevandt
