/*
 * Writes the variables of an SCGI request as a netstring and turns such a netstring back into
 * readable lines. ScgiRequestHead collects NUL-terminated names and values through Add and puts
 * the length in front last, once the total is known. ScgiHeadAsText relies on that layout: names
 * and values alternate, each ended by a NUL.
 */
#include "http/scgi.h"

#include <cctype>
#include <string_view>

#include "http/request_headers.h"
#include "util/errors.h"

namespace brevandt {

namespace {

// A variable's name and value end at a NUL: a control character in either could end one
// early and start a variable of its own ("REMOTE_USER"), so none goes in.
void Add(std::string& to, const std::string& name, const std::string& value) {
  // Both texts are checked before anything is appended, so a throw leaves `to` unchanged.
  for (const std::string* text : {&name, &value})
    for (char c : *text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        throw Exception("The SCGI request cannot carry " + name + ": it holds a control character");
  to += name;
  to += '\0';
  to += value;
  to += '\0';
}

// "X-Api-Key" becomes "HTTP_X_API_KEY".
std::string CgiName(const std::string& header) {
  std::string name = "HTTP_";
  for (char c : header)
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

std::string ScgiHeadAsText(const std::string& netstring) {
  const std::size_t colon = netstring.find(':');
  // The shortest input accepted has one byte after the colon, the closing comma; anything shorter
  // would make the length below wrap around. The decimal length itself is not read, so the string
  // must end at the comma, with no body behind it.
  if (colon == std::string::npos || netstring.size() < colon + 2) return {};
  const std::string_view variables =
      std::string_view(netstring).substr(colon + 1, netstring.size() - colon - 2);
  std::string text;
  std::size_t at = 0;
  while (at < variables.size()) {
    const std::size_t name_end = variables.find('\0', at);
    // A name or value without its closing NUL ends the listing, and the pairs before it are kept.
    if (name_end == std::string_view::npos) break;
    const std::size_t value_end = variables.find('\0', name_end + 1);
    if (value_end == std::string_view::npos) break;
    const std::string_view name = variables.substr(at, name_end - at);
    const std::string_view value = variables.substr(name_end + 1, value_end - name_end - 1);
    text.append(name).append(": ");
    if (name == "HTTP_AUTHORIZATION")
      text += HiddenSignIn(value);
    else
      text.append(value);
    text += "\r\n";
    at = value_end + 1;
  }
  return text;
}

std::string ScgiRequestHead(const TScgiRequest& request) {
  const std::string& uri = request.request_uri;
  const std::size_t query = uri.find('?');
  std::string variables;
  Add(variables, "CONTENT_LENGTH", std::to_string(request.content_length));
  Add(variables, "SCGI", "1");
  Add(variables, "REQUEST_METHOD", "POST");
  Add(variables, "REQUEST_URI", uri);
  Add(variables, "SCRIPT_NAME", "");
  // "/RPC2?x=1" gives PATH_INFO "/RPC2" and QUERY_STRING "x=1". Without a "?", `query` is npos and
  // substr takes the whole URI.
  Add(variables, "PATH_INFO", uri.substr(0, query));
  Add(variables, "QUERY_STRING", query == std::string::npos ? "" : uri.substr(query + 1));
  Add(variables, "SERVER_PROTOCOL", "HTTP/1.0");
  Add(variables, "SERVER_NAME", request.server_name);
  Add(variables, "SERVER_PORT", std::to_string(request.server_port));
  if (!request.content_type.empty()) Add(variables, "CONTENT_TYPE", request.content_type);
  for (const auto& [name, value] : request.headers) Add(variables, CgiName(name), value);
  // The length counts the NULs but neither the colon nor the comma.
  return std::to_string(variables.size()) + ":" + variables + ",";
}

}  // namespace brevandt
