/*
 * Carries out the commands of the introspection page by posting calls over the server link and
 * passing what comes back to the response view, the method list or the request editor. A command
 * signal passes through the guard to Run, which drops it while the link is busy and otherwise
 * picks one handler. A handler posts its request and leaves the rest to a continuation that runs
 * once the reply has come. Help and signature share Call, which hands on the text it read, so that
 * Both can start its second call from the end of its first.
 */
#include "window/features/system_commands.h"

#include <QStringList>

#include "exchange/result_text.h"
#include "window/pages/request_page.h"
#include "window/pages/response_page.h"
#include "window/pages/settings_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/introspection.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

// A failure is logged and raised again.
template <typename Step>
void Logged(const TWindowTools& tools, Step&& step) {
  // The bare throw passes on the same exception with its type kept, so the guard further out can
  // still show it.
  try {
    step();
  } catch (const std::exception& e) {
    tools.log(e.what());
    throw;
  }
}

// The signatures a methodSignature reply holds: each a list of type names, the return type
// first. Empty when the server gives none (a string such as "undef" in place of the list).
std::vector<std::vector<std::string>> Signatures(const xmlrpc::Message& reply) {
  // Entries that are no array, or an empty one, are dropped, so a caller may read element 0 of
  // each signature without a check.
  std::vector<std::vector<std::string>> out;
  if (reply.params.empty() || reply.params[0].type() != xmlrpc::Type::Array) return out;
  for (const xmlrpc::Value& sig : reply.params[0].Items()) {
    if (sig.type() != xmlrpc::Type::Array || sig.Items().empty()) continue;
    std::vector<std::string> types;
    // A type name that is not a string still takes its place as an empty one; leaving it out would
    // shift the parameters after it.
    for (const xmlrpc::Value& t : sig.Items())
      types.push_back(t.type() == xmlrpc::Type::String ? t.Text() : std::string());
    out.push_back(std::move(types));
  }
  return out;
}

}  // namespace

TSystemCommands::TSystemCommands(TServerLink& link, TWindowTools tools, TSystemPage& page,
                                 TRequestPage& request, TResponsePage& response,
                                 TSettingsPage& settings, QObject* parent)
    : QObject(parent),
      link_(link),
      tools_(std::move(tools)),
      page_(page),
      request_(request),
      response_(response),
      settings_(settings) {
  // The inner lambda borrows command and control by reference, so it has to run before the guard
  // returns.
  connect(&page_, &TSystemPage::CommandWanted, this,
          [this](TSystemPage::TCommand command, QObject* control) {
            tools_.guard([&] { Run(command, control); });
          });
  // Cancelling goes from the page straight to the link and not through Run, which returns early
  // just when there is work to cancel.
  ShowAndCancelWorkOn(link_, page_);
}

void TSystemCommands::Run(TSystemPage::TCommand command, QObject* control) {
  using TCommand = TSystemPage::TCommand;
  if (link_.Busy()) return;
  switch (command) {
    case TCommand::ListMethods:
      listMethodsBtnClick(control);
      break;
    case TCommand::Both:
      BothBtnClick(control);
      break;
    case TCommand::Help:
      methodHelpBtnClick(control);
      break;
    case TCommand::Signature:
      methodSignatureBtnClick(control);
      break;
    case TCommand::NewRequest:
      NewRequestBtnClick(control);
      break;
    case TCommand::DefaultAction:
      MethodNameListDblClick(control);
      break;
  }
}

// The action the Settings page chooses, as if its button were pressed.
void TSystemCommands::MethodNameListDblClick(const QObject* starter) {
  // The index counts the choices of the Settings page: 0 is both, 1 help, 2 signature; with any
  // other value nothing is posted. The page is told which command the choice stands for before the
  // call starts.
  switch (settings_.DefaultActionIndex()) {
    case 0:
      page_.SetDefaultAction(TSystemPage::TCommand::Both);
      BothBtnClick(starter);
      break;
    case 1:
      page_.SetDefaultAction(TSystemPage::TCommand::Help);
      methodHelpBtnClick(starter);
      break;
    case 2:
      page_.SetDefaultAction(TSystemPage::TCommand::Signature);
      methodSignatureBtnClick(starter);
      break;
    default:
      break;
  }
}

