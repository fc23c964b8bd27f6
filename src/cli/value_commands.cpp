/*
 * Turns arguments or an input file into methodCall text, and reply bodies into JSON or one line
 * per result. The server is reached only through the two callbacks in the options: exchange
 * returns a reply body to be read here, while call also takes over the printing and the exit code.
 * Results go to standard output through WriteOut, fault lines and notes straight to standard
 * error. Wrong argument counts raise UsageError, and input or replies that cannot be read raise
 * Exception.
 */
#include "cli/value_commands.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

#include "cli/cli_common.h"
#include "cli/usage.h"
#include "exchange/json_values.h"
#include "exchange/result_text.h"
#include "util/text.h"
#include "xmlrpc/multicall.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"

namespace brevandt::cli {

using xmlrpc::Message;
using xmlrpc::Type;
using xmlrpc::Value;

std::string ReadInput(const std::string& file) {
  if (file == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  return ReadWholeFile(file, false);
}

void WriteOut(std::string_view bytes) {
  // Only a terminal gets the TerminalSafe form; a pipe or a file receives the bytes unchanged. The
  // check is made on the first call and kept for the rest of the run.
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    const std::string shown = TerminalSafe(bytes);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

namespace {

void PrintJson(const Json& json) {
  WriteOut(JsonText(json) + "\n");
}

Message ReadReply(const std::string& body) {
  Message m;
  try {
    m = xmlrpc::ReadMessage(body);
  } catch (const xmlrpc::ReadError& e) {
    // WhatTheReplyIs is asked only after parsing has failed; when it has an answer, that replaces
    // the parser's message.
    if (const std::string what = WhatTheReplyIs(body); !what.empty()) throw Exception(what);
    throw Exception(std::string("The reply cannot be read as XML-RPC values: ") + e.what());
  }
  if (m.kind == Message::Kind::Call)
    throw Exception("The reply is a methodCall, not a methodResponse");
  return m;
}

int PrintFault(const Message& m) {
  std::fprintf(stderr, "#%s : %s\n", m.FaultCodeText().c_str(), m.FaultString().c_str());
  return 1;
}

int CallMethod(const std::vector<std::string>& args, const ValueCommandOptions& o) {
  if (args.size() < 2) throw UsageError("call-method takes a method name and its arguments");
  std::vector<Value> params;
  // args[0] is the command and args[1] the method, so the parameters start at index 2; with none
  // given the call is written with an empty list.
  for (std::size_t i = 2; i < args.size(); ++i) params.push_back(ParseTypedArgument(args[i]));
  const std::string request =
      xmlrpc::WriteCall(args[1], params, xmlrpc::Layout::Indented, o.dialect);
  if (o.print_request) {
    WriteOut(request);
    return 0;
  }
  if (!o.json) return o.call(request);
  return PrintReplyAsJson(o.exchange(request));
}

int Decode(const std::vector<std::string>& args) {
  if (args.size() > 2) throw UsageError("decode takes at most one file");
  const std::string file = args.size() == 2 ? args[1] : "-";
  const std::string text = ReadInput(file);
  Message m;
  try {
    m = xmlrpc::ReadMessage(text);
  } catch (const xmlrpc::ReadError& e) {
    throw Exception((file == "-" ? std::string("standard input") : file) + ": " + e.what());
  }
  PrintJson(MessageToJson(m));
  return 0;
}

int Multicall(const std::vector<std::string>& args, const ValueCommandOptions& o) {
  if (args.size() > 2) throw UsageError("multicall takes at most one file");
  const std::string file = args.size() == 2 ? args[1] : "-";
  Value calls;
  try {
    calls = MulticallParameter(ReadInput(file));
  } catch (const ValueInputError& e) {
    throw Exception((file == "-" ? std::string("standard input") : file) + ": " + e.what());
  }
  // Taken before calls is moved into the request, because MulticallResults needs it later.
  const std::size_t count = calls.Items().size();
  const std::string request = xmlrpc::WriteCall("system.multicall", {std::move(calls)},
                                                xmlrpc::Layout::Indented, o.dialect);
  if (o.print_request) {
    WriteOut(request);
    return 0;
  }
  const Message reply = ReadReply(o.exchange(request));
  // This fault answers the multicall as a whole, so there are no single results to print.
  if (reply.kind == Message::Kind::Fault) {
    if (o.json) PrintJson(FaultToJson(reply.fault));
    return PrintFault(reply);
  }
  // Each result is a value (an array of one in the standard form, bare from supervisord)
  // or a fault struct.
  bool any_fault = false;
  Json results = Json::array();
  bool ambiguous = false;
  const std::vector<xmlrpc::MulticallResult> read =
      xmlrpc::MulticallResults(reply, count, o.dialect.multicall, &ambiguous);
  if (ambiguous)
    std::fprintf(stderr,
                 "Note: every result is an array of one value, so the reply reads in the "
                 "standard form; a server that writes the bare form (supervisord) meant the "
                 "arrays themselves: say --multicall-form standard or bare\n");
  for (const xmlrpc::MulticallResult& r : read) {
    Json one;
    std::string line;
    if (!r.ok()) {
      any_fault = true;
      // Built only to borrow the message's fault formatting, so a line here has the same "#CODE :
      // STRING" form as PrintFault.
      Message fault;
      fault.kind = Message::Kind::Fault;
      fault.fault = r.fault;
      one = FaultToJson(r.fault);
      line.append("#").append(fault.FaultCodeText()).append(" : ").append(fault.FaultString());
    } else {
      one = ValueToJson(*r.value);
      // Indent -1 keeps the JSON on one line, and line breaks inside strings are escaped, so each
      // result is one line. The replace handler puts U+FFFD for invalid UTF-8, where the default
      // would throw.
      line = one.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    }
    if (o.json) {
      results.push_back(std::move(one));
    } else {
      WriteOut(line + "\n");
    }
  }
  if (o.json) PrintJson(results);
  // One fault among the results is enough for 1, even when the other calls succeeded.
  return any_fault ? 1 : 0;
}

}  // namespace

bool IsValueCommand(const std::string& command) {
  return command == "call-method" || command == "decode" || command == "multicall";
}

int RunValueCommand(const std::vector<std::string>& args, const ValueCommandOptions& options) {
  const std::string& command = args.at(0);
  if (command == "call-method") return CallMethod(args, options);
  if (command == "decode") return Decode(args);
  // Whatever is not one of the two names above is taken as multicall, so IsValueCommand has to
  // have accepted args[0] first.
  return Multicall(args, options);
}

int PrintReplyAsJson(const std::string& body) {
  const Message m = ReadReply(body);
  if (m.kind == Message::Kind::Fault) {
    PrintJson(FaultToJson(m.fault));
    // Standard output is buffered; flushing it here puts the JSON before the fault line when both
    // streams go to the same place.
    std::fflush(stdout);
    return PrintFault(m);
  }
  if (m.params.size() == 1) {
    PrintJson(ValueToJson(m.params[0]));
  } else {
    Json all = Json::array();
    for (const Value& p : m.params) all.push_back(ValueToJson(p));
    PrintJson(all);
  }
  return 0;
}

}  // namespace brevandt::cli
