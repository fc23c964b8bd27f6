#include "window/mainform.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/exchange.h"
#include "opml/opml.h"
#include "util/activitylog.h"
#include "util/appinfo.h"
#include "util/errors.h"
#include "util/inifile.h"
#include "util/intconv.h"
#include "util/text.h"
#include "window/desktop.h"
#include "window/textview.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/introspection.h"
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

namespace {

constexpr const char* kHasLines = "brevandtHasLines";
constexpr const char* kDesignFontName = "Microsoft Sans Serif";
constexpr int kDesignFontSize = 9;

constexpr const char* kFilterComboText = "XML-RPC Request file(*.xml)|*.xml|All files(*.*)|*.*";
constexpr const char* kOpenDialogFilter = "XML-RPC Rrequest File(*.xml)|*.xml|All Files|*.*";
constexpr const char* kServiceListFilter =
    "XML-RPC Service List OPML File(*.opml)|*.opml|All Files|*.*";

// The Help menu's web links: settings of section "Links", with working defaults.
struct Link {
  const char* key;
  const char* def;
};
constexpr Link kSpecLink{"XMLRPCSpec", "https://xmlrpc.com/spec.md"};
constexpr Link kHowToLink{"XMLRPCHowTo", "https://tldp.org/HOWTO/XML-RPC-HOWTO/"};
constexpr Link kHowToJapanLink{"XMLRPCHowToJapanese",
                               "https://linuxjf.osdn.jp/JFdocs/XML-RPC-HOWTO/index.html"};
constexpr Link kIntroLink{"XMLRPCIntrospection",
                          "https://xmlrpc-c.sourceforge.io/introspection.html"};
constexpr Link kSampleLink{"SampleService", "http://127.0.0.1:8765/"};
constexpr const char* kSampleHostKey = "SampleServiceHost";
constexpr const char* kSampleHostDefault = "127.0.0.1";

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

// A memo's text with every line break written as CR LF.
std::string MemoText(const QPlainTextEdit* memo) {
  std::string text = S(memo->toPlainText());
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

QString ForMemo(const std::string& text) {
  QString q = Q(text);
  q.replace("\r\n", "\n");
  return q;
}

QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* l = new QLabel(caption, parent);
  l->setObjectName(name);
  return l;
}

template <typename W>
W* Named(W* w, const char* name, const QString& hint = QString()) {
  w->setObjectName(name);
  if (!hint.isEmpty()) w->setStatusTip(hint);
  return w;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(const TProgramFiles& files, TDesktop& desktop, QWidget* parent)
    : QMainWindow(parent), files_(files), desktop_(desktop) {
  setObjectName("MainForm");
  setWindowTitle("XML-RPC Client");
  BuildControls();
  BuildMenus();
  ConnectNotices(
      http_, [this](const std::string& t) { ShowStatus(Q(t)); },
      [this](const std::string& t) { WriteLog(t); });
  qApp->installEventFilter(this);
  Guard([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  Guard([this] { FormDestroy(); });
}

void TMainForm::BuildControls() {
  resize(410, 500);
  auto* central = new QWidget(this);
  central->setObjectName("Client");
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Tool bar panel.
  ToolTopPanel = Named(new QFrame(central), "ToolTopPanel");
  static_cast<QFrame*>(ToolTopPanel)->setFrameShape(QFrame::Panel);
  static_cast<QFrame*>(ToolTopPanel)->setFrameShadow(QFrame::Sunken);
  auto* tool_row = new QHBoxLayout(ToolTopPanel);
  tool_row->setContentsMargins(4, 1, 4, 1);
  OpenReqestFileBtn = Named(new QToolButton(ToolTopPanel), "OpenReqestFileBtn",
                            "Open and load XML-RPC Request XML file to Request tab.");
  OpenReqestFileBtn->setAutoRaise(true);
  OpenReqestFileBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  OpenReqestFileBtn->setFocusPolicy(Qt::NoFocus);
  tool_row->addWidget(OpenReqestFileBtn);
  tool_row->addStretch();
  root->addWidget(ToolTopPanel);

  PagesRoot = Named(new QTabWidget(central), "PagesRoot");
  PagesRoot->setTabPosition(QTabWidget::West);
  root->addWidget(PagesRoot, 1);

  // ---- XML-RPC page
  tabXMLRPC = Named(new QWidget, "tabXMLRPC");
  PagesRoot->addTab(tabXMLRPC, "XML-RPC");
  auto* xmlrpc = new QVBoxLayout(tabXMLRPC);
  xmlrpc->setContentsMargins(2, 2, 2, 2);

  Panel2 = Named(new QFrame(tabXMLRPC), "Panel2");
  static_cast<QFrame*>(Panel2)->setFrameShape(QFrame::Panel);
  static_cast<QFrame*>(Panel2)->setFrameShadow(QFrame::Sunken);
  auto* grid = new QGridLayout(Panel2);
  grid->setContentsMargins(4, 3, 4, 3);
  grid->setVerticalSpacing(2);
  Label6 = MakeLabel("Label6", "Service", Panel2);
  lbHost = MakeLabel("lbHost", "Host", Panel2);
  lbPort = MakeLabel("lbPort", "Port", Panel2);
  uril = MakeLabel("uril", "URI", Panel2);
  Service = Named(new QComboBox(Panel2), "Service", "XML-RPC Service list");
  Service->setMaxVisibleItems(14);
  Service->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  OpenServiceListFileBtn = Named(new QToolButton(Panel2), "OpenServiceListFileBtn",
                                 "Open and Load OPML Service List file");
  OpenServiceListFileBtn->setAutoRaise(true);
  OpenServiceListFileBtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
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
  grid->setColumnStretch(1, 1);
  Label6->setBuddy(Service);
  lbHost->setBuddy(host);
  lbPort->setBuddy(port);
  uril->setBuddy(uri);
  xmlrpc->addWidget(Panel2);

  Pages = Named(new QTabWidget(tabXMLRPC), "Pages");
  xmlrpc->addWidget(Pages, 1);

  // ---- Introspection page
  tabSystem = Named(new QWidget, "tabSystem");
  Pages->addTab(tabSystem, "Introspection");
  auto* sys = new QVBoxLayout(tabSystem);
  auto* top_row = new QHBoxLayout;
  listMethodsBtn = Named(new QPushButton("listMethods", tabSystem), "listMethodsBtn",
                         "call system.listMethods and get method names list.");
  Label4 = MakeLabel("Label4", "<- Get Method names list. Click this first!", tabSystem);
  top_row->addWidget(listMethodsBtn);
  top_row->addWidget(Label4, 1);
  sys->addLayout(top_row);
  Introspects = Named(new QGroupBox(tabSystem), "Introspects");
  auto* intro = new QGridLayout(Introspects);
  Label2 = MakeLabel("Label2", "methodName parameter :", Introspects);
  MethodNameList =
      Named(new QListWidget(Introspects), "MethodNameList",
            "XML-RPC Server acceptable method names. listMethod button updates this list.");
  MethodNameList->setSelectionMode(QAbstractItemView::SingleSelection);
  MethodNameList->setContextMenuPolicy(Qt::CustomContextMenu);
  BothBtn = Named(new QPushButton("Help && Signature", Introspects), "BothBtn",
                  "Call methodHelp && methodSignature both.");
  methodHelpBtn = Named(new QPushButton("methodHelp", Introspects), "methodHelpBtn",
                        "Call system.methodHelp method by selected methodName.");
  methodSignatureBtn = Named(new QPushButton("methodSignature", Introspects), "methodSignatureBtn",
                             "Call system.methodSignature method by selected methodName.");
  ClearMetodNamesBtn = Named(new QPushButton("Clear method names", Introspects),
                             "ClearMetodNamesBtn", "clear method names list.");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BothBtn);
  buttons->addWidget(methodHelpBtn);
  buttons->addWidget(methodSignatureBtn);
  buttons->addStretch();
  intro->addWidget(Label2, 0, 0);
  intro->addWidget(MethodNameList, 1, 0);
  intro->addLayout(buttons, 1, 1);
  auto* clear_row = new QHBoxLayout;
  clear_row->addWidget(ClearMetodNamesBtn);
  clear_row->addStretch();
  intro->addLayout(clear_row, 2, 0, 1, 2);
  intro->setColumnStretch(0, 1);
  sys->addWidget(Introspects, 1);

  PopupMenu1 = new QMenu(MethodNameList);
  PopupMenu1->setObjectName("PopupMenu1");
  HelpSignature1 = PopupMenu1->addAction("Help&&Signature");
  HelpSignature1->setObjectName("HelpSignature1");
  methodHelp1 = PopupMenu1->addAction("methodHelp");
  methodHelp1->setObjectName("methodHelp1");
  methodSignature1 = PopupMenu1->addAction("methodSignature");
  methodSignature1->setObjectName("methodSignature1");

  // ---- Request page
  tabRequest = Named(new QWidget, "tabRequest");
  Pages->addTab(tabRequest, "Request");
  auto* req = new QVBoxLayout(tabRequest);
  req->setContentsMargins(2, 2, 2, 2);
  req->setSpacing(2);
  ExplolorPanel = Named(new QFrame(tabRequest), "ExplolorPanel");
  static_cast<QFrame*>(ExplolorPanel)->setFrameShape(QFrame::Panel);
  static_cast<QFrame*>(ExplolorPanel)->setFrameShadow(QFrame::Sunken);
  auto* browser = new QGridLayout(ExplolorPanel);
  browser->setContentsMargins(3, 3, 3, 3);
  browser->setSpacing(3);
  DirectoryListBox = Named(new QListWidget(ExplolorPanel), "DirectoryListBox");
  FileListBox = Named(new QListWidget(ExplolorPanel), "FileListBox");
  DriveComboBox = Named(new QComboBox(ExplolorPanel), "DriveComboBox");
  FilterComboBox = Named(new QComboBox(ExplolorPanel), "FilterComboBox");
  {
    const QStringList parts = QString(kFilterComboText).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) FilterComboBox->addItem(parts[i], parts[i + 1]);
  }
  DirectoryListBox->setMinimumHeight(60);
  FileListBox->setMinimumHeight(60);
  browser->addWidget(DirectoryListBox, 0, 0);
  browser->addWidget(FileListBox, 0, 1);
  browser->addWidget(DriveComboBox, 1, 0);
  browser->addWidget(FilterComboBox, 1, 1);
  browser->setColumnStretch(0, 4);
  browser->setColumnStretch(1, 5);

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
  Splitter2->setSizes({106, 300});
  req->addWidget(Splitter2, 1);

  // ---- Response page
  tabResponse = Named(new QWidget, "tabResponse");
  Pages->addTab(tabResponse, "Response");
  auto* resp = new QVBoxLayout(tabResponse);
  resp->setContentsMargins(2, 2, 2, 2);
  Splitter1 = Named(new QSplitter(Qt::Vertical, tabResponse), "Splitter1");
  Splitter1->setHandleWidth(2);
  Splitter1->setChildrenCollapsible(false);
  ResponseMsg = Named(new QPlainTextEdit(Splitter1), "ResponseMsg");
  ResponseMsg->setTabChangesFocus(true);
  ResponseMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The reply view lays out only what is in view, so a reply of many megabytes on one
  // line shows at once; the TAB key types a tab character there.
  Response = Named(new TTextView(Splitter1), "Response");
  Splitter1->addWidget(ResponseMsg);
  Splitter1->addWidget(Response);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({80, 300});
  resp->addWidget(Splitter1, 1);

  // ---- Settings page
  tabSettings = Named(new QWidget, "tabSettings", "Connection etc. settings here.");
  PagesRoot->addTab(tabSettings, "Settings");
  auto* settings = new QVBoxLayout(tabSettings);

  GroupBox2 = Named(new QGroupBox("General", tabSettings), "GroupBox2");
  auto* general = new QGridLayout(GroupBox2);
  Label3 = MakeLabel("Label3", "Font", GroupBox2);
  Label5 = MakeLabel("Label5", "Font Size", GroupBox2);
  FontNameList = Named(new QComboBox(GroupBox2), "FontNameList");
  FontNameList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontSize = Named(new QComboBox(GroupBox2), "FontSize");
  FontSize->addItems({"9", "10", "11", "12"});
  chkBeep = Named(new QCheckBox("Beep", GroupBox2), "chkBeep", "Beep on Request execute and etc.");
  chkBeep->setChecked(true);
  Label3->setBuddy(FontNameList);
  Label5->setBuddy(FontSize);
  general->addWidget(Label3, 0, 0);
  general->addWidget(FontNameList, 0, 1, 1, 3);
  general->addWidget(Label5, 1, 0);
  general->addWidget(FontSize, 1, 1);
  general->addWidget(chkBeep, 1, 3);
  general->setColumnStretch(2, 1);
  settings->addWidget(GroupBox2);

  GroupBox3 = Named(new QGroupBox("XML Parser", tabSettings), "GroupBox3");
  auto* parser = new QVBoxLayout(GroupBox3);
  UTF8ToWideConversion = Named(
      new QCheckBox("UTF-8 to WideString Conversion enabled", GroupBox3), "UTF8ToWideConversion",
      "UTF-8 to WideString Conversion enabled. If the Response is unreadable, try check this on.");
  RemoveXMLWhiteSpace =
      Named(new QCheckBox("Remove XML White Space", GroupBox3), "RemoveXMLWhiteSpace",
            "Strip the Request and the Response white spaces.");
  parser->addWidget(UTF8ToWideConversion);
  parser->addWidget(RemoveXMLWhiteSpace);
  settings->addWidget(GroupBox3);

  GroupBox1 = Named(new QGroupBox("Introspection page settings", tabSettings), "GroupBox1");
  auto* intro_settings = new QVBoxLayout(GroupBox1);
  ClearMethodNameListByHostChange =
      Named(new QCheckBox("Clear method name list, when Host has changed.", GroupBox1),
            "ClearMethodNameListByHostChange");
  ClearMethodNameListByHostChange->setChecked(true);
  DefaultAction =
      Named(new QGroupBox("Method name list Double-Click(Default) Action", GroupBox1),
            "DefaultAction", "select default(double-click on method name list) function.");
  auto* radios = new QVBoxLayout(DefaultAction);
  DefaultActionGroup = new QButtonGroup(DefaultAction);
  const char* items[] = {"Help && Signature", "methodHelp", "methodSignature"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(items[i], DefaultAction);
    r->setObjectName(QString("DefaultAction%1").arg(i));
    DefaultActionGroup->addButton(r, i);
    radios->addWidget(r);
  }
  DefaultActionGroup->button(0)->setChecked(true);
  intro_settings->addWidget(ClearMethodNameListByHostChange);
  intro_settings->addWidget(DefaultAction);
  settings->addWidget(GroupBox1);

  ProxyConnectionSetting =
      Named(new QGroupBox("Connection", tabSettings), "ProxyConnectionSetting");
  auto* conn = new QGridLayout(ProxyConnectionSetting);
  lbProxyHost = MakeLabel("lbProxyHost", "Proxy", ProxyConnectionSetting);
  Label1 = MakeLabel("Label1", "Port", ProxyConnectionSetting);
  ProxyHost = Named(new QLineEdit(ProxyConnectionSetting), "ProxyHost",
                    "If you need to use proxy to access tareget host. If not leave it blank.");
  ProxyPort = Named(new QLineEdit("8080", ProxyConnectionSetting), "ProxyPort");
  ProxyPort->setMaximumWidth(64);
  lbConnectTimeout = MakeLabel("lbConnectTimeout", "Connect timeout (s)", ProxyConnectionSetting);
  lbReadTimeout = MakeLabel("lbReadTimeout", "Read timeout (s)", ProxyConnectionSetting);
  ConnectTimeout = Named(new QLineEdit("30", ProxyConnectionSetting), "ConnectTimeout",
                         "Give up connecting after this many seconds.");
  ReadTimeout = Named(new QLineEdit("60", ProxyConnectionSetting), "ReadTimeout",
                      "Give up when the server stays silent this many seconds.");
  lbTotalTimeout = MakeLabel("lbTotalTimeout", "Total time limit (s)", ProxyConnectionSetting);
  TotalTimeout = Named(new QLineEdit("600", ProxyConnectionSetting), "TotalTimeout",
                       "Give up when a whole exchange takes longer than this many seconds.");
  ConnectTimeout->setMaximumWidth(64);
  ReadTimeout->setMaximumWidth(64);
  TotalTimeout->setMaximumWidth(64);
  lbProxyHost->setBuddy(ProxyHost);
  Label1->setBuddy(ProxyPort);
  conn->addWidget(lbProxyHost, 0, 0);
  conn->addWidget(ProxyHost, 0, 1, 1, 3);
  conn->addWidget(Label1, 1, 0);
  conn->addWidget(ProxyPort, 1, 1);
  conn->addWidget(lbConnectTimeout, 2, 0, 1, 2);
  conn->addWidget(ConnectTimeout, 2, 2);
  conn->addWidget(lbReadTimeout, 3, 0, 1, 2);
  conn->addWidget(ReadTimeout, 3, 2);
  conn->addWidget(lbTotalTimeout, 4, 0, 1, 2);
  conn->addWidget(TotalTimeout, 4, 2);
  conn->setColumnStretch(3, 1);
  settings->addWidget(ProxyConnectionSetting);
  settings->addStretch();

  // ---- Status bar: three panels; the wide one carries every notice and hint.
  StatusBar = Named(new QStatusBar(this), "StatusBar");
  setStatusBar(StatusBar);
  StatusBar->setSizeGripEnabled(true);
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(StatusBar);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
  }
  StatusPanels[0]->setFixedWidth(50);
  StatusPanels[2]->setFixedWidth(50);
  StatusPanels[1]->setMinimumWidth(50);
  StatusPanels[1]->setTextFormat(Qt::PlainText);
  StatusBar->addWidget(StatusPanels[0]);
  StatusBar->addWidget(StatusPanels[1], 1);
  StatusBar->addPermanentWidget(StatusPanels[2]);

  // ---- Wiring
  connect(ResponseMsg, &QPlainTextEdit::textChanged, ResponseMsg, [this] {
    if (ResponseMsg->document()->isEmpty()) ResponseMsg->setProperty(kHasLines, false);
  });
  connect(Request, &QPlainTextEdit::textChanged, this, [this] { RequestChange(); });
  connect(ExecuteRequestBtn, &QPushButton::clicked, this,
          [this] { Guard([this] { ExecuteRequestBtnClick(); }); });
  connect(listMethodsBtn, &QPushButton::clicked, this,
          [this] { Guard([this] { listMethodsBtnClick(); }); });
  connect(methodHelpBtn, &QPushButton::clicked, this,
          [this] { Guard([this] { methodHelpBtnClick(); }); });
  connect(methodSignatureBtn, &QPushButton::clicked, this,
          [this] { Guard([this] { methodSignatureBtnClick(); }); });
  connect(BothBtn, &QPushButton::clicked, this, [this] { Guard([this] { BothBtnClick(); }); });
  connect(ClearMetodNamesBtn, &QPushButton::clicked, this,
          [this] { Guard([this] { ClearMetodNamesBtnClick(); }); });
  connect(HelpSignature1, &QAction::triggered, this, [this] { Guard([this] { BothBtnClick(); }); });
  connect(methodHelp1, &QAction::triggered, this,
          [this] { Guard([this] { methodHelpBtnClick(); }); });
  connect(methodSignature1, &QAction::triggered, this,
          [this] { Guard([this] { methodSignatureBtnClick(); }); });
  connect(MethodNameList, &QListWidget::itemDoubleClicked, this,
          [this] { Guard([this] { MethodNameListDblClick(); }); });
  connect(MethodNameList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Introspects->isEnabled()) PopupMenu1->popup(MethodNameList->viewport()->mapToGlobal(at));
  });
  connect(Service, qOverload<int>(&QComboBox::activated), this,
          [this] { Guard([this] { ServiceChange(); }); });
  connect(OpenServiceListFileBtn, &QToolButton::clicked, this,
          [this] { Guard([this] { OpenServiceListFileExecute(); }); });
  connect(OpenReqestFileBtn, &QToolButton::clicked, this,
          [this] { Guard([this] { OpenRequestFileExecute(); }); });
  connect(FontNameList, qOverload<int>(&QComboBox::activated), this,
          [this] { Guard([this] { FontNameListChange(); }); });
  connect(FontSize, qOverload<int>(&QComboBox::activated), this,
          [this] { Guard([this] { FontSizeChange(); }); });
  connect(DirectoryListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    Guard([this, item] { SetDirectory(item->data(Qt::UserRole).toString()); });
  });
  connect(DriveComboBox, qOverload<int>(&QComboBox::activated), this,
          [this] { Guard([this] { DriveComboBoxChange(); }); });
  connect(FilterComboBox, qOverload<int>(&QComboBox::activated), this,
          [this] { Guard([this] { FilterComboBoxChange(); }); });
  connect(FileListBox, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
    if (current) Guard([this] { FileListBoxClick(); });
  });
  connect(FileListBox, &QListWidget::itemDoubleClicked, this,
          [this] { Guard([this] { FileListBoxDblClick(); }); });
  connect(FileListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem*) {
    // Enter on a file runs it like a double-click; the mouse's activation is the double-click.
    if (!QApplication::mouseButtons()) Guard([this] { FileListBoxDblClick(); });
  });
}

