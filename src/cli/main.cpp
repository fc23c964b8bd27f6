// brevandt-xmlrpc-cli: the client's exchanges from a terminal or a script.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/connection_options.h"
#include "cli/history_commands.h"
#include "cli/run_command.h"
#include "cli/services.h"
#include "cli/usage.h"
#include "cli/value_commands.h"
#include "exchange/environment.h"
#include "exchange/exchange.h"
#include "exchange/load_run.h"
#include "exchange/result_text.h"
#include "exchange/scenario_runner.h"
#include "exchange/variables.h"
#include "http/httpclient.h"
#include "http/target.h"
#include "util/activitylog.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"
#include "version/version_info.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/introspection.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"
#include "xmlrpc/xmlrpc_cli.h"

using namespace brevandt;
using cli::UsageError;
using cli::WriteOut;

namespace {

// Usage fills in {connect}, {read}, {total}, {max_size} and {connection_options}; a field renamed
// here but not there would be printed as it stands. Other braces, such as {{NAME}}, are plain text
// for the reader.
constexpr const char* kUsageText = R"(Usage:
  brevandt-xmlrpc-cli [options] call [FILE|-]
  brevandt-xmlrpc-cli [options] list-methods
  brevandt-xmlrpc-cli [options] method-help NAME
  brevandt-xmlrpc-cli [options] method-signature NAME
  brevandt-xmlrpc-cli [options] call-method NAME [ARG...]
  brevandt-xmlrpc-cli [options] multicall [FILE|-]
  brevandt-xmlrpc-cli [options] run FILE|FOLDER...
  brevandt-xmlrpc-cli decode [FILE|-]
  brevandt-xmlrpc-cli [options] history [show ID | delete ID | export ID... DIR | clear]

Commands:
  call [FILE|-]          Post the request text of FILE (standard input when FILE is "-" or
                         missing) unchanged and print the reply's display text: on one line,
                         decoded from UTF-8 with --utf8, white space packed with --pack.
  list-methods           Call system.listMethods and print one method name per line.
  method-help NAME       Call system.methodHelp for NAME and print its help text.
  method-signature NAME  Call system.methodSignature for NAME and print "return TYPE" and
                         "param#N TYPE" lines.
  call-method NAME [ARG...]
                         Write a methodCall of NAME with the arguments as its params and post
                         it, printing the reply as call does. Each ARG is TYPE/VALUE: i/42,
                         i8/9000000000, b/true, d/1.5, s/text, dt/20261215T08:00:00,
                         b64/SGVsbG8=, n/ (nil) or json/JSON (objects become structs, arrays
                         arrays, whole numbers int or i8, other numbers double, null nil); an
                         ARG without one of these prefixes is a string as it stands.
  multicall [FILE|-]     Send the calls of a JSON array of {"methodName": ..., "params": [...]}
                         as one system.multicall and print each call's result as JSON on a
                         line of its own, or "#CODE : STRING" for a call that failed (exit
                         status 1 then).
  run FILE|FOLDER...     Run the scenarios (YAML files; a folder's *.yaml and *.yml files in
                         name order): print a line for each step (passed, FAILED with why,
                         skipped after a failure, ERROR when it could not run) and a summary.
                         Exit status 0 when every step passed, 1 when a check failed, 2 when
                         something could not run. Each scenario's server is used unless
                         --host, --uri, --unix-socket or --service is given. --junit FILE
                         writes the results as JUnit XML, --json prints them as JSON.
  decode [FILE|-]        Print a methodCall or methodResponse text as JSON, sending nothing:
                         a response's params as an array, a fault as {"faultCode": ...,
                         "faultString": ...}, a call as {"methodName": ..., "params": [...]}.
                         A text that cannot be read exits with 2 and says where it fails.
  history                List the exchanges kept in the history, newest first: number,
                         time, method, host, duration and outcome (--limit N, --filter TEXT,
                         --json).
  history show ID        Print one entry whole, with its request and reply texts (--json).
  history delete ID      Remove one entry.
  history export ID... DIR
                         Add these entries' request and reply texts to the recordings
                         folder DIR (created when needed), for brevandt-xmlrpc-mock serve
                         DIR; entries without a reply are skipped and named.
  history clear          Remove every entry.

Values as JSON: base64 is {"base64": "..."} (the bytes in canonical base64), dateTime.iso8601
{"dateTime.iso8601": "..."} as written, nil null; the same objects read back as these types.

