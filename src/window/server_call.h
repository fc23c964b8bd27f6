#pragma once
// One call to the server as the window runs it: the exchange itself runs on a thread of its
// own, which reports back to the window's thread through a queue read in order; what the
// window learns of a finished exchange; and what the command that started it gets back.
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/events.h"
#include "http/httpclient.h"
#include "window/textview.h"
#include "window/values_view.h"

class QAbstractButton;
class QSocketNotifier;

namespace brevandt {

class TXMLRPCResponse;

// What the exchange's thread makes of a reply before the window's thread shows it, so that
// showing a large reply costs the window's thread next to nothing: the reply document read
// with the switches as they stood when the exchange started, and what the window asks of it.
struct TPreparedReply {
  // Any thread; `values` reads the reply as values too. Once `stop` is set, the rest is
  // left undone (the reply will not be shown).
  TPreparedReply(std::shared_ptr<const std::string> body, bool utf8_to_wide,
                 bool remove_white_space, bool values, const std::atomic<bool>& stop);
  ~TPreparedReply();
  // True when `response` is this reply's document, under the same switches, and all of it
  // has been prepared.
  bool Matches(const TXMLRPCResponse& response) const;
  bool complete = false;

  std::unique_ptr<TXMLRPCResponse> document;
  bool is_fault = false;
  std::int32_t fault_code = 0;
  std::string fault_string;
  std::string fault_line;  // "#CODE : STRING" of a fault
  // The display text (GetText), or the reply itself where the display text is only the
  // reply with its tabs and line breaks as blanks: what the log's line packs.
  std::shared_ptr<const std::string> display;
  TUtf8Lines display_lines;  // the display text, ready for the Text view
  std::optional<TReplyValues> values;
};

// A finished exchange, whatever its outcome: the one place where the window knows all of
// it (TMainForm::ExchangeFinished). The texts and the document are valid for that call only.
struct TExchangeRecord {
  // A reply: `response` is the reply document (its IsFault, FaultCode and FaultString tell
  // a fault). A failure or a cancel: `message` says which.
  enum class TOutcome { Reply, Failure, Cancelled };

  std::chrono::system_clock::time_point when;  // the start
  std::chrono::milliseconds duration{0};
  std::string host;
  int port = 0;
  std::string unix_socket;  // empty for TCP
  std::string uri;          // as posted; may carry a user part
  std::string method;       // the request's method name
  std::string command;      // "Execute", "listMethods", "methodHelp", "methodSignature"
  std::string_view request;
  const TXMLRPCResponse* response = nullptr;  // with Reply; its XML() is the reply text
  const TPreparedReply* prepared = nullptr;   // what is known of it already, when it matches
  TOutcome outcome = TOutcome::Reply;
  std::string message;
};

// What a finished exchange hands to the command that started it.
class TPostResult {
 public:
  TPostResult(std::unique_ptr<TXMLRPCResponse> reply, std::exception_ptr failure);
  ~TPostResult();
  // The reply document, which the caller then owns; raises the exchange's failure again.
  std::unique_ptr<TXMLRPCResponse> Reply();

 private:
  std::unique_ptr<TXMLRPCResponse> reply_;
  std::exception_ptr failure_;
};

using TPostThen = std::function<void(TPostResult&)>;

// What the exchange's thread tells the window's thread, in the order it happened.
struct TExchangeMessage {
  enum class TKind {
    Show,      // a notice for the status bar
    Log,       // a notice for the activity log
    Progress,  // bytes moved: `mode`, `begin` (a transfer starts, `count` its size) or not
    Chunked,   // the reply comes in chunks: its whole size is not known
    Finished   // the exchange has ended; nothing follows
  };
  TKind kind;
  std::string text;
  TWorkMode mode = TWorkMode::wmRead;
  bool begin = false;
  std::int64_t count = 0;
};

// Messages from any thread to the window's thread. Push never blocks on the window; the
// window is woken through a file descriptor that a socket notifier watches, so that the
// exchange's thread never calls into the window toolkit.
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

// The exchange in progress, from its start to the end of its Finished message.
struct TServerCall {
  // Given at the start.
  std::string url;
  std::string request;
  std::string command;
  std::string host;
  int port = 0;
  std::string unix_socket;
  TPostThen then;
  std::chrono::system_clock::time_point when;
  std::chrono::steady_clock::time_point started;
  // The switches and the view when it started, for the reply prepared on its thread.
  bool utf8_to_wide = false;
  bool remove_white_space = false;
  bool values_wanted = false;
  // Written by the exchange's thread before its Finished message.
  std::string reply;
  std::unique_ptr<TPreparedReply>
      prepared;  // when the reply has been prepared (then not in `reply`)
  std::exception_ptr failure;
  bool posted = false;  // the exchange reached the client
  TWireRecord wire;     // as far as it went
  bool cancelled = false;
  std::string method;
  // The window's side.
  std::exception_ptr log_failure;  // writing a notice to the log failed: the exchange ends
  std::thread thread;
};

// Progress as the status bar shows it.
struct TExchangeProgress {
  std::int64_t sent = 0;
  std::int64_t send_size = 0;
  std::int64_t received = 0;
  std::int64_t received_before = 0;  // by earlier transfers of this reply (chunks)
  std::int64_t reply_size = 0;       // 0 when the reply does not say
  bool sending = false;
  bool receiving = false;
  bool chunked = false;
};

// "Waiting, 1.2 s", "Sending 1.5 KB of 3.0 KB, 0.1 s", "Received 2.0 MB of 10.0 MB, 0.8 s".
QString ProgressText(const TExchangeProgress& progress, std::chrono::milliseconds elapsed);
// A byte count for people: "512 bytes", "1.5 KB", "10.0 MB".
QString ByteCount(std::int64_t bytes);

}  // namespace brevandt