void TSystemCommands::ShowReply(const TXMLRPCResponse& response, TPreparedReply* prepared,
                                QWidget* page) {
  response_.ShowReply(response, prepared, settings_.Beep());
  tools_.show_page(page);
}

// Each call posts its request, shows the reply and reads it again as the introspection
// document of its kind.

void TSystemCommands::listMethodsBtnClick(const QObject* starter) {
  // Cleared before posting, so an earlier reply is gone even when the post itself raises.
  response_.ClearReply();
  Logged(tools_, [&] {
    link_.Post({std::string(ListMethodsRequestText), "listMethods", starter},
               [this](TPostResult& result) {
                 Logged(tools_, [this, &result] {
                   // If reading the reply raises, the steps below are skipped and the page keeps
                   // the methods it had.
                   auto doc = ReadIntrospection<TXMLRPCListMethods>(result.Reply());
                   ShowReply(*doc, result.Prepared(*doc), &page_);
                   page_.SetMethods(doc->Methods);
                   tools_.status(QString());
                 });
               });
  });
}

// Puts the request in the editor, posts it, reads the reply as a Doc and lets `result` take the
// text from it for `then`. The outer Logged covers a failure to post, the inner one a failure to
// read or show the reply. `result` and `then` are captured by value because the continuation can
// run after this call has returned.
template <typename Doc, typename Result>
void TSystemCommands::Call(const std::string& request, const char* command, const QObject* starter,
                           Result result, TTextThen then) {
  Logged(tools_, [&] {
    request_.SetRequestText(request);
    link_.Post({request, command, starter}, [this, result, then](TPostResult& posted) {
      std::string text;
      Logged(tools_, [&] {
        auto doc = ReadIntrospection<Doc>(posted.Reply());
        ShowReply(*doc, posted.Prepared(*doc), &response_);
        text = result(*doc);
        tools_.status(QString());
      });
      // Kept outside the inner Logged: `then` may start another Call, which logs its own failures,
      // and these would otherwise be logged twice.
      then(text);
    });
  });
}

void TSystemCommands::CallHelp(const std::string& name, const QObject* starter, TTextThen then) {
  Call<TXMLRPCMethodHelp>(
      MethodHelpRequest(name), "methodHelp", starter,
      [](const TXMLRPCMethodHelp& doc) { return doc.HelpText; }, std::move(then));
}

void TSystemCommands::CallSignature(const std::string& name, const QObject* starter,
                                    TTextThen then) {
  Call<TXMLRPCMethodSignature>(
      MethodSignatureRequest(name), "methodSignature", starter,
      [](const TXMLRPCMethodSignature& doc) {
        return JoinLines(SignatureLines(doc.Signature), "\r\n");
      },
      std::move(then));
}

// On false, `name` is unchanged and the user has been told. The callers ask this before they clear
// or post anything, so a missing selection leaves the last reply standing.
bool TSystemCommands::SelectedMethodName(std::string& name) {
  const std::optional<std::string> chosen = page_.SelectedMethod();
  if (!chosen) {
    tools_.desktop.ShowMessage(tools_.window, tools_.title(), "Select method name first!");
    return false;
  }
  name = *chosen;
  return true;
}

void TSystemCommands::methodHelpBtnClick(const QObject* starter) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  response_.Clear();
  CallHelp(name, starter, [this](const std::string& text) { response_.AddMessage(AsLines(text)); });
}

// The signature text is added as one item; its CR LF breaks show as lines of their own.
void TSystemCommands::methodSignatureBtnClick(const QObject* starter) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  response_.Clear();
  CallSignature(name, starter,
                [this](const std::string& text) { response_.AddMessage(AsLines(text)); });
}

