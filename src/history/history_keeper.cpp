#include "history/history_keeper.h"

#include <chrono>
#include <utility>

namespace brevandt {

namespace {
// The keeper copies the store's log into the store once nothing has been recorded for this
// long.
constexpr auto kIdleCheckpoint = std::chrono::seconds(2);
}  // namespace

THistoryKeeper::THistoryKeeper(THistoryStore& store, Report report, std::function<void()> recorded)
    : store_(store), recorder_(store, std::move(report)), recorded_(std::move(recorded)) {
  thread_ = std::thread([this] { Run(); });
}

THistoryKeeper::~THistoryKeeper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void THistoryKeeper::Record(THistoryEntry entry, std::shared_ptr<const std::string> reply) {
  TJob job;
  auto request = std::make_shared<const std::string>(std::move(entry.request));
  if (!reply) reply = std::make_shared<const std::string>(std::move(entry.reply));
  job.request = *request;
  job.reply = *reply;
  job.own_request = std::move(request);
  job.own_reply = std::move(reply);
  job.entry = std::move(static_cast<THistorySummary&>(entry));
  Push(std::move(job));
}

void THistoryKeeper::Record(const THistorySummary& entry, std::string_view request,
                            std::string_view reply) {
  TJob job;
  job.entry = entry;
  job.request = request;
  job.reply = reply;
  Push(std::move(job));
}

void THistoryKeeper::CloseStore() {
  TJob job;
  job.close = true;
  Push(std::move(job));
}

void THistoryKeeper::Push(TJob job) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void THistoryKeeper::Flush() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return waiting_.empty() && !working_; });
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
}

bool THistoryKeeper::Do(TJob& job) {
  try {
    if (job.close || job.checkpoint) {
      // Left as it is, the log is copied by a later recording or by the last program to
      // close the store.
      if (job.close)
        store_.Close();
      else
        store_.Checkpoint();
      return false;
    }
    return recorder_.Record(job.entry, job.request, job.reply).has_value();
  } catch (const EHistoryUnavailable&) {
    // Only closing and copying the log raise it; recording reports it.
  } catch (const std::exception&) {
    std::lock_guard lock(mutex_);
    if (!fault_) fault_ = std::current_exception();
  }
  return false;
}

void THistoryKeeper::Run() {
  std::unique_lock lock(mutex_);
  bool unsaved = false;  // recorded since the log was last copied into the store
  for (;;) {
    if (waiting_.empty()) {
      if (stop_) break;
      const auto ready = [this] { return stop_ || !waiting_.empty(); };
      if (!unsaved) {
        wake_.wait(lock, ready);
      } else if (!wake_.wait_for(lock, kIdleCheckpoint, ready)) {
        lock.unlock();
        TJob checkpoint;
        checkpoint.checkpoint = true;
        Do(checkpoint);
        lock.lock();
        unsaved = false;
      }
      continue;
    }
    TJob job = std::move(waiting_.front());
    waiting_.pop_front();
    working_ = true;
    lock.unlock();
    const bool kept = Do(job);
    const bool closed = job.close;
    job = TJob();
    if (kept && recorded_) recorded_();
    lock.lock();
    working_ = false;
    unsaved = (unsaved || kept) && !closed;
    if (waiting_.empty()) done_.notify_all();
  }
}

}  // namespace brevandt
