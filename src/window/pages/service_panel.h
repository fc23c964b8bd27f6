#pragma once
// The service and connection panel on top of the XML-RPC page: the Service list, filled from
// an OPML service list, and the host, port and URI fields a chosen service fills.
#include <QFrame>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "window/widgets/controls.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

#include "window/widgets/setting_rows.h"

namespace brevandt {

class TDesktop;
class TOpml;
class TOpmlItem;

class TServicePanel : public QFrame {
  Q_OBJECT

 public:
  // `data_dir`: where the service list dialog starts.
  TServicePanel(TDesktop& desktop, QString data_dir, TGuard guard, QWidget* parent = nullptr);
  ~TServicePanel() override;

  // Fills the Service list from an OPML file; when no host is set, its first service is
  // chosen. Never raises: a failure goes to LogLine.
  void LoadServiceList(const std::string& file_name);
  // The entry of the list for this connection (its host, port, URI and unix socket as
  // written); -1 when there is none.
  int FindConnection(const QString& host, const QString& port, const QString& uri,
                     const QString& socket) const;
  // Shows entry `index` as the one the fields came from, changing no field or setting.
  void ShowChosen(int index);
  QString EntryText(int index) const;
  // Forgets the service list.
  void Clear();
  int ServiceCount() const;
  // The service of the list named `name` (its text); null when there is none.
  const TOpmlItem* FindService(const std::string& name) const;
  // Asks for a service list file and loads it.
  void OpenServiceListFileExecute();

  // The connection fields as typed.
  QString Host() const;
  QString Port() const;
  QString Uri() const;
  void SetTarget(const QString& host, const QString& port, const QString& uri);
  // The panel's rows of the settings file: host, URI and port.
  TSettingRows SettingRows();
  // The unix-domain socket the calls go over in place of host and port (the Settings page
  // holds it), shown below the fields while there is one.
  void ShowUnixSocket(const QString& path);

 signals:
  // A service was chosen: its host, port and URI are in the fields; the rest of what the
  // entry names (socket, dialect) is for the window.
  void ServiceChosen(const TOpmlItem& item);
  void LogLine(const std::string& text);
  // "Save as service...": the window adds the connection to the service list.
  void SaveAsServiceRequested();

 private:
  void ServiceChange();
  // Once a field is edited, the list shows that the fields no longer match the service
  // chosen ("name (edited)"); edited back, the service shows again.
  void FieldsEdited();

  TDesktop& desktop_;
  const QString data_dir_;
  TGuard guard_;
  QLabel *label_, *host_label_, *port_label_, *uri_label_, *socket_label_, *socket_;
  QComboBox* service_;
  QToolButton *open_, *save_;
  QLineEdit *host_, *port_, *uri_;
  std::unique_ptr<TOpml> service_list_;
  // The item behind each entry of the list (null for a heading).
  std::vector<TOpmlItem*> service_items_;
  int chosen_ = -1;  // the entry the fields came from
};

}  // namespace brevandt