void TMainForm::BuildMenus() {
  auto make = [this](QAction*& action, const char* name, const QString& caption,
                     const QString& hint = QString()) {
    action = new QAction(caption, this);
    action->setObjectName(name);
    action->setStatusTip(hint);
    return action;
  };
  make(OpenRequestFile, "OpenRequestFile", "Open XML-RPC Request File...",
       "Open and load XML-RPC Request XML file to Request tab.");
  OpenRequestFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenRequestFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  make(OpenServiceListFile, "OpenServiceListFile", "Open Service List...",
       "Open and Load OPML Service list file");
  make(ActionExit, "ActionExit", "E&xit");
  ActionExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  make(ActionHelp, "ActionHelp", "&Help");
  ActionHelp->setShortcut(QKeySequence(Qt::Key_F1));
  make(ActionXMLRPCSpec, "ActionXMLRPCSpec", "XML-RPC spec");
  make(ActionXMLRPCHowTo, "ActionXMLRPCHowTo", "XML-RPC HOW TO");
  make(ActionXMLRPCHowToJapan, "ActionXMLRPCHowToJapan", "XML-RPC HOW TO in Japanese");
  make(ActionXMLRPCIntro, "ActionXMLRPCIntro", "XML-RPC Introspection");
  make(ActionOrvane, "ActionOrvane", QString(kSampleHostDefault) + " XML-RPC");
  make(ActionAbout, "ActionAbout", "&About");

  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  OpenItem = OpenRequestFile;
  file->addAction(OpenItem);
  // The entry shows its own caption, not the command's.
  OpenListItem = new QAction("Open Service list file...", this);
  OpenListItem->setObjectName("OpenListItem");
  OpenListItem->setStatusTip(OpenServiceListFile->statusTip());
  connect(OpenListItem, &QAction::triggered, OpenServiceListFile, &QAction::trigger);
  file->addAction(OpenListItem);
  file->addSeparator();
  ExitItem = ActionExit;
  file->addAction(ExitItem);

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("HelpMenu");
  help->addAction(ActionHelp);
  help->addSeparator();
  help->addAction(ActionXMLRPCSpec);
  help->addAction(ActionXMLRPCHowTo);
  help->addAction(ActionXMLRPCHowToJapan);
  help->addAction(ActionXMLRPCIntro);
  help->addSeparator();
  help->addAction(ActionOrvane);
  help->addAction(ActionAbout);

  connect(OpenRequestFile, &QAction::triggered, this,
          [this] { Guard([this] { OpenRequestFileExecute(); }); });
  connect(OpenServiceListFile, &QAction::triggered, this,
          [this] { Guard([this] { OpenServiceListFileExecute(); }); });
  connect(ActionExit, &QAction::triggered, this,
          [this] { Guard([this] { ActionExitExecute(); }); });
  // Each link opens its own command's hint as it stands when the command runs.
  for (QAction* link : {ActionHelp, ActionXMLRPCSpec, ActionXMLRPCHowTo, ActionXMLRPCHowToJapan,
                        ActionXMLRPCIntro, ActionOrvane}) {
    connect(link, &QAction::triggered, this,
            [this, link] { Guard([this, link] { OpenURL(link->statusTip()); }); });
  }
  connect(ActionAbout, &QAction::triggered, this,
          [this] { Guard([this] { ActionAboutExecute(); }); });
  // Shortcuts work wherever the focus is in the window.
  for (QAction* a : {OpenRequestFile, ActionExit, ActionHelp}) addAction(a);
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void TMainForm::FormCreate() {
  // 1. Title.
  app_title_ = Q(AppTitle(files_.exe));
  setWindowTitle(app_title_);
  // 2.-4. Views and the request template.
  RequestInfoLabel->clear();
  Introspects->setEnabled(false);
  Request->clear();
  ResponseMsg->clear();
  SetRequestText(kRequestTemplate);
  Response->clear();
  ExecuteRequestBtn->setEnabled(false);
  // 5. The settings file (not read yet).
  ini_ = std::make_unique<TIniFile>(files_.settings);
  // 6. Directory and font name. A stored directory that no longer exists is passed over.
  // A first run starts in the program's sample requests, when they are there.
  if (directory_.isEmpty()) {
    QString samples = Q(files_.samples);
    SetDirectory(QFileInfo(samples).isDir() ? samples : QDir::currentPath());
  }
  QString dir = Q(ini_->ReadString("default", "DirectoryListBox", S(directory_)));
  if (QFileInfo(dir).isDir()) SetDirectory(dir);
  QFont font(kDesignFontName);
  font.setPointSize(kDesignFontSize);
  font.setFamily(Q(ini_->ReadString("config", "FontName", kDesignFontName)));
  // 7. The font list.
  QStringList families = QFontDatabase::families();
  families << "Default";
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  for (int i = static_cast<int>(families.size()) - 1; i >= 0; --i)
    if (families[i].startsWith('@')) families.removeAt(i);
  FontNameList->clear();
  FontNameList->addItems(families);
  FontNameList->setCurrentIndex(-1);
  for (int i = FontNameList->count() - 1; i >= 0; --i) {
    if (FontNameList->itemText(i) == font.family()) {
      FontNameList->setCurrentIndex(i);
      break;
    }
  }
  // 8. Font size, held to 9..12.
  int size = ini_->ReadInteger("config", "FontSize", kDesignFontSize);
  size = std::clamp(size, 9, 12);
  font.setPointSize(size);
  SetWindowFont(font);
  for (int i = FontSize->count() - 1; i >= 0; --i) {
    if (FontSize->itemText(i) == QString::number(size)) {
      FontSize->setCurrentIndex(i);
      break;
    }
  }
  // 9. Switches, position and connection.
  chkBeep->setChecked(ini_->ReadBool("config", "beep", chkBeep->isChecked()));
  RemoveXMLWhiteSpace->setChecked(
      ini_->ReadBool("config", "RemoveXMLWhiteSpace", RemoveXMLWhiteSpace->isChecked()));
  UTF8ToWideConversion->setChecked(
      ini_->ReadBool("config", "UTF8ToWideConversion", UTF8ToWideConversion->isChecked()));
  ClearMethodNameListByHostChange->setChecked(ini_->ReadBool(
      "config", "ClearMethodNameListByHostChange", ClearMethodNameListByHostChange->isChecked()));
  response_msg_height_ = std::max(1, ini_->ReadInteger("Position", "ResponseMsgHeight", 80));
  Splitter1->setSizes(
      {response_msg_height_, std::max(Splitter1->height() - response_msg_height_, 100)});
  int top = ini_->ReadInteger("Position", "Top", 0);
  int left = ini_->ReadInteger("Position", "Left", 0);
  move(left, top);
  host->setText(Q(ini_->ReadString("Connection", "host", "")));
  uri->setText(Q(ini_->ReadString("Connection", "uri", "")));
  port->setText(QString::number(ini_->ReadInteger("Connection", "port", 80)));
  // 10. The service list.
  service_list_ = std::make_unique<TOpml>();
  if (QFileInfo(Q(files_.service_list)).isFile()) LoadServiceList(files_.service_list);
  // 11. Proxy, time limits and the double-click action.
  ProxyHost->setText(Q(ini_->ReadString("Proxy", "host", "")));
  ProxyPort->setText(QString::number(ini_->ReadInteger("Proxy", "port", 8080)));
  ConnectTimeout->setText(QString::number(ini_->ReadInteger("Connection", "ConnectTimeout", 30)));
  ReadTimeout->setText(QString::number(ini_->ReadInteger("Connection", "ReadTimeout", 60)));
  TotalTimeout->setText(QString::number(ini_->ReadInteger("Connection", "TotalTimeout", 600)));
  SetDefaultActionIndex(ini_->ReadInteger("default", "DefaultAction", DefaultActionIndex()));
  // 12. Pages.
  PagesRoot->setCurrentWidget(tabXMLRPC);
  Pages->setCurrentWidget(tabSystem);
  // 13. The help commands' targets.
  ActionHelp->setStatusTip(Q(files_.manual));
  ActionXMLRPCSpec->setStatusTip(Q(ini_->ReadString("Links", kSpecLink.key, kSpecLink.def)));
  ActionXMLRPCHowTo->setStatusTip(Q(ini_->ReadString("Links", kHowToLink.key, kHowToLink.def)));
  ActionXMLRPCHowToJapan->setStatusTip(
      Q(ini_->ReadString("Links", kHowToJapanLink.key, kHowToJapanLink.def)));
  ActionXMLRPCIntro->setStatusTip(Q(ini_->ReadString("Links", kIntroLink.key, kIntroLink.def)));
  ActionOrvane->setStatusTip(Q(ini_->ReadString("Links", kSampleLink.key, kSampleLink.def)));
  ActionOrvane->setText(Q(ini_->ReadString("Links", kSampleHostKey, kSampleHostDefault)) +
                        " XML-RPC");
}

void TMainForm::FormDestroy() {
  // 1. The service list goes first.
  service_items_.clear();
  Service->clear();
  service_list_.reset();
  if (!ini_) return;
  // 2. The settings, in their write order.
  ini_->WriteString("default", "DirectoryListBox", S(directory_));
  ini_->WriteInteger("config", "FontSize", WindowFont().pointSize());
  ini_->WriteString("config", "FontName", S(WindowFont().family()));
  ini_->WriteInteger("default", "DefaultAction", DefaultActionIndex());
  ini_->WriteBool("config", "Beep", chkBeep->isChecked());
  ini_->WriteBool("config", "RemoveXMLWhiteSpace", RemoveXMLWhiteSpace->isChecked());
  ini_->WriteBool("config", "UTF8ToWideConversion", UTF8ToWideConversion->isChecked());
  ini_->WriteInteger("Position", "ResponseMsgHeight", response_msg_height_);
  ini_->WriteInteger("Position", "Top", y());
  ini_->WriteInteger("Position", "Left", x());
  ini_->WriteString("Proxy", "host", S(ProxyHost->text()));
  ini_->WriteString("Proxy", "port", S(ProxyPort->text()));
  ini_->WriteString("Connection", "host", S(host->text()));
  ini_->WriteString("Connection", "uri", S(uri->text()));
  ini_->WriteInteger("Connection", "port", StrToIntDef(S(port->text()), 80));
  // Read at start-up, so kept too.
  ini_->WriteBool("config", "ClearMethodNameListByHostChange",
                  ClearMethodNameListByHostChange->isChecked());
  ini_->WriteString("Connection", "ConnectTimeout", S(ConnectTimeout->text()));
  ini_->WriteString("Connection", "ReadTimeout", S(ReadTimeout->text()));
  ini_->WriteString("Connection", "TotalTimeout", S(TotalTimeout->text()));
  ini_->WriteString("Links", kSpecLink.key, S(ActionXMLRPCSpec->statusTip()));
  ini_->WriteString("Links", kHowToLink.key, S(ActionXMLRPCHowTo->statusTip()));
  ini_->WriteString("Links", kHowToJapanLink.key, S(ActionXMLRPCHowToJapan->statusTip()));
  ini_->WriteString("Links", kIntroLink.key, S(ActionXMLRPCIntro->statusTip()));
  ini_->WriteString("Links", kSampleLink.key, S(ActionOrvane->statusTip()));
  std::string sample_host = S(ActionOrvane->text());
  if (sample_host.size() >= 8) sample_host.resize(sample_host.size() - 8);  // " XML-RPC"
  ini_->WriteString("Links", kSampleHostKey, sample_host);
  // 3. Written as a whole, then the settings object goes.
  std::unique_ptr<TIniFile> ini = std::move(ini_);
  ini->UpdateFile();
}

// ---------------------------------------------------------------------------------------
// Commands shared by the pages

void TMainForm::Guard(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    HandleException(e.what());
  } catch (...) {
    HandleException("Unknown error");
  }
}

