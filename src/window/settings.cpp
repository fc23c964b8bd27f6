// The settings file: the window's rows and those of each page, read at start-up in the order
// of their read ranks and written at exit in the order of their write ranks.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <map>
#include <variant>

#include "util/errors.h"
#include "util/inifile.h"
#include "window/features/server_connection.h"
#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/scenario_page.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/setting_rows.h"

namespace brevandt {

namespace {

using TValue = TSettingValue;

constexpr const char* kDesignFontName = "Microsoft Sans Serif";
constexpr int kDesignFontSize = 9;
constexpr const char* kSampleSuffix = " XML-RPC";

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
          rank,
          std::string(def),
          [action](const TValue& v) { action->setStatusTip(Q(std::get<std::string>(v))); },
          [action] { return TValue(S(action->statusTip())); },
          true};
}

}  // namespace

// The window's own rows (font, position, web links, trusted certificates) and each page's.
std::vector<TWindowSetting> TMainForm::SettingsTable() {
  // The sample service's host name, as its Help menu entry shows it.
  auto sample_host = [this] {
    std::string caption = S(ActionOrvane->text());
    const std::size_t suffix = std::string_view(kSampleSuffix).size();
    if (caption.size() >= suffix) caption.resize(caption.size() - suffix);
    return caption;
  };
  std::vector<TWindowSetting> table = {
      {"config", "FontSize", 3, 2, kDesignFontSize,
       [this](const TValue& v) { ApplyFontSize(std::get<int>(v)); },
       [this] { return TValue(WindowFont().pointSize()); }},
      // The design font under the stored name; it takes effect with the size, which is read
      // after the font list is filled.
      {"config", "FontName", 2, 3, std::string(kDesignFontName),
       [this](const TValue& v) {
         window_font_ = QFont(Q(std::get<std::string>(v)));
         window_font_.setPointSize(kDesignFontSize);
       },
       [this] { return TValue(S(WindowFont().family())); }},
      // The edges as read, unless the user has moved the window since start-up (which may
      // have brought it back onto a screen).
      {"Position", "Top", 9, 9, 0,
       [this](const TValue& v) {
         stored_pos_.setY(std::get<int>(v));
         move(x(), std::get<int>(v));
       },
       [this] { return TValue(pos() == placed_pos_ ? stored_pos_.y() : y()); }},
      {"Position", "Left", 10, 10, 0,
       [this](const TValue& v) {
         stored_pos_.setX(std::get<int>(v));
         move(std::get<int>(v), y());
       },
       [this] { return TValue(pos() == placed_pos_ ? stored_pos_.x() : x()); }},
      // Web links, written only once they differ from their defaults.
      Link("XMLRPCSpec", 20, "https://xmlrpc.com/spec.md", ActionXMLRPCSpec),
      Link("XMLRPCHowTo", 21, "https://tldp.org/HOWTO/XML-RPC-HOWTO/", ActionXMLRPCHowTo),
      Link("XMLRPCHowToJapanese", 22, "https://linuxjf.osdn.jp/JFdocs/XML-RPC-HOWTO/index.html",
           ActionXMLRPCHowToJapan),
      Link("XMLRPCIntrospection", 23, "https://xmlrpc-c.sourceforge.io/introspection.html",
           ActionXMLRPCIntro),
      Link("SampleService", 24, "http://127.0.0.1:8765/", ActionOrvane),
      rows::Optional({"Links", "SampleServiceHost", 25, 25, std::string("127.0.0.1"),
                      [this](const TValue& v) {
                        ActionOrvane->setText(Q(std::get<std::string>(v)) + kSampleSuffix);
                      },
                      [sample_host] { return TValue(sample_host()); }}),
  };
  for (TSettingRows page :
       {tabRequest->SettingRows(), tabResponse->SettingRows(), Panel2->SettingRows(),
        tabSettings->SettingRows(), tabScenario->SettingRows(), connection_->SettingRows()})
    for (TWindowSetting& row : page) table.push_back(std::move(row));
  return table;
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
  std::vector<TWindowSetting> table = SettingsTable();
  std::stable_sort(
      table.begin(), table.end(),
      [](const TWindowSetting& a, const TWindowSetting& b) { return a.write_rank < b.write_rank; });
  for (const TWindowSetting& s : table) {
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
