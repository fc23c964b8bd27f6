// The service and connection panel on top of the XML-RPC page: the Service list, filled
// from an OPML service list, and the host, port and URI fields a chosen service fills.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "opml/opml.h"
#include "util/text.h"
#include "window/mainform.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

namespace {

// Turns an OPML file into rows of a combo box and copies the chosen row's attributes into the
// connection fields and the request dialect boxes. The panel has to be built before a list is
// loaded, since loading fills its widgets. Loading keeps service_items_ in step with the rows, and
// ServiceChange uses the current row's index to find its item there. RequestDialect later reads
// the dialect back from the boxes, so a choice made there by hand counts as much as one made by a
// service.
constexpr const char* kServiceListFilter =
    "XML-RPC Service List OPML File(*.opml)|*.opml|All Files|*.*";

}  // namespace

void TMainForm::BuildConnectionPanel(QWidget* page) {
  Panel2 = MakePanel("Panel2", page);
  auto* grid = new QGridLayout(Panel2);
  grid->setContentsMargins(4, 3, 4, 3);
  grid->setVerticalSpacing(2);
  Label6 = MakeLabel("Label6", "Service", Panel2);
  lbHost = MakeLabel("lbHost", "Host", Panel2);
  lbPort = MakeLabel("lbPort", "Port", Panel2);
  uril = MakeLabel("uril", "URI", Panel2);
  Service = Named(new QComboBox(Panel2), "Service", "XML-RPC Service list");
  Service->setMaxVisibleItems(14);
  // Sizes the box by a minimum contents length rather than its longest entry, so a long service
  // name in a loaded list does not widen the panel.
  Service->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  OpenServiceListFileBtn = Named(new QToolButton(Panel2), "OpenServiceListFileBtn",
                                 "Open and Load OPML Service List file");
  OpenServiceListFileBtn->setAutoRaise(true);
  OpenServiceListFileBtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  // Keeps the button out of the Tab order, and a click on it leaves the focus where it was.
  OpenServiceListFileBtn->setFocusPolicy(Qt::NoFocus);
  host =
      Named(new QLineEdit("localhost", Panel2), "host", "[Required] Set XML-RPC Server host name.");
  port = Named(new QLineEdit("80", Panel2), "port", "XML-RPC Server's acceptable port#.");
  port->setMaximumWidth(64);
  uri = Named(new QLineEdit("/service/xmlrpc/", Panel2), "uri",
              "If XML-RPC Server needs URI routing");
  grid->addWidget(Label6, 0, 0);
  grid->addWidget(Service, 0, 1, 1, 3);
  grid->addWidget(OpenServiceListFileBtn, 0, 4);
  grid->addWidget(lbHost, 1, 0);
  grid->addWidget(host, 1, 1);
  grid->addWidget(lbPort, 1, 2);
  grid->addWidget(port, 1, 3, 1, 2);
  grid->addWidget(uril, 2, 0);
  grid->addWidget(uri, 2, 1, 1, 4);
  // Only column 1 stretches, so extra width goes to the host field and the fields that span that
  // column, while the port stays narrow.
  grid->setColumnStretch(1, 1);
  Label6->setBuddy(Service);
  lbHost->setBuddy(host);
  lbPort->setBuddy(port);
  uril->setBuddy(uri);
  // The page must already have a layout here.
  page->layout()->addWidget(Panel2);

  // QComboBox emits activated only when the user picks a row, not on setCurrentIndex or clear, so
  // filling the list does not overwrite the fields.
  ConnectCommand(Service, qOverload<int>(&QComboBox::activated), &TMainForm::ServiceChange);
  ConnectCommand(OpenServiceListFileBtn, &QToolButton::clicked,
                 &TMainForm::OpenServiceListFileExecute);
}

// Never raises: a failure ends up in the activity log.
void TMainForm::LoadServiceList(const std::string& file_name) {
  try {
    if (!service_list_) service_list_ = std::make_unique<TOpml>();
    service_list_->LoadFromFile(file_name);
    // Both are emptied together because a row's index is also its index in service_items_. The
    // pointers there are not owned; the items belong to service_list_.
    service_items_.clear();
    Service->clear();
    for (const auto& owned : service_list_->Items()) {
      TOpmlItem* item = owned.get();
      std::string text(Trim(item->Text()));
      if (item->ItemType() == "xmlrpc") {
        Service->addItem(Q(text));
        service_items_.push_back(item);
      } else {
        Service->addItem(Q(" ---  " + text + "  --- "));
        // A heading still takes a slot, as a null pointer, so the rows after it keep matching
        // indexes.
        service_items_.push_back(nullptr);
      }
    }
    // Adding to an empty combo box selects its first row; this undoes that, so no service appears
    // chosen while the fields hold other values.
    Service->setCurrentIndex(-1);
    if (Trim(S(host->text())).empty() && Service->count() > 0) {
      Service->setCurrentIndex(0);
      // Called by hand because setCurrentIndex does not emit activated. If row 0 is a heading, the
      // fields stay as they are.
      ServiceChange();
    }
  } catch (const std::exception& e) {
    WriteLog(e.what());
  }
}

void TMainForm::ServiceChange() {
  int index = Service->currentIndex();
  // The index is -1 when no row is selected; that is ruled out before the cast to an unsigned
  // type.
  if (index < 0 || static_cast<std::size_t>(index) >= service_items_.size()) return;
  TOpmlItem* item = service_items_[static_cast<std::size_t>(index)];
  if (!item || item->ItemType() != "xmlrpc") return;
  host->setText(Q(item->Attribute("host")));
  port->setText(Q(item->Attribute("port")));
  uri->setText(Q(item->Attribute("uri")));
  // The way in, where the service names one: a unix-domain socket (supervisord's).
  UnixSocket->setText(Q(item->Attribute("socket")));
  SetRequestDialect(item->Attribute("nil"), item->Attribute("i8"), item->Attribute("charset"));
  if (ClearMethodNameListByHostChange->isChecked()) {
    // The listed method names came from the server used before.
    MethodNameList->clear();
    Introspects->setEnabled(false);
  }
}

xmlrpc::Dialect TMainForm::RequestDialect() const {
  xmlrpc::Dialect d;
  d.nil = xmlrpc::ParseNilStyle(S(NilStyle->currentText()));
  d.i8 = xmlrpc::ParseI8Style(S(I8Style->currentText()));
  d.charset = xmlrpc::ParseCharset(S(RequestCharset->currentText()));
  return d;
}

void TMainForm::SetRequestDialect(const std::string& nil, const std::string& i8,
                                  const std::string& charset) {
  // A value the program does not know leaves the default, and the log says so.
  auto choose = [this](QComboBox* box, const std::string& text, const char* what) {
    // MatchFixedString ignores case, and findText gives -1 when nothing matches. Empty text takes
    // row 0 without a log line; an unknown text gives -1, is logged, and max(-1, 0) also selects
    // row 0.
    const int at = text.empty() ? 0 : box->findText(Q(text), Qt::MatchFixedString);
    if (at < 0) WriteLog(std::string("The service's ") + what + " \"" + text + "\" is not known");
    box->setCurrentIndex(std::max(at, 0));
  };
  choose(NilStyle, nil, "nil");
  choose(I8Style, i8, "i8");
  choose(RequestCharset, charset, "charset");
}

void TMainForm::OpenServiceListFileExecute() {
  QString file = desktop_.OpenFileName(this, kServiceListFilter, "opml", Q(files_.data_dir));
  // The name is empty when the dialog was cancelled; the current list then stays.
  if (file.isEmpty()) return;
  LoadServiceList(S(file));
}

}  // namespace brevandt