void TMainForm::HandleException(const std::string& message) {
  std::string text = message;
  if (text.empty() || static_cast<unsigned char>(text.back()) > '.') text += '.';
  desktop_.ShowError(this, app_title_, Q(text));
}

void TMainForm::ShowStatus(const QString& text) {
  StatusPanels[1]->setText(text);
  StatusBar->repaint();
}

void TMainForm::ApplicationEvents1Hint(const QString& hint) {
  hint_ = hint;
  StatusPanels[1]->setText(hint);
}

std::string TMainForm::LogFileName() const {
  return files_.log;
}

void TMainForm::WriteLog(const std::string& text) {
  AppendLogLine(LogFileName(), text);
}

void TMainForm::ReadTimeouts() {
  auto seconds = [](const QLineEdit* edit, int def) {
    int v = StrToIntDef(S(edit->text()).c_str(), def);
    return v > 0 ? v : def;
  };
  http_.SetConnectTimeout(std::chrono::seconds(seconds(ConnectTimeout, 30)));
  http_.SetReadTimeout(std::chrono::seconds(seconds(ReadTimeout, 60)));
  http_.SetTotalTimeout(std::chrono::seconds(seconds(TotalTimeout, 600)));
}

TCheckedConnection TMainForm::PrepareConnection() {
  ReadTimeouts();
  return brevandt::PrepareConnection(http_, {S(host->text()), S(port->text()), S(uri->text()),
                                             S(ProxyHost->text()), S(ProxyPort->text())});
}

