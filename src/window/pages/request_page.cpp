// The Request page's text, its Execute row and the parameters editor; the file browser above
// them is in request_browser.cpp.
#include "window/pages/request_page.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "window/pages/params_editor.h"
#include "window/widgets/controls.h"
#include "window/widgets/flow_layout.h"
#include "window/widgets/request_editor.h"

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

TRequestPage::TRequestPage(TDesktop& desktop, TGuard guard,
                           std::function<TReadOptions()> read_options, QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      guard_(std::move(guard)),
      read_options_(std::move(read_options)) {
  setObjectName("tabRequest");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(2);

  ExplolorPanel = BuildBrowser();
  // The browser's height as the user drags it, for the settings.
  ExplolorPanel->installEventFilter(this);

  Panel1 = Named(new QFrame(this), "Panel1");
  // One line as wide as the page allows; what does not fit goes on the next.
  auto* run_row = new TFlowLayout(Panel1, 4);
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
  connect(ExecuteRequestBtn, &QPushButton::clicked, this, [this] {
    if (!lock_.Locked()) {
      emit ExecuteWanted(ExecuteRequestBtn);
    } else if (lock_.IsStarter(ExecuteRequestBtn)) {
      emit CancelWanted();
    }
  });
  run_row->addSpacing(10);
  RequestInfoLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  run_row->addWidget(RequestInfoLabel);
  EnvironmentBox = Named(new QComboBox(Panel1), "EnvironmentBox",
                         "The environment whose variables {{name}} stands for: the files "
                         "NAME.env.yaml of the request folder.");
  EnvironmentBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  EnvironmentBox->addItem("No environment");
  run_row->addWidget(EnvironmentBox);
  CapturedBtn = Named(new QToolButton(Panel1), "CapturedBtn");
  CapturedBtn->hide();
  connect(CapturedBtn, &QToolButton::clicked, this, &TRequestPage::ForgetCapturedWanted);
  run_row->addWidget(CapturedBtn);
  run_row->addWidget(CopyAsBtn);
  AddAsStepBtn = Named(new QToolButton(Panel1), "AddAsStepBtn",
                       "Add the last request executed to a scenario file, as a step with a "
                       "check of the reply it got.");
  AddAsStepBtn->setText("Add as step...");
  connect(AddAsStepBtn, &QToolButton::clicked, this, &TRequestPage::AddAsStepWanted);
  run_row->addWidget(AddAsStepBtn);
  run_row->addWidget(ParamsBtn);

  Request = Named(new QPlainTextEdit(this), "Request");
  Request->setTabChangesFocus(true);
  Request->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Request->setContextMenuPolicy(Qt::CustomContextMenu);
  RequestHelp = new TRequestEditorHelp(Request);
  // The template shows where a call goes; it is not a call to find fault with.
  RequestHelp->SetUncheckedText(ForMemo(kRequestTemplate));
  auto* request_part = new QWidget;
  auto* request_box = new QVBoxLayout(request_part);
  request_box->setContentsMargins(0, 0, 0, 0);
  request_box->setSpacing(2);
  request_box->addWidget(Panel1);
  // Where the request text cannot be read, while it cannot.
  RequestProblemPanel = MakeLabel("RequestProblemPanel", "", request_part);
  RequestProblemPanel->setTextFormat(Qt::PlainText);
  RequestProblemPanel->setWordWrap(true);
  RequestProblemPanel->hide();
  request_box->addWidget(RequestProblemPanel);
  ParamsEditor = Named(new TParamsEditor(Request), "ParamsEditor");
  ParamsEditor->SetUncheckedText(ForMemo(kRequestTemplate));
  ParamsEditor->hide();
  RequestSplitter = Named(new QSplitter(Qt::Vertical), "RequestSplitter");
  RequestSplitter->addWidget(Request);
  RequestSplitter->addWidget(ParamsEditor);
  RequestSplitter->setHandleWidth(3);
  RequestSplitter->setChildrenCollapsible(false);
  RequestSplitter->setStretchFactor(0, 1);
  request_box->addWidget(RequestSplitter, 1);

  Splitter2 = Named(new QSplitter(Qt::Vertical, this), "Splitter2");
  Splitter2->addWidget(ExplolorPanel);
  Splitter2->addWidget(request_part);
  Splitter2->setHandleWidth(3);
  Splitter2->setChildrenCollapsible(false);
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({browser_height_, 300});
  Splitter2->installEventFilter(this);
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
  connect(CopyAsCurl, &QAction::triggered, this, [this] { emit CopyAsWanted(false); });
  connect(CopyAsPython, &QAction::triggered, this, [this] { emit CopyAsWanted(true); });
  // Where the request text cannot be read shows until it reads again.
  connect(RequestHelp, &TRequestEditorHelp::Problem, this,
          [this](int line, int column, const QString& message) {
            ShowProblem(QString("Line %1, column %2: %3").arg(line).arg(column).arg(message));
          });
  connect(RequestHelp, &TRequestEditorHelp::NoProblem, this, [this] { ShowProblem(QString()); });
}

// The browser's height is kept as the user leaves it by moving the split; a height the
// window's size or its first showing gives is not the user's.
bool TRequestPage::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Resize) {
    if (watched == Splitter2) {
      // The split lays out its panes once this event is handled.
      QTimer::singleShot(0, this, [this] { split_height_ = Splitter2->height(); });
    } else if (watched == ExplolorPanel && ExplolorPanel->isVisible() &&
               Splitter2->height() == split_height_) {
      browser_height_ = static_cast<QResizeEvent*>(e)->size().height();
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TRequestPage::SetBrowserHeight(int height) {
  browser_height_ = std::max(1, height);
  Splitter2->setSizes({browser_height_, std::max(Splitter2->height() - browser_height_, 100)});
}

std::string TRequestPage::RequestText() const {
  return MemoText(Request);
}

void TRequestPage::SetRequestText(const std::string& text) {
  // One edit that Ctrl+Z takes back, whatever replaced the text (a file, New request, Run
  // again).
  QTextCursor all(Request->document());
  all.select(QTextCursor::Document);
  all.insertText(ForMemo(text));
}

void TRequestPage::ResetRequestText(const std::string& text) {
  RequestInfoLabel->clear();
  Request->clear();
  SetRequestText(text);
  Request->document()->clearUndoRedoStacks();
  ExecuteRequestBtn->setEnabled(false);
}

void TRequestPage::FocusRequest() {
  Request->setFocus();
}

void TRequestPage::SetRequestInfo(const QString& text) {
  RequestInfoLabel->setText(text);
}

void TRequestPage::FinishEditing() {
  ParamsEditor->FinishEditing();
}

QString TRequestPage::InvalidCell() const {
  return ParamsEditor->InvalidCell();
}

void TRequestPage::SetDialect(const xmlrpc::Dialect& dialect) {
  ParamsEditor->SetDialect(dialect);
}

void TRequestPage::SetMethodNames(const QStringList& names) {
  RequestHelp->SetMethodNames(names);
}

void TRequestPage::ShowParamsEditor(bool shown) {
  if (ParamsBtn->isChecked() != shown) ParamsBtn->setChecked(shown);  // comes back here
  if (ParamsEditor->isVisibleTo(RequestSplitter) == shown) return;
  ParamsEditor->setVisible(shown);
  if (shown) {
    const int h = std::max(RequestSplitter->height(), 200);
    RequestSplitter->setSizes({h / 2, h - h / 2});
  }
}

bool TRequestPage::ParamsEditorShown() const {
  return ParamsBtn->isChecked();
}

void TRequestPage::ShowProblem(const QString& text) {
  RequestProblemPanel->setText(text);
  RequestProblemPanel->setVisible(!text.isEmpty());
}

// Execute can be pressed once there is a text; while the window holds it, the state it
// follows the text to takes effect when the window lets go. New colours are no change of
// the text.
void TRequestPage::RequestChange() {
  if (RequestHelp->Highlighter()->Restyling()) return;
  if (!execute_held_) ExecuteRequestBtn->setEnabled(!Request->document()->isEmpty());
}

void TRequestPage::AskToExecute() {
  if (!execute_held_ && ExecuteRequestBtn->isEnabled()) emit ExecuteWanted(ExecuteRequestBtn);
}

void TRequestPage::ShowWork(const QObject* starter) {
  execute_held_ = true;
  lock_.Lock({ExecuteRequestBtn}, starter);
}

void TRequestPage::ShowWorkEnded() {
  lock_.Unlock();
  execute_held_ = false;
  RequestChange();
}

TSettingRows TRequestPage::SettingRows() {
  using rows::Optional;
  return {
      {"default", "DirectoryListBox", 1, 1, S(Directory()),
       [this](const TSettingValue& v) {
         // A stored directory that no longer exists is passed over.
         const QString dir = Q(std::get<std::string>(v));
         if (QFileInfo(dir).isDir()) SetDirectory(dir);
       },
       [this] { return TSettingValue(S(Directory())); }},
      // The height of the file browser above the request text, written once it differs from
      // its own.
      Optional({"Position", "RequestBrowserHeight", 44, 30, kBrowserHeight,
                [this](const TSettingValue& v) { SetBrowserHeight(std::get<int>(v)); },
                [this] { return TSettingValue(BrowserHeight()); }}),
      // The environment chosen, written only once in use; read after the request folder.
      Optional({"Request", "Environment", 46, 48, std::string(),
                [this](const TSettingValue& v) { SetEnvironmentFile(Q(std::get<std::string>(v))); },
                [this] { return TSettingValue(S(EnvironmentFile())); }}),
      // Whether the parameters editor shows, written only once in use.
      Optional({"config", "ParamsEditor", 45, 52, false,
                [this](const TSettingValue& v) { ShowParamsEditor(std::get<bool>(v)); },
                [this] { return TSettingValue(ParamsEditorShown()); }}),
  };
}

}  // namespace brevandt
