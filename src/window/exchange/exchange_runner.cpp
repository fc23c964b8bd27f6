// Each piece of work runs on a thread of its own, which uses its HTTP clients and nothing of
// the window: the clients' events become messages in a queue that the window's thread reads in
// order, so every notice reaches the status bar and the log on the window's thread, in the
// order the client raised it, followed by the end of the work.
#include "window/exchange/exchange_runner.h"

#include <thread>

#include "exchange/exchange.h"
#include "exchange/result_text.h"
#include "util/errors.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = TExchangeMessage::TKind;

constexpr const char* kCancelledNotice = "Exchange cancelled.";
// Messages are handled in slices of this length, so that a flood of notices never holds
// the window's event loop longer.
constexpr auto kDeliverySlice = std::chrono::milliseconds(10);
constexpr int kProgressInterval = 100;  // ms

}  // namespace

// ---------------------------------------------------------------------------------------
// A reply prepared away from the window's thread

TPreparedReply::TPreparedReply(std::shared_ptr<const std::string> body, bool utf8_to_wide,
                               bool remove_white_space, bool values_wanted,
                               const std::atomic<bool>& stop)
    : document(
          std::make_unique<TXMLRPCResponse>(std::move(body), utf8_to_wide, remove_white_space)) {
  // One thing after another: reading the values beside the rest on a second thread makes
  // both slower, as they fight over memory.
  if (values_wanted) values = TReplyValues::Read(document->XML(), stop);
  if (stop.load()) return;
  is_fault = document->IsFault();
  if (is_fault) {
    fault_code = document->FaultCode();
    fault_string = document->FaultString();
    fault_line = FaultLine(*document);
  }
  if (stop.load()) return;
  if (!utf8_to_wide && !remove_white_space) {
    // The Text view reads the reply's tabs and line breaks as blanks itself.
    display = document->SharedXML();
    display_lines = TUtf8Lines::Blanked(display);
  } else {
    display = std::make_shared<const std::string>(document->GetText());
    display_lines = TUtf8Lines::Split(display);
  }
  complete = true;
}

TPreparedReply::~TPreparedReply() = default;

bool TPreparedReply::Matches(const TXMLRPCResponse& response) const {
  return complete && response.SharedXML() == document->SharedXML() &&
         response.Utf8ToWide() == document->Utf8ToWide() &&
         response.RemoveWhiteSpace() == document->RemoveWhiteSpace();
}

// ---------------------------------------------------------------------------------------
// What a command gets back

TPostResult::TPostResult(std::unique_ptr<TXMLRPCResponse> reply, std::exception_ptr failure,
                         TPreparedReply* prepared)
    : reply_(std::move(reply)), failure_(std::move(failure)), prepared_(prepared) {}

TPostResult::~TPostResult() = default;

std::unique_ptr<TXMLRPCResponse> TPostResult::Reply() {
  if (failure_) std::rethrow_exception(failure_);
  return std::move(reply_);
}

TPreparedReply* TPostResult::Prepared(const TXMLRPCResponse& reply) const {
  return prepared_ && prepared_->Matches(reply) ? prepared_ : nullptr;
}

// ---------------------------------------------------------------------------------------
// The end of an exchange

TExchangeEnd::~TExchangeEnd() = default;

void TExchangeEnd::ReadReply(bool utf8, bool pack) {
  if (!Cancelled() && !failure_) {
    if (prepared_ && prepared_->complete && prepared_->document->Utf8ToWide() == utf8 &&
        prepared_->document->RemoveWhiteSpace() == pack) {
      reply_ = std::move(prepared_->document);
      prepared_->document = std::make_unique<TXMLRPCResponse>(reply_->SharedXML(), utf8, pack);
    } else if (prepared_) {
      reply_ = std::make_unique<TXMLRPCResponse>(prepared_->document->SharedXML(), utf8, pack);
      prepared_.reset();
    } else {
      reply_ = std::make_unique<TXMLRPCResponse>(std::move(reply_text_), utf8, pack);
    }
  } else {
    prepared_.reset();
  }
  if (reply_) body_ = reply_->SharedXML();
  record_.response = reply_.get();
  record_.prepared = prepared_.get();
  result_ = std::make_unique<TPostResult>(std::move(reply_), failure_, prepared_.get());
}

