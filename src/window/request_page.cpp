// The Request page: the file browser above the request text, and the Execute command that
// sends the text as it stands and shows the reply on the Response page.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "util/activitylog.h"
#include "window/controls.h"
#include "window/mainform.h"
#include "window/textview.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

const char* const kRequestTemplate =
    "<?xml version=\"1.0\"?>\r\n"
    "<methodCall>\r\n"
    "<methodName><!-- Method name Here!! --></methodName>\r\n"
    "<params><param>\r\n"
    "<value><!-- Method Parameter 1 Here!! --></value>\r\n"
    "<value><!-- Method Parameter 2 Here!! --></value>\r\n"
    "<value><!-- Method Parameter n Here!! --></value>\r\n"
    "</param></params>\r\n"
    "</methodCall>\r\n";

void TMainForm::BuildRequestPage() {
  tabRequest = Named(new QWidget, "tabRequest");
  Pages->addTab(tabRequest, "Request");
  auto* page = new QVBoxLayout(tabRequest);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(2);

  ExplolorPanel = BuildBrowser(tabRequest);

  Panel1 = Named(new QFrame(tabRequest), "Panel1");
  auto* run_row = new QHBoxLayout(Panel1);
  run_row->setContentsMargins(4, 1, 4, 1);
  ExecuteRequestBtn = Named(new QPushButton("E&xecute", Panel1), "ExecuteRequestBtn");
  RequestInfoLabel = MakeLabel("RequestInfoLabel", "", Panel1);
  run_row->addWidget(ExecuteRequestBtn);
  run_row->addSpacing(10);
  run_row->addWidget(RequestInfoLabel, 1);

  Request = Named(new QPlainTextEdit(tabRequest), "Request");
  Request->setTabChangesFocus(true);
  Request->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* request_part = new QWidget;
  auto* request_box = new QVBoxLayout(request_part);
  request_box->setContentsMargins(0, 0, 0, 0);
  request_box->setSpacing(2);
  request_box->addWidget(Panel1);
  request_box->addWidget(Request, 1);

  Splitter2 = Named(new QSplitter(Qt::Vertical, tabRequest), "Splitter2");
  Splitter2->addWidget(ExplolorPanel);
  Splitter2->addWidget(request_part);
  Splitter2->setHandleWidth(3);
  Splitter2->setChildrenCollapsible(false);
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({request_browser_height_, 300});
  page->addWidget(Splitter2, 1);

  connect(Request, &QPlainTextEdit::textChanged, this, [this] { RequestChange(); });
  ConnectExchangeCommand(ExecuteRequestBtn, &QPushButton::clicked,
                         &TMainForm::ExecuteRequestBtnClick);
}

std::string TMainForm::RequestText() const {
  return MemoText(Request);
}

void TMainForm::SetRequestText(const std::string& text) {
  Request->setPlainText(ForMemo(text));
}

// While a command runs, Execute is either its Cancel or disabled; the state it follows the
// text to takes effect when the command ends.
void TMainForm::RequestChange() {
  const bool wanted = !Request->document()->isEmpty();
  if (command_button_) {
    execute_wanted_ = wanted;
    return;
  }
  ExecuteRequestBtn->setEnabled(wanted);
}

void TMainForm::ExecuteRequestBtnClick() {
  WriteLog(CollapseWhitespace(RequestText(), true));
  PostRequest(RequestText(), "Execute", ExecuteRequestBtn, [this](TPostResult& result) {
    std::unique_ptr<TXMLRPCResponse> reply = result.Reply();
    Response->clear();
    ResponseMsg->clear();
    const std::shared_ptr<const std::string> shown = ShowResponse(*reply);
    // The reply's display text, packed as it is written (packing the display text gives
    // what packing the reply gives).
    AppendPackedLogLine(LogFileName(), *shown);
  });
}

}  // namespace brevandt
