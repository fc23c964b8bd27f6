#pragma once
// The Request page's commands that reach the server or its description: Execute (the request
// text with the environment's variables, its reply on the Response page and in the log), and
// Copy as curl or Python (the request and the connection handed to the clipboard).
#include <QObject>
#include <string>

#include "window/features/server_link.h"

namespace brevandt {

class TRequestPage;
class TResponsePage;
class TSettingsPage;

class TRequestCommands : public QObject {
  Q_OBJECT

 public:
  // `log_file` is the activity log, which receives the reply's line.
  TRequestCommands(TServerLink& link, TWindowTools tools, TRequestPage& page,
                   TResponsePage& response, TSettingsPage& settings, std::string log_file,
                   QObject* parent);

 signals:
  // Execute's request as typed ({{name}} and all) and its reply came back.
  void Executed(const std::string& typed_request, const std::string& reply);

 private:
  void ExecuteRequestBtnClick(const QObject* starter);
  // No password goes with them: curl and the script ask for them when they run.
  void CopyAs(bool python);

  TServerLink& link_;
  TWindowTools tools_;
  TRequestPage& page_;
  TResponsePage& response_;
  TSettingsPage& settings_;
  const std::string log_file_;
};

}  // namespace brevandt
