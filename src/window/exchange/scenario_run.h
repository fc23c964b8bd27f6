#pragma once
// A scenario run of the window: the scenario's steps on a thread of their own, over clients
// set up as the window's, each step's end handed to the window's thread as it comes; or, for
// a load check, the scenario many times over several connections and the figures at the end.
// The window's own exchange runner is not touched: a run goes on beside it.
#include <QObject>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/load_run.h"
#include "exchange/scenario_runner.h"
#include "http/httpclient.h"
#include "window/exchange/exchange_queue.h"

namespace brevandt {

class TScenarioRun : public QObject {
  Q_OBJECT

 public:
  explicit TScenarioRun(QObject* parent = nullptr);
  // A running scenario is cancelled and its thread waited for; nothing more is signalled.
  ~TScenarioRun() override;

  bool Busy() const { return worker_.joinable(); }
  // Starts the run and returns. One run with one client goes step by step (StepEnded, then
  // Ended); more runs or clients make a load check (LoadEnded). `uri` is what each client
  // posts to. Raises while a run goes on.
  void Start(TScenario scenario, TVariables vars, std::vector<std::unique_ptr<THttpClient>> clients,
             std::string uri, xmlrpc::Dialect dialect, int runs);
  // Ends the run soon: each client's exchange is cancelled and no further run starts.
  void Cancel();

 signals:
  void StepEnded(const brevandt::TStepResult& step);
  void Ended(const brevandt::TScenarioResult& result);
  void LoadEnded(const brevandt::TLoadResult& result);

 private:
  void Join();
  // Any thread: runs `run` on the window's thread, after what was handed over before it.
  void Hand(std::function<void()> run);
  void Deliver();

  TExchangeQueue queue_;
  std::vector<std::unique_ptr<THttpClient>> clients_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace brevandt