Options:
  --host H               Server host name or address; required unless --uri is an
                         absolute URL or --unix-socket is given (then "localhost").
  --port P               Server port (default 80; decimal, or hexadecimal after $, x or 0x).
  --uri U                Request path, e.g. /RPC2, or an absolute http://, https:// or
                         scgi:// URL (required); a user name or password in it is refused
                         (sign in with --user). scgi:// speaks SCGI (rTorrent) instead of
                         HTTP.
  --unix-socket PATH     Connect to this unix-domain socket (supervisord's
                         /run/supervisor.sock) instead of host and port; the host still
                         goes in the Host header, and no proxy is used.
  --service NAME         Take host, port, URI, unix socket and dialect from the service of
                         that name in the window's service list; options given here win.
  --service-list FILE    Read --service from this OPML file instead.
  --nil STYLE            Write nil as nil (default) or ex:nil (Apache's extensions).
  --i8 STYLE             Write 64-bit integers as i8 (default), ex:i8, or int whenever
                         the value fits 32 bits (WordPress reads i8 as 0).
  --charset SET          Write requests in UTF-8 (default) or ISO-8859-1 (declared, other
                         characters as references). With call-method and multicall.
  --multicall-form FORM  How the server writes multicall results: standard (each an array
                         of its value), bare (the value itself, as supervisord does) or
                         auto (default: told apart by the reply, with a note on standard
                         error when it reads either way).
  --proxy HOST:PORT      Go through this HTTP proxy.
  --utf8                 Decode the reply from UTF-8 (the window's "UTF-8 to WideString
                         Conversion enabled").
  --pack                 Pack runs of white space into one blank ("Remove XML White Space").
  --raw                  With call: print the reply body byte for byte instead.
  --include              Print the reply's status line and headers first (also for a
                         failing status), then an empty line, as curl -i does (-i too).
  --json                 With call, call-method and multicall: print the result as JSON
                         (a fault also as {"faultCode": ..., "faultString": ...}); with
                         history: print JSON.
  --print-request        With call-method and multicall: print the methodCall text instead
                         of sending it.
  --log FILE             Append the activity log lines (request, transport notices, reply).
  --verbose              Print every transport notice to standard error as it happens.
  --connect-timeout S    Give up connecting after S seconds (default {connect}).
  --read-timeout S       Give up when the server stays silent for S seconds (default {read}).
  --total-timeout S      Give up when the whole exchange takes longer than S seconds
                         (default {total}).
  --max-size BYTES       Refuse a reply body larger than BYTES (default {max_size}).
  --env FILE             Define the variables of this environment (a YAML file of "name:
                         value" lines; {env: NAME} takes an environment variable's text).
                         Given more than once, a later file wins.
  --var NAME=VALUE       Define a variable (it wins over the environments'). Once any is
                         defined, {{NAME}} in the request text, the connection options, the
                         header lines, --user and the arguments stands for its value, and a name
                         not defined is an error before anything is sent; \{{NAME}} is the
                         text itself. A variable holding a reply's value, inside a <value>,
                         is written as that value.
  --junit FILE           With run: write the results as JUnit XML too.
  --repeat N             With run: run each scenario N times (a load check) and print the
                         calls' latency (min, median, 95th and 99th percentile, max) and calls
                         per second instead of each step.
  --concurrency C        With run: over C connections at once (default 1).
  --history              Keep each exchange in the history (the one the window keeps).
  --history-file FILE    Use this history file instead.
  --limit N              With history: list at most N entries.
  --filter TEXT          With history: only entries whose method, host, request or reply
                         contains TEXT.
{connection_options}  --help                 Show this text.
  --version              Show the product name and versions.

Exit status: 0 success; 1 the server answered with a fault (the line "#CODE : STRING" goes
to standard error); 2 failure (its message goes to standard error).
)";

// The usage text with the client's default limits filled in.
std::string Usage() {
  std::string text = kUsageText;
  auto fill = [&text](const std::string& field, const std::string& value) {
    // Replaces the first occurrence alone, so a field may be used once in the text. A field that
    // is not found changes nothing.
    std::size_t at = text.find(field);
    if (at != std::string::npos) text.replace(at, field.size(), value);
  };
  fill("{connect}", std::to_string(THttpClient::kDefaultConnectTimeout.count()));
  fill("{read}", std::to_string(THttpClient::kDefaultReadTimeout.count()));
  fill("{total}", std::to_string(THttpClient::kDefaultTotalTimeout.count()));
  fill("{max_size}", std::to_string(THttpClient::kDefaultMaxBodySize));
  // Filled last, so that the fills above do not search the inserted lines. "--help" follows the
  // field on the same line, so the inserted text must end with a line break.
  fill("{connection_options}", cli::kConnectionOptionsUsage);
  return text;
}

// What the command line asked for. Parse fills it from the arguments, the service and the
// variables; Cli then owns it and changes nothing in it but `fields`, which a scenario run sets
// for each file.
struct Options {
  // In the order host, port, URI, proxy host, proxy port, unix socket.
  TConnectionFields fields{"", "80", "", "", "", ""};
  bool utf8 = false;
  bool pack = false;
  bool raw = false;
  bool include = false;
  bool verbose = false;
  bool json = false;
  bool print_request = false;
  std::string log;
  std::optional<int> connect_timeout, read_timeout, total_timeout;
  std::optional<std::uint64_t> max_size;
  cli::HistoryOptions history;
  cli::TConnectionOptions connection;
  std::vector<std::string> args;
  // A service of the list, and what was given here (it wins over the service's).
  std::optional<std::string> service, service_list;
  // The fields cannot show whether they were given: a port of "80" may be typed or the default.
  // Parse needs to know it to let the service fill the rest, and RunScenarios to decide whose
  // server is used.
  bool host_given = false, port_given = false, uri_given = false, socket_given = false;
  // Kept as text until the service has been read, so that its values and those typed here go
  // through the same parsers. Unset means that the service may supply it.
  std::optional<std::string> nil, i8, charset, multicall_form;
  xmlrpc::Dialect dialect;
  std::vector<std::string> env_files, assignments;
  TVariables vars;
  std::string junit;
  int repeat = 1, concurrency = 1;
};

// "0", "-5" and "1.5" are all refused; `option` is there to name the culprit in the message.
int Seconds(const std::string& option, const std::string& text) {
  auto v = TryStrToInt(text);
  if (!v || *v <= 0) throw UsageError(option + " takes a whole number of seconds above 0");
  return *v;
}

// Runs one command. Post is the way out for single calls, introspection and scenario steps; it
// leaves its judgement of the reply in problem_, which Verdict turns into the exit status. The
// callbacks given to http_ hold `this`, so the object must stay where it was built.
class Cli {
 public:
  explicit Cli(Options o) : o_(std::move(o)) {
    ConnectNotices(
        http_,
        [this](const std::string& text) {
          // Notices can carry the server's words, so control sequences are made harmless for the
          // terminal first.
          if (o_.verbose) std::fprintf(stderr, "%s\n", TerminalSafe(text).c_str());
        },
        [this](const std::string& text) { Log(text); });
    // A password asked for once serves every connection of a load run.
    passwords_ = cli::SystemPasswordSource();
    // Wraps the system's way of asking with a memory of answers by prompt. The old function is
    // captured by value before the assignment; otherwise the new one would call itself. The
    // answers sit behind a shared_ptr, so copies of this function share them.
    passwords_.ask = [ask = passwords_.ask,
                      answers =
                          std::make_shared<std::map<std::string, std::optional<std::string>>>()](
                         const std::string& prompt) {
      auto it = answers->find(prompt);
      // A missing answer is remembered as well, so a prompt that yielded nothing is not shown
      // again for the next connection.
      if (it == answers->end()) it = answers->emplace(prompt, ask(prompt)).first;
      return it->second;
    };
    // After the wrapper above, because this may ask for a password and the answer must be there
    // for later connections.
    Configure(http_, o_.connection);
    secrets_ = o_.vars.SecretTexts();
  }

  // a[0] is the command and the number of words after it is checked before anything is sent. The
  // history command returns first: it makes no exchange and sets no command name for the recorder.
  int Run() {
    const std::vector<std::string>& a = o_.args;
    if (a.empty()) throw UsageError("No command given");
    const std::string& cmd = a[0];
    if (cmd == "history") return cli::RunHistoryCommand(a, o_.history);
    history_.SetCommand("cli " + cmd);
    if (cmd == "call") {
      if (a.size() > 2) throw UsageError("call takes at most one file");
      // The text comes from a file or standard input, which Parse did not see, so its variables
      // are replaced here; those in the arguments have been replaced already.
      return Call(SubstituteRequest(cli::ReadInput(a.size() == 2 ? a[1] : "-"), o_.vars));
    }
    if (cmd == "list-methods") {
      if (a.size() != 1) throw UsageError("list-methods takes no argument");
      return ListMethods();
    }
    if (cmd == "method-help" || cmd == "method-signature") {
      if (a.size() != 2) throw UsageError(cmd + " takes one method name");
      return cmd == "method-help" ? MethodHelp(a[1]) : MethodSignature(a[1]);
    }
    if (cmd == "run") {
      if (a.size() < 2) throw UsageError("run takes scenario files or folders");
      return RunScenarios({a.begin() + 1, a.end()});
    }
    if (cli::IsValueCommand(cmd)) {
      cli::ValueCommandOptions v;
      v.json = o_.json;
      v.print_request = o_.print_request;
      v.dialect = o_.dialect;
      // The value commands get functions in place of the client: `exchange` returns the body for
      // them to print, `call` also prints it and gives the exit status. Both hold `this` and are
      // used while RunValueCommand runs.
      v.exchange = [this](const std::string& request) { return Exchange(request); };
      v.call = [this](const std::string& request) { return Call(request); };
      return cli::RunValueCommand(a, v);
    }
    throw UsageError("Unknown command \"" + cmd + "\"");
  }

 private:
  // Asked before a log text is built as well, which saves collapsing a large body for nothing.
  bool Logging() const { return !o_.log.empty(); }
  void Log(const std::string& text) {
    if (Logging()) AppendLogLine(o_.log, text);
  }
  // A request or a reply as it is kept: a secret variable's name, never its text.
  std::string Kept(const std::string& xml) const {
    return secrets_.empty() ? xml : RedactSecrets(xml, secrets_);
  }

  // What the connection fields lack, said with the option that gives it.
  void CheckFields() const {
    if (Trim(o_.fields.uri).empty())
      throw Exception(
          "End Point is required: give --uri with a path such as /RPC2, or an http://, "
          "https:// or scgi:// URL");
    if (UrlHasUserInfo(Trim(o_.fields.uri)))
      throw Exception(
          "The URL names a user before its host: it is not used; sign in with --user USER "
          "(the password from BREVANDT_PASSWORD or asked for)");
  }

  // Returns the reply's body, or the body of a failing status when that is an XML-RPC fault; other
  // failures are recorded and raised again. After a return the recording is still open, and the
  // caller has to end it with Replied or RepliedInBackground. A returned body may still be no
  // proper reply: problem_ then says why.
  std::string Post(const std::string& request) {
    CheckFields();
    TCheckedConnection c = PrepareConnection(http_, o_.fields);
    // The flag is set when a warning is printed, not when the check is made: a scenario run may
    // reach an unencrypted server after an encrypted one, and must still warn then.
    if (!told_unencrypted_) {
      const std::string warning = UnencryptedSignInWarning(http_, c.uri);
      if (!warning.empty()) {
        told_unencrypted_ = true;
        std::fprintf(stderr, "Warning: %s\n", warning.c_str());
      }
    }
    // A member because the recorder keeps a view of it until the reply is recorded, which happens
    // after this method has returned.
    kept_request_ = Kept(request);
    history_.Begin(WhereItGoes(c), kept_request_);
    problem_.clear();
    try {
      std::string body = http_.Post(c.uri, request);
      // Before anything is printed, so that a slow terminal or pipe does not count as the server's
      // time.
      history_.Received();
      PrintReplyHead();
      // A cut is looked for first, since it explains the odd body that the second check would
      // complain of. With stream_ set the body went to the sink and is empty here, so Call judges
      // it instead.
      problem_ = CutShortText(http_.LastWire());
      if (problem_.empty() && !stream_) problem_ = WhatTheReplyIs(body);
      return body;
    } catch (const std::exception& e) {
      PrintReplyHead();
      // A failing status whose body is an XML-RPC fault (servers answer a fault with 500):
      // the status line goes to standard error and the fault is the answer.
      const TWireRecord& wire = http_.LastWire();
      // A cancelled exchange stays cancelled, even if a fault had already arrived.
      const bool fault = !wire.failure_body.empty() && !dynamic_cast<const ECancelled*>(&e) &&
                         TXMLRPCResponse(wire.failure_body, false, false).IsFault();
      // With -i or --raw a failing reply's body is shown too, as curl -i shows it.
      if (!fault && (o_.include || o_.raw) && !wire.failure_body.empty()) {
        WriteOut(wire.failure_body);
        if (wire.failure_body.back() != '\n') WriteOut("\n");
        // Puts the body out before the message that goes to standard error when the exception
        // reaches main.
        std::fflush(stdout);
      }
      if (fault) {
        // The first line of the head: "HTTP/1.1 500 Internal Server Error\r\n..." is cut at the
        // first '\r'. Without one, find gives npos and the whole head is taken.
        const std::string status = wire.reply_head.substr(0, wire.reply_head.find('\r'));
        std::fprintf(stderr, "%s\n", TerminalSafe(status).c_str());
        // The exception skipped the call after http_.Post, so the clock is stopped here for this
        // path.
        history_.Received();
        return wire.failure_body;
      }
      // Ends the recording, so callers that see the exception must not report a reply.
      history_.Failed(e.what());
      throw;
    }
  }

  // Why a body is no XML-RPC methodResponse (XML cut off without a length to tell, a document
  // type declaration, a methodCall...); empty when it reads as one.
  static std::string NotAResponse(const std::string& body) {
    // Stricter than WhatTheReplyIs: it reads the whole message as values. A fault is a proper
    // response and gives no complaint.
    try {
      if (xmlrpc::ReadMessage(body).kind == xmlrpc::Message::Kind::Call)
        return "The reply is a methodCall, not a methodResponse";
      return {};
    } catch (const xmlrpc::ReadError& e) {
      // A plain reason, such as an HTML page, is preferred to the parser's complaint about the
      // same body.
      if (std::string what = WhatTheReplyIs(body); !what.empty()) return what;
      return std::string("The reply cannot be read as XML-RPC values: ") + e.what();
    }
  }

  // A reply that is no XML-RPC document (cut short, empty, an HTML page, not XML) fails the
  // command after its body has been printed: its reason on standard error, exit status 2.
  int Verdict(int status) const {
    // A problem outranks the status passed in: a fault's 1 becomes 2 as well.
    if (problem_.empty()) return status;
    // Lets the printed body come before its reason when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", TerminalSafe(problem_).c_str());
    return 2;
  }

  // With --include: the reply's status line and headers, and the empty line after them.
  void PrintReplyHead() {
    const std::string& head = http_.LastWire().reply_head;
    if (!o_.include || head.empty()) return;
    WriteOut(head + "\r\n");
    std::fflush(stdout);
  }

  // Prints the fault line and tells whether the reply was a fault.
  static bool ReportFault(const TXMLRPCResponse& reply) {
    // The fault line goes to standard error, so a script that reads standard output does not take
    // it for a result.
    if (!reply.IsFault()) return false;
    std::fprintf(stderr, "%s\n", TerminalSafe(FaultLine(reply)).c_str());
    return true;
  }

  // Posts the request and logs it with the reply's display text.
  std::string Exchange(const std::string& request) {
    // Logged before the request is sent, so the log shows it even when the exchange fails.
    if (Logging()) Log(Kept(CollapseWhitespace(request, true)));
    std::string body = Post(request);
    if (Logging()) Log(Kept(XmlRpcDisplayText(body, o_.utf8, true)));
    // The temporary reply is enough, because Replied waits for the recording before it returns. It
    // is built from the text without secrets, while the caller below gets the body as it came.
    if (o_.history.record) history_.Replied(TXMLRPCResponse(Kept(body), o_.utf8, o_.pack));
    return body;
  }

  // With --json the body is taken whole through Exchange. Otherwise it goes to standard output
  // piece by piece (plain --raw), or is held, checked, printed and recorded. Both ways leave
  // stream_ false and no sink on the client.
  int Call(const std::string& request) {
    if (o_.json) {
      const std::string body = Exchange(request);
      // Part of a body cannot be shown as JSON, so a reply cut short fails before anything is
      // printed.
      if (const std::string cut = CutShortText(http_.LastWire()); !cut.empty())
        throw Exception(cut);
      return cli::PrintReplyAsJson(body);
    }
    if (Logging()) Log(Kept(CollapseWhitespace(request, true)));
    // --raw with neither a history nor a log to keep the reply for: the body goes out as it
    // comes, never held whole. Its first bytes are held until they show whether it is a
    // fault, which is kept whole for its fault line and exit status.
    const bool stream = o_.raw && !o_.history.record && !Logging();
    // How much is held before streaming may begin. Pieces of 600 and 700 bytes: the first is held,
    // the second makes 1300 and both go out, with the first 1024 kept in `first`. A body of 500
    // bytes stays in `held` to the end.
    constexpr std::size_t kLook = 1024;
    std::string held, first;
    bool streaming = false;
    if (stream) {
      // The sink refers to locals of this call, so it has to be taken off the client on every way
      // out, the exception's included.
      http_.SetBodySink([&](std::string_view piece) {
        if (streaming) return WriteOut(piece);
        held.append(piece);
        // The held text is searched again with each piece, so once "<fault" is in it the whole
        // rest is held too, and a tag split between two pieces is still found.
        if (held.size() < kLook || held.find("<fault") != std::string::npos) return;
        streaming = true;
        // `held` is emptied below, and the check after the exchange still needs the start of the
        // body.
        first = held.substr(0, kLook);
        WriteOut(held);
        held.clear();
      });
    }
    stream_ = stream;
    std::string body;
    try {
      body = Post(request);
    } catch (...) {
      stream_ = false;
      http_.SetBodySink(nullptr);
      throw;
    }
    if (stream) {
      stream_ = false;
      http_.SetBodySink(nullptr);
      if (streaming) {
        // The body has gone out already, so its kind is told from the bytes that were set aside.
        // Streaming began with no "<fault" in the held text, so the reply counts as a success
        // unless problem_ says otherwise.
        if (problem_.empty()) problem_ = WhatTheReplyIs(first);
        return Verdict(0);
      }
      // A fault behind a failing status comes back whole; a success went to the sink.
      if (body.empty()) body = std::move(held);
      // Post left this check out because stream_ was set; now the body is whole and can be judged.
      if (problem_.empty()) problem_ = WhatTheReplyIs(body);
    }
    // Has to come before the body is moved into the reply; from there on its text is reply.XML().
    if (o_.raw) WriteOut(body);
    if (problem_.empty()) problem_ = NotAResponse(body);
    TXMLRPCResponse reply(std::move(body), o_.utf8, o_.pack);
    bool fault = ReportFault(reply);
    // Recorded while the reply is printed.
    std::optional<TXMLRPCResponse> kept;
    // With secrets to hide, the history gets a second reply made from the redacted text. `kept` is
    // declared before `recording` and so destroyed after it, which keeps the text alive for the
    // keeper even if printing throws.
    if (!secrets_.empty() && o_.history.record) kept.emplace(Kept(reply.XML()), o_.utf8, o_.pack);
    auto recording = history_.RepliedInBackground(kept ? *kept : reply, fault);
    if (!o_.raw) {
      std::string text = reply.GetText();
      WriteOut(text);
      WriteOut("\n");
    }
    // The display text packed, as the window logs it.
    if (Logging()) Log(Kept(XmlRpcDisplayText(reply.XML(), reply.Utf8ToWide(), true)));
    // Raises what the keeper met while recording, after the reply has been printed; main then
    // reports it and the exit status is 2.
    recording.Finish();
    return Verdict(fault ? 1 : 0);
  }

  // The time limits, the size limit and the connection options, for the client and for each
  // connection of a load run.
  void Configure(THttpClient& http, const cli::TConnectionOptions& options) {
    // A limit that was not given is not set, which leaves the client's default in force.
    if (o_.connect_timeout) http.SetConnectTimeout(std::chrono::seconds(*o_.connect_timeout));
    if (o_.read_timeout) http.SetReadTimeout(std::chrono::seconds(*o_.read_timeout));
    if (o_.total_timeout) http.SetTotalTimeout(std::chrono::seconds(*o_.total_timeout));
    if (o_.max_size) http.SetMaxBodySize(*o_.max_size);
    cli::ApplyConnectionOptions(options, http, passwords_);
  }

  // --repeat N --concurrency C: the scenario N times over C connections at once, and the
  // figures of its calls: latency (min, median, 95th and 99th percentile, max) and calls per
  // second. Steps are not printed; runs that failed or could not run are counted.
  TLoadResult LoadRun(const TScenario& scenario) {
    cli::TConnectionOptions options = o_.connection;
    // Switching the check off directly has the effect of --insecure without its notice, which
    // would otherwise appear once for each connection.
    if (options.insecure) {  // said once already
      options.insecure = false;
      options.tls.Verify = false;
    }
    // The functions in `posts` refer to these clients. Each client lives behind a pointer, so a
    // growing vector does not move it, and the vector must outlast RunLoad.
    std::vector<std::unique_ptr<THttpClient>> clients;
    std::vector<TScenarioRunner::TPost> posts;
    for (int i = 0; i < o_.concurrency; ++i) {
      clients.push_back(std::make_unique<THttpClient>());
      THttpClient& http = *clients.back();
      Configure(http, options);
      // Each connection is prepared here once, and its URI is copied into the function. These
      // calls do not go through Post, so the recorder sees none of them.
      const std::string uri = PrepareConnection(http, o_.fields).uri;
      posts.push_back(
          [&http, uri](const std::string& request) { return PostWhole(http, uri, request); });
    }
    const TLoadResult r = RunLoad(scenario, o_.vars, std::move(posts), o_.repeat, o_.dialect);
    if (o_.json) return r;
    std::string text = "  " + r.Text();
    // Indents the lines after the first. The step of 3 passes the line break and the two blanks
    // just inserted: in "  a\nb" the break is at 3, the blanks go in at 4 and the search goes on
    // at 6, at the "b".
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
      text.insert(at + 1, "  ");
    std::printf("%s\n", text.c_str());
    if (!r.first_problem.empty())
      std::printf("  first problem: %s\n", TerminalSafe(cli::OneLine(r.first_problem)).c_str());
    return r;
  }

  // Where each scenario goes: the server the options name, or else the scenario's own. The
  // options' sign-in, header lines and client certificate go only to a server the options
  // name.
  TConnectionFields ScenarioFields(const TScenario& scenario, bool own_server,
                                   const TConnectionFields& given) {
    // The command line named a server, so the one in the scenario is left aside.
    if (!own_server) return given;
    if (scenario.server.empty() && scenario.service.empty())
      throw Exception(scenario.file +
                      ": the scenario names no server: add server: URL (or service: NAME), "
                      "or give --uri, --host, --unix-socket or --service");
    if (!scenario.service.empty()) {
      // Looked up in the window's own list: --service-list needs --service, and with that the
      // command line names the server and this point is not reached. The proxy still comes from
      // the command line.
      const cli::TServiceEntry e = cli::FindService(cli::WindowServiceList(), scenario.service);
      return {e.host,  e.port.empty() ? "80" : e.port, e.uri, given.proxy_host, given.proxy_port,
              e.socket};
    }
    TConnectionFields fields = given;
    fields.uri = SubstituteText(scenario.server, o_.vars, "the server");
    // The server's URL names the real host; this fills the field in the same way as Parse does.
    fields.host = "localhost";
    return fields;
  }

  // Each scenario against its own server (or the one the options name), its steps as lines
  // as they end.
  int RunScenarios(const std::vector<std::string>& args) {
    using O = TStepResult::Outcome;
    const std::vector<std::string> files = cli::ScenarioFiles(args);
    // --port or --proxy alone names no server, so the scenarios then still go to their own.
    const bool own_server = !(o_.host_given || o_.uri_given || o_.socket_given || o_.service);
    const cli::TConnectionOptions& c = o_.connection;
    // Refused before any file is read, so that credentials meant for one server cannot go to
    // whichever one a scenario names. The proxy's sign-in is not part of this test.
    if (own_server && (c.user || !c.headers.empty() || !c.tls.CertFile.empty()))
      throw Exception(
          "--user, --header and --cert go to the server that the command line names: give it "
          "with --uri, --host, --unix-socket or --service. Scenarios that name their own "
          "servers sign in with their own steps, never with the command line's credentials");
    // Either option is enough: --concurrency 4 alone is a load run with a repeat count of 1.
    const bool load = o_.repeat > 1 || o_.concurrency > 1;
    // Post and LoadRun read o_.fields, which is set anew for each file. Starting from this copy
    // keeps one scenario's server from leaking into the next.
    const TConnectionFields given = o_.fields;
    std::vector<TScenarioResult> results;
    std::vector<cli::TLoadRunResult> loads;
    std::vector<cli::TUnreadable> unreadable;
    // A reply cut short is no reply: the step could not run.
    TScenarioRunner runner(
        [this](const std::string& request) {
          std::string body = Exchange(request);
          if (http_.LastWire().announced_size > 0) throw Exception(problem_);
          return body;
        },
        o_.dialect);
    for (const std::string& file : files) {
      TScenario scenario;
      try {
        // A file that cannot be read, or whose server cannot be worked out, is noted and the run
        // goes on with the next one; it still makes the exit status 2.
        scenario = ReadScenario(file);
        o_.fields = ScenarioFields(scenario, own_server, given);
      } catch (const std::exception& e) {
        unreadable.push_back({file, e.what()});
        if (!o_.json)
          std::printf("%s: ERROR %s\n", TerminalSafe(file).c_str(),
                      TerminalSafe(cli::OneLine(e.what())).c_str());
        continue;
      }
      if (!o_.json)
        std::printf("%s: %s\n", TerminalSafe(file).c_str(), TerminalSafe(scenario.name).c_str());
      // Shows the file's line before its exchanges start, also when the output is a pipe and
      // therefore buffered.
      std::fflush(stdout);
      if (load) {
        loads.push_back({scenario.file, scenario.name, LoadRun(scenario)});
        continue;
      }
      results.push_back(runner.Run(scenario, o_.vars, [this](const TStepResult& step) {
        // With --json nothing is printed until the end, so that standard output holds one JSON
        // document.
        if (o_.json) return;
        std::printf("%s\n", TerminalSafe(cli::StepLine(step)).c_str());
        std::fflush(stdout);
      }));
    }
    // A load run without --json prints nothing more, as LoadRun has shown its figures already.
    if (o_.json) {
      WriteOut(cli::ResultsJson(results, loads, unreadable));
    } else if (!load) {
      std::printf("%s\n", cli::Summary(results, static_cast<int>(unreadable.size())).c_str());
    }
    if (!o_.junit.empty()) {
      const std::string xml = cli::JUnitXml(results, loads, unreadable);
      std::ofstream out(o_.junit, std::ios::binary);
      // The flush is checked too: a small text may sit in the stream's buffer, and a full disk
      // would show only when it is written out.
      if (!out.write(xml.data(), static_cast<std::streamsize>(xml.size())) || !out.flush())
        throw EInOutError("Cannot write \"" + o_.junit + "\"");
    }
    // An error outranks a failed check: one unreadable file and one failed step give 2, a failed
    // step alone gives 1.
    bool error = !unreadable.empty(), failed = false;
    for (const TScenarioResult& r : results) {
      error = error || r.Count(O::Error) > 0;
      failed = failed || r.Count(O::Failed) > 0;
    }
    for (const cli::TLoadRunResult& l : loads) {
      error = error || l.figures.errors > 0;
      failed = failed || l.figures.failed > 0;
    }
    return error ? 2 : failed ? 1 : 0;
  }

  // An introspection reply as the window reads it.
  template <typename Doc>
  std::unique_ptr<Doc> Introspect(const std::string& request) {
    // Goes to Post directly and not through Exchange, so the request and reply texts are not
    // logged here, but a failure is.
    try {
      std::string body = Post(request);
      if (problem_.empty()) problem_ = NotAResponse(body);
      auto reply = std::make_unique<TXMLRPCResponse>(std::move(body), o_.utf8, o_.pack);
      // Replied waits for the recording, so the reply may be handed over on the next line without
      // pulling its text from under the keeper.
      history_.Replied(*reply);
      return ReadIntrospection<Doc>(std::move(reply));
    } catch (const std::exception& e) {
      Log(e.what());
      throw;
    }
  }

  // The document is itself the reply, so the fault test works on it directly. On a fault, what the
  // document holds is still printed and the status is 1; a problem with the reply turns it into 2.
  // The two commands below work alike.
  int ListMethods() {
    auto doc = Introspect<TXMLRPCListMethods>(std::string(ListMethodsRequestText));
    bool fault = ReportFault(*doc);
    WriteOut(JoinLines(doc->Methods, "\n"));
    return Verdict(fault ? 1 : 0);
  }

  int MethodHelp(const std::string& name) {
    auto doc = Introspect<TXMLRPCMethodHelp>(MethodHelpRequest(name));
    bool fault = ReportFault(*doc);
    // Passed as a list of one line, so its end is written the same way as in the other commands.
    WriteOut(JoinLines({doc->HelpText}, "\n"));
    return Verdict(fault ? 1 : 0);
  }

  int MethodSignature(const std::string& name) {
    auto doc = Introspect<TXMLRPCMethodSignature>(MethodSignatureRequest(name));
    bool fault = ReportFault(*doc);
    // The lines are made by SignatureLines, and this command just joins and prints them.
    WriteOut(JoinLines(SignatureLines(doc->Signature), "\n"));
    return Verdict(fault ? 1 : 0);
  }

  Options o_;
  cli::TPasswordSource passwords_;
  THttpClient http_;
  bool told_unencrypted_ = false;
  // The texts of the variables read from the environment, and the last request with them
  // taken out, as the history keeps it.
  std::vector<std::pair<std::string, std::string>> secrets_;
  std::string kept_request_;
  // Why the last reply is no XML-RPC document; empty when it may be one.
  std::string problem_;
  // The last reply goes straight to standard output (call --raw): it is checked there.
  bool stream_ = false;
  // Built from o_, which must therefore be declared above it. Being the last member it is
  // destroyed first, and its destructor waits for the keeper while kept_request_ is still there.
  cli::HistoryRecorder history_{o_.history};
};

// Reads the arguments in one pass, then lets the service fill gaps, then parses the dialect and
// last puts in the variables; each step relies on the one before. --help and --version are only
// flagged, so a wrong option beside them still ends in a usage error.
Options Parse(int argc, char** argv, bool& help, bool& version) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves `i` on, so the loop does not see the value again: with "--host" at 1 it returns
    // argv[2] and the loop goes on at 3. The value is taken as it is, even when it begins with a
    // dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "--host") {
      o.fields.host = value();
      o.host_given = true;
    } else if (a == "--port") {
      o.fields.port = value();
      o.port_given = true;
    } else if (a == "--uri") {
      o.fields.uri = value();
      o.uri_given = true;
    } else if (a == "--unix-socket") {
      o.fields.unix_socket = value();
      o.socket_given = true;
      // An empty path would count as given and shut out the service's socket, yet mean no socket
      // further down.
      if (o.fields.unix_socket.empty()) throw UsageError("--unix-socket takes a path");
    } else if (a == "--service") {
      o.service = value();
    } else if (a == "--service-list") {
      o.service_list = value();
    } else if (a == "--nil") {
      o.nil = value();
    } else if (a == "--i8") {
      o.i8 = value();
    } else if (a == "--charset") {
      o.charset = value();
    } else if (a == "--multicall-form") {
      o.multicall_form = value();
    } else if (a == "--proxy") {
      std::string p = value();
      // The last colon separates the port, so an address with colons of its own works:
      // "[::1]:8080" gives "[::1]" and "8080". The port is not checked here.
      std::size_t colon = p.rfind(':');
      if (colon == std::string::npos) throw UsageError("--proxy takes HOST:PORT");
      o.fields.proxy_host = p.substr(0, colon);
      o.fields.proxy_port = p.substr(colon + 1);
      if (Trim(o.fields.proxy_host).empty()) throw UsageError("--proxy takes HOST:PORT");
    } else if (a == "--repeat" || a == "--concurrency") {
      // Shared by both options: the name decides the upper bound, the wording and, at the end,
      // which number is set.
      const auto n = TryStrToInt(value());
      if (!n || *n < 1 || *n > (a == "--repeat" ? 100000000 : 1000))
        throw UsageError(a + " takes a number from 1 to " +
                         (a == "--repeat" ? "100000000" : "1000"));
      (a == "--repeat" ? o.repeat : o.concurrency) = *n;
    } else if (a == "--junit") {
      o.junit = value();
    } else if (a == "--env") {
      o.env_files.push_back(value());
    } else if (a == "--var") {
      o.assignments.push_back(value());
    } else if (a == "--utf8") {
      o.utf8 = true;
    } else if (a == "--pack") {
      o.pack = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--include" || a == "-i") {
      o.include = true;
    } else if (a == "--json") {
      // Set in both places, because the history commands see only their own options. This branch
      // comes before ParseHistoryOption, which therefore does not get to see --json.
      o.json = true;
      o.history.json = true;
    } else if (a == "--print-request") {
      o.print_request = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--log") {
      o.log = value();
    } else if (a == "--connect-timeout") {
      o.connect_timeout = Seconds(a, value());
    } else if (a == "--read-timeout") {
      o.read_timeout = Seconds(a, value());
    } else if (a == "--total-timeout") {
      o.total_timeout = Seconds(a, value());
    } else if (a == "--max-size") {
      std::string v = value();
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it, so an old value would look like an
      // error.
      errno = 0;
      unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      // strtoull would accept "-5" and wrap it to a huge number, and would skip leading blanks;
      // asking for a digit first refuses both. *end refuses trailing text such as "10k".
      if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || n == 0)
        throw UsageError("--max-size takes a number of bytes above 0");
      o.max_size = n;
    } else if (cli::ParseHistoryOption(a, value, o.history)) {
    } else if (cli::ParseConnectionOption(a, value, o.connection)) {
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      // The two parsers in the conditions above store what they accept, so their branches are
      // empty. A lone "-" passes on to the arguments, where it stands for standard input. A bare
      // -5 is refused here, while i/-5 is an argument.
      throw UsageError("Unknown option " + a);
    } else {
      o.args.push_back(a);
    }
  }
  if (o.service_list && !o.service) throw UsageError("--service-list goes with --service");
  if (o.service) {
    // Each value typed on the command line stays. A service without a port leaves the default 80,
    // while its host, URI and socket are taken even when empty.
    const cli::TServiceEntry e =
        cli::FindService(o.service_list ? *o.service_list : cli::WindowServiceList(), *o.service);
    if (!o.host_given) o.fields.host = e.host;
    if (!o.port_given && !e.port.empty()) o.fields.port = e.port;
    if (!o.uri_given) o.fields.uri = e.uri;
    if (!o.socket_given) o.fields.unix_socket = e.socket;
    if (!o.nil && !e.nil.empty()) o.nil = e.nil;
    if (!o.i8 && !e.i8.empty()) o.i8 = e.i8;
    if (!o.charset && !e.charset.empty()) o.charset = e.charset;
    if (!o.multicall_form && !e.multicall_form.empty()) o.multicall_form = e.multicall_form;
  }
  // Values from the service pass through here too. A failure becomes a usage error, so the usage
  // text follows its message.
  try {
    if (o.nil) o.dialect.nil = xmlrpc::ParseNilStyle(*o.nil);
    if (o.i8) o.dialect.i8 = xmlrpc::ParseI8Style(*o.i8);
    if (o.charset) o.dialect.charset = xmlrpc::ParseCharset(*o.charset);
    if (o.multicall_form) o.dialect.multicall = xmlrpc::ParseMulticallForm(*o.multicall_form);
  } catch (const Exception& e) {
    throw UsageError(e.what());
  }
  // The variables, then the fields, header lines and arguments that refer to them.
  for (const std::string& file : o.env_files) o.vars.Merge(ReadEnvironment(file));
  // After the environments have been merged, so an assignment wins over them wherever it stood on
  // the command line.
  try {
    for (const std::string& a : o.assignments) o.vars.SetAssignment(a);
  } catch (const EVariableError& e) {
    throw UsageError(std::string("--var: ") + e.what());
  }
  // The service has been applied by now, so its host or URI may refer to variables as well.
  o.fields = WithVariables(o.fields, o.vars);
  for (std::string& header : o.connection.headers)
    header = SubstituteText(header, o.vars, "a header line");
  // Walks over pointers, so the text is replaced in the options themselves; a sign-in that was not
  // given is skipped.
  for (std::optional<std::string>* user : {&o.connection.user, &o.connection.proxy_user})
    if (*user) **user = SubstituteText(**user, o.vars, "the sign-in");
  // Starts at 1: the command's own name is taken as typed.
  for (std::size_t i = 1; i < o.args.size(); ++i)
    o.args[i] = SubstituteText(o.args[i], o.vars, "the arguments");
  // An absolute URL names its host, and a unix socket needs none: "localhost" then stands
  // for it where a host is needed.
  if (Trim(o.fields.host).empty() &&
      (!o.fields.unix_socket.empty() || IsAbsoluteUrl(Trim(o.fields.uri))))
    o.fields.host = "localhost";
  return o;
}

}  // namespace

