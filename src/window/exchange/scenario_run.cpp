/*
 * Builds the closure a job runs on the runner's thread, in one of two shapes. With one run over
 * one client, the scenario runner calls `post` for each request, and exchanges, steps and the
 * final result go to the reports through `job.hand`. Otherwise RunLoad drives one post function
 * per client, and its single result is handed over at the end.
 */
#include "window/exchange/scenario_run.h"

#include "exchange/exchange.h"
#include "util/errors.h"

namespace brevandt {

TJobWork ScenarioWork(TScenario scenario, TVariables vars, std::vector<THttpClient*> clients,
                      std::string uri, xmlrpc::Dialect dialect, int runs,
                      TScenarioReports reports_given) {
  // Shared with what is handed over, which may run after the work has returned.
  auto reports = std::make_shared<const TScenarioReports>(std::move(reports_given));
  return [scenario = std::move(scenario), vars = std::move(vars), clients = std::move(clients),
          uri = std::move(uri), dialect, runs, reports](TJobContext& job) mutable {
    // Both must be 1: one run over two clients, or two runs over one, takes the load path below,
    // which reports no exchange or step.
    if (runs == 1 && clients.size() == 1) {
      THttpClient& http = *clients.front();
      // Each exchange as it went, for the history, handed over before its step's end.
      auto post = [&](const std::string& request) {
        TStepExchange x;
        x.when = std::chrono::system_clock::now();
        x.request = request;
        const auto started = std::chrono::steady_clock::now();
        // Hands over a copy of `x` as it stands, so each field the history needs has to be set
        // before this is called.
        auto done = [&] {
          x.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - started);
          job.hand([reports, x] { reports->exchange(x); });
        };
        try {
          // A cancel that came between two requests ends here without posting, yet is still
          // reported as a cancelled exchange.
          if (job.cancelled.load()) throw ECancelled();
          x.reply = PostWhole(http, uri, request);
          x.replied = true;
          done();
          return x.reply;
        } catch (const ECancelled& e) {
          x.cancelled = true;
          x.failure = e.what();
          done();
          throw;
        } catch (const ECertificateError& e) {
          x.failure = e.what();
          x.certificate = e;
          done();
          throw;
        } catch (const std::exception& e) {
          x.failure = e.what();
          done();
          throw;
        }
      };
      TScenarioRunner runner(post, dialect);
      TScenarioResult result = runner.Run(scenario, vars, [&](const TStepResult& step) {
        job.hand([reports, step] { reports->step(step); });
      });
      job.hand([reports, result = std::move(result)] { reports->ended(result); });
      return;
    }
    std::vector<TScenarioRunner::TPost> posts;
    // `uri` is held by reference and belongs to this closure, so the post functions must not
    // outlive this call.
    for (THttpClient* http : clients)
      posts.push_back(
          [http, &uri](const std::string& request) { return PostWhole(*http, uri, request); });
    TLoadResult result = RunLoad(scenario, vars, std::move(posts), runs, dialect, &job.cancelled);
    job.hand([reports, result = std::move(result)] { reports->load_ended(result); });
  };
}

}  // namespace brevandt
