#pragma once
// The History page's commands: every exchange of the window is recorded as it ends; Run
// again puts the chosen entry's connection and request back and executes it; exchanges
// exported as recordings can be served back by the mock server (brevandt-xmlrpc-mock, beside
// this program), a process of its own that stops with the window or when another folder is
// served.
#include <QObject>
#include <QString>
#include <string>

#include "window/features/server_link.h"

class QProcess;

namespace brevandt {

class THistoryPage;
class TRequestPage;
class TServicePanel;
class TSettingsPage;

class THistoryCommands : public QObject {
  Q_OBJECT

 public:
  // `program` is this program's path: the mock server lies beside it.
  THistoryCommands(TServerLink& link, TWindowTools tools, THistoryPage& page, TServicePanel& panel,
                   TSettingsPage& settings, TRequestPage& request, std::string program,
                   QObject* parent);
  ~THistoryCommands() override;

  // Stops the mock server, when one serves.
  void StopServing();

 private:
  void Record(const TKeptExchange& exchange);
  void RunAgain();
  // After the History page exported recordings: offers to serve them.
  void OfferToServe(const QString& folder);

  TServerLink& link_;
  TWindowTools tools_;
  THistoryPage& page_;
  TServicePanel& panel_;
  TSettingsPage& settings_;
  TRequestPage& request_;
  const std::string program_;
  QProcess* mock_server_ = nullptr;
};

}  // namespace brevandt
