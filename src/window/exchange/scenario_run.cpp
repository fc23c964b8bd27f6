#include "window/exchange/scenario_run.h"

#include <QTimer>

#include "exchange/exchange.h"
#include "http/stream.h"
#include "util/errors.h"

namespace brevandt {

TScenarioRun::TScenarioRun(QObject* parent) : QObject(parent), queue_([this] { Deliver(); }) {}

void TScenarioRun::Hand(std::function<void()> run) {
  TExchangeMessage m{TExchangeMessage::TKind::Run, {}};
  m.run = std::move(run);
  queue_.Push(std::move(m));
}

void TScenarioRun::Deliver() {
  for (TExchangeMessage& m : queue_.Take()) m.run();
}

TScenarioRun::~TScenarioRun() {
  Cancel();
  Join();
}

void TScenarioRun::Join() {
  if (worker_.joinable()) worker_.join();
}

void TScenarioRun::Start(TScenario scenario, TVariables vars,
                         std::vector<std::unique_ptr<THttpClient>> clients, std::string uri,
                         xmlrpc::Dialect dialect, int runs) {
  if (Busy()) throw Exception("A scenario is running already");
  if (clients.empty()) throw Exception("A scenario needs a connection to run on");
  stop_ = false;
  clients_ = std::move(clients);
  std::vector<TScenarioRunner::TPost> posts;
  for (const std::unique_ptr<THttpClient>& client : clients_)
    posts.push_back([this, http = client.get(), uri](const std::string& request) {
      // A cancel between two exchanges stops the next.
      if (stop_.load()) throw ECancelled();
      return PostWhole(*http, uri, request);
    });
  // What the worker hands over reaches the window's thread in order through the queue, and
  // not at all once this object has gone.
  if (runs == 1 && posts.size() == 1) {
    worker_ = std::thread([this, scenario = std::move(scenario), vars = std::move(vars),
                           post = std::move(posts[0]), dialect] {
      TScenarioRunner runner(post, dialect);
      TScenarioResult result = runner.Run(scenario, vars, [this](const TStepResult& step) {
        Hand([this, step] { emit StepEnded(step); });
      });
      Hand([this, result = std::move(result)] {
        Join();
        emit Ended(result);
      });
    });
  } else {
    worker_ = std::thread([this, scenario = std::move(scenario), vars = std::move(vars),
                           posts = std::move(posts), dialect, runs]() mutable {
      TLoadResult result = RunLoad(scenario, vars, std::move(posts), runs, dialect, &stop_);
      Hand([this, result = std::move(result)] {
        Join();
        emit LoadEnded(result);
      });
    });
  }
}

void TScenarioRun::Cancel() {
  stop_ = true;
  for (const std::unique_ptr<THttpClient>& client : clients_) client->Cancel();
  // An exchange that began just as the cancel came started uncancelled: cancel again until
  // the run has ended.
  if (Busy())
    QTimer::singleShot(100, this, [this] {
      if (Busy() && stop_.load()) Cancel();
    });
}

}  // namespace brevandt
