#include "http/stream.h"

namespace brevandt {

SteadyClock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) return SteadyClock::time_point::max();
  return SteadyClock::now() + timeout;
}

void TIoContext::BeginExchange(std::chrono::milliseconds total) {
  cancel_requested_.store(false);
  exchange_deadline_ = DeadlineAfter(total);
  exchange_expired_ = false;
}

TIoContext::TWait TIoContext::RunUntil(const bool& done, SteadyClock::time_point deadline) {
  if (exchange_deadline_ < deadline) deadline = exchange_deadline_;
  while (!done) {
    if (io_.stopped()) io_.restart();
    if (Cancelled()) return TWait::kCancelled;
    if (deadline == SteadyClock::time_point::max()) {
      io_.run_one();
    } else {
      if (SteadyClock::now() >= deadline) {
        exchange_expired_ = deadline == exchange_deadline_;
        return TWait::kDeadline;
      }
      io_.run_one_until(deadline);
    }
  }
  return TWait::kDone;
}

void TIoContext::AwaitCancelled(const bool& done) {
  while (!done) {
    if (io_.stopped()) io_.restart();
    io_.run_one();
  }
}

void TIoContext::Cancel() {
  cancel_requested_.store(true);
  io_.stop();
}

void TIoContext::ThrowIfCancelled() const {
  if (Cancelled()) throw ECancelled();
}

ETimeout TIoContext::Timeout(const char* own) const {
  return ETimeout(exchange_expired_ ? std::string("Exchange Timeout") : std::string(own));
}

}  // namespace brevandt
