// The Settings page: font and beep, the two XML parser switches, the introspection page's
// settings, the connection's proxy and time limits, and below them HTTPS, sign-in and the
// request's extras (connection_settings.cpp); the page scrolls when the window is too small
// for it. The window's font, chosen here, is the one font every control but the status bar
// and the menus follows.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "http/httpclient.h"
#include "util/intconv.h"
#include "window/mainform.h"
#include "window/pages/params_editor.h"
#include "window/widgets/controls.h"

namespace brevandt {

namespace {

// Turns a limit into the text of a time field. The cast drops the part below a whole second, so
// 1500 ms gives "1" and 900 ms gives "0".
QString Seconds(std::chrono::milliseconds limit) {
  return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

// Builds the groups top to bottom with their starting values, then connects the font handlers.
// FontNameList stays empty until FillFontList fills it, while FontSize shows "9" at once, because
// a combo box selects the first item put into an empty list. The group boxes are created under
// tabSettings, but page->addWidget moves them under content, so they scroll with it.
void TMainForm::BuildSettingsPage() {
  tabSettings = Named(new QWidget, "tabSettings", "Connection etc. settings here.");
  PagesRoot->addTab(tabSettings, "Settings");
  auto* scroll = new QScrollArea(tabSettings);
  scroll->setObjectName("SettingsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(tabSettings);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName("SettingsContent");
  auto* page = new QVBoxLayout(content);

  GroupBox2 = Named(new QGroupBox("General", tabSettings), "GroupBox2");
  auto* general = new QGridLayout(GroupBox2);
  Label3 = MakeLabel("Label3", "Font", GroupBox2);
  Label5 = MakeLabel("Label5", "Font Size", GroupBox2);
  FontNameList = Named(new QComboBox(GroupBox2), "FontNameList");
  FontNameList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontSize = Named(new QComboBox(GroupBox2), "FontSize");
  // ApplyFontSize finds its entry by this text and clamps to 9..12, and FontSizeChange parses the
  // text back, so a new size must be added here and in that clamp.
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
  page->addWidget(GroupBox2);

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
  page->addWidget(GroupBox3);

  GroupBox1 = Named(new QGroupBox("Introspection page settings", tabSettings), "GroupBox1");
  auto* intro = new QVBoxLayout(GroupBox1);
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
  // The position becomes the button's id, the number DefaultActionIndex returns and a double-click
  // on the method list acts on: 0 for help and signature, 1 for help, 2 for signature. Reordering
  // the items would change which action a number stands for.
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(items[i], DefaultAction);
    r->setObjectName(QString("DefaultAction%1").arg(i));
    DefaultActionGroup->addButton(r, i);
    radios->addWidget(r);
  }
  DefaultActionGroup->button(0)->setChecked(true);
  intro->addWidget(ClearMethodNameListByHostChange);
  intro->addWidget(DefaultAction);
  page->addWidget(GroupBox1);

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
  lbTotalTimeout = MakeLabel("lbTotalTimeout", "Total time limit (s)", ProxyConnectionSetting);
  ConnectTimeout =
      Named(new QLineEdit(Seconds(THttpClient::kDefaultConnectTimeout), ProxyConnectionSetting),
            "ConnectTimeout", "Give up connecting after this many seconds.");
  ReadTimeout =
      Named(new QLineEdit(Seconds(THttpClient::kDefaultReadTimeout), ProxyConnectionSetting),
            "ReadTimeout", "Give up when the server stays silent this many seconds.");
  TotalTimeout =
      Named(new QLineEdit(Seconds(THttpClient::kDefaultTotalTimeout), ProxyConnectionSetting),
            "TotalTimeout", "Give up when a whole exchange takes longer than this many seconds.");
  for (QLineEdit* limit : {ConnectTimeout, ReadTimeout, TotalTimeout}) limit->setMaximumWidth(64);
  lbUnixSocket = MakeLabel("lbUnixSocket", "&Unix socket", ProxyConnectionSetting);
  UnixSocket = Named(new QLineEdit(ProxyConnectionSetting), "UnixSocket",
                     "Connect to this unix-domain socket (supervisord: /run/supervisor.sock) "
                     "instead of the host and port; the Host field still names the server, "
                     "and no proxy is used. Leave it blank for TCP.");
  lbUnixSocket->setBuddy(UnixSocket);
  // Fills the box before it is returned, so the first item is already current when the change
  // handlers are connected below. That item is thus the default, and SetRequestDialect falls back
  // on it too.
  auto combo = [this](const char* name, const QStringList& items, const char* hint) {
    auto* box = Named(new QComboBox(ProxyConnectionSetting), name, hint);
    box->addItems(items);
    return box;
  };
  lbNilStyle = MakeLabel("lbNilStyle", "Write &nil as", ProxyConnectionSetting);
  NilStyle = combo("NilStyle", {"nil", "ex:nil"},
                   "How New request and the parameters editor write nil: <nil/>, or <ex:nil/> "
                   "for Apache XML-RPC and the servers built on it.");
  lbI8Style = MakeLabel("lbI8Style", "Write 64-&bit integers as", ProxyConnectionSetting);
  I8Style = combo("I8Style", {"i8", "ex:i8", "int"},
                  "i8, ex:i8, or int whenever the value fits 32 bits (WordPress reads i8 as 0).");
  lbRequestCharset =
      MakeLabel("lbRequestCharset", "Request c&haracter set", ProxyConnectionSetting);
  RequestCharset = combo("RequestCharset", {"UTF-8", "ISO-8859-1"},
                         "ISO-8859-1 for servers that expect it (Homematic); other characters "
                         "are written as references.");
  lbNilStyle->setBuddy(NilStyle);
  lbI8Style->setBuddy(I8Style);
  lbRequestCharset->setBuddy(RequestCharset);
  // Connected after the items are in, so building the page does not call ParamsEditor. Later the
  // signal comes with a change made by the program as well as by the user, and the handler reads
  // all three boxes again, because the editor takes a whole dialect. ParamsEditor must exist by
  // the time a choice changes.
  for (QComboBox* box : {NilStyle, I8Style, RequestCharset})
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { ParamsEditor->SetDialect(RequestDialect()); });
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
  conn->addWidget(lbUnixSocket, 5, 0);
  conn->addWidget(UnixSocket, 5, 1, 1, 3);
  conn->addWidget(lbNilStyle, 6, 0, 1, 2);
  conn->addWidget(NilStyle, 6, 2);
  conn->addWidget(lbI8Style, 7, 0, 1, 2);
  conn->addWidget(I8Style, 7, 2);
  conn->addWidget(lbRequestCharset, 8, 0, 1, 2);
  conn->addWidget(RequestCharset, 8, 2);
  conn->setColumnStretch(3, 1);
  page->addWidget(ProxyConnectionSetting);
  // These two append their groups to the same layout, so the call order is the order on the page,
  // and both must come before the stretch that holds the groups at the top.
  BuildConnectionGroups(page);
  BuildHistorySettings(page);
  page->addStretch();
  // Set once the layout is in place: QScrollArea needs the widget's layout before setWidget, or
  // the widget may not show. The scroll area owns content from here on.
  scroll->setWidget(content);

  // The activated signal comes from the user's choice and not from setCurrentIndex, so
  // FillFontList and ApplyFontSize can select an entry without setting the font a second time.
  // With currentIndexChanged, clearing a filled list would pass an empty family to
  // FontNameListChange.
  ConnectCommand(FontNameList, qOverload<int>(&QComboBox::activated),
                 &TMainForm::FontNameListChange);
  ConnectCommand(FontSize, qOverload<int>(&QComboBox::activated), &TMainForm::FontSizeChange);
}

// ---------------------------------------------------------------------------------------
// Font

QFont TMainForm::WindowFont() const {
  return window_font_;
}

// Callers take a copy from WindowFont, alter one property and pass it here, so a new family keeps
// the size and a new size keeps the family. The font goes to the central widget, whose children
// inherit it; the menu bar and the status bar lie outside it.
void TMainForm::SetWindowFont(const QFont& font) {
  KeepProgramSize([&] {
    window_font_ = font;
    centralWidget()->setFont(font);
  });
}

// The screen's font families and "Default", sorted without regard to case, none beginning
// with "@"; the entry equal to the window's font name (case included), found walking from
// the last entry, is selected, or else the font the desktop uses in its place.
void TMainForm::FillFontList() {
  QStringList families = QFontDatabase::families();
  families << "Default";
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  // Runs from the end, so that removing an entry does not shift the ones still to be checked.
  for (int i = static_cast<int>(families.size()) - 1; i >= 0; --i)
    if (families[i].startsWith('@')) families.removeAt(i);
  FontNameList->clear();
  FontNameList->addItems(families);
  // Adding to an empty box selects its first entry; -1 undoes that, so a font found neither by
  // name nor by its substitute leaves the box blank instead of showing a wrong family.
  FontNameList->setCurrentIndex(-1);
  auto select = [this](const QString& family) {
    for (int i = FontNameList->count() - 1; i >= 0; --i) {
      if (FontNameList->itemText(i) == family) {
        FontNameList->setCurrentIndex(i);
        return true;
      }
    }
    return false;
  };
  // A font this desktop does not have shows as the one used in its place; the settings keep
  // the name as it was.
  if (!select(WindowFont().family())) select(QFontInfo(WindowFont()).family());
}

// A stored size, held to 9..12 (the sizes FontSize offers), with its entry selected.
void TMainForm::ApplyFontSize(int size) {
  // A size outside the list takes the nearest end: 0 or -3 becomes 9 and 14 becomes 12. This also
  // keeps zero and negative sizes from setPointSize, which QFont does not accept.
  size = std::clamp(size, 9, 12);
  QFont f = WindowFont();
  f.setPointSize(size);
  SetWindowFont(f);
  for (int i = FontSize->count() - 1; i >= 0; --i) {
    if (FontSize->itemText(i) == QString::number(size)) {
      FontSize->setCurrentIndex(i);
      break;
    }
  }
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

// ---------------------------------------------------------------------------------------
// Double-click action of the method list

int TMainForm::DefaultActionIndex() const {
  // Gives the id set in BuildSettingsPage, or -1 when no button is checked, a state
  // SetDefaultActionIndex can produce.
  return DefaultActionGroup->checkedId();
}

// A known index checks its button, and the exclusive group unchecks the others. An unknown one,
// such as 7 or -1, clears the choice, so DefaultActionIndex then gives -1 and a double-click on
// the method list does nothing.
void TMainForm::SetDefaultActionIndex(int index) {
  if (QAbstractButton* b = DefaultActionGroup->button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = DefaultActionGroup->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that one call and restored right after; left off, several actions could be checked
    // together.
    DefaultActionGroup->setExclusive(false);
    checked->setChecked(false);
    DefaultActionGroup->setExclusive(true);
  }
}

// ---------------------------------------------------------------------------------------
// The history's settings

void TMainForm::BuildHistorySettings(QBoxLayout* page) {
  HistorySettings = Named(new QGroupBox("History", tabSettings), "HistorySettings");
  auto* grid = new QGridLayout(HistorySettings);
  HistoryKeep = Named(new QCheckBox("Keep a history", HistorySettings), "HistoryKeep",
                      "Keep every exchange (request and reply texts) in the history.");
  HistoryKeep->setChecked(true);
  HistoryKeepReplies = Named(new QCheckBox("Keep reply texts", HistorySettings),
                             "HistoryKeepReplies", "Keep the reply texts in the history too.");
  HistoryKeepReplies->setChecked(true);
  const THistoryLimits defaults;
  lbHistoryMaxEntries = MakeLabel("lbHistoryMaxEntries", "Most entries", HistorySettings);
  HistoryMaxEntries =
      Named(new QLineEdit(QString::number(defaults.max_entries), HistorySettings),
            "HistoryMaxEntries", "The oldest exchanges go beyond this many (0: no limit).");
  lbHistoryMaxTextMB = MakeLabel("lbHistoryMaxTextMB", "Most text (MB)", HistorySettings);
  // A megabyte here is 1,000,000 bytes, and the division drops a remainder: a default of 2,500,000
  // bytes would show as "2". HistorySettingsOfControls divides and multiplies by the same factor,
  // so the two must change together.
  HistoryMaxTextMB = Named(
      new QLineEdit(QString::number(defaults.max_text_bytes / 1000000), HistorySettings),
      "HistoryMaxTextMB", "The oldest exchanges go beyond this much text in all (0: no limit).");
  for (QLineEdit* e : {HistoryMaxEntries, HistoryMaxTextMB}) e->setMaximumWidth(64);
  lbHistoryMaxEntries->setBuddy(HistoryMaxEntries);
  lbHistoryMaxTextMB->setBuddy(HistoryMaxTextMB);
  grid->addWidget(HistoryKeep, 0, 0, 1, 2);
  grid->addWidget(HistoryKeepReplies, 0, 2, 1, 2);
  grid->addWidget(lbHistoryMaxEntries, 1, 0);
  grid->addWidget(HistoryMaxEntries, 1, 1);
  grid->addWidget(lbHistoryMaxTextMB, 1, 2);
  grid->addWidget(HistoryMaxTextMB, 1, 3);
  grid->setColumnStretch(4, 1);
  page->addWidget(HistorySettings);
}

// A number field that is empty, not a number or below 0 gives the default.
THistorySettings TMainForm::HistorySettingsOfControls() const {
  THistorySettings s;
  const THistoryLimits defaults;
  // The -1 marks text that is not a number and puts it with the negative entries: "" and "-5" give
  // the default, while "0" stays 0, which stands for no limit.
  auto number = [](const QLineEdit* edit, std::int64_t def) -> std::int64_t {
    const int v = StrToIntDef(S(edit->text()), -1);
    return v < 0 ? def : v;
  };
  s.keep = HistoryKeep->isChecked();
  s.limits.max_entries = number(HistoryMaxEntries, defaults.max_entries);
  // The default is cut to whole megabytes first, as in the field, then scaled back, so an emptied
  // field gives the same limit as an untouched one. The lambda returns 64 bits, so 3000 becomes
  // 3,000,000,000 without overflowing a 32-bit int.
  s.limits.max_text_bytes = number(HistoryMaxTextMB, defaults.max_text_bytes / 1000000) * 1000000;
  s.limits.keep_replies = HistoryKeepReplies->isChecked();
  return s;
}

// ---------------------------------------------------------------------------------------
// The dialect of the calls the window writes

xmlrpc::Dialect TMainForm::RequestDialect() const {
  xmlrpc::Dialect d;
  d.nil = xmlrpc::ParseNilStyle(S(NilStyle->currentText()));
  d.i8 = xmlrpc::ParseI8Style(S(I8Style->currentText()));
  d.charset = xmlrpc::ParseCharset(S(RequestCharset->currentText()));
  return d;
}

// Selects the three styles by name. Each box that really changes emits its signal, so ParamsEditor
// may get up to three dialects in a row, the earlier ones mixing new and old choices; the last
// holds the final state.
void TMainForm::SetRequestDialect(const std::string& nil, const std::string& i8,
                                  const std::string& charset) {
  // A value the program does not know leaves the default, and the log says so.
  auto choose = [this](QComboBox* box, const std::string& text, const char* what) {
    // Empty text means the first entry, without a log line. MatchFixedString compares whole texts
    // without regard to case, so "EX:NIL" finds "ex:nil" at 1; an unknown text gives -1, is
    // logged, and max turns it into 0.
    const int at = text.empty() ? 0 : box->findText(Q(text), Qt::MatchFixedString);
    if (at < 0) WriteLog(std::string("The service's ") + what + " \"" + text + "\" is not known");
    box->setCurrentIndex(std::max(at, 0));
  };
  choose(NilStyle, nil, "nil");
  choose(I8Style, i8, "i8");
  choose(RequestCharset, charset, "charset");
}

}  // namespace brevandt