std::unique_ptr<TXMLRPCResponse> TMainForm::PostRequest(const std::string& request_text) {
  TCheckedConnection c = PrepareConnection();
  desktop_.SetBusyCursor(true);
  struct Restore {
    TDesktop& d;
    ~Restore() { d.SetBusyCursor(false); }
  } restore{desktop_};
  std::string body = http_.Post(c.uri, request_text);
  return std::make_unique<TXMLRPCResponse>(std::move(body), UTF8ToWideConversion->isChecked(),
                                           RemoveXMLWhiteSpace->isChecked());
}

// A memo holds lines: adding one to a memo that already has some (an empty line counts)
// starts a new one. The editor itself cannot tell an empty memo from one holding a single
// empty line, so the memo remembers that it has lines until it is emptied.
void TMainForm::AddLine(QPlainTextEdit* memo, const QString& text) {
  const bool has_lines = memo->property(kHasLines).toBool() || !memo->document()->isEmpty();
  QTextCursor c(memo->document());
  c.movePosition(QTextCursor::End);
  if (has_lines) c.insertBlock();
  c.insertText(text);
  memo->setProperty(kHasLines, true);
}

void TMainForm::AddLine(TTextView* memo, const QString& text) {
  memo->AddLine(text);
}

void TMainForm::ShowResponseOn(const TXMLRPCResponse& response, QWidget* page) {
  QPalette pal = Response->palette();
  if (response.IsFault()) {
    if (chkBeep->isChecked())
      for (int i = 0; i < 3; ++i) desktop_.Beep();
    pal.setColor(QPalette::Text, Qt::red);
    AddLine(ResponseMsg,
            QString("#%1 : %2").arg(response.FaultCode()).arg(Q(response.FaultString())));
  } else {
    if (chkBeep->isChecked()) desktop_.Beep();
    pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
  }
  Response->setPalette(pal);
  AddLine(Response, Q(response.GetText()));
  Pages->setCurrentWidget(page);
}

