// One call to the server, shared by every page that sends a request: the connection
// fields and time limits applied to the HTTP client, the post with the busy cursor, the
// activity log that receives the request, every transport notice and the reply, and the
// running exchange itself.
//
// The exchange runs on a thread of its own, which uses the HTTP client and nothing of the
// window: the client's events become messages in a queue that the window's thread reads in
// order, so every notice reaches the status bar and the log on the window's thread, in the
// order the client raised it, followed by the end of the exchange. The window stays live
// meanwhile; the command that started the exchange reads "Cancel", Esc cancels too, and the
// other commands that would start an exchange are disabled until the command has ended.
#include "window/server_call.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <cerrno>

#include "exchange/result_text.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "window/controls.h"
#include "window/desktop.h"
#include "window/mainform.h"
#include "window/response_views.h"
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
// The queue from the exchange's thread to the window's

TExchangeQueue::TExchangeQueue(std::function<void()> wake) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0)
    throw Exception("Cannot make the exchange's queue (error " + std::to_string(errno) + ")");
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this, wake] {
    std::uint64_t n;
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

TPostResult::TPostResult(std::unique_ptr<TXMLRPCResponse> reply, std::exception_ptr failure)
    : reply_(std::move(reply)), failure_(std::move(failure)) {}

TPostResult::~TPostResult() = default;

std::unique_ptr<TXMLRPCResponse> TPostResult::Reply() {
  if (failure_) std::rethrow_exception(failure_);
  return std::move(reply_);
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
// The log and the connection

std::string TMainForm::LogFileName() const {
  return files_.log;
}

void TMainForm::WriteLog(const std::string& text) {
  AppendLogLine(LogFileName(), text);
}

// A time limit field that is empty, not a number or not above 0 gives the client's default.
void TMainForm::ReadTimeouts() {
  auto limit = [](const QLineEdit* edit, std::chrono::milliseconds def) {
    const auto def_seconds = std::chrono::duration_cast<std::chrono::seconds>(def);
    const int v = StrToIntDef(S(edit->text()), static_cast<int>(def_seconds.count()));
    return v > 0 ? std::chrono::seconds(v) : def_seconds;
  };
  http_.SetConnectTimeout(limit(ConnectTimeout, THttpClient::kDefaultConnectTimeout));
  http_.SetReadTimeout(limit(ReadTimeout, THttpClient::kDefaultReadTimeout));
  http_.SetTotalTimeout(limit(TotalTimeout, THttpClient::kDefaultTotalTimeout));
}

void TMainForm::ShowWire(const TServerCall& call) {
  if (call.command != "Execute" || !call.posted) return;
  // The body as it came, when it did: the reply text (a coded body shows its own bytes).
  const std::string_view body = call.prepared && call.prepared->document
                                    ? std::string_view(call.prepared->document->XML())
                                    : std::string_view(call.reply);
  ResponseViews->SetWire(Q(WireText(call.wire, call.failure ? std::string_view() : body)));
}

TCheckedConnection TMainForm::PrepareConnection() {
  ReadTimeouts();
  ApplyConnectionSettings();
  TCheckedConnection c = brevandt::PrepareConnection(
      http_, {S(host->text()), S(port->text()), S(uri->text()), S(ProxyHost->text()),
              S(ProxyPort->text()), S(UnixSocket->text())});
  // Said once for each server a password goes to in the clear.
  const std::string warning = UnencryptedSignInWarning(http_, c.uri);
  if (!warning.empty() && told_unencrypted_.insert(Q(warning)).second) {
    ShowStatus(Q(warning));
    WriteLog(warning);
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Setting up: the client's events, the status bar's progress, Esc and Ctrl+Enter

void TMainForm::BuildExchangeControls() {
  queue_ = std::make_unique<TExchangeQueue>([this] { DeliverMessages(); });
  // The client's events, on the exchange's thread: each notice goes into the queue, to the
  // status bar and then (all but the end of a transfer) to the log. A cancel asked for
  // before the client started listening for it ends the exchange at its first event.
  auto sink = [this](Kind kind) {
    return [this, kind](const std::string& text) {
      if (cancel_requested_.load()) throw ECancelled();
      queue_->Push({kind, text});
    };
  };
  ConnectNotices(http_, sink(Kind::Show), sink(Kind::Log));
  auto on_status = http_.Events.OnStatus;
  http_.Events.OnStatus = [this, on_status](TStatus status, const std::string& text) {
    if (status == TStatus::hsStatusText && text == "Chunk Started")
      queue_->Push({Kind::Chunked, {}});
    on_status(status, text);
  };
  auto on_begin = http_.Events.OnWorkBegin;
  http_.Events.OnWorkBegin = [this, on_begin](TWorkMode mode, std::int64_t max) {
    on_begin(mode, max);
    queue_->Push({Kind::Progress, {}, mode, true, max});
  };
  auto on_work = http_.Events.OnWork;
  http_.Events.OnWork = [this, on_work](TWorkMode mode, std::int64_t count) {
    on_work(mode, count);
    queue_->Push({Kind::Progress, {}, mode, false, count});
  };

  progress_timer_.setInterval(kProgressInterval);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { UpdateProgress(); });

  CancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  CancelShortcut->setObjectName("CancelShortcut");
  CancelShortcut->setContext(Qt::WindowShortcut);
  CancelShortcut->setEnabled(false);
  connect(CancelShortcut, &QShortcut::activated, this, [this] { CancelExchange(); });

  ExecuteShortcut = new QShortcut(this);
  ExecuteShortcut->setObjectName("ExecuteShortcut");
  ExecuteShortcut->setKeys(QList<QKeySequence>{
      QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
      QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter)});
  ExecuteShortcut->setContext(Qt::WindowShortcut);
  // The Execute button's command, when the button could be pressed; never a cancel.
  connect(ExecuteShortcut, &QShortcut::activated, this, [this] {
    if (!Busy() && ExecuteRequestBtn->isEnabled()) Guard([this] { ExecuteRequestBtnClick(); });
  });
}

// ---------------------------------------------------------------------------------------
// Commands while an exchange runs

std::vector<QObject*> TMainForm::ExchangeCommands() const {
  return {ExecuteRequestBtn,  listMethodsBtn, BothBtn,           methodHelpBtn,
          methodSignatureBtn, HelpSignature1, methodHelp1,       methodSignature1,
          NewRequestBtn,      NewRequest1,    HistoryRunAgainBtn};
}

void TMainForm::RunExchangeCommand(QObject* control, const std::function<void()>& command) {
  if (Busy() || command_button_) {
    if (control == command_button_) CancelExchange();
    return;
  }
  Guard(command);
}

void TMainForm::LockCommands(QAbstractButton* starter) {
  command_button_ = starter;
  command_caption_ = starter->text();
  command_states_.clear();
  execute_wanted_ = !ExecuteRequestBtn->testAttribute(Qt::WA_ForceDisabled);
  for (QObject* c : ExchangeCommands()) {
    if (auto* w = qobject_cast<QWidget*>(c)) {
      command_states_.push_back({c, !w->testAttribute(Qt::WA_ForceDisabled)});
      w->setEnabled(c == starter);
    } else if (auto* a = qobject_cast<QAction*>(c)) {
      command_states_.push_back({c, a->isEnabled()});
      a->setEnabled(false);
    }
  }
  starter->setText("Cancel");
  CancelShortcut->setEnabled(true);
}

void TMainForm::UnlockCommands() {
  if (!command_button_) return;
  command_button_->setText(command_caption_);
  for (auto& [c, enabled] : command_states_) {
    const bool on = c == ExecuteRequestBtn ? execute_wanted_ : enabled;
    if (auto* w = qobject_cast<QWidget*>(c)) {
      w->setEnabled(on);
    } else if (auto* a = qobject_cast<QAction*>(c)) {
      a->setEnabled(on);
    }
  }
  command_states_.clear();
  command_button_ = nullptr;
  CancelShortcut->setEnabled(false);
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (Busy()) {
    // The window closes once the exchange has ended (FinishExchange).
    close_pending_ = true;
    CancelExchange();
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

// ---------------------------------------------------------------------------------------
// The exchange

void TMainForm::PostRequest(const std::string& request_text, const char* command,
                            QAbstractButton* starter, TPostThen then) {
  if (call_) throw Exception("Another exchange is running");
  TCheckedConnection c = PrepareConnection();
  auto call = std::make_unique<TServerCall>();
  call->url = c.uri;
  call->request = request_text;
  call->command = command;
  call->host = c.host;
  call->unix_socket = c.unix_socket;
  call->port = c.port;
  call->then = std::move(then);
  call->when = std::chrono::system_clock::now();
  call->started = Clock::now();
  call->utf8_to_wide = UTF8ToWideConversion->isChecked();
  call->remove_white_space = RemoveXMLWhiteSpace->isChecked();
  call->values_wanted = ResponseViews->WantsValues();

  desktop_.SetBusyCursor(true);
  const bool locked_here = !command_button_;
  if (locked_here) LockCommands(starter);
  cancel_requested_.store(false);
  TServerCall& running = *call;
  call_ = std::move(call);
  progress_ = {};
  UpdateProgress();
  ProgressPanel->show();
  progress_timer_.start();
  try {
    running.thread = std::thread([this, &running] { RunExchange(running); });
  } catch (...) {
    call_.reset();
    progress_timer_.stop();
    ProgressPanel->hide();
    desktop_.SetBusyCursor(false);
    if (locked_here) UnlockCommands();
    throw;
  }
}

// On the exchange's thread: the post, and the request's method name for the record.
void TMainForm::RunExchange(TServerCall& call) {
  try {
    call.method = TXMLRPCRequest(call.request, false, false).MethodName();
  } catch (const std::exception&) {
    // A request whose method name cannot be read is recorded without one; it is still sent.
  }
  try {
    if (cancel_requested_.load()) throw ECancelled();
    call.posted = true;
    call.reply = http_.Post(call.url, call.request);
  } catch (const ECancelled&) {
    call.cancelled = true;
  } catch (...) {
    call.failure = std::current_exception();
  }
  if (call.posted) call.wire = http_.LastWire();
  // The reply read here, so that the window's thread only shows it. The window reads it
  // again itself if this fails, or if the switches have changed meanwhile.
  if (!call.cancelled && !call.failure && !cancel_requested_.load()) {
    auto body = std::make_shared<const std::string>(std::move(call.reply));
    try {
      call.prepared = std::make_unique<TPreparedReply>(
          body, call.utf8_to_wide, call.remove_white_space, call.values_wanted, cancel_requested_);
    } catch (...) {
      call.reply = *body;
    }
  }
  queue_->Push({Kind::Finished, {}});
}

void TMainForm::CancelExchange() {
  if (!call_ || cancel_requested_.exchange(true)) return;
  http_.Cancel();
}

// On the window's thread, whenever messages wait: handled in order, in slices.
void TMainForm::DeliverMessages() {
  if (delivering_) return;  // a message box of a command is open: the outer round goes on
  delivering_ = true;
  const auto slice_end = Clock::now() + kDeliverySlice;
  for (;;) {
    if (pending_.empty()) {
      for (TExchangeMessage& m : queue_->Take()) pending_.push_back(std::move(m));
      if (pending_.empty()) break;
    }
    if (!destroying_ && Clock::now() >= slice_end) {
      queue_->Wake();
      break;
    }
    TExchangeMessage m = std::move(pending_.front());
    pending_.pop_front();
    Deliver(m);
  }
  delivering_ = false;
}

void TMainForm::Deliver(TExchangeMessage& m) {
  if (!call_) return;
  switch (m.kind) {
    case Kind::Show:
      if (!call_->log_failure) ShowStatus(Q(m.text));
      break;
    case Kind::Log:
      if (call_->log_failure) break;
      try {
        WriteLog(m.text);
      } catch (...) {
        // As when the log fails inside a notice: the exchange ends with that failure.
        call_->log_failure = std::current_exception();
        if (!cancel_requested_.exchange(true)) http_.Cancel();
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
      UpdateProgress();
      break;
    case Kind::Finished:
      FinishExchange();
      break;
  }
}

void TMainForm::UpdateProgress() {
  if (!call_) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call_->started);
  ProgressPanel->setText(ProgressText(progress_, elapsed));
}

void TMainForm::FinishExchange() {
  std::unique_ptr<TServerCall> call = std::move(call_);
  if (call->thread.joinable()) call->thread.join();
  progress_timer_.stop();
  ProgressPanel->hide();
  desktop_.SetBusyCursor(false);

  const std::exception_ptr failure = call->log_failure ? call->log_failure : call->failure;
  const bool cancelled =
      !call->log_failure && (call->cancelled || cancel_requested_.load() || destroying_);

  // The reply document, read with the switches as they stand now, as the command reads it:
  // the one prepared on the exchange's thread, unless they have changed since.
  std::unique_ptr<TXMLRPCResponse> reply;
  ShowWire(*call);
  std::unique_ptr<TPreparedReply> prepared = std::move(call->prepared);
  if (!cancelled && !failure) {
    const bool utf8 = UTF8ToWideConversion->isChecked();
    const bool pack = RemoveXMLWhiteSpace->isChecked();
    if (prepared && prepared->complete && prepared->document->Utf8ToWide() == utf8 &&
        prepared->document->RemoveWhiteSpace() == pack) {
      reply = std::move(prepared->document);
      prepared->document = std::make_unique<TXMLRPCResponse>(reply->SharedXML(), utf8, pack);
    } else if (prepared) {
      reply = std::make_unique<TXMLRPCResponse>(prepared->document->SharedXML(), utf8, pack);
      prepared.reset();
    } else {
      reply = std::make_unique<TXMLRPCResponse>(std::move(call->reply), utf8, pack);
    }
  } else {
    prepared.reset();
  }
  TExchangeRecord record;
  record.when = call->when;
  record.duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call->started);
  record.host = call->host;
  record.port = call->port;
  record.unix_socket = call->unix_socket;
  record.uri = call->url;
  record.method = call->method;
  record.command = call->command;
  record.request = call->request;
  record.response = reply.get();
  record.prepared = prepared.get();
  if (cancelled) {
    record.outcome = TExchangeRecord::TOutcome::Cancelled;
    record.message = kCancelledNotice;
  } else if (failure) {
    record.outcome = TExchangeRecord::TOutcome::Failure;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      record.message = e.what();
    } catch (...) {
      record.message = "Unknown error";
    }
  }
  Guard([&] { ExchangeFinished(record); });

  if (cancelled) {
    ShowStatus(kCancelledNotice);
    Guard([this] { WriteLog(kCancelledNotice); });
  } else {
    TPostResult result(std::move(reply), failure);
    prepared_ = prepared.get();
    Guard([&] { call->then(result); });
    prepared_ = nullptr;
  }
  // The command has ended unless what it did with the reply started another exchange.
  if (!call_) {
    UnlockCommands();
    if (close_pending_ && !destroying_) close();
  }
}

// Every finished exchange passes here, with all that is known of it.
void TMainForm::ExchangeFinished(const TExchangeRecord& record) {
  THistoryEntry entry;
  entry.when = record.when;
  entry.duration = record.duration;
  entry.host = record.host;
  entry.port = record.port;
  entry.unix_socket = record.unix_socket;
  entry.uri = record.uri;
  entry.command = record.command;
  entry.method = record.method;
  entry.request = std::string(record.request);
  std::shared_ptr<const std::string> reply;
  switch (record.outcome) {
    case TExchangeRecord::TOutcome::Reply:
      if (record.prepared && record.prepared->Matches(*record.response)) {
        if (record.prepared->is_fault) {
          entry.outcome = THistoryOutcome::Fault;
          entry.fault_code = record.prepared->fault_code;
          entry.message = record.prepared->fault_string;
        }
      } else if (record.response->IsFault()) {
        entry.outcome = THistoryOutcome::Fault;
        entry.fault_code = record.response->FaultCode();
        entry.message = record.response->FaultString();
      }
      reply = record.response->SharedXML();  // shared with the window, not copied
      break;
    case TExchangeRecord::TOutcome::Failure:
      entry.outcome = THistoryOutcome::Failure;
      entry.message = record.message;
      break;
    case TExchangeRecord::TOutcome::Cancelled:
      entry.outcome = THistoryOutcome::Cancelled;
      entry.message = record.message;
      break;
  }
  RecordExchange(std::move(entry), std::move(reply));
}

}  // namespace brevandt
