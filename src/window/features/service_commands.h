#pragma once
// The service panel's commands: a chosen service names its way in (a unix-domain socket),
// its sign-in user and its dialect; Save as service adds the connection as it stands to the
// service list.
#include <QObject>
#include <string>

#include "window/features/server_link.h"

namespace brevandt {

class TOpmlItem;
class TServicePanel;
class TSettingsPage;
class TSystemPage;

class TServiceCommands : public QObject {
  Q_OBJECT

 public:
  // `service_list` is the list loaded at start-up, which Save as service writes.
  TServiceCommands(TWindowTools tools, TServicePanel& panel, TSettingsPage& settings,
                   TSystemPage& methods, std::string service_list, QObject* parent);

  // Adds the connection as it stands (host, port, URI, socket, dialect, sign-in user; never
  // a password) to the service list under a name the user gives, and chooses it.
  void SaveAsService();

 private:
  void Chosen(const TOpmlItem& item);

  TWindowTools tools_;
  TServicePanel& panel_;
  TSettingsPage& settings_;
  TSystemPage& methods_;
  const std::string service_list_;
};

}  // namespace brevandt
