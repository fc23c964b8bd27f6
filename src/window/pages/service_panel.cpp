/*
 * Keeps a list of services and the host, port and URI fields in step. LoadServiceList fills the
 * list from an OPML file, ServiceChange copies the chosen entry into the fields and announces it,
 * and FieldsEdited marks the entry as edited once the fields differ from it. The combo box and
 * service_items_ share one index, and the items behind it belong to service_list_, so the three
 * change together. chosen_ remembers the entry the fields came from, even while the combo box
 * shows none selected.
 */
#include "window/pages/service_panel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "opml/opml.h"
#include "util/inifile.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/widgets/desktop.h"
#include "window/widgets/icons.h"

namespace brevandt {

namespace {

constexpr const char* kServiceListFilter =
    "XML-RPC Service List OPML File(*.opml)|*.opml|All Files|*.*";

}  // namespace

// Choosing a service and opening a list run inside guard_, which is handed the work as a function;
// the save button just passes its click on as a signal.
TServicePanel::TServicePanel(TDesktop& desktop, QString data_dir, TGuard guard, QWidget* parent)
    : QFrame(parent), desktop_(desktop), data_dir_(std::move(data_dir)), guard_(std::move(guard)) {
  setObjectName("Panel2");
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 3, 4, 3);
  grid->setVerticalSpacing(2);
  label_ = MakeLabel("Label6", "Service", this);
  host_label_ = MakeLabel("lbHost", "Host", this);
  port_label_ = MakeLabel("lbPort", "Port", this);
  uri_label_ = MakeLabel("uril", "URI", this);
  service_ = Named(new QComboBox(this), "Service", "XML-RPC Service list");
  service_->setMaxVisibleItems(14);
  // With this policy a long service name does not widen the panel.
  service_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  open_ = Named(new QToolButton(this), "OpenServiceListFileBtn",
                "Open and Load OPML Service List file");
  open_->setAutoRaise(true);
  open_->setIcon(FolderIcon(true));
  open_->setFocusPolicy(Qt::NoFocus);
  save_ = Named(new QToolButton(this), "SaveServiceBtn",
                "Save as service: add this connection to your service list.");
  save_->setAutoRaise(true);
  save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  save_->setFocusPolicy(Qt::NoFocus);
  host_ =
      Named(new QLineEdit("localhost", this), "host", "[Required] Set XML-RPC Server host name.");
  port_ = Named(new QLineEdit("80", this), "port", "XML-RPC Server's acceptable port#.");
  port_->setMaximumWidth(64);
  uri_ =
      Named(new QLineEdit("/service/xmlrpc/", this), "uri", "If XML-RPC Server needs URI routing");
  grid->addWidget(label_, 0, 0);
  grid->addWidget(service_, 0, 1, 1, 3);
  grid->addWidget(open_, 0, 4);
  grid->addWidget(save_, 0, 5);
  grid->addWidget(host_label_, 1, 0);
  grid->addWidget(host_, 1, 1);
  grid->addWidget(port_label_, 1, 2);
  grid->addWidget(port_, 1, 3, 1, 3);
  grid->addWidget(uri_label_, 2, 0);
  grid->addWidget(uri_, 2, 1, 1, 5);
  socket_label_ = MakeLabel("lbSocketInUse", "Socket", this);
  socket_ = Named(new QLabel(this), "SocketInUse",
                  "The calls go over this unix-domain socket instead of host and port; the "
                  "Settings page sets it.");
  socket_->setTextFormat(Qt::PlainText);
  socket_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The width a long path would ask for is ignored, so it cannot stretch the panel; the tooltip
  // holds the path in full.
  socket_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(socket_label_, 3, 0);
  grid->addWidget(socket_, 3, 1, 1, 5);
  // The row starts hidden; this needs both labels, so it follows their creation.
  ShowUnixSocket({});
  grid->setColumnStretch(1, 1);
  label_->setBuddy(service_);
  host_label_->setBuddy(host_);
  port_label_->setBuddy(port_);
  uri_label_->setBuddy(uri_);

  // `activated` comes from the user's choice, not from setCurrentIndex. LoadServiceList,
  // ShowChosen and FieldsEdited can therefore move the selection without overwriting the fields.
  connect(service_, qOverload<int>(&QComboBox::activated), this,
          [this] { guard_([this] { ServiceChange(); }); });
  connect(open_, &QToolButton::clicked, this,
          [this] { guard_([this] { OpenServiceListFileExecute(); }); });
  connect(save_, &QToolButton::clicked, this, &TServicePanel::SaveAsServiceRequested);
  // `textEdited` comes from typing, not from setText, so ServiceChange can fill the three fields
  // one after another without being taken for an edit halfway.
  for (QLineEdit* field : {host_, port_, uri_})
    connect(field, &QLineEdit::textEdited, this, [this] { FieldsEdited(); });
}

TServicePanel::~TServicePanel() = default;

// An empty path hides the row.
void TServicePanel::ShowUnixSocket(const QString& path) {
  socket_->setText(path);
  socket_->setToolTip(path);
  socket_label_->setVisible(!path.isEmpty());
  socket_->setVisible(!path.isEmpty());
}

