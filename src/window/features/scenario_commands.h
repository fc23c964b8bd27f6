#pragma once
// Scenarios in the window: the Scenario page runs a scenario file against its server with the
// chosen environment, as a job of the window's background work on clients set up as the
// window's own; values captured from the Values view become variables; the last request
// executed and its reply become a step of a scenario.
#include <QObject>
#include <QString>
#include <string>

#include "window/features/server_link.h"

namespace brevandt {

class TRequestPage;
class TResponsePage;
class TScenarioPage;
class TServicePanel;
class TSettingsPage;
namespace xmlrpc {
class Value;
}

class TScenarioCommands : public QObject {
  Q_OBJECT

 public:
  TScenarioCommands(TServerLink& link, TWindowTools tools, TScenarioPage& page,
                    TRequestPage& request, TResponsePage& response, TServicePanel& panel,
                    TSettingsPage& settings, std::string log_file, QObject* parent);

  // The last request executed, as typed ({{name}} and all), and its reply: for Add as step.
  void Executed(const std::string& typed_request, const std::string& reply);

 private:
  // Runs the page's file against its server (its own, or the connection's when it names
  // none).
  void Run(const QObject* starter);
  void Ended(bool cancelled);
  // Keeps `value` from the Values view as a variable under a name the user gives.
  void Capture(const QString& path, const xmlrpc::Value& value);
  void ForgetCaptured();
  // Adds the last request executed and its reply to a scenario file as a step with a check.
  void AddAsStep();

  TServerLink& link_;
  TWindowTools tools_;
  TScenarioPage& page_;
  TRequestPage& request_;
  TServicePanel& panel_;
  TSettingsPage& settings_;
  const std::string log_file_;
  std::string last_request_, last_reply_;
};

}  // namespace brevandt
