#include "window/features/service_commands.h"

#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>

#include "opml/opml.h"
#include "util/errors.h"
#include "util/text.h"
#include "window/pages/service_panel.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"

namespace brevandt {

TServiceCommands::TServiceCommands(TWindowTools tools, TServicePanel& panel,
                                   TSettingsPage& settings, TSystemPage& methods,
                                   std::string service_list, QObject* parent)
    : QObject(parent),
      tools_(std::move(tools)),
      panel_(panel),
      settings_(settings),
      methods_(methods),
      service_list_(std::move(service_list)) {
  connect(&panel_, &TServicePanel::SaveAsServiceRequested, this,
          [this] { tools_.guard([this] { SaveAsService(); }); });
  connect(&panel_, &TServicePanel::ServiceChosen, this,
          [this](const TOpmlItem& item) { tools_.guard([&] { Chosen(item); }); });
}

void TServiceCommands::Chosen(const TOpmlItem& item) {
  settings_.SetUnixSocket(Q(item.Attribute("socket")));
  // The sign-in user a service names; its password is never in the list.
  if (const std::string user = item.Attribute("user"); !user.empty())
    settings_.SetUser(false, Q(user));
  // A value the program does not know leaves the default, and the log says so.
  for (const std::string& unknown :
       settings_.SetRequestDialect(item.Attribute("nil"), item.Attribute("i8"),
                                   item.Attribute("charset"), item.Attribute("multicall-form")))
    tools_.log(unknown);
  if (settings_.ClearMethodsOnHostChange()) methods_.ClearMethods();
}

void TServiceCommands::SaveAsService() {
  // A connection the list has already is not added twice: its entry is shown as chosen.
  if (const int known =
          panel_.FindConnection(panel_.Host(), panel_.Port(), panel_.Uri(), settings_.UnixSocket());
      known >= 0) {
    panel_.ShowChosen(known);
    tools_.status("This connection is in the service list already, as \"" +
                  panel_.EntryText(known) + "\"");
    return;
  }
  const std::string& file = service_list_;
  // The list loaded at start-up is the one written; one that cannot be written is said so
  // (an installed program reads the user's own list, which it writes).
  const bool exists = QFileInfo::exists(Q(file));
  const std::string folder = S(QFileInfo(Q(file)).absolutePath());
  if (exists ? ::access(file.c_str(), W_OK) != 0 : ::access(folder.c_str(), W_OK) != 0)
    throw EInOutError("The service list \"" + file + "\" cannot be written");
  const std::optional<QString> name = tools_.desktop.AskText(
      tools_.window, tools_.title(), "Name of the new service:", panel_.Host().trimmed());
  if (!name) return;
  if (name->trimmed().isEmpty()) throw Exception("A service needs a name");
  std::vector<std::pair<std::string, std::string>> entry = {{"text", S(name->trimmed())},
                                                            {"type", "xmlrpc"},
                                                            {"host", S(panel_.Host())},
                                                            {"port", S(panel_.Port())},
                                                            {"uri", S(panel_.Uri())}};
  auto add = [&](const char* key, const QString& value) {
    if (!value.isEmpty()) entry.emplace_back(key, S(value));
  };
  add("socket", settings_.UnixSocket());
  // The dialect where it is not the default (the first entry of each list).
  for (const auto& attribute : settings_.DialectAttributes()) entry.push_back(attribute);
  add("user", settings_.User(false));
  const std::string before = exists ? ReadWholeFile(file) : std::string();
  const std::string after = WithServiceEntry(before, entry);
  QSaveFile out(Q(file));
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(after.data(), static_cast<qint64>(after.size())) !=
          static_cast<qint64>(after.size()) ||
      !out.commit())
    throw EInOutError("Cannot write \"" + file + "\": " + S(out.errorString()));
  panel_.LoadServiceList(file);
  panel_.ShowChosen(
      panel_.FindConnection(panel_.Host(), panel_.Port(), panel_.Uri(), settings_.UnixSocket()));
  tools_.status("Saved as service \"" + name->trimmed() + "\" in " + Q(file));
}

}  // namespace brevandt