void TServicePanel::LoadServiceList(const std::string& file_name) {
  try {
    if (!service_list_) service_list_ = std::make_unique<TOpml>();
    service_list_->LoadFromFile(file_name);
    // The items point into service_list_, which has just been loaded anew, so the old pointers go
    // before anything reads them.
    service_items_.clear();
    service_->clear();
    // The old index would now point at some other entry.
    chosen_ = -1;
    for (const auto& owned : service_list_->Items()) {
      TOpmlItem* item = owned.get();
      std::string text(Trim(item->Text()));
      // A heading still takes a place in service_items_, as null, so that the indexes keep
      // matching those of the combo box.
      if (item->ItemType() == "xmlrpc") {
        service_->addItem(Q(text));
        service_items_.push_back(item);
      } else {
        service_->addItem(Q(" ---  " + text + "  --- "));
        service_items_.push_back(nullptr);
      }
    }
    // A combo box may select its first entry while being filled; this undoes that, so a list
    // loaded beside a host already set selects nothing.
    service_->setCurrentIndex(-1);
    // Selecting by code sends no `activated`, so ServiceChange is called by hand to fill the
    // fields.
    if (Trim(S(host_->text())).empty() && service_->count() > 0) {
      service_->setCurrentIndex(0);
      ServiceChange();
    }
  } catch (const std::exception& e) {
    emit LogLine(e.what());
  }
}

// The four values are compared as text, so ports "80" and "080" differ. Headings are passed over,
// and the first of several equal entries wins.
int TServicePanel::FindConnection(const QString& host, const QString& port, const QString& uri,
                                  const QString& socket) const {
  for (std::size_t i = 0; i < service_items_.size(); ++i) {
    const TOpmlItem* item = service_items_[i];
    if (item && item->ItemType() == "xmlrpc" && Q(item->Attribute("host")) == host &&
        Q(item->Attribute("port")) == port && Q(item->Attribute("uri")) == uri &&
        Q(item->Attribute("socket")) == socket)
      return static_cast<int>(i);
  }
  return -1;
}

void TServicePanel::ShowChosen(int index) {
  chosen_ = index;
  service_->setCurrentIndex(index);
}

QString TServicePanel::EntryText(int index) const {
  return service_->itemText(index);
}

void TServicePanel::FieldsEdited() {
  // Without a chosen entry there is nothing to compare with, and the list is left as it is.
  if (chosen_ < 0 || static_cast<std::size_t>(chosen_) >= service_items_.size()) return;
  const TOpmlItem* item = service_items_[static_cast<std::size_t>(chosen_)];
  const bool same = host_->text() == Q(item->Attribute("host")) &&
                    port_->text() == Q(item->Attribute("port")) &&
                    uri_->text() == Q(item->Attribute("uri"));
  if (same) {
    service_->setCurrentIndex(chosen_);
  } else {
    // The placeholder shows only while no entry is selected, hence both calls. chosen_ is kept:
    // changing port 80 to 81 shows "name (edited)", and typing 80 again selects the entry once
    // more.
    service_->setPlaceholderText(service_->itemText(chosen_) + " (edited)");
    service_->setCurrentIndex(-1);
  }
}

// The borrowed pointers go first and their owner last, so no entry outlives its item. The host,
// port and URI fields keep their texts.
void TServicePanel::Clear() {
  chosen_ = -1;
  service_items_.clear();
  service_->clear();
  service_list_.reset();
}

// The first match wins and headings are skipped. The item belongs to service_list_, so the pointer
// must not be kept past Clear or another load.
const TOpmlItem* TServicePanel::FindService(const std::string& name) const {
  for (const TOpmlItem* item : service_items_)
    if (item && item->Text() == name) return item;
  return nullptr;
}

int TServicePanel::ServiceCount() const {
  return service_->count();
}

// Having no selection or choosing a heading leaves the fields and chosen_ untouched.
void TServicePanel::ServiceChange() {
  const int index = service_->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= service_items_.size()) return;
  TOpmlItem* item = service_items_[static_cast<std::size_t>(index)];
  if (!item || item->ItemType() != "xmlrpc") return;
  host_->setText(Q(item->Attribute("host")));
  port_->setText(Q(item->Attribute("port")));
  uri_->setText(Q(item->Attribute("uri")));
  // Set before the signal, so that whoever handles ServiceChosen finds the panel already in its
  // new state.
  chosen_ = index;
  emit ServiceChosen(*item);
}

void TServicePanel::OpenServiceListFileExecute() {
  const QString file = desktop_.OpenFileName(this, kServiceListFilter, "opml", data_dir_);
  // An empty name means no file was chosen; the present list stays.
  if (file.isEmpty()) return;
  LoadServiceList(S(file));
}

QString TServicePanel::Host() const {
  return host_->text();
}

QString TServicePanel::Port() const {
  return port_->text();
}

QString TServicePanel::Uri() const {
  return uri_->text();
}

void TServicePanel::SetTarget(const QString& host, const QString& port, const QString& uri) {
  host_->setText(host);
  port_->setText(port);
  uri_->setText(uri);
  // setText does not count as typing, so the comparison with the chosen entry is started here,
  // after all three fields have their new values.
  FieldsEdited();
}

TSettingRows TServicePanel::SettingRows() {
  return {
      rows::Text("Connection", "host", 11, 13, "", host_),
      rows::Text("Connection", "uri", 12, 14, "", uri_),
      // Read and written as an integer (a text that is not one is saved as 80); a variable
      // ({{port}}), which the environment gives a number when a call is made, is kept as
      // typed.
      {"Connection", "port", 13, 15, std::string("80"),
       [this](const TSettingValue& v) {
         // A stored "8081" is shown as 8081 and "abc" as 80, while "{{port}}" goes into the field
         // unchanged.
         const std::string stored = std::get<std::string>(v);
         port_->setText(rows::HoldsVariable(stored)
                            ? Q(stored)
                            : QString::number(TIniFile::Integer(stored, 80)));
       },
       [this] {
         // The row yields text for a variable and a number otherwise, so a reader of this value
         // has to expect either type.
         const std::string typed = S(port_->text());
         return rows::HoldsVariable(typed) ? TSettingValue(typed)
                                           : TSettingValue(StrToIntDef(typed, 80));
       }},
  };
}

}  // namespace brevandt
