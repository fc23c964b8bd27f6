#pragma once
// The window's background work, one piece at a time: an exchange of the window's own HTTP
// client, or a job (a scenario's steps, a load run) over clients of its own. The runner owns
// the thread each piece runs on and is the only code of the window that starts one or crosses
// threads: notices, progress and whatever a job hands over come back through a queue read on
// the window's thread in order, and so does the end, with an exchange's reply read already.
// One busy state and one cancel cover every kind of work; a cancel holds until the work ends,
// so one that comes between two exchanges of a job, or just before its first, is not lost.
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/httpclient.h"
#include "window/exchange/exchange_queue.h"
#include "window/exchange/reply_values.h"
#include "window/widgets/textview.h"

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

// A finished exchange, whatever its outcome, as the history records it. The texts and the
// document are valid while the exchange's end is being handled.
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
  TPostResult(std::unique_ptr<TXMLRPCResponse> reply, std::exception_ptr failure,
              TPreparedReply* prepared);
  ~TPostResult();
  // The reply document, which the caller then owns; raises the exchange's failure again.
  std::unique_ptr<TXMLRPCResponse> Reply();
  // What the exchange's thread has read of `reply` already; null when that is not this
  // reply under the same switches.
  TPreparedReply* Prepared(const TXMLRPCResponse& reply) const;

 private:
  std::unique_ptr<TXMLRPCResponse> reply_;
  std::exception_ptr failure_;
  TPreparedReply* prepared_;
};

using TPostThen = std::function<void(TPostResult&)>;

// What a job's work gets on the runner's thread.
struct TJobContext {
  // Set once the job is cancelled; every client of the job is cancelled with it.
  const std::atomic<bool>& cancelled;
  // Runs `run` on the window's thread, after everything handed over before it, unless the
  // runner has gone.
  std::function<void(std::function<void()>)> hand;
};
using TJobWork = std::function<void(TJobContext&)>;
// The job has ended (its work has returned): on the window's thread, after everything it
// handed over. `failure` is set when writing a notice to the log failed (the job was then
// cancelled); `cancelled` when the job was cancelled.
using TJobEnded = std::function<void(bool cancelled, std::exception_ptr failure)>;

// What the window asks for.
struct TExchangeRequest {
  std::string url;  // what the client posts to
  std::string request;
  std::string command;  // what started it, for the history
  std::string host;
  int port = 0;
  std::string unix_socket;
  // The switches when it started, for the reply prepared on the exchange's thread, and
  // whether the reply is to be read as values there too.
  bool utf8_to_wide = false;
  bool remove_white_space = false;
  bool values_wanted = false;
};

// The end of an exchange, as the window's thread handles it: first ReadReply, then the
// record for the history, then the command's continuation with Result.
class TExchangeEnd {
 public:
  ~TExchangeEnd();
  // Reads the reply with the switches as they stand now (as the command reads it): the
  // document prepared on the exchange's thread, unless they have changed since.
  void ReadReply(bool utf8_to_wide, bool remove_white_space);
  const TExchangeRecord& Record() const { return record_; }
  bool Cancelled() const { return record_.outcome == TExchangeRecord::TOutcome::Cancelled; }
  // The exchange as it went over the wire; empty when nothing was posted.
  std::string Wire() const;
  TPostResult& Result() { return *result_; }
  TPostThen& Then() { return then_; }

 private:
  friend class TExchangeRunner;
  TExchangeRecord record_;
  std::string request_;
  std::exception_ptr failure_;
  std::string reply_text_;  // when the reply was not prepared
  std::unique_ptr<TPreparedReply> prepared_;
  std::unique_ptr<TXMLRPCResponse> reply_;
  std::unique_ptr<TPostResult> result_;
  bool posted_ = false;
  TWireRecord wire_;
  std::shared_ptr<const std::string> body_;
  TPostThen then_;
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

class TExchangeRunner : public QObject {
  Q_OBJECT

 public:
  // `write_log` writes a notice to the activity log, on the window's thread; when it raises,
  // the exchange ends with that failure.
  explicit TExchangeRunner(std::function<void(const std::string&)> write_log,
                           QObject* parent = nullptr);
  // A running exchange is cancelled and ended first (see Finish).
  ~TExchangeRunner() override;

  // The client, to be set up between exchanges; raises while one runs.
  THttpClient& Client();
  // True from Start or StartJob until the end has been handled.
  bool Busy() const { return call_ || job_; }

  // Starts the exchange on a thread of its own and returns; Finished follows once it has
  // ended, unless the runner goes first. Raises while another runs.
  void Start(TExchangeRequest request, TPostThen then);
  // Starts a job on a thread of its own and returns; the job owns `clients` (which the
  // runner cancels with it) until it ends. With `notices`, the client's notices and progress
  // reach the status bar and the log as an exchange's do (for a job of one client). Raises
  // while other work runs.
  void StartJob(std::vector<std::unique_ptr<THttpClient>> clients, bool notices, TJobWork work,
                TJobEnded ended);
  // Ends the running work at once: its connections are closed; an exchange's Finished, or
  // a job's end, says it was cancelled. Does nothing when none runs.
  void Cancel();
  // Cancels a running exchange, waits for its thread and delivers what it said, its end
  // included, before returning (as the window closes).
  void Finish();

 signals:
  // A notice for the status bar.
  void Notice(const QString& text);
  // The progress of the running exchange, as the status bar shows it: at its start, on
  // every transfer and every tenth of a second.
  void Progress(const QString& text);
  // The exchange has ended. A handler may Start the next exchange.
  void Finished(TExchangeEnd& end);

 private:
  struct TCall;
  struct TJob;
  void Run(TCall& call);  // on the exchange's thread
  // Makes the client's events messages of the queue: notices, and progress.
  void Listen(THttpClient& client);
  void EndJob();
  void DeliverMessages();
  void Deliver(TExchangeMessage& message);
  void End();
  void ShowProgress();

  std::function<void(const std::string&)> write_log_;
  THttpClient http_;
  TExchangeQueue queue_;
  std::deque<TExchangeMessage> pending_;
  std::unique_ptr<TCall> call_;
  std::unique_ptr<TJob> job_;
  // Set by Cancel; cleared only when new work starts. Every client watches it.
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  TExchangeProgress progress_;
  std::chrono::steady_clock::time_point started_;
  QTimer progress_timer_;
  bool finishing_ = false;   // in Finish: every message is delivered at once
  bool delivering_ = false;  // a handler's message box is open: the outer round goes on
};

}  // namespace brevandt