void TMainForm::ShowResponse(const TXMLRPCResponse& response) {
  ShowResponseOn(response, tabResponse);
}

std::string TMainForm::RequestText() const {
  return MemoText(Request);
}

void TMainForm::SetRequestText(const std::string& text) {
  Request->setPlainText(ForMemo(text));
}

void TMainForm::RequestChange() {
  ExecuteRequestBtn->setEnabled(!Request->document()->isEmpty());
}

void TMainForm::ExecuteRequestBtnClick() {
  WriteLog(CollapseWhitespace(RequestText(), true));
  std::unique_ptr<TXMLRPCResponse> reply = PostRequest(RequestText());
  Response->clear();
  ResponseMsg->clear();
  ShowResponse(*reply);
  // The display text packed: packing the reply directly gives the same text without the
  // intermediate copy.
  WriteLog(XmlRpcDisplayText(reply->XML(), reply->Utf8ToWide(), true));
}

// ---------------------------------------------------------------------------------------
// Fonts and exit

QFont TMainForm::WindowFont() const {
  return window_font_;
}

void TMainForm::SetWindowFont(const QFont& font) {
  window_font_ = font;
  centralWidget()->setFont(font);
}

void TMainForm::FontNameListChange() {
  QFont f = WindowFont();
  f.setFamily(FontNameList->currentText());
  SetWindowFont(f);
}

