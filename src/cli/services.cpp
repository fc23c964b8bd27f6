/*
 * Looks a server up by name in the service list the window uses. The list is parsed afresh on
 * every lookup, and the first matching entry in list order wins.
 */
#include "cli/services.h"

#include "opml/opml.h"
#include "util/apppaths.h"
#include "util/errors.h"
#include "util/text.h"

namespace brevandt::cli {

std::string WindowServiceList() {
  return TProgramFiles::ForExecutable(AppDir() + "brevandt-xmlrpc").service_list;
}

TServiceEntry FindService(const std::string& list_file, const std::string& name) {
  TOpml list;
  list.LoadFromFile(list_file);
  std::string names;
  for (const auto& item : list.Items()) {
    if (item->ItemType() != "xmlrpc") continue;
    const std::string text(Trim(item->Text()));
    if (text == Trim(name)) {
      TServiceEntry e;
      e.host = item->Attribute("host");
      e.port = item->Attribute("port");
      e.uri = item->Attribute("uri");
      e.socket = item->Attribute("socket");
      e.nil = item->Attribute("nil");
      e.i8 = item->Attribute("i8");
      e.charset = item->Attribute("charset");
      e.multicall_form = item->Attribute("multicall-form");
      return e;
    }
    // Gathered only for the error below. Entries without text are left out, so a list holding a
    // and b ends the message with "(it names a, b)".
    if (!text.empty()) names += (names.empty() ? "" : ", ") + text;
  }
  throw Exception("No service \"" + std::string(Trim(name)) + "\" in " + list_file +
                  (names.empty() ? std::string(" (it names none)") : " (it names " + names + ")"));
}

}  // namespace brevandt::cli
