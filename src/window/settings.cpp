// The settings file: one table names every setting (section, key, default, and the control
// or value it belongs to) and drives both reading at start-up and writing at exit.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <variant>

#include "history/history.h"
#include "http/httpclient.h"
#include "util/errors.h"
#include "util/inifile.h"
#include "util/intconv.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/response_views.h"
#include "window/pages/scenario_page.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"

namespace brevandt {

namespace {

// Every key of a section with its value.
using TSectionValues = std::map<std::string, std::string>;

// A setting's value. The default's type says how the value is read (ReadBool, ReadInteger,
// ReadString; a whole section for TSectionValues), the current value's type how it is
// written: a proxy port, for one, is read as an integer and written as the text typed.
using TValue = std::variant<bool, int, std::string, TSectionValues>;

constexpr const char* kDesignFontName = "Microsoft Sans Serif";
constexpr int kDesignFontSize = 9;
constexpr int kDesignBrowserHeight = 106;
constexpr const char* kSampleSuffix = " XML-RPC";

int Seconds(std::chrono::milliseconds limit) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

struct TWindowSetting {
  const char* section;
  const char* key;
  // The setting's place in the start-up order (FormCreate reads them in ranges).
  int read_rank;
  TValue def;
  // Puts a value read into its control.
  std::function<void(const TValue&)> apply;
  // The value to write, from its control.
  std::function<TValue()> value;
  // Written only when it differs from its default or the file holds it already, so that a
  // settings file written without the setting in use stays as it was before the setting
  // existed.
  bool only_when_set = false;
};

namespace {

TWindowSetting Text(const char* section, const char* key, int rank, const char* def,
                    QLineEdit* edit) {
  return {section,
          key,
          rank,
          std::string(def),
          [edit](const TValue& v) { edit->setText(Q(std::get<std::string>(v))); },
          [edit] { return TValue(S(edit->text())); }};
}

// One of a list's items, by its text; its first item is the default, and a text the list
// does not hold reads as that.
TWindowSetting Choice(const char* section, const char* key, int rank, QComboBox* box) {
  return {section,
          key,
          rank,
          S(box->itemText(0)),
          [box](const TValue& v) {
            box->setCurrentIndex(
                std::max(0, box->findText(Q(std::get<std::string>(v)), Qt::MatchFixedString)));
          },
          [box] { return TValue(S(box->currentText())); }};
}

// Read as an integer, shown in decimal, written as typed.
TWindowSetting NumberText(const char* section, const char* key, int rank, int def,
                          QLineEdit* edit) {
  return {section,
          key,
          rank,
          def,
          [edit](const TValue& v) { edit->setText(QString::number(std::get<int>(v))); },
          [edit] { return TValue(S(edit->text())); }};
}

// The check box's state at start-up is its default.
TWindowSetting Switch(const char* section, const char* key, int rank, QCheckBox* box) {
  return {section,
          key,
          rank,
          box->isChecked(),
          [box](const TValue& v) { box->setChecked(std::get<bool>(v)); },
          [box] { return TValue(box->isChecked()); }};
}

// A check box whose default is fixed (a table built at exit must not take the box's state
// then for its default).
TWindowSetting Switch(const char* section, const char* key, int rank, bool def, QCheckBox* box) {
  TWindowSetting s = Switch(section, key, rank, box);
  s.def = def;
  return s;
}

// A list of lines in one value: each line break written as "\n", a backslash as "\\".
std::string LinesValue(const QString& text) {
  std::string out;
  for (char c : S(text)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

QString ValueLines(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
      out += value[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += value[i];
    }
  }
  return Q(out);
}

// A trusted certificate's "host:port" as a key of the settings file: an IPv6 address loses
// its brackets, since a line beginning with "[" starts a section ("[::1]:8443" is "::1:8443").
std::string TrustToKey(const std::string& where) {
  const std::size_t close = where.find("]:");
  if (where.empty() || where.front() != '[' || close == std::string::npos) return where;
  return where.substr(1, close - 1) + where.substr(close + 1);
}

// And back: a host part that holds ":" is an IPv6 address.
std::string TrustFromKey(const std::string& key) {
  const std::size_t last = key.rfind(':');
  if (last == std::string::npos || key.find(':') == last) return key;
  return "[" + key.substr(0, last) + "]" + key.substr(last);
}

// A control of a page, by its object name; the table and the pages must agree on the names.
template <typename T>
T* Control(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(name);
  if (!found) throw std::logic_error(std::string("The settings name no control \"") + name + "\"");
  return found;
}

// A field's text that names a variable ("{{port}}"), put in when a call is made.
bool HoldsVariable(const std::string& text) {
  const std::size_t open = text.find("{{");
  return open != std::string::npos && text.find("}}", open + 2) != std::string::npos;
}

TWindowSetting Optional(TWindowSetting s) {
  s.only_when_set = true;
  return s;
}

// A value at its default: a number written as typed counts as its default when it reads as
// the default's digits.
bool IsDefault(const TValue& value, const TValue& def) {
  if (value.index() == def.index()) return value == def;
  if (std::holds_alternative<std::string>(value) && std::holds_alternative<int>(def))
    return std::get<std::string>(value) == std::to_string(std::get<int>(def));
  return false;
}

// A Help menu link: its target is the command's hint. Written only once it differs from its
// default or the file holds it.
TWindowSetting Link(const char* key, int rank, const char* def, QAction* action) {
  return {"Links",
          key,
          rank,
          std::string(def),
          [action](const TValue& v) { action->setStatusTip(Q(std::get<std::string>(v))); },
          [action] { return TValue(S(action->statusTip())); },
          true};
}

}  // namespace

// In write order: the order in which the keys reach a new settings file.
std::vector<TWindowSetting> TMainForm::SettingsTable() {
  // The sample service's host name, as its Help menu entry shows it.
  auto sample_host = [this] {
    std::string caption = S(ActionOrvane->text());
    const std::size_t suffix = std::string_view(kSampleSuffix).size();
    if (caption.size() >= suffix) caption.resize(caption.size() - suffix);
    return caption;
  };
  // The settings file keeps the state of controls the pages own, found by their names.
  auto edit = [this](const char* name) { return Control<QLineEdit>(*this, name); };
  auto box = [this](const char* name) { return Control<QCheckBox>(*this, name); };
  auto choice = [this](const char* name) { return Control<QComboBox>(*this, name); };
  QLineEdit* port = edit("port");
  QPlainTextEdit* extra_headers = Control<QPlainTextEdit>(*this, "ExtraHeaders");
  return {
      {"default", "DirectoryListBox", 1, S(tabRequest->Directory()),
       [this](const TValue& v) {
         // A stored directory that no longer exists is passed over.
         const QString dir = Q(std::get<std::string>(v));
         if (QFileInfo(dir).isDir()) tabRequest->SetDirectory(dir);
       },
       [this] { return TValue(S(tabRequest->Directory())); }},
      {"config", "FontSize", 3, kDesignFontSize,
       [this](const TValue& v) { ApplyFontSize(std::get<int>(v)); },
       [this] { return TValue(WindowFont().pointSize()); }},
      // The design font under the stored name; it takes effect with the size, which is read
      // after the font list is filled.
      {"config", "FontName", 2, std::string(kDesignFontName),
       [this](const TValue& v) {
         window_font_ = QFont(Q(std::get<std::string>(v)));
         window_font_.setPointSize(kDesignFontSize);
       },
       [this] { return TValue(S(WindowFont().family())); }},
      {"default", "DefaultAction", 16, tabSettings->DefaultActionIndex(),
       [this](const TValue& v) { tabSettings->SetDefaultActionIndex(std::get<int>(v)); },
       [this] { return TValue(tabSettings->DefaultActionIndex()); }},
      // Read as "beep" as well: keys compare without regard to case.
      Switch("config", "Beep", 4, box("chkBeep")),
      Switch("config", "RemoveXMLWhiteSpace", 5, box("RemoveXMLWhiteSpace")),
      Switch("config", "UTF8ToWideConversion", 6, box("UTF8ToWideConversion")),
      {"Position", "ResponseMsgHeight", 8, 80,
       [this](const TValue& v) { tabResponse->SetMessageHeight(std::get<int>(v)); },
       [this] { return TValue(tabResponse->MessageHeight()); }},
      // The edges as read, unless the user has moved the window since start-up (which may
      // have brought it back onto a screen).
      {"Position", "Top", 9, 0,
       [this](const TValue& v) {
         stored_pos_.setY(std::get<int>(v));
         move(x(), std::get<int>(v));
       },
       [this] { return TValue(pos() == placed_pos_ ? stored_pos_.y() : y()); }},
      {"Position", "Left", 10, 0,
       [this](const TValue& v) {
         stored_pos_.setX(std::get<int>(v));
         move(std::get<int>(v), y());
       },
       [this] { return TValue(pos() == placed_pos_ ? stored_pos_.x() : x()); }},
      Text("Proxy", "host", 14, "", edit("ProxyHost")),
      NumberText("Proxy", "port", 15, 8080, edit("ProxyPort")),
      Text("Connection", "host", 11, "", edit("host")),
      Text("Connection", "uri", 12, "", edit("uri")),
      // Written as an integer: a text that is not one is saved as 80. A variable ({{port}}),
      // which the environment gives a number when a call is made, is kept as typed.
      {"Connection", "port", 13, 80,
       [this, port](const TValue& v) {
         const std::string stored = ini_->ReadString("Connection", "port", "");
         port->setText(HoldsVariable(stored) ? Q(stored) : QString::number(std::get<int>(v)));
       },
       [port] {
         const std::string typed = S(port->text());
         return HoldsVariable(typed) ? TValue(typed) : TValue(StrToIntDef(typed, 80));
       }},
      Switch("config", "ClearMethodNameListByHostChange", 7,
             box("ClearMethodNameListByHostChange")),
      // Time limits and web links, written only once they differ from their defaults.
      Optional(NumberText("Connection", "ConnectTimeout", 17,
                          Seconds(THttpClient::kDefaultConnectTimeout), edit("ConnectTimeout"))),
      Optional(NumberText("Connection", "ReadTimeout", 18,
                          Seconds(THttpClient::kDefaultReadTimeout), edit("ReadTimeout"))),
      Optional(NumberText("Connection", "TotalTimeout", 19,
                          Seconds(THttpClient::kDefaultTotalTimeout), edit("TotalTimeout"))),
      Link("XMLRPCSpec", 20, "https://xmlrpc.com/spec.md", ActionXMLRPCSpec),
      Link("XMLRPCHowTo", 21, "https://tldp.org/HOWTO/XML-RPC-HOWTO/", ActionXMLRPCHowTo),
      Link("XMLRPCHowToJapanese", 22, "https://linuxjf.osdn.jp/JFdocs/XML-RPC-HOWTO/index.html",
           ActionXMLRPCHowToJapan),
      Link("XMLRPCIntrospection", 23, "https://xmlrpc-c.sourceforge.io/introspection.html",
           ActionXMLRPCIntro),
      Link("SampleService", 24, "http://127.0.0.1:8765/", ActionOrvane),
      Optional({"Links", "SampleServiceHost", 25, std::string("127.0.0.1"),
                [this](const TValue& v) {
                  ActionOrvane->setText(Q(std::get<std::string>(v)) + kSampleSuffix);
                },
                [sample_host] { return TValue(sample_host()); }}),
      // The history, written only once in use (see ReadHistorySettings).
      Optional(Switch("History", "Keep", 26, true, box("HistoryKeep"))),
      Optional(NumberText("History", "MaxEntries", 27,
                          static_cast<int>(THistoryLimits().max_entries),
                          edit("HistoryMaxEntries"))),
      Optional(NumberText("History", "MaxTextMB", 28,
                          static_cast<int>(THistoryLimits().max_text_bytes / 1000000),
                          edit("HistoryMaxTextMB"))),
      Optional(Switch("History", "KeepReplies", 29, true, box("HistoryKeepReplies"))),
      // The height of the file browser above the request text, written once it differs from
      // its own.
      Optional({"Position", "RequestBrowserHeight", 44, kDesignBrowserHeight,
                [this](const TValue& v) { tabRequest->SetBrowserHeight(std::get<int>(v)); },
                [this] { return TValue(tabRequest->BrowserHeight()); }}),
      // HTTPS, sign-in and the request's extras, written only once in use. Passwords are
      // never in the file: the secret store keeps those the user asks to remember.
      Optional(Switch("HTTPS", "VerifyCertificates", 30, true, box("VerifyCertificates"))),
      Optional(Text("HTTPS", "CaFile", 31, "", edit("CaFile"))),
      Optional(Text("HTTPS", "ClientCertificate", 32, "", edit("ClientCertificate"))),
      Optional(Text("HTTPS", "ClientKey", 33, "", edit("ClientKey"))),
      Optional(Text("SignIn", "ServerUser", 34, "", edit("ServerUser"))),
      Optional(
          Switch("SignIn", "RememberServerPassword", 35, false, box("RememberServerPassword"))),
      Optional(Text("SignIn", "ProxyUser", 36, "", edit("ProxyUser"))),
      Optional(Switch("SignIn", "RememberProxyPassword", 37, false, box("RememberProxyPassword"))),
      Optional({"Request", "ExtraHeaders", 38, std::string(),
                [extra_headers](const TValue& v) {
                  extra_headers->setPlainText(ValueLines(std::get<std::string>(v)));
                },
                [extra_headers] { return TValue(LinesValue(extra_headers->toPlainText())); }}),
      Optional(Switch("Request", "AskCompressed", 39, false, box("AskCompressed"))),
      // Certificates trusted by fingerprint, "host:port=fingerprint" each.
      Optional({"TrustedCertificates", "", 40, TSectionValues(),
                [this](const TValue& v) {
                  trusted_certificates_.clear();
                  for (const auto& [key, fingerprint] : std::get<TSectionValues>(v))
                    if (!fingerprint.empty())
                      trusted_certificates_[TrustFromKey(key)] = fingerprint;
                },
                [this] {
                  TSectionValues values;
                  for (const auto& [where, fingerprint] : trusted_certificates_)
                    values[TrustToKey(where)] = fingerprint;
                  return TValue(values);
                }}),
      // The Response page's view, written only once in use.
      Optional({"config", "ResponseView", 41, std::string("Text"),
                [this](const TValue& v) { tabResponse->SetViewMode(Q(std::get<std::string>(v))); },
                [this] { return TValue(S(tabResponse->ViewMode())); }}),
      // Whether the Request page shows the parameters editor, written only once in use.
      // A unix-domain socket in place of host and port, written only once in use; read with
      // the connection, before the service list.
      Optional(Text("Connection", "UnixSocket", 13, "", edit("UnixSocket"))),
      // The dialect the window writes calls in, written only once changed; read with the
      // connection, before the service list.
      Optional(Choice("Request", "NilStyle", 13, choice("NilStyle"))),
      Optional(Choice("Request", "I8Style", 13, choice("I8Style"))),
      Optional(Choice("Request", "Charset", 13, choice("RequestCharset"))),
      Optional(Choice("Request", "MulticallForm", 13, choice("MulticallForm"))),
      // The environment chosen, written only once in use; read after the request folder.
      Optional(
          {"Request", "Environment", 46, std::string(),
           [this](const TValue& v) { tabRequest->SetEnvironmentFile(Q(std::get<std::string>(v))); },
           [this] { return TValue(S(tabRequest->EnvironmentFile())); }}),
      // The Scenario page's file, runs and connections, written only once in use.
      Optional(
          {"Scenario", "File", 46, std::string(),
           [this](const TValue& v) { tabScenario->SetScenarioFile(Q(std::get<std::string>(v))); },
           [this] { return TValue(S(tabScenario->ScenarioFile())); }}),
      Optional({"Scenario", "Runs", 46, 1,
                [this](const TValue& v) { tabScenario->SetRuns(std::get<int>(v)); },
                [this] { return TValue(tabScenario->Runs()); }}),
      Optional({"Scenario", "Connections", 46, 1,
                [this](const TValue& v) { tabScenario->SetConnections(std::get<int>(v)); },
                [this] { return TValue(tabScenario->Connections()); }}),
      Optional({"config", "ParamsEditor", 45, false,
                [this](const TValue& v) { tabRequest->ShowParamsEditor(std::get<bool>(v)); },
                [this] { return TValue(tabRequest->ParamsEditorShown()); }}),
  };
}

// A window whose stored place lies off every screen (a screen since removed, a smaller
// desktop) comes back on the primary screen; its size stays.
void TMainForm::KeepOnScreen() {
  const QRect frame(pos(), size());
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = screen->availableGeometry().intersected(frame);
    if (seen.width() >= std::min(100, frame.width()) &&
        seen.height() >= std::min(50, frame.height()))
      return;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.x() + std::max(0, (area.width() - width()) / 2),
       area.y() + std::max(0, (area.height() - height()) / 2));
}

void TMainForm::ReadSettings(int first, int last) {
  std::vector<TWindowSetting> table = SettingsTable();
  std::stable_sort(
      table.begin(), table.end(),
      [](const TWindowSetting& a, const TWindowSetting& b) { return a.read_rank < b.read_rank; });
  for (const TWindowSetting& s : table) {
    if (s.read_rank < first || s.read_rank > last) continue;
    TValue v = std::visit(
        [&](const auto& def) -> TValue {
          using T = std::decay_t<decltype(def)>;
          if constexpr (std::is_same_v<T, bool>) {
            return ini_->ReadBool(s.section, s.key, def);
          } else if constexpr (std::is_same_v<T, int>) {
            return static_cast<int>(ini_->ReadInteger(s.section, s.key, def));
          } else if constexpr (std::is_same_v<T, std::string>) {
            return ini_->ReadString(s.section, s.key, def);
          } else {
            TSectionValues values;
            for (auto& [key, value] : ini_->ReadSectionValues(s.section))
              values.emplace(std::move(key), std::move(value));
            return values;
          }
        },
        s.def);
    s.apply(v);
  }
}

void TMainForm::WriteSettings() {
  // A value the file cannot keep (one with a line break) keeps the value the file had; the
  // others are written all the same, and the refusals are reported once the file is.
  std::vector<std::string> refused;
  for (const TWindowSetting& s : SettingsTable()) {
    // Each value as its control holds it now: a value the control converted or held to its
    // range when it was read is written as the control took it.
    const TValue current = s.value();
    if (s.only_when_set && IsDefault(current, s.def)) {
      const bool held = std::holds_alternative<TSectionValues>(s.def)
                            ? !ini_->ReadSectionValues(s.section).empty()
                            : ini_->ValueExists(s.section, s.key);
      if (!held) continue;
    }
    auto write = [&](std::string_view key, const std::string& value) {
      try {
        ini_->WriteString(s.section, key, value);
      } catch (const EConvertError& e) {
        refused.push_back(e.what());
      }
    };
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, bool>) {
            ini_->WriteBool(s.section, s.key, value);
          } else if constexpr (std::is_same_v<T, int>) {
            ini_->WriteInteger(s.section, s.key, value);
          } else if constexpr (std::is_same_v<T, std::string>) {
            write(s.key, value);
          } else {
            ini_->EraseSection(s.section);
            for (const auto& [key, v] : value) write(key, v);
          }
        },
        current);
  }
  // Written as a whole, then the settings object goes. A settings file that can be read
  // and not written leaves the settings in the user's copy from now on.
  std::unique_ptr<TIniFile> ini = std::move(ini_);
  try {
    ini->UpdateFile();
  } catch (const EInOutError& e) {
    if (files_.settings_copy.empty()) throw;
    ini->SetFileName(files_.settings_copy);
    ini->UpdateFile();
    try {
      WriteLog(std::string(e.what()) + "; the settings are kept in " + files_.settings_copy +
               " from now on");
    } catch (const EInOutError&) {
      // The settings are saved all the same.
    }
  }
  if (!refused.empty()) {
    std::string message;
    for (const std::string& r : refused) message += (message.empty() ? "" : "\n") + r;
    throw EConvertError(message);
  }
}

}  // namespace brevandt