void TMainForm::FontSizeChange() {
  QFont f = WindowFont();
  f.setPointSize(StrToIntDef(S(FontSize->currentText()), 9));
  SetWindowFont(f);
}

void TMainForm::ActionExitExecute() {
  close();
}

int TMainForm::DefaultActionIndex() const {
  return DefaultActionGroup->checkedId();
}

void TMainForm::SetDefaultActionIndex(int index) {
  if (QAbstractButton* b = DefaultActionGroup->button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = DefaultActionGroup->checkedButton()) {
    DefaultActionGroup->setExclusive(false);
    checked->setChecked(false);
    DefaultActionGroup->setExclusive(true);
  }
}

// ---------------------------------------------------------------------------------------
// Introspection

template <typename Doc>
std::unique_ptr<Doc> TMainForm::Introspect(const std::string& request_text) {
  std::unique_ptr<TXMLRPCResponse> reply = PostRequest(request_text);
  std::string text = reply->GetText(false);
  reply.reset();
  return std::make_unique<Doc>(std::move(text), UTF8ToWideConversion->isChecked(),
                               RemoveXMLWhiteSpace->isChecked());
}

void TMainForm::listMethodsBtnClick() {
  Response->clear();
  try {
    auto doc = Introspect<TXMLRPCListMethods>(std::string(ListMethodsRequestText));
    ShowResponseOn(*doc, tabSystem);
    MethodNameList->clear();
    Introspects->setEnabled(!doc->Methods.empty());
    for (const auto& m : doc->Methods) MethodNameList->addItem(Q(m));
    if (Introspects->isEnabled()) MethodNameList->setCurrentRow(0);
    ShowStatus(QString());
  } catch (const std::exception& e) {
    WriteLog(e.what());
    throw;
  }
}

