// One call to the server, shared by every page that sends a request: the connection
// fields and time limits applied to the HTTP client, the post with the busy cursor, and the
// activity log that receives the request, every transport notice and the reply.
#include <QCheckBox>
#include <QLineEdit>

#include "util/activitylog.h"
#include "util/intconv.h"
#include "window/controls.h"
#include "window/desktop.h"
#include "window/mainform.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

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

TCheckedConnection TMainForm::PrepareConnection() {
  ReadTimeouts();
  ApplyConnectionSettings();
  return brevandt::PrepareConnection(http_, {S(host->text()), S(port->text()), S(uri->text()),
                                             S(ProxyHost->text()), S(ProxyPort->text())});
}

std::unique_ptr<TXMLRPCResponse> TMainForm::PostRequest(const std::string& request_text,
                                                        const char* command) {
  TCheckedConnection c = PrepareConnection();
  desktop_.SetBusyCursor(true);
  struct Restore {
    TDesktop& d;
    ~Restore() { d.SetBusyCursor(false); }
  } restore{desktop_};
  // What the history keeps of the exchange once it has ended.
  THistoryEntry done;
  done.when = std::chrono::system_clock::now();
  done.host = c.host;
  done.port = c.port;
  done.uri = c.uri;
  done.command = command;
  done.method = RequestMethodName(request_text);
  done.request = request_text;
  const auto started = std::chrono::steady_clock::now();
  auto took = [&started] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started);
  };
  std::string body;
  try {
    body = http_.Post(c.uri, request_text);
  } catch (const std::exception& e) {
    done.duration = took();
    done.outcome = THistoryOutcome::Failure;
    done.message = e.what();
    RecordExchange(std::move(done));
    throw;
  }
  done.duration = took();
  auto reply = std::make_unique<TXMLRPCResponse>(std::move(body), UTF8ToWideConversion->isChecked(),
                                                 RemoveXMLWhiteSpace->isChecked());
  if (reply->IsFault()) {
    done.outcome = THistoryOutcome::Fault;
    done.fault_code = reply->FaultCode();
    done.message = reply->FaultString();
  }
  done.reply = reply->XML();
  RecordExchange(std::move(done));
  return reply;
}

}  // namespace brevandt
