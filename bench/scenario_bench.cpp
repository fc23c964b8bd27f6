// The scenario runner's cost beside the calls it makes, against the demo server:
// - a scenario of 1,000 steps (demo.add with a check of its result) beside the same 1,000
//   requests posted one by one by the same client in this process: the runner's overhead;
// - `brevandt-xmlrpc-cli run --repeat N --concurrency 8` beside `ab -c 8` posting the same
//   request: calls per second of both.
// Run: scenario_bench [N for the load runs, 20000 by default]
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "exchange/scenario.h"
#include "exchange/scenario_runner.h"
#include "http/httpclient.h"
#include "support/fixtures.h"
#include "support/peers.h"
#include "support/process.h"
#include "xmlrpc/value_writer.h"

using namespace brevandt;
using bench::Clock;

namespace {

constexpr int kSteps = 1000;

double Figure(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return 0;
  return std::atof(m[1].str().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int load_calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  test::TempDir dir;
  test::DemoServer demo;
  const std::string uri = "http://" + demo.where() + "/RPC2";

  std::string yaml = "name: a thousand additions\nserver: " + uri + "\nsteps:\n";
  std::vector<std::string> requests;
  for (int i = 0; i < kSteps; ++i) {
    yaml += "  - call: demo.add\n    params: [" + std::to_string(i) +
            ", 1]\n    expect: " + std::to_string(i + 1) + "\n";
    requests.push_back(xmlrpc::WriteCall("demo.add", {xmlrpc::Value::Int(i), xmlrpc::Value::Int(1)},
                                         xmlrpc::Layout::Indented));
  }
  const TScenario scenario = ParseScenario(yaml, (dir / "add.scenario.yaml").string());

  // The rounds alternate which goes first, so that neither always meets a busier machine.
  THttpClient http;
  std::vector<std::string> replies(kSteps);
  std::vector<double> plain, runner, alone;
  auto run_plain = [&] {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kSteps; ++i) replies[i] = http.Post(uri, requests[i]);
    plain.push_back(bench::Ms(Clock::now() - t0));
  };
  auto run_scenario = [&] {
    const Clock::time_point t0 = Clock::now();
    TScenarioRunner run([&](const std::string& request) { return http.Post(uri, request); });
    const TScenarioResult r = run.Run(scenario, {});
    runner.push_back(bench::Ms(Clock::now() - t0));
    if (r.Count(TStepResult::Outcome::Passed) != kSteps)
      std::fprintf(stderr, "the scenario did not pass\n");
  };
  for (int round = 0; round < 10; ++round) {
    if (round % 2 == 0) {
      run_plain();
      run_scenario();
    } else {
      run_scenario();
      run_plain();
    }
  }
  // The runner's own work alone: the same steps over the replies the server gave.
  for (int round = 0; round < 10; ++round) {
    int i = 0;
    const Clock::time_point t0 = Clock::now();
    TScenarioRunner run([&](const std::string&) { return replies[i++]; });
    run.Run(scenario, {});
    alone.push_back(bench::Ms(Clock::now() - t0));
  }
  const double p = bench::Median(plain), s = bench::Median(runner), a = bench::Median(alone);
  std::printf(
      "%d calls one by one: %.1f ms; as a scenario with checks: %.1f ms (%+.1f %%); "
      "the runner's own work: %.1f ms (%.1f %% of the calls)\n",
      kSteps, p, s, 100.0 * (s - p) / p, a, 100.0 * a / p);

  // The load run and ab post the same request file.
  const std::string request = requests[41];
  test::WriteFile(dir / "add.xml", request);
  test::WriteFile(dir / "load.scenario.yaml",
                  "server: " + uri + "\nsteps:\n  - request: add.xml\n    expect: 42\n");
  const std::string n = std::to_string(load_calls);
  const test::ProcessResult ab =
      test::RunProcess({"/usr/bin/ab", "-q", "-n", n, "-c", "8", "-p", (dir / "add.xml").string(),
                        "-T", "text/xml", uri});
  const test::ProcessResult cli =
      test::RunProcess({test::BinPath("brevandt-xmlrpc-cli"), "run", "--repeat", n, "--concurrency",
                        "8", (dir / "load.scenario.yaml").string()});
  const double ab_rate = Figure(ab.out, R"(Requests per second:\s+([0-9.]+))");
  const double cli_rate = Figure(cli.out, R"(([0-9.]+) calls/s)");
  if (ab_rate == 0 || cli_rate == 0) {
    std::fprintf(stderr, "ab:\n%s%s\nrun:\n%s%s\n", ab.out.c_str(), ab.err.c_str(), cli.out.c_str(),
                 cli.err.c_str());
    return 1;
  }
  std::printf("%s calls with 8 at once: ab %.0f calls/s, run --repeat %.0f calls/s (%.2f x ab)\n",
              n.c_str(), ab_rate, cli_rate, cli_rate / ab_rate);
  return 0;
}
