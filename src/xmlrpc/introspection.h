#pragma once
// The three introspection calls: their request texts and the documents that read their
// replies by collecting the contents of "string" elements in document order.
#include <string>
#include <string_view>
#include <vector>

#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

extern const std::string_view ListMethodsRequestText;
extern const std::string_view MethodHelpRequestText;       // one "%s": the method name
extern const std::string_view MethodSignatureRequestText;  // one "%s": the method name

// The request text for a method name, with "&" written as "&amp;" and "<" as "&lt;".
std::string MethodHelpRequest(std::string_view name);
std::string MethodSignatureRequest(std::string_view name);

class TXMLRPCListMethods : public TXMLRPCResponse {
 public:
  TXMLRPCListMethods(std::string text, bool utf8_to_wide, bool remove_white_space);
  std::vector<std::string> Methods;
};

class TXMLRPCMethodHelp : public TXMLRPCResponse {
 public:
  TXMLRPCMethodHelp(std::string text, bool utf8_to_wide, bool remove_white_space);
  std::string HelpText;
};

class TXMLRPCMethodSignature : public TXMLRPCResponse {
 public:
  TXMLRPCMethodSignature(std::string text, bool utf8_to_wide, bool remove_white_space);
  std::vector<std::string> Signature;
};

}  // namespace brevandt