std::string TMainForm::CallMethodHelp(const std::string& name) {
  try {
    std::string request = MethodHelpRequest(name);
    SetRequestText(request);
    auto doc = Introspect<TXMLRPCMethodHelp>(request);
    ShowResponse(*doc);
    std::string result = doc->HelpText;
    ShowStatus(QString());
    return result;
  } catch (const std::exception& e) {
    WriteLog(e.what());
    throw;
  }
}

std::string TMainForm::CallMethodSignature(const std::string& name) {
  try {
    std::string request = MethodSignatureRequest(name);
    SetRequestText(request);
    auto doc = Introspect<TXMLRPCMethodSignature>(request);
    ShowResponse(*doc);
    std::string result;
    for (std::size_t i = 0; i < doc->Signature.size(); ++i) {
      if (i == 0) {
        result += "return " + doc->Signature[i] + "\r\n";
      } else {
        result += "param#" + std::to_string(i) + " " + doc->Signature[i] + "\r\n";
      }
    }
    ShowStatus(QString());
    return result;
  } catch (const std::exception& e) {
    WriteLog(e.what());
    throw;
  }
}

namespace {

// A text whose CR LF breaks show as lines of their own; the line break after the last
// line ends it rather than adding an empty one.
QString AsLines(const std::string& text) {
  QString q = ForMemo(text);
  if (q.endsWith('\n')) q.chop(1);
  return q;
}

}  // namespace

bool TMainForm::SelectedMethodName(std::string& name) {
  QListWidgetItem* item = MethodNameList->currentItem();
  if (!item || !item->isSelected()) {
    desktop_.ShowMessage(this, app_title_, "Select method name first!");
    return false;
  }
  name = S(item->text());
  return true;
}

void TMainForm::methodHelpBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  Response->clear();
  ResponseMsg->clear();
  AddLine(ResponseMsg, AsLines(CallMethodHelp(name)));
}

void TMainForm::methodSignatureBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  Response->clear();
  ResponseMsg->clear();
  AddLine(ResponseMsg, AsLines(CallMethodSignature(name)));
}

void TMainForm::BothBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  ResponseMsg->clear();
  Response->clear();
  AddLine(ResponseMsg, QString());
  AddLine(ResponseMsg, "[Help of " + Q(name) + "]");
  AddLine(Response, QString());
  AddLine(Response, "[Help of " + Q(name) + "]");
  AddLine(ResponseMsg, AsLines(CallMethodHelp(name)));
  AddLine(ResponseMsg, QString());
  AddLine(ResponseMsg, "[Signature of " + Q(name) + "]");
  AddLine(Response, QString());
  AddLine(Response, "[Signature of " + Q(name) + "]");
  AddLine(ResponseMsg, AsLines(CallMethodSignature(name)));
}

void TMainForm::MethodNameListDblClick() {
  switch (DefaultActionIndex()) {
    case 0:
      BothBtnClick();
      break;
    case 1:
      methodHelpBtnClick();
      break;
    case 2:
      methodSignatureBtnClick();
      break;
    default:
      break;
  }
}

void TMainForm::ClearMetodNamesBtnClick() {
  MethodNameList->clear();
}

// ---------------------------------------------------------------------------------------
// Service list

void TMainForm::LoadServiceList(const std::string& file_name) {
  try {
    service_list_->LoadFromFile(file_name);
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
        service_items_.push_back(nullptr);
      }
    }
    Service->setCurrentIndex(-1);
    if (Trim(S(host->text())).empty() && Service->count() > 0) {
      Service->setCurrentIndex(0);
      ServiceChange();
    }
  } catch (const std::exception& e) {
    WriteLog(e.what());
  }
}

void TMainForm::ServiceChange() {
  int index = Service->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= service_items_.size()) return;
  TOpmlItem* item = service_items_[static_cast<std::size_t>(index)];
  if (!item || item->ItemType() != "xmlrpc") return;
  host->setText(Q(item->Attribute("host")));
  port->setText(Q(item->Attribute("port")));
  uri->setText(Q(item->Attribute("uri")));
  if (ClearMethodNameListByHostChange->isChecked()) {
    MethodNameList->clear();
    Introspects->setEnabled(false);
  }
}

void TMainForm::OpenServiceListFileExecute() {
  QString file = desktop_.OpenFileName(this, kServiceListFilter, "opml", Q(files_.data_dir));
  if (file.isEmpty()) return;
  LoadServiceList(S(file));
}

