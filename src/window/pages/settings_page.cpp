// The Settings page's general, parser, introspection, connection and history settings; its
// HTTPS, sign-in and request groups are in connection_groups.cpp.
#include "window/pages/settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "history/history.h"
#include "http/httpclient.h"
#include "util/intconv.h"
#include "window/widgets/controls.h"

namespace brevandt {

namespace {

// Parts of a second are cut off: 2500 ms shows as "2".
QString Seconds(std::chrono::milliseconds limit) {
  return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

// Builds the groups from top to bottom inside a scroll area. The widgets are owned by their Qt
// parents, and those that other methods read are kept in members. The signals for the fonts are
// connected last, when everything is in place.
TSettingsPage::TSettingsPage(TDesktop& desktop, TGuard guard, QWidget* parent)
    : QWidget(parent), desktop_(desktop), guard_(std::move(guard)) {
  Named(this, "tabSettings", "Connection etc. settings here.");
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("SettingsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  // Created without a parent: the scroll area takes ownership in setWidget at the end.
  auto* content = new QWidget;
  content->setObjectName("SettingsContent");
  auto* page = new QVBoxLayout(content);

  auto* GroupBox2 = Named(new QGroupBox("General", this), "GroupBox2");
  auto* general = new QGridLayout(GroupBox2);
  QLabel* Label3 = MakeLabel("Label3", "Font", GroupBox2);
  QLabel* Label5 = MakeLabel("Label5", "Font Size", GroupBox2);
  FontNameList = Named(new QComboBox(GroupBox2), "FontNameList");
  FontNameList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontSize = Named(new QComboBox(GroupBox2), "FontSize");
  // The sizes are kept as text: ShowFontSize looks for an entry with the same digits, and
  // FontSizeChange turns the chosen one back into a number.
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

  auto* GroupBox3 = Named(new QGroupBox("XML Parser", this), "GroupBox3");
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

  auto* GroupBox1 = Named(new QGroupBox("Introspection page settings", this), "GroupBox1");
  auto* intro = new QVBoxLayout(GroupBox1);
  ClearMethodNameListByHostChange =
      Named(new QCheckBox("Clear method name list, when Host has changed.", GroupBox1),
            "ClearMethodNameListByHostChange");
  ClearMethodNameListByHostChange->setChecked(true);
  auto* DefaultAction =
      Named(new QGroupBox("Method name list Double-Click(Default) Action", GroupBox1),
            "DefaultAction", "select default(double-click on method name list) function.");
  auto* radios = new QVBoxLayout(DefaultAction);
  DefaultActionGroup = new QButtonGroup(DefaultAction);
  // The doubled ampersand shows as a single one; one alone would mark a keyboard mnemonic.
  const char* items[] = {"Help && Signature", "methodHelp", "methodSignature"};
  // The button's id is its place in the list, 0 to 2. DefaultActionIndex returns that id and the
  // settings store it, so reordering the entries would change what a stored number selects.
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

  auto* ProxyConnectionSetting = Named(new QGroupBox("Connection", this), "ProxyConnectionSetting");
  auto* conn = new QGridLayout(ProxyConnectionSetting);
  QLabel* lbProxyHost = MakeLabel("lbProxyHost", "Proxy", ProxyConnectionSetting);
  QLabel* Label1 = MakeLabel("Label1", "Port", ProxyConnectionSetting);
  ProxyHostEdit = Named(new QLineEdit(ProxyConnectionSetting), "ProxyHost",
                        "If you need to use proxy to access tareget host. If not leave it blank.");
  // The same number is the default of the "port" row in SettingRows; the two belong together.
  ProxyPortEdit = Named(new QLineEdit("8080", ProxyConnectionSetting), "ProxyPort");
  ProxyPortEdit->setMaximumWidth(64);
  QLabel* lbConnectTimeout =
      MakeLabel("lbConnectTimeout", "Connect timeout (s)", ProxyConnectionSetting);
  QLabel* lbReadTimeout = MakeLabel("lbReadTimeout", "Read timeout (s)", ProxyConnectionSetting);
  QLabel* lbTotalTimeout =
      MakeLabel("lbTotalTimeout", "Total time limit (s)", ProxyConnectionSetting);
  // The three limits start from the HTTP client's own defaults, shown in seconds. TimeLimits falls
  // back to the same constants when a field holds nothing usable.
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
  QLabel* lbUnixSocket = MakeLabel("lbUnixSocket", "&Unix socket", ProxyConnectionSetting);
  UnixSocketEdit = Named(new QLineEdit(ProxyConnectionSetting), "UnixSocket",
                         "Connect to this unix-domain socket (supervisord: /run/supervisor.sock) "
                         "instead of the host and port; the Host field still names the server, "
                         "and no proxy is used. Leave it blank for TCP.");
  lbUnixSocket->setBuddy(UnixSocketEdit);
  // `textChanged` also comes when code sets the text, so SetUnixSocket and a path read from the
  // settings are announced just like typing.
  connect(UnixSocketEdit, &QLineEdit::textChanged, this, &TSettingsPage::UnixSocketChanged);
  // Makes one of the four dialect boxes. The first entry of each is its default: SetRequestDialect
  // falls back to index 0, and DialectAttributes leaves a box at index 0 out.
  auto combo = [ProxyConnectionSetting](const char* name, const QStringList& items,
                                        const char* hint) {
    auto* box = Named(new QComboBox(ProxyConnectionSetting), name, hint);
    box->addItems(items);
    return box;
  };
  QLabel* lbNilStyle = MakeLabel("lbNilStyle", "Write &nil as", ProxyConnectionSetting);
  NilStyle = combo("NilStyle", {"nil", "ex:nil"},
                   "How New request and the parameters editor write nil: <nil/>, or <ex:nil/> "
                   "for Apache XML-RPC and the servers built on it.");
  QLabel* lbI8Style = MakeLabel("lbI8Style", "Write 64-&bit integers as", ProxyConnectionSetting);
  I8Style = combo("I8Style", {"i8", "ex:i8", "int"},
                  "i8, ex:i8, or int whenever the value fits 32 bits (WordPress reads i8 as 0).");
  QLabel* lbRequestCharset =
      MakeLabel("lbRequestCharset", "Request c&haracter set", ProxyConnectionSetting);
  RequestCharset = combo("RequestCharset", {"UTF-8", "ISO-8859-1"},
                         "ISO-8859-1 for servers that expect it (Homematic); other characters "
                         "are written as references.");
  QLabel* lbMulticallForm =
      MakeLabel("lbMulticallForm", "&Multicall replies", ProxyConnectionSetting);
  MulticallFormBox = combo("MulticallForm", {"auto", "standard", "bare"},
                           "How the server writes system.multicall's results: standard, each in "
                           "an array of its own; bare, the value itself (supervisord); auto "
                           "tells them apart by the reply.");
  lbNilStyle->setBuddy(NilStyle);
  lbI8Style->setBuddy(I8Style);
  lbRequestCharset->setBuddy(RequestCharset);
  lbMulticallForm->setBuddy(MulticallFormBox);
  // Connected after the boxes are filled, since adding the first entry already changes the index.
  // The signal also follows changes made by code, and each one carries the whole dialect, not just
  // the box that changed.
  for (QComboBox* box : {NilStyle, I8Style, RequestCharset, MulticallFormBox})
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { emit DialectChanged(RequestDialect()); });
  lbProxyHost->setBuddy(ProxyHostEdit);
  Label1->setBuddy(ProxyPortEdit);
  conn->addWidget(lbProxyHost, 0, 0);
  conn->addWidget(ProxyHostEdit, 0, 1, 1, 3);
  conn->addWidget(Label1, 1, 0);
  conn->addWidget(ProxyPortEdit, 1, 1);
  conn->addWidget(lbConnectTimeout, 2, 0, 1, 2);
  conn->addWidget(ConnectTimeout, 2, 2);
  conn->addWidget(lbReadTimeout, 3, 0, 1, 2);
  conn->addWidget(ReadTimeout, 3, 2);
  conn->addWidget(lbTotalTimeout, 4, 0, 1, 2);
  conn->addWidget(TotalTimeout, 4, 2);
  conn->addWidget(lbUnixSocket, 5, 0);
  conn->addWidget(UnixSocketEdit, 5, 1, 1, 3);
  conn->addWidget(lbNilStyle, 6, 0, 1, 2);
  conn->addWidget(NilStyle, 6, 2);
  conn->addWidget(lbI8Style, 7, 0, 1, 2);
  conn->addWidget(I8Style, 7, 2);
  conn->addWidget(lbRequestCharset, 8, 0, 1, 2);
  conn->addWidget(RequestCharset, 8, 2);
  conn->addWidget(lbMulticallForm, 9, 0, 1, 2);
  conn->addWidget(MulticallFormBox, 9, 2);
  // The spare width goes to the last column, so the short number fields stay beside their labels.
  conn->setColumnStretch(3, 1);
  page->addWidget(ProxyConnectionSetting);
  // The order of these calls is the order on the page. The stretch comes last, so that spare
  // height gathers below the groups instead of between them.
  BuildConnectionGroups(page);
  BuildHistorySettings(page);
  page->addStretch();
  // Called once the layout is in place, as QScrollArea requires for a widget that has one; from
  // here on the scroll area owns the content.
  scroll->setWidget(content);

  // `activated` reports the user's choice alone, so FillFontList and ShowFontSize can set the
  // selection without sending the font back as if it had just been chosen.
  connect(FontNameList, qOverload<int>(&QComboBox::activated), this,
          [this] { guard_([this] { FontNameListChange(); }); });
  connect(FontSize, qOverload<int>(&QComboBox::activated), this,
          [this] { guard_([this] { FontSizeChange(); }); });
}

// ---------------------------------------------------------------------------------------
// Font

// The screen's font families and "Default", sorted without regard to case, none beginning
// with "@"; the entry equal to the window's font name (case included), found walking from
// the last entry, is selected, or none.
void TSettingsPage::FillFontList(const QFont& font) {
  QStringList families = QFontDatabase::families();
  families << "Default";
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  // Walks from the end because removeAt shifts the later entries down; going forward would skip
  // the one after each removal. On Windows such names stand for fonts turned for vertical writing.
  for (int i = static_cast<int>(families.size()) - 1; i >= 0; --i)
    if (families[i].startsWith('@')) families.removeAt(i);
  FontNameList->clear();
  FontNameList->addItems(families);
  // Adding entries to an empty box selects the first one. Without this line, a font that is not
  // found would show as the first family in the list.
  FontNameList->setCurrentIndex(-1);
  auto select = [this](const QString& family) {
    for (int i = FontNameList->count() - 1; i >= 0; --i) {
      if (FontNameList->itemText(i) == family) {
        FontNameList->setCurrentIndex(i);
        return;
      }
    }
  };
  // A font this desktop does not have leaves nothing selected; the window uses a similar one
  // and the settings keep the name as it was.
  select(font.family());
}

// Selects the entry with the same digits: 10 selects "10". A size not offered, such as 14, leaves
// the selection as it was.
void TSettingsPage::ShowFontSize(int size) {
  for (int i = FontSize->count() - 1; i >= 0; --i) {
    if (FontSize->itemText(i) == QString::number(size)) {
      FontSize->setCurrentIndex(i);
      break;
    }
  }
}

// Passes on the entry as shown, so whoever receives the signal may get the word "Default" in place
// of a family name.
void TSettingsPage::FontNameListChange() {
  emit FontFamilyChosen(FontNameList->currentText());
}

void TSettingsPage::FontSizeChange() {
  // The entries are whole numbers, so 9, the smallest size offered, is used just when the text
  // cannot be read as one.
  emit FontSizeChosen(StrToIntDef(S(FontSize->currentText()), 9));
}

bool TSettingsPage::Beep() const {
  return chkBeep->isChecked();
}

bool TSettingsPage::Utf8ToWide() const {
  return UTF8ToWideConversion->isChecked();
}

bool TSettingsPage::RemoveWhiteSpace() const {
  return RemoveXMLWhiteSpace->isChecked();
}

bool TSettingsPage::ClearMethodsOnHostChange() const {
  return ClearMethodNameListByHostChange->isChecked();
}

// ---------------------------------------------------------------------------------------
// Double-click action of the method list

int TSettingsPage::DefaultActionIndex() const {
  // The id of the checked button, 0 to 2, or -1 when none is checked, a state
  // SetDefaultActionIndex can bring about.
  return DefaultActionGroup->checkedId();
}

// An index with a button checks that button, and the group unchecks the others. Any other index,
// such as 7 or -1, leaves none checked, so a -1 read from DefaultActionIndex can be set again and
// gives the same state.
void TSettingsPage::SetDefaultActionIndex(int index) {
  if (QAbstractButton* b = DefaultActionGroup->button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = DefaultActionGroup->checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted for
    // that one step and then put back.
    DefaultActionGroup->setExclusive(false);
    checked->setChecked(false);
    DefaultActionGroup->setExclusive(true);
  }
}

// ---------------------------------------------------------------------------------------
// The history's settings

void TSettingsPage::BuildHistorySettings(QVBoxLayout* page) {
  // Called from the constructor, which passes the layout the group is added to. The fields made
  // here are read by HistorySettings and bound to the "History" rows in SettingRows.
  auto* box = Named(new QGroupBox("History", this), "HistorySettings");
  auto* grid = new QGridLayout(box);
  HistoryKeep = Named(new QCheckBox("Keep a history", box), "HistoryKeep",
                      "Keep every exchange (request and reply texts) in the history.");
  HistoryKeep->setChecked(true);
  HistoryKeepReplies = Named(new QCheckBox("Keep reply texts", box), "HistoryKeepReplies",
                             "Keep the reply texts in the history too.");
  HistoryKeepReplies->setChecked(true);
  // A default-made THistoryLimits supplies the starting numbers here, the fallbacks in
  // HistorySettings and the defaults in SettingRows, so a change to the struct reaches all three.
  const THistoryLimits defaults;
  QLabel* lbHistoryMaxEntries = MakeLabel("lbHistoryMaxEntries", "Most entries", box);
  HistoryMaxEntries =
      Named(new QLineEdit(QString::number(defaults.max_entries), box), "HistoryMaxEntries",
            "The oldest exchanges go beyond this many (0: no limit).");
  QLabel* lbHistoryMaxTextMB = MakeLabel("lbHistoryMaxTextMB", "Most text (MB)", box);
  // A megabyte here is 1,000,000 bytes, not 1,048,576; HistorySettings multiplies by the same
  // number.
  HistoryMaxTextMB = Named(new QLineEdit(QString::number(defaults.max_text_bytes / 1000000), box),
                           "HistoryMaxTextMB",
                           "The oldest exchanges go beyond this much text in all (0: no limit).");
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
  page->addWidget(box);
}

// A number field that is empty, not a number or below 0 gives the default.
THistorySettings TSettingsPage::HistorySettings() const {
  // Reads the four fields afresh on each call, so the result follows what is typed at that moment,
  // even a half-finished number.
  THistorySettings s;
  const THistoryLimits defaults;
  auto number = [](const QLineEdit* edit, std::int64_t def) -> std::int64_t {
    // -1 stands for text that is not a number, which lets one test cover that and negative input:
    // "", "abc" and "-5" give the default, while "0" is kept, as it means no limit.
    const int v = StrToIntDef(S(edit->text()), -1);
    return v < 0 ? def : v;
  };
  s.keep = HistoryKeep->isChecked();
  s.limits.max_entries = number(HistoryMaxEntries, defaults.max_entries);
  // The field counts megabytes: 64 becomes 64,000,000 bytes. The lambda returns a 64-bit number,
  // so 5000 MB, which is 5,000,000,000 bytes, does not overflow as it would in 32 bits. The
  // default is brought to megabytes first, so that both cases go through the same multiplication.
  s.limits.max_text_bytes = number(HistoryMaxTextMB, defaults.max_text_bytes / 1000000) * 1000000;
  s.limits.keep_replies = HistoryKeepReplies->isChecked();
  return s;
}

// ---------------------------------------------------------------------------------------
// The dialect of the calls the window writes

xmlrpc::Dialect TSettingsPage::RequestDialect() const {
  // The texts shown in the boxes are what gets parsed, so an entry added or renamed in the
  // constructor must be a name the matching Parse function knows.
  xmlrpc::Dialect d;
  d.nil = xmlrpc::ParseNilStyle(S(NilStyle->currentText()));
  d.i8 = xmlrpc::ParseI8Style(S(I8Style->currentText()));
  d.charset = xmlrpc::ParseCharset(S(RequestCharset->currentText()));
  d.multicall = xmlrpc::ParseMulticallForm(S(MulticallFormBox->currentText()));
  return d;
}

// Sets the four boxes from texts such as a service entry holds and returns one message for each
// value not recognised. Every box is set on each call, so nothing remains from the service chosen
// before.
std::vector<std::string> TSettingsPage::SetRequestDialect(const std::string& nil,
                                                          const std::string& i8,
                                                          const std::string& charset,
                                                          const std::string& multicall_form) {
  // A value the program does not know leaves the default.
  std::vector<std::string> unknown;
  auto choose = [&unknown](QComboBox* box, const std::string& text, const char* what) {
    // An empty text means the default and raises no message. Otherwise the whole entry must match,
    // regardless of case: "EX:NIL" finds "ex:nil" at index 1.
    const int at = text.empty() ? 0 : box->findText(Q(text), Qt::MatchFixedString);
    if (at < 0)
      unknown.push_back(std::string("The service's ") + what + " \"" + text + "\" is not known");
    // findText gives -1 for an unknown text, which becomes 0: a nil style of "foo" is reported and
    // the box goes to "nil".
    box->setCurrentIndex(std::max(at, 0));
  };
  // Each box that changes sends DialectChanged by itself, so a listener may see up to four
  // signals, the earlier ones with some boxes still at their old values.
  choose(NilStyle, nil, "nil");
  choose(I8Style, i8, "i8");
  choose(RequestCharset, charset, "charset");
  choose(MulticallFormBox, multicall_form, "multicall-form");
  return unknown;
}

// The way back from SetRequestDialect: the same four names, each with the text of its box.
// Defaults are left out, so "ex:nil" with ISO-8859-1 and the rest untouched gives two pairs, nil
// and charset, and a page at its defaults gives an empty list.
std::vector<std::pair<std::string, std::string>> TSettingsPage::DialectAttributes() const {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& [key, box] : {std::pair<const char*, QComboBox*>{"nil", NilStyle},
                                 {"i8", I8Style},
                                 {"charset", RequestCharset},
                                 {"multicall-form", MulticallFormBox}})
    if (box->currentIndex() > 0) attributes.emplace_back(key, S(box->currentText()));
  return attributes;
}

// ---------------------------------------------------------------------------------------
// The connection

QString TSettingsPage::ProxyHost() const {
  return ProxyHostEdit->text();
}

QString TSettingsPage::ProxyPort() const {
  return ProxyPortEdit->text();
}

QString TSettingsPage::UnixSocket() const {
  return UnixSocketEdit->text();
}

// The field sends UnixSocketChanged if the text differs from the one it has; setting the same path
// again sends nothing.
void TSettingsPage::SetUnixSocket(const QString& path) {
  UnixSocketEdit->setText(path);
}

// Turns the three fields into limits. Text that is not a number, 0 and negative numbers all give
// the default, so unlike in the history's fields a 0 does not mean "no limit"; "15" gives 15
// seconds.
TSettingsPage::TTimeLimits TSettingsPage::TimeLimits() const {
  auto limit = [](const QLineEdit* edit, std::chrono::milliseconds def) {
    const auto def_seconds = std::chrono::duration_cast<std::chrono::seconds>(def);
    const int v = StrToIntDef(S(edit->text()), static_cast<int>(def_seconds.count()));
    // Both branches are in whole seconds, the default having been cut down to them as well.
    return v > 0 ? std::chrono::seconds(v) : def_seconds;
  };
  // The values fill the struct by position, so this order must stay that of its members.
  return {limit(ConnectTimeout, THttpClient::kDefaultConnectTimeout),
          limit(ReadTimeout, THttpClient::kDefaultReadTimeout),
          limit(TotalTimeout, THttpClient::kDefaultTotalTimeout)};
}

namespace {

// Cuts off parts of a second just as Seconds does, so a row's default equals the number the
// constructor put into the field.
int WholeSeconds(std::chrono::milliseconds limit) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

// Ties each setting to its widget, for reading and for writing. The rows hold the page's widgets
// and this object, so they must not outlive the page, and the constructor must have built all the
// groups before they are made.
TSettingRows TSettingsPage::SettingRows() {
  using namespace rows;
  // Gives the history rows the same defaults the fields started with, the text limit again in
  // megabytes.
  const THistoryLimits history;
  // The first row takes as its default the action checked at the time of this call, so calling it
  // after a change by the user would make that choice the default.
  return {
      {"default", "DefaultAction", 16, 4, DefaultActionIndex(),
       [this](const TSettingValue& v) { SetDefaultActionIndex(std::get<int>(v)); },
       [this] { return TSettingValue(DefaultActionIndex()); }},
      // Read as "beep" as well: keys compare without regard to case.
      Switch("config", "Beep", 4, 5, chkBeep),
      Switch("config", "RemoveXMLWhiteSpace", 5, 6, RemoveXMLWhiteSpace),
      Switch("config", "UTF8ToWideConversion", 6, 7, UTF8ToWideConversion),
      Text("Proxy", "host", 14, 11, "", ProxyHostEdit),
      NumberText("Proxy", "port", 15, 12, 8080, ProxyPortEdit),
      Switch("config", "ClearMethodNameListByHostChange", 7, 16, ClearMethodNameListByHostChange),
      // Time limits, written only once they differ from their defaults.
      Optional(NumberText("Connection", "ConnectTimeout", 17, 17,
                          WholeSeconds(THttpClient::kDefaultConnectTimeout), ConnectTimeout)),
      Optional(NumberText("Connection", "ReadTimeout", 18, 18,
                          WholeSeconds(THttpClient::kDefaultReadTimeout), ReadTimeout)),
      Optional(NumberText("Connection", "TotalTimeout", 19, 19,
                          WholeSeconds(THttpClient::kDefaultTotalTimeout), TotalTimeout)),
      // The history, written only once in use.
      Optional(Switch("History", "Keep", 26, 26, true, HistoryKeep)),
      Optional(NumberText("History", "MaxEntries", 27, 27, static_cast<int>(history.max_entries),
                          HistoryMaxEntries)),
      Optional(NumberText("History", "MaxTextMB", 28, 28,
                          static_cast<int>(history.max_text_bytes / 1000000), HistoryMaxTextMB)),
      Optional(Switch("History", "KeepReplies", 29, 29, true, HistoryKeepReplies)),
      // HTTPS, sign-in and the request's extras, written only once in use. Passwords are
      // never in the file: the secret store keeps those the user asks to remember.
      Optional(Switch("HTTPS", "VerifyCertificates", 30, 31, true, VerifyCertificates)),
      Optional(Text("HTTPS", "CaFile", 31, 32, "", CaFile)),
      Optional(Text("HTTPS", "ClientCertificate", 32, 33, "", ClientCertificate)),
      Optional(Text("HTTPS", "ClientKey", 33, 34, "", ClientKey)),
      Optional(Text("SignIn", "ServerUser", 34, 35, "", ServerUser)),
      Optional(Switch("SignIn", "RememberServerPassword", 35, 36, false, RememberServerPassword)),
      Optional(Text("SignIn", "ProxyUser", 36, 37, "", ProxyUser)),
      Optional(Switch("SignIn", "RememberProxyPassword", 37, 38, false, RememberProxyPassword)),
      Optional({"Request", "ExtraHeaders", 38, 39, std::string(),
                [this](const TSettingValue& v) {
                  // The editor holds several lines and the setting a single text. ValueLines is
                  // used on the way in and LinesValue on the way out, so the two have to undo each
                  // other for the headers to survive being saved and read again.
                  ExtraHeaders->setPlainText(ValueLines(std::get<std::string>(v)));
                },
                [this] { return TSettingValue(LinesValue(ExtraHeaders->toPlainText())); }}),
      Optional(Switch("Request", "AskCompressed", 39, 40, false, AskCompressedBox)),
      // A unix-domain socket in place of host and port, and the dialect calls are written in,
      // written only once in use; read with the connection, before the service list.
      Optional(Text("Connection", "UnixSocket", 13, 43, "", UnixSocketEdit)),
      Optional(Choice("Request", "NilStyle", 13, 44, NilStyle)),
      Optional(Choice("Request", "I8Style", 13, 45, I8Style)),
      Optional(Choice("Request", "Charset", 13, 46, RequestCharset)),
      Optional(Choice("Request", "MulticallForm", 13, 47, MulticallFormBox)),
  };
}

}  // namespace brevandt
