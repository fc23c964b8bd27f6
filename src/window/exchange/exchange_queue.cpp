/*
 * Carries messages between threads through a vector under a mutex, with an eventfd as the
 * doorbell. Push rings it when the vector was empty; the notifier then clears it and calls the
 * wake function, which is expected to call Take.
 */
#include "window/exchange/exchange_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "util/errors.h"

namespace brevandt {

TExchangeQueue::TExchangeQueue(std::function<void()> wake) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0)
    throw Exception("Cannot make the exchange's queue (error " + std::to_string(errno) + ")");
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this, wake] {
    std::uint64_t n;
    // One read resets the counter, however many signals it holds. Reading before wake keeps a
    // signal that arrives meanwhile.
    [[maybe_unused]] ssize_t r = ::read(fd_, &n, sizeof n);
    wake();
  });
}

TExchangeQueue::~TExchangeQueue() {
  delete notifier_;
  ::close(fd_);
}

void TExchangeQueue::Push(TExchangeMessage message) {
  bool was_empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_empty = messages_.empty();
    messages_.push_back(std::move(message));
  }
  // A non-empty queue has its signal already sent or about to be, and Take leaves none behind.
  if (was_empty) Signal();
}

std::vector<TExchangeMessage> TExchangeQueue::Take() {
  std::vector<TExchangeMessage> out;
  std::lock_guard<std::mutex> lock(mutex_);
  out.swap(messages_);
  return out;
}

void TExchangeQueue::Wake() {
  Signal();
}

void TExchangeQueue::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd_, &one, sizeof one);
}

}  // namespace brevandt