std::string TExchangeEnd::Wire() const {
  if (!posted_) return {};
  // The request's body is the text posted. The reply's body as it came, when it did: the
  // reply text (a coded body shows its own bytes).
  std::string_view body;
  if (!failure_) body = body_ ? std::string_view(*body_) : std::string_view(reply_text_);
  return WireText(wire_, request_, body);
}

// ---------------------------------------------------------------------------------------
// Progress texts

QString ByteCount(std::int64_t bytes) {
  if (bytes < 1024) return QString("%1 bytes").arg(bytes);
  if (bytes < 1024 * 1024)
    return QString("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
  return QString("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

QString ProgressText(const TExchangeProgress& p, std::chrono::milliseconds elapsed) {
  const QString time = QString("%1 s").arg(static_cast<double>(elapsed.count()) / 1000, 0, 'f', 1);
  QString what;
  if (p.receiving) {
    what = "Received " + ByteCount(p.received);
    if (p.reply_size > 0 && !p.chunked) what += " of " + ByteCount(p.reply_size);
  } else if (p.sending && p.sent < p.send_size) {
    what = "Sending " + ByteCount(p.sent) + " of " + ByteCount(p.send_size);
  } else if (p.sending) {
    what = "Waiting for the reply";
  } else {
    what = "Connecting";
  }
  return what + ", " + time;
}

// ---------------------------------------------------------------------------------------
// The runner

// The exchange in progress, from its start to the end of its Finished message.
struct TExchangeRunner::TCall {
  TExchangeRequest request;
  TPostThen then;
  std::chrono::system_clock::time_point when;
  Clock::time_point started;
  // Written by the exchange's thread before its Finished message.
  std::string reply;
  std::unique_ptr<TPreparedReply> prepared;  // when the reply has been prepared (then not in
                                             // `reply`)
  std::exception_ptr failure;
  bool posted = false;  // the exchange reached the client
  TWireRecord wire;     // as far as it went
  bool cancelled = false;
  std::string method;
  // The window's side.
  std::exception_ptr log_failure;  // writing a notice to the log failed: the exchange ends
  std::thread thread;
};

// The job in progress, from its start to the end of its Finished message.
struct TExchangeRunner::TJob {
  std::vector<std::unique_ptr<THttpClient>> clients;
  TJobEnded ended;
  std::exception_ptr log_failure;
  std::thread thread;
};

TExchangeRunner::TExchangeRunner(std::function<void(const std::string&)> write_log, QObject* parent)
    : QObject(parent), write_log_(std::move(write_log)), queue_([this] { DeliverMessages(); }) {
  http_.SetCancelSwitch(cancel_);
  Listen(http_);
  progress_timer_.setInterval(kProgressInterval);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

TExchangeRunner::~TExchangeRunner() {
  Finish();
}

// The client's events, on the work's thread: each notice goes into the queue, to the status
// bar and then (all but the end of a transfer) to the log. A cancel asked for before the
// client started listening for it ends the exchange at its first event.
void TExchangeRunner::Listen(THttpClient& client) {
  auto sink = [this](Kind kind) {
    return [this, kind](const std::string& text) {
      if (cancel_->load()) throw ECancelled();
      queue_.Push({kind, text});
    };
  };
  ConnectNotices(client, sink(Kind::Show), sink(Kind::Log));
  auto on_status = client.Events.OnStatus;
  client.Events.OnStatus = [this, on_status](TStatus status, const std::string& text) {
    if (status == TStatus::hsStatusText && text == "Chunk Started")
      queue_.Push({Kind::Chunked, {}});
    on_status(status, text);
  };
  auto on_begin = client.Events.OnWorkBegin;
  client.Events.OnWorkBegin = [this, on_begin](TWorkMode mode, std::int64_t max) {
    on_begin(mode, max);
    queue_.Push({Kind::Progress, {}, mode, true, max});
  };
  auto on_work = client.Events.OnWork;
  client.Events.OnWork = [this, on_work](TWorkMode mode, std::int64_t count) {
    on_work(mode, count);
    queue_.Push({Kind::Progress, {}, mode, false, count});
  };
}

THttpClient& TExchangeRunner::Client() {
  if (Busy()) throw Exception("Another exchange is running");
  return http_;
}

void TExchangeRunner::Start(TExchangeRequest request, TPostThen then) {
  if (Busy()) throw Exception("Another exchange is running");
  auto call = std::make_unique<TCall>();
  call->request = std::move(request);
  call->then = std::move(then);
  call->when = std::chrono::system_clock::now();
  call->started = Clock::now();
  started_ = call->started;
  cancel_->store(false);
  TCall& running = *call;
  call_ = std::move(call);
  progress_ = {};
  try {
    running.thread = std::thread([this, &running] { Run(running); });
  } catch (...) {
    call_.reset();
    throw;
  }
  ShowProgress();
  progress_timer_.start();
}

void TExchangeRunner::StartJob(std::vector<std::unique_ptr<THttpClient>> clients, bool notices,
                               TJobWork work, TJobEnded ended) {
  if (Busy()) throw Exception("Another exchange is running");
  auto job = std::make_unique<TJob>();
  job->clients = std::move(clients);
  job->ended = std::move(ended);
  cancel_->store(false);
  for (const std::unique_ptr<THttpClient>& client : job->clients) {
    client->SetCancelSwitch(cancel_);
    if (notices) Listen(*client);
  }
  started_ = Clock::now();
  progress_ = {};
  TJob& running = *job;
  job_ = std::move(job);
  try {
    running.thread = std::thread([this, work = std::move(work)]() mutable {
      TJobContext context{*cancel_, [this](std::function<void()> run) {
                            TExchangeMessage m{Kind::Run, {}};
                            m.run = std::move(run);
                            queue_.Push(std::move(m));
                          }};
      try {
        work(context);
      } catch (...) {
        // The work reports its own failures through what it hands over.
      }
      queue_.Push({Kind::Finished, {}});
    });
  } catch (...) {
    job_.reset();
    throw;
  }
  if (notices) {
    ShowProgress();
    progress_timer_.start();
  }
}

// On the exchange's thread: the post, and the request's method name for the record.
void TExchangeRunner::Run(TCall& call) {
  try {
    call.method = TXMLRPCRequest(call.request.request, false, false).MethodName();
  } catch (const Exception&) {
    // A request whose method name cannot be read is recorded without one; it is still sent.
  }
  try {
    if (cancel_->load()) throw ECancelled();
    call.posted = true;
    call.reply = http_.Post(call.request.url, call.request.request);
  } catch (const ECancelled&) {
    call.cancelled = true;
  } catch (...) {
    call.failure = std::current_exception();
  }
  if (call.posted) call.wire = http_.LastWire();
  // The reply read here, so that the window's thread only shows it. The window reads it
  // again itself if this fails, or if the switches have changed meanwhile.
  if (!call.cancelled && !call.failure && !cancel_->load()) {
    auto body = std::make_shared<const std::string>(std::move(call.reply));
    try {
      call.prepared = std::make_unique<TPreparedReply>(body, call.request.utf8_to_wide,
                                                       call.request.remove_white_space,
                                                       call.request.values_wanted, *cancel_);
    } catch (...) {
      call.reply = *body;
    }
  }
  queue_.Push({Kind::Finished, {}});
}

void TExchangeRunner::Cancel() {
  if (!Busy() || cancel_->exchange(true)) return;
  if (call_) http_.Cancel();
  if (job_)
    for (const std::unique_ptr<THttpClient>& client : job_->clients) client->Cancel();
}

void TExchangeRunner::Finish() {
  if (!Busy()) return;
  finishing_ = true;
  Cancel();
  if (call_) call_->thread.join();
  if (job_) job_->thread.join();
  DeliverMessages();
  finishing_ = false;
}

// On the window's thread, whenever messages wait: handled in order, in slices.
void TExchangeRunner::DeliverMessages() {
  if (delivering_) return;
  delivering_ = true;
  const auto slice_end = Clock::now() + kDeliverySlice;
  for (;;) {
    if (pending_.empty()) {
      for (TExchangeMessage& m : queue_.Take()) pending_.push_back(std::move(m));
      if (pending_.empty()) break;
    }
    if (!finishing_ && Clock::now() >= slice_end) {
      queue_.Wake();
      break;
    }
    TExchangeMessage m = std::move(pending_.front());
    pending_.pop_front();
    Deliver(m);
  }
  delivering_ = false;
}

void TExchangeRunner::Deliver(TExchangeMessage& m) {
  if (!Busy()) return;
  std::exception_ptr& log_failure = call_ ? call_->log_failure : job_->log_failure;
  switch (m.kind) {
    case Kind::Show:
      if (!log_failure) emit Notice(QString::fromStdString(m.text));
      break;
    case Kind::Log:
      if (log_failure) break;
      try {
        write_log_(m.text);
      } catch (...) {
        // As when the log fails inside a notice: the work ends with that failure.
        log_failure = std::current_exception();
        Cancel();
      }
      break;
    case Kind::Chunked:
      progress_.chunked = true;
      break;
    case Kind::Progress:
      if (m.mode == TWorkMode::wmWrite) {
        progress_.sending = true;
        if (m.begin) {
          progress_.send_size = m.count;
          progress_.sent = 0;
        } else {
          progress_.sent = m.count;
        }
      } else if (m.begin) {
        progress_.received_before = progress_.received;
        progress_.receiving = true;
        progress_.reply_size = progress_.chunked ? 0 : m.count;
      } else {
        progress_.received = progress_.received_before + m.count;
      }
      ShowProgress();
      break;
    case Kind::Finished:
      if (call_) {
        End();
      } else {
        EndJob();
      }
      break;
    case Kind::Run:
      m.run();
      break;
  }
}

void TExchangeRunner::ShowProgress() {
  if (!Busy()) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  emit Progress(ProgressText(progress_, elapsed));
}

void TExchangeRunner::End() {
  std::unique_ptr<TCall> call = std::move(call_);
  if (call->thread.joinable()) call->thread.join();
  progress_timer_.stop();

  TExchangeEnd end;
  end.request_ = std::move(call->request.request);
  end.failure_ = call->log_failure ? call->log_failure : call->failure;
  const bool cancelled = !call->log_failure && (call->cancelled || cancel_->load() || finishing_);
  end.reply_text_ = std::move(call->reply);
  end.prepared_ = std::move(call->prepared);
  if (end.prepared_) end.body_ = end.prepared_->document->SharedXML();
  end.posted_ = call->posted;
  end.wire_ = std::move(call->wire);
  end.then_ = std::move(call->then);

  TExchangeRecord& record = end.record_;
  record.when = call->when;
  record.duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call->started);
  record.host = call->request.host;
  record.port = call->request.port;
  record.unix_socket = call->request.unix_socket;
  record.uri = call->request.url;
  record.method = call->method;
  record.command = call->request.command;
  record.request = end.request_;
  if (cancelled) {
    record.outcome = TExchangeRecord::TOutcome::Cancelled;
    record.message = kCancelledNotice;
    end.failure_ = nullptr;
  } else if (end.failure_) {
    record.outcome = TExchangeRecord::TOutcome::Failure;
    try {
      std::rethrow_exception(end.failure_);
    } catch (const std::exception& e) {
      record.message = e.what();
    } catch (...) {
      record.message = "Unknown error";
    }
  }
  call.reset();
  emit Finished(end);
}

void TExchangeRunner::EndJob() {
  std::unique_ptr<TJob> job = std::move(job_);
  if (job->thread.joinable()) job->thread.join();
  progress_timer_.stop();
  const bool cancelled = !job->log_failure && (cancel_->load() || finishing_);
  TJobEnded ended = std::move(job->ended);
  const std::exception_ptr failure = job->log_failure;
  job.reset();  // the clients go before the end is told
  if (ended) ended(cancelled, failure);
}

}  // namespace brevandt
