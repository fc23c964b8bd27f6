#pragma once
// The contract every layer of a connection keeps (a TCP or unix-domain socket, TLS over any
// stream, a proxy's tunnel), and the clock and cancel switch they share for one exchange.
//
// A layer reads and writes with a deadline, is cancelled from any thread through its
// context, and closes without failing. The exchange above never asks which layers are below.
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "http/reply_reader.h"
#include "util/errors.h"

namespace brevandt {

using SteadyClock = std::chrono::steady_clock;

// `timeout` from now; no deadline for zero or less.
SteadyClock::time_point DeadlineAfter(std::chrono::milliseconds timeout);

// An exchange ended by its Cancel.
class ECancelled : public Exception {
 public:
  ECancelled() : Exception("Cancelled") {}
};

// A wait that ran out: "Connect Timeout", "Read Timeout", "Write Timeout", or "Exchange
// Timeout" when the exchange's own limit ended it.
class ETimeout : public Exception {
 public:
  using Exception::Exception;
};

// A write refused because the peer has closed the connection (reset, or broken pipe). The
// peer may have answered before it closed; that answer is then what the exchange reports.
class EWriteRefused : public Exception {
 public:
  using Exception::Exception;
};

// The peer closed the connection in a way that may have cut the reply short (TLS without
// its close_notify). The reader notes the close before the failure.
class EPeerClosed : public Exception {
 public:
  using Exception::Exception;
};

// What the layers of one connection share: Asio's context, the exchange's deadline and the
// cancel switch.
class TIoContext {
 public:
  enum class TWait { kDone, kDeadline, kCancelled };

  asio::io_context& Io() { return io_; }

  // A new exchange: not cancelled, with `total` as its own limit (none for zero or less).
  void BeginExchange(std::chrono::milliseconds total);

  // Runs completion handlers until `done` is set, the deadline (or the exchange's) passes,
  // or the exchange is cancelled. After kDeadline or kCancelled the operation waited for is
  // still pending: the caller cancels it and calls AwaitCancelled.
  TWait RunUntil(const bool& done, SteadyClock::time_point deadline);
  // Runs handlers until `done`, whatever the deadlines say.
  void AwaitCancelled(const bool& done);

  // Cancels the exchange in progress; safe from any thread.
  void Cancel();
  // A switch that cancels every exchange while it is set, also one that begins after it was
  // set: a cancel that comes between two exchanges, or just before one, is not lost. Set it
  // before the exchanges begin; the owner sets it and then calls Cancel to wake a wait.
  void SetCancelSwitch(std::shared_ptr<const std::atomic<bool>> on) { switch_ = std::move(on); }
  bool Cancelled() const { return cancel_requested_.load() || (switch_ && switch_->load()); }
  // Throws ECancelled when the exchange has been cancelled.
  void ThrowIfCancelled() const;

  // The timeout that ran out: `own`, or "Exchange Timeout" when the last wait ended at the
  // exchange's deadline.
  ETimeout Timeout(const char* own) const;
  bool ExchangeExpired() const { return exchange_expired_; }

 private:
  asio::io_context io_;
  SteadyClock::time_point exchange_deadline_ = SteadyClock::time_point::max();
  bool exchange_expired_ = false;
  std::atomic<bool> cancel_requested_{false};
  std::shared_ptr<const std::atomic<bool>> switch_;
};

// One layer of a connection. Reads and writes fail with brevandt::Exception (ETimeout at
// the deadline, ECancelled after a cancel, EWriteRefused for a write the peer refused).
class TStream {
 public:
  virtual ~TStream() = default;
  // Reads at least one byte and at most `size`; 0 when the peer has closed.
  virtual std::size_t ReadSome(char* data, std::size_t size, SteadyClock::time_point deadline) = 0;
  // Writes all of it.
  virtual void WriteAll(const char* data, std::size_t size, SteadyClock::time_point deadline) = 0;
  // Ends the connection politely where the layer has a way to (TLS's close_notify, one try
  // that does not wait), then closes it. Never fails.
  virtual void Close() noexcept = 0;
  // Closes at once, saying nothing (after a cancel or a failure).
  virtual void Abort() noexcept = 0;
};

}  // namespace brevandt
