#pragma once
// A server named once for the window and the command line: an entry of the service list
// (the OPML file the window loads), with its host, port, URI, unix socket and dialect.
#include <string>

namespace brevandt::cli {

struct TServiceEntry {
  std::string host, port, uri, socket;  // empty where the entry has none
  std::string nil, i8, charset;         // the dialect's attributes, as written
  std::string multicall_form;           // "multicall-form": auto, standard or bare
};

// The service list the window loads (beside it, the user's own, or the shipped one).
std::string WindowServiceList();

// The "xmlrpc" entry of `list_file` whose text is `name` (blanks around either ignored).
// Throws Exception naming the file, with the services it does hold, when there is none.
TServiceEntry FindService(const std::string& list_file, const std::string& name);

}  // namespace brevandt::cli
