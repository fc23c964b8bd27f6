#pragma once
// The command line's commands on values: call-method, decode and multicall, and the JSON
// form of a reply for call --json.
#include <functional>
#include <string>
#include <vector>

#include "xmlrpc/value_writer.h"

namespace brevandt::cli {

struct ValueCommandOptions {
  bool json = false;           // print results as JSON
  bool print_request = false;  // print the methodCall text instead of sending it
  xmlrpc::Dialect dialect;     // how the requests it writes are written
  // Sends a request text and returns the reply body (logging as the call command does).
  std::function<std::string(const std::string&)> exchange;
  // Runs the call command on a request text (display text, --raw and all); its exit code.
  std::function<int(const std::string&)> call;
};

bool IsValueCommand(const std::string& command);
// args[0] is the command. Returns the exit code: 0, or 1 when the server answered with a fault.
int RunValueCommand(const std::vector<std::string>& args, const ValueCommandOptions& options);

// Prints a reply body as JSON: the result value (an array when the reply holds other than one
// param), or for a fault "#CODE : STRING" on standard error and {"faultCode", "faultString"}
// on standard output. Returns 0, or 1 for a fault; a body that is not an XML-RPC response
// raises an error.
int PrintReplyAsJson(const std::string& body);

}  // namespace brevandt::cli
