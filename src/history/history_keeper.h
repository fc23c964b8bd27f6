#pragma once
// Records exchanges into one store from a thread of its own, so that writing a long exchange
// never holds up the program that made it: the window records every exchange through it, and
// the command line records its exchange while it prints the reply.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "history/history.h"

namespace brevandt {

// Entries are recorded in the order they are given. Once the keeper has been idle for a
// while after a recording, it copies the store's log into the store. A store that cannot be
// used is reported once (THistoryRecorder); `report` and `recorded` (an entry is in the
// store) run on the keeper's thread. Destroying the keeper records what is still waiting
// first.
class THistoryKeeper {
 public:
  using Report = std::function<void(const std::string&)>;
  THistoryKeeper(THistoryStore& store, Report report, std::function<void()> recorded = {});
  ~THistoryKeeper();
  THistoryKeeper(const THistoryKeeper&) = delete;
  THistoryKeeper& operator=(const THistoryKeeper&) = delete;

  // The entry with its texts; `reply`, when given, is the reply text (entry.reply is then
  // empty): shared, not copied.
  void Record(THistoryEntry entry, std::shared_ptr<const std::string> reply = {});
  // The entry with its texts where they are: both must live until Flush has returned.
  void Record(const THistorySummary& entry, std::string_view request, std::string_view reply);
  // Closes the store once what is waiting has been recorded (the last program to close it
  // copies its log into it); the next recording opens it again.
  void CloseStore();
  // Waits until every entry given so far has been recorded (or refused). A fault of the
  // program met while recording (never a store that cannot be used) is raised here, once.
  void Flush();

 private:
  struct TJob {
    THistorySummary entry;
    std::string_view request, reply;
    std::shared_ptr<const std::string> own_request, own_reply;  // what keeps them alive
    bool close = false;                                         // close the store
    bool checkpoint = false;                                    // copy its log into it
  };
  void Push(TJob job);
  void Run();
  // Returns whether an entry went into the store.
  bool Do(TJob& job);

  THistoryStore& store_;
  THistoryRecorder recorder_;
  std::function<void()> recorded_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<TJob> waiting_;
  bool working_ = false;
  bool stop_ = false;
  std::exception_ptr fault_;
  std::thread thread_;
};

}  // namespace brevandt
