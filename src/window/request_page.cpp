// The Request page: the file browser above the request text, the parameters editor below it
// (shown on demand), and the Execute command that sends the text as it stands and shows the
// reply on the Response page. The request text gets colours, a check that reports where it
// cannot be read, and completion (widgets/request_editor.h); it can be copied as a curl
// command or a Python script.
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "util/activitylog.h"
#include "util/errors.h"
#include "window/mainform.h"
#include "window/pages/params_editor.h"
#include "window/pages/response_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/request_editor.h"
#include "window/widgets/textview.h"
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
  ParamsBtn = Named(new QPushButton("&Parameters", Panel1), "ParamsBtn",
                    "Show or hide the call as a table of parameters below the request text.");
  ParamsBtn->setCheckable(true);
  CopyAsCurl = Named(new QAction("Copy as &curl", this), "CopyAsCurl",
                     "Put a curl command that sends this request on the clipboard; curl asks "
                     "for a password.");
  CopyAsPython = Named(new QAction("Copy as &Python", this), "CopyAsPython",
                       "Put a Python script that sends this request on the clipboard; the "
                       "script asks for a password.");
  CopyAsBtn = Named(new QToolButton(Panel1), "CopyAsBtn",
                    "Copy the request as a curl command or a Python script.");
  CopyAsBtn->setText("Copy as");
  CopyAsBtn->setPopupMode(QToolButton::InstantPopup);
  auto* copy_menu = new QMenu(CopyAsBtn);
  copy_menu->addAction(CopyAsCurl);
  copy_menu->addAction(CopyAsPython);
  CopyAsBtn->setMenu(copy_menu);
  run_row->addWidget(ExecuteRequestBtn);
  run_row->addSpacing(10);
  run_row->addWidget(RequestInfoLabel, 1);
  run_row->addWidget(CopyAsBtn);
  run_row->addWidget(ParamsBtn);

  Request = Named(new QPlainTextEdit(tabRequest), "Request");
  Request->setTabChangesFocus(true);
  Request->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Request->setContextMenuPolicy(Qt::CustomContextMenu);
  RequestHelp = new TRequestEditorHelp(Request);
  RequestProblemPanel = MakeLabel("RequestProblemPanel", "", this);
  RequestProblemPanel->setTextFormat(Qt::PlainText);
  RequestProblemPanel->hide();
  auto* request_part = new QWidget;
  auto* request_box = new QVBoxLayout(request_part);
  request_box->setContentsMargins(0, 0, 0, 0);
  request_box->setSpacing(2);
  request_box->addWidget(Panel1);
  ParamsEditor = Named(new TParamsEditor(Request), "ParamsEditor");
  ParamsEditor->hide();
  RequestSplitter = Named(new QSplitter(Qt::Vertical), "RequestSplitter");
  RequestSplitter->addWidget(Request);
  RequestSplitter->addWidget(ParamsEditor);
  RequestSplitter->setHandleWidth(3);
  RequestSplitter->setChildrenCollapsible(false);
  RequestSplitter->setStretchFactor(0, 1);
  request_box->addWidget(RequestSplitter, 1);

  Splitter2 = Named(new QSplitter(Qt::Vertical, tabRequest), "Splitter2");
  Splitter2->addWidget(ExplolorPanel);
  Splitter2->addWidget(request_part);
  Splitter2->setHandleWidth(3);
  Splitter2->setChildrenCollapsible(false);
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({request_browser_height_, 300});
  page->addWidget(Splitter2, 1);

  connect(Request, &QPlainTextEdit::textChanged, this, [this] { RequestChange(); });
  connect(ParamsBtn, &QPushButton::toggled, this, [this](bool on) { ShowParamsEditor(on); });
  connect(Request, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = Request->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(CopyAsCurl);
    menu->addAction(CopyAsPython);
    menu->popup(Request->viewport()->mapToGlobal(at));
  });
  ConnectCommand(CopyAsCurl, &QAction::triggered, [this] { CopyAsExecute(false); });
  ConnectCommand(CopyAsPython, &QAction::triggered, [this] { CopyAsExecute(true); });
  // Where the request text cannot be read shows in the status bar until it reads again.
  connect(RequestHelp, &TRequestEditorHelp::Problem, this,
          [this](int line, int column, const QString& message) {
            RequestProblemPanel->setText(
                QString("Line %1, column %2: %3").arg(line).arg(column).arg(message));
            RequestProblemPanel->show();
          });
  connect(RequestHelp, &TRequestEditorHelp::NoProblem, this, [this] {
    RequestProblemPanel->clear();
    RequestProblemPanel->hide();
  });
  // Completion offers the method names the Introspection page lists.
  connect(tabSystem, &TSystemPage::MethodNamesChanged, this,
          [this](const QStringList& names) { RequestHelp->SetMethodNames(names); });
  ConnectExchangeCommand(ExecuteRequestBtn, &QPushButton::clicked,
                         &TMainForm::ExecuteRequestBtnClick);
}

std::string TMainForm::RequestText() const {
  return MemoText(Request);
}

void TMainForm::SetRequestText(const std::string& text) {
  // One edit that Ctrl+Z takes back, whatever replaced the text (a file, New request, Run
  // again).
  QTextCursor all(Request->document());
  all.select(QTextCursor::Document);
  all.insertText(ForMemo(text));
}

void TMainForm::ShowParamsEditor(bool shown) {
  if (ParamsBtn->isChecked() != shown) ParamsBtn->setChecked(shown);  // comes back here
  if (ParamsEditor->isVisibleTo(RequestSplitter) == shown) return;
  ParamsEditor->setVisible(shown);
  if (shown) {
    const int h = std::max(RequestSplitter->height(), 200);
    RequestSplitter->setSizes({h / 2, h - h / 2});
  }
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
  // The text still holds the value before a cell that does not read: that is not what the
  // user means to send.
  if (const QString cell = ParamsEditor->InvalidCell(); !cell.isEmpty())
    throw Exception(S(cell) +
                    ". Correct the value before executing: the request text does not "
                    "hold it yet");
  WriteLog(CollapseWhitespace(RequestText(), true));
  PostRequest(RequestText(), "Execute", ExecuteRequestBtn, [this](TPostResult& result) {
    std::unique_ptr<TXMLRPCResponse> reply = result.Reply();
    tabResponse->Clear();
    const std::shared_ptr<const std::string> shown = ShowResponse(*reply, result.Prepared(*reply));
    // The reply's display text packed, as it is written: packing the text shown gives what
    // packing the reply gives.
    AppendPackedLogLine(LogFileName(), *shown);
  });
}

}  // namespace brevandt
