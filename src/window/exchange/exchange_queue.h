#pragma once
// Messages from a worker thread to the window's thread, read in the order they were sent.
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http/events.h"

class QSocketNotifier;

namespace brevandt {

// What a worker thread tells the window's thread, in the order it happened.
struct TExchangeMessage {
  enum class TKind {
    Show,      // a notice for the status bar
    Log,       // a notice for the activity log
    Progress,  // bytes moved: `mode`, `begin` (a transfer starts, `count` its size) or not
    Chunked,   // the reply comes in chunks: its whole size is not known
    Finished,  // the work has ended; nothing follows
    Run        // `run` is to run on the window's thread
  };
  TKind kind;
  std::string text;
  TWorkMode mode = TWorkMode::wmRead;
  bool begin = false;
  std::int64_t count = 0;
  std::function<void()> run;
};

// Push never blocks on the window; the window is woken through a file descriptor that a
// socket notifier watches, so that the worker never calls into the window toolkit.
class TExchangeQueue {
 public:
  // `wake` runs on the window's thread when messages are waiting.
  explicit TExchangeQueue(std::function<void()> wake);
  ~TExchangeQueue();
  TExchangeQueue(const TExchangeQueue&) = delete;
  TExchangeQueue& operator=(const TExchangeQueue&) = delete;

  // Any thread.
  void Push(TExchangeMessage message);
  // The window's thread: every message waiting, oldest first.
  std::vector<TExchangeMessage> Take();
  // The window's thread: wakes it again (for messages it has taken and not handled yet).
  void Wake();

 private:
  void Signal();

  std::mutex mutex_;
  std::vector<TExchangeMessage> messages_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brevandt