// ---------------------------------------------------------------------------------------
// Request file browser

void TMainForm::SetDirectory(const QString& dir) {
  QFileInfo info(dir);
  QDir d(dir);
  if (!info.exists() || !info.isDir() || !d.isReadable())
    throw EInOutError("Cannot enter the folder \"" + S(dir) + "\"");
  directory_ = QDir::cleanPath(info.absoluteFilePath());
  DirectoryListBoxChange();
}

void TMainForm::FillDirectoryList() {
  DirectoryListBox->clear();
  // The path from the root down to the current folder, then its sub-folders.
  QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
  QString path = "/";
  auto add = [this](const QString& caption, const QString& target, int depth, bool open) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + caption, DirectoryListBox);
    item->setData(Qt::UserRole, target);
    item->setIcon(style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  };
  add("/", "/", 0, true);
  int depth = 1;
  for (const QString& p : parts) {
    path = path.endsWith('/') ? path + p : path + "/" + p;
    add(p, path, depth++, true);
  }
  DirectoryListBox->setCurrentRow(DirectoryListBox->count() - 1);
  QDir d(directory_);
  const QStringList subdirs =
      d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& s : subdirs) add(s, d.filePath(s), depth, false);
}

void TMainForm::FillDrives() {
  DriveComboBox->blockSignals(true);
  DriveComboBox->clear();
  QStringList roots;
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!s.isValid() || !s.isReady()) continue;
    QString r = s.rootPath();
    if (!roots.contains(r)) roots << r;
  }
  std::sort(roots.begin(), roots.end());
  for (const QString& r : roots)
    DriveComboBox->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), r, r);
  // The volume that holds the current folder: the longest root that contains it.
  int best = -1;
  for (int i = 0; i < DriveComboBox->count(); ++i) {
    QString r = DriveComboBox->itemData(i).toString();
    if ((directory_ == r || directory_.startsWith(r.endsWith('/') ? r : r + "/")) &&
        (best < 0 || r.size() > DriveComboBox->itemData(best).toString().size()))
      best = i;
  }
  DriveComboBox->setCurrentIndex(best);
  DriveComboBox->blockSignals(false);
}

void TMainForm::FillFileList() {
  FileListBox->blockSignals(true);
  FileListBox->clear();
  QDir d(directory_);
  const QStringList files = d.entryList(QStringList{file_mask_}, QDir::Files | QDir::Hidden,
                                        QDir::Name | QDir::IgnoreCase);
  for (const QString& f : files) {
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), f, FileListBox);
    item->setData(Qt::UserRole, d.filePath(f));
  }
  FileListBox->setCurrentRow(-1);
  FileListBox->blockSignals(false);
}

void TMainForm::DirectoryListBoxChange() {
  FillDirectoryList();
  FillDrives();
  FillFileList();
}

void TMainForm::DriveComboBoxChange() {
  QString root = DriveComboBox->currentData().toString();
  if (root.isEmpty()) return;
  if (directory_ == root || directory_.startsWith(root.endsWith('/') ? root : root + "/")) {
    // Already on that volume: nothing moves.
    bool deeper = false;
    for (int i = 0; i < DriveComboBox->count(); ++i) {
      QString r = DriveComboBox->itemData(i).toString();
      if (r.size() > root.size() && (directory_ == r || directory_.startsWith(r + "/")))
        deeper = true;
    }
    if (!deeper) return;
  }
  SetDirectory(root);
}

void TMainForm::FilterComboBoxChange() {
  file_mask_ = FilterComboBox->currentData().toString();
  FillFileList();
}

namespace {

// A file's lines as a memo holds them: each line ended by CR LF.
std::string AsMemoLines(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 64);
  for (std::string_view line : SplitLines(bytes)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace

void TMainForm::FileListBoxClick() {
  QListWidgetItem* item = FileListBox->currentItem();
  if (!item) return;
  const std::string bytes = ReadWholeFile(S(item->data(Qt::UserRole).toString()));
  SetRequestText(AsMemoLines(bytes));
  const std::string text = RequestText();
  TXMLRPCRequest request(text, UTF8ToWideConversion->isChecked(), RemoveXMLWhiteSpace->isChecked());
  SetRequestText(request.GetText(UTF8ToWideConversion->isChecked()));
  RequestInfoLabel->setText(Q(request.MethodName()));
}

void TMainForm::FileListBoxDblClick() {
  FileListBoxClick();
  std::vector<std::string> lines;
  const QStringList memo_lines = Request->toPlainText().split('\n');
  for (const QString& l : memo_lines) lines.push_back(S(l));
  if (!memo_lines.isEmpty() && memo_lines.last().isEmpty()) lines.pop_back();
  if (IsXMLRPCRequest(lines)) ExecuteRequestBtn->click();
}

void TMainForm::OpenRequestFileExecute() {
  QString file = desktop_.OpenFileName(this, kOpenDialogFilter, "xml", directory_);
  if (file.isEmpty()) return;
  SetRequestText(AsMemoLines(ReadWholeFile(S(file))));
  Pages->setCurrentWidget(tabRequest);
}

// ---------------------------------------------------------------------------------------
// Help

void TMainForm::OpenURL(const QString& url) {
  desktop_.OpenUrl(url);
}

void TMainForm::ActionAboutExecute() {
  desktop_.ShowMessage(this, app_title_, Q(AboutText(files_.exe)));
}

// ---------------------------------------------------------------------------------------
// Hints

QString TMainForm::HintAt(QWidget* w) const {
  for (; w; w = w->parentWidget()) {
    if (!w->statusTip().isEmpty()) return w->statusTip();
    if (w == this) break;
  }
  return QString();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  // The height of ResponseMsg counts once it is laid out on screen; until the Response page
  // is first shown it keeps the height restored at start-up.
  if (watched == ResponseMsg && e->type() == QEvent::Resize && ResponseMsg->isVisible())
    response_msg_height_ = static_cast<QResizeEvent*>(e)->size().height();
  if (e->type() == QEvent::Enter && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() == this) {
      QString hint = HintAt(w);
      if (hint != hint_) ApplicationEvents1Hint(hint);
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

bool TMainForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    // Menu entries (and widgets left or entered) report their hint here.
    QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    if (tip != hint_) ApplicationEvents1Hint(tip);
    return true;
  }
  return QMainWindow::event(e);
}

}  // namespace brevandt
