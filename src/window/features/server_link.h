#pragma once
// How a feature of the window reaches the server: it posts a request, or starts a job of its
// own exchanges, and hears the end. Everything else about an exchange (the connection fields,
// the Settings page's HTTPS, sign-in and headers, the thread, the busy state and its cancel,
// the progress, trusting a certificate) stays behind this interface.
//
// While work runs, the pages show it (ShowWork: their commands wait, the control that started
// the work reads "Cancel") until WorkEnded; every exchange, a job's too, ends in Finished once,
// which is where the history records it.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/variables.h"
#include "window/exchange/exchange_runner.h"
#include "window/widgets/controls.h"

namespace brevandt {

class TDesktop;

// What a job posts over: clients set up as the window's own for one server.
struct TJobClients {
  std::vector<std::unique_ptr<THttpClient>> clients;
  std::string uri;  // as posted
  // Said once each: a password going out unencrypted, the window's credentials withheld.
  std::vector<std::string> notices;
};

// An exchange as it is kept (the history, the Wire view): a secret's text stands as {{name}}
// in its texts.
struct TKeptExchange {
  const TExchangeRecord& record;
  std::string_view request;
  // The reply's text, shared; null when no reply came.
  std::shared_ptr<const std::string> reply;
  // Execute's exchange as it went over the wire; empty for others.
  QString wire;
};

class TServerLink : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The connection as the window's fields give it, {{name}} and all.
  virtual TConnectionFields Fields() const = 0;
  // The chosen environment's variables, read from its file now, and the captured ones,
  // which win; a secret is read from the desktop's store when it is used.
  virtual TVariables Variables() const = 0;
  // The values captured from replies for {{name}}, kept until the window closes.
  virtual TVariables& Captured() = 0;

  // Checks the connection (raising, before anything is sent, on a bad field) and posts
  // `request_text` on the runner's thread. `then` runs on the window's thread once the
  // exchange has ended, unless it was cancelled; it may post again (the command goes on).
  // `command` names the exchange for the history; `starter` is the control it came from.
  // `secrets` are the texts of the secrets the request carries, by name: where the exchange
  // is kept they stand as {{name}}. `values_wanted`: the reply is read as values on the
  // runner's thread too.
  struct TPost {
    std::string request_text;
    const char* command = "";
    const QObject* starter = nullptr;
    std::vector<std::pair<std::string, std::string>> secrets;
    bool values_wanted = false;
  };
  virtual void Post(TPost post, TPostThen then) = 0;

  // `count` clients for a job's exchanges with `fields` (their variables put in already,
  // from `vars`), set up as the window's own client; the window's sign-in, extra headers
  // and client certificate go only to the server the window's own fields name.
  virtual TJobClients ClientsFor(const TConnectionFields& fields, const TVariables& vars,
                                 int count) = 0;
  // Starts a job over `clients` (see TExchangeRunner::StartJob); `ended` runs once it has
  // ended, after WorkEnded.
  virtual void StartJob(std::vector<std::unique_ptr<THttpClient>> clients, bool notices,
                        TJobWork work, const QObject* starter, TJobEnded ended) = 0;
  // A job's exchange, for the history (Finished).
  virtual void Record(const TExchangeRecord& record) = 0;

  virtual bool Busy() const = 0;
  // Ends the running work at once; nothing when none runs.
  virtual void Cancel() = 0;

 signals:
  // Work started from `starter` runs now.
  void WorkStarted(const QObject* starter);
  void WorkEnded();
  // An exchange has ended, whatever its outcome.
  void Finished(const TKeptExchange& exchange);
};

// Lets `page` show the link's work (ShowWork, ShowWorkEnded): its commands wait meanwhile.
template <typename Page>
void ShowWorkOn(TServerLink& link, Page& page) {
  QObject::connect(&link, &TServerLink::WorkStarted, &page, &Page::ShowWork);
  QObject::connect(&link, &TServerLink::WorkEnded, &page, &Page::ShowWorkEnded);
}

// The same, and the button of the running command, which reads "Cancel", cancels it.
template <typename Page>
void ShowAndCancelWorkOn(TServerLink& link, Page& page) {
  ShowWorkOn(link, page);
  QObject::connect(&page, &Page::CancelWanted, &link, &TServerLink::Cancel);
}

// What a feature needs of the window besides the server.
struct TWindowTools {
  TDesktop& desktop;
  // The parent of the boxes a feature shows.
  QWidget* window;
  std::function<QString()> title;
  // Runs a command so that its failure is shown in a box and never escapes.
  TGuard guard;
  // A notice in the status bar; a line in the activity log (raises when it cannot be
  // written).
  std::function<void(const QString&)> status;
  std::function<void(const std::string&)> log;
  // Brings a page of the window into view.
  std::function<void(QWidget*)> show_page;
};

}  // namespace brevandt