// The two calls run one after the other: the signature is posted from the help call's
// continuation, so it is not asked for when the help call is cancelled or its reply cannot be
// read.
void TSystemCommands::BothBtnClick(const QObject* starter) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  response_.Clear();
  // Captures only `this`, so the continuation below can keep a copy after this method has
  // returned.
  auto heading = [this](const QString& text) {
    response_.AddMessage(QString());
    response_.AddMessage(text);
    response_.AddReplyLine(QString());
    response_.AddReplyLine(text);
  };
  heading("[Help of " + Q(name) + "]");
  // The name is captured by value, so the second call asks about the same method whatever is
  // selected by then.
  CallHelp(name, starter, [this, name, heading, starter](const std::string& help) {
    response_.AddMessage(AsLines(help));
    heading("[Signature of " + Q(name) + "]");
    CallSignature(name, starter, [this](const std::string& signature) {
      response_.AddMessage(AsLines(signature));
    });
  });
}

// "New request": a methodCall for the chosen method, written from its system.methodSignature
// with one typed placeholder per parameter.
void TSystemCommands::NewRequestBtnClick(const QObject* starter) {
  std::string name;
  if (!SelectedMethodName(name)) return;
  // Posted directly and not through Call, so the request editor keeps its text until the new call
  // is ready. The plain message is read because the single type names are needed, and a fault is
  // left to WriteRequestFromSignature.
  link_.Post({MethodSignatureRequest(name), "New request", starter},
             [this, name](TPostResult& posted) {
               xmlrpc::Message reply;
               try {
                 reply = xmlrpc::ReadMessage(posted.Reply()->XML());
               } catch (const std::exception& e) {
                 tools_.log(e.what());
                 throw;
               }
               WriteRequestFromSignature(name, reply);
             });
}

// A lone signature is used without asking, several are offered for choice, and none gives a call
// without parameters.
void TSystemCommands::WriteRequestFromSignature(const std::string& name,
                                                const xmlrpc::Message& reply) {
  if (reply.kind == xmlrpc::Message::Kind::Fault)
    throw Exception("The signature of " + name + " is not known: #" + reply.FaultCodeText() +
                    " : " + reply.FaultString());
  const std::vector<std::vector<std::string>> signatures = Signatures(reply);
  std::vector<std::string> types;
  if (signatures.size() == 1) {
    types = signatures[0];
  } else if (signatures.size() > 1) {
    QStringList choices;
    for (const auto& sig : signatures) {
      QStringList params;
      // Starts at 1 because element 0 is the return type: int, string, int for a method "f" is
      // offered as "int f(string, int)".
      for (std::size_t i = 1; i < sig.size(); ++i) params << Q(sig[i]);
      choices << Q(sig[0]) + " " + Q(name) + "(" + params.join(", ") + ")";
    }
    const int chosen = tools_.desktop.ChooseItem(tools_.window, tools_.title(),
                                                 "Signatures of " + Q(name) + ":", choices);
    // A negative index means no choice was made; the request editor then stays as it was.
    if (chosen < 0 || chosen >= static_cast<int>(signatures.size())) return;
    types = signatures[chosen];
  }
  std::vector<xmlrpc::Value> params;
  // With no signature `types` is empty and the loop does not run; int, string, int gives two
  // placeholders, for string and int.
  for (std::size_t i = 1; i < types.size(); ++i) params.push_back(xmlrpc::PlaceholderOf(types[i]));
  // Read once, so that the call is written and turned into editor text in the same dialect.
  const xmlrpc::Dialect dialect = settings_.RequestDialect();
  request_.SetRequestText(xmlrpc::AsEditorText(
      xmlrpc::WriteCall(name, params, xmlrpc::Layout::Indented, dialect), dialect));
  tools_.show_page(&request_);
  request_.FocusRequest();
  // The notice depends on the signatures, not on the parameters: a known signature with only a
  // return type also gives an empty call, but without the notice.
  tools_.status(signatures.empty() ? "No signature known: the call has no parameters." : "");
}

}  // namespace brevandt
