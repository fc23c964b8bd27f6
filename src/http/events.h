#pragma once
// The events the HTTP client raises while an exchange runs, on the thread that runs it.
#include <cstdint>
#include <functional>
#include <string>

namespace brevandt {

enum class TWorkMode { wmRead = 0, wmWrite = 1 };

enum class TStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText
};

struct THttpEvents {
  // A connection state change, with its ready-made text ("Connecting to 127.0.0.1." ...).
  std::function<void(TStatus, const std::string& statusText)> OnStatus;
  // A body transfer starts: the expected byte count, 0 when not known.
  std::function<void(TWorkMode, std::int64_t workCountMax)> OnWorkBegin;
  // Progress within a transfer: the running total of bytes moved in it.
  std::function<void(TWorkMode, std::int64_t workCount)> OnWork;
  std::function<void(TWorkMode)> OnWorkEnd;
  // A redirect reply: the Location value and the request counter. Redirects are never
  // followed: the exchange fails after this.
  std::function<void(const std::string& dest, int numRedirect)> OnRedirect;

  void Status(TStatus status, const std::string& text) const {
    if (OnStatus) OnStatus(status, text);
  }
  void WorkBegin(TWorkMode mode, std::uint64_t max) const {
    if (OnWorkBegin) OnWorkBegin(mode, static_cast<std::int64_t>(max));
  }
  void Work(TWorkMode mode, std::uint64_t count) const {
    if (OnWork) OnWork(mode, static_cast<std::int64_t>(count));
  }
  void WorkEnd(TWorkMode mode) const {
    if (OnWorkEnd) OnWorkEnd(mode);
  }
};

}  // namespace brevandt
