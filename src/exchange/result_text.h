#pragma once
// How the results of an exchange read as text, the same in the window and on the command
// line: the fault line of a fault reply and the results of the introspection calls.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/httpclient.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

// What a reply body that cannot be an XML-RPC document is, as a message: an empty body, an
// HTML page (with its title), a text that is not XML (with its first characters). Empty for
// a body that may be XML.
std::string WhatTheReplyIs(std::string_view body);

// The exchange as it went over the wire, as a person reads it: where it went and when,
// "> " before each line sent, then the request's body (`request_body`, the text posted);
// "< " before each line received, then the reply's body as it came (`body` when it was not
// coded; the first bytes in hexadecimal when it was). Of each body at most `max_body` bytes
// show, and a line says how many more there were.
std::string WireText(const TWireRecord& wire, std::string_view request_body, std::string_view body,
                     std::size_t max_body = 64 * 1024);

// "#CODE : STRING" from the reply's fault code and fault string.
std::string FaultLine(const TXMLRPCResponse& reply);

// The lines of a method signature: entry 0 gives "return TYPE", every later entry i gives
// "param#i TYPE", so the parameters are numbered from 1 in list order.
std::vector<std::string> SignatureLines(const std::vector<std::string>& signature);

// The lines joined, each one, the last included, ended by `eol`; no lines give empty text.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view eol);

// A reply read again as an introspection document: its text with the white space converted
// under the reply's whitespace switch but never decoded from UTF-8, under the reply's two
// switches. The reply is freed before the document is made, so a large reply is held once.
template <typename Doc>
std::unique_ptr<Doc> ReadIntrospection(std::unique_ptr<TXMLRPCResponse> reply) {
  const bool utf8_to_wide = reply->Utf8ToWide();
  const bool remove_white_space = reply->RemoveWhiteSpace();
  std::string text = reply->GetText(false);
  reply.reset();
  return std::make_unique<Doc>(std::move(text), utf8_to_wide, remove_white_space);
}

}  // namespace brevandt