// Returns the command's status; an exception that reaches this point gives 2.
int main(int argc, char** argv) {
  try {
    bool help = false, version = false;
    Options o = Parse(argc, argv, help, version);
    // After Parse, which has copied the arguments into strings by then; blanking them earlier
    // would lose the passwords.
    if (cli::HidePasswordsInArguments(argc, argv))
      std::fprintf(stderr,
                   "Warning: a password on the command line is visible to other users of this "
                   "machine; set BREVANDT_PASSWORD (BREVANDT_PROXY_PASSWORD for the proxy) or "
                   "let the program ask for it\n");
    if (o.json && o.raw) throw UsageError("--json and --raw exclude each other");
    if (help) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    if (version) {
      std::printf("%s ver.%s build:%s\n", kProductName, kProductVersion, kFileVersion);
      return 0;
    }
    // The options are moved away here, so nothing below may read `o`.
    Cli cli(std::move(o));
    int rc = cli.Run();
    std::fflush(stdout);
    return rc;
  } catch (const UsageError& e) {
    // Caught ahead of the general handler, so that the usage text follows the message for this
    // kind of error alone.
    std::fprintf(stderr, "%s\n\n%s", e.what(), Usage().c_str());
    return 2;
  } catch (const std::exception& e) {
    // Puts out what was printed so far before the message, which goes to the other stream.
    std::fflush(stdout);
    // A failure's message may carry the server's words (its status line).
    std::fprintf(stderr, "%s\n", TerminalSafe(e.what()).c_str());
    return 2;
  }
}
