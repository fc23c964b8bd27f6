// "New request" on the Introspection page: a methodCall for the chosen method, written from
// its system.methodSignature with one typed placeholder per parameter.
#include <QStringList>
#include <QTabWidget>

#include "window/mainform.h"
#include "window/pages/request_page.h"
#include "window/pages/settings_page.h"
#include "window/pages/system_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "xmlrpc/introspection.h"
#include "xmlrpc/value_reader.h"
#include "xmlrpc/value_writer.h"
#include "xmlrpc/xmlrpc_cli.h"

namespace brevandt {

namespace {

// The signatures a methodSignature reply holds: each a list of type names, the return type
// first. Empty when the server gives none (a string such as "undef" in place of the list).
std::vector<std::vector<std::string>> Signatures(const xmlrpc::Message& reply) {
  std::vector<std::vector<std::string>> out;
  if (reply.params.empty() || reply.params[0].type() != xmlrpc::Type::Array) return out;
  for (const xmlrpc::Value& sig : reply.params[0].Items()) {
    // A signature that is no list, or an empty one, is left out, so every list kept has at least
    // its return type and sig[0] can be read below without a check.
    if (sig.type() != xmlrpc::Type::Array || sig.Items().empty()) continue;
    std::vector<std::string> types;
    // An entry that is not a string becomes an empty name instead of being dropped, so the later
    // parameters keep their positions and their number stays right.
    for (const xmlrpc::Value& t : sig.Items())
      types.push_back(t.type() == xmlrpc::Type::String ? t.Text() : std::string());
    out.push_back(std::move(types));
  }
  return out;
}

}  // namespace

void TMainForm::NewRequestBtnClick() {
  std::string name;
  if (!SelectedMethodName(name)) return;
  // The request is written in the callback, from the reply; the name is captured by copy because
  // the callback may outlive this call.
  PostRequest(MethodSignatureRequest(name), "New request",
              tabSystem->Starter(TSystemPage::TCommand::NewRequest),
              [this, name](TPostResult& posted) {
                xmlrpc::Message reply;
                try {
                  reply = xmlrpc::ReadMessage(posted.Reply()->XML());
                } catch (const std::exception& e) {
                  WriteLog(e.what());
                  throw;
                }
                WriteRequestFromSignature(name, reply);
              });
}

void TMainForm::WriteRequestFromSignature(const std::string& name, const xmlrpc::Message& reply) {
  // A fault ends here, before the Request page is touched, so the text in its editor stays.
  if (reply.kind == xmlrpc::Message::Kind::Fault)
    throw Exception("The signature of " + name + " is not known: #" + reply.FaultCodeText() +
                    " : " + reply.FaultString());
  const std::vector<std::vector<std::string>> signatures = Signatures(reply);
  std::vector<std::string> types;
  // One signature is taken without asking. With none, `types` stays empty and the call is written
  // without parameters.
  if (signatures.size() == 1) {
    types = signatures[0];
  } else if (signatures.size() > 1) {
    QStringList choices;
    for (const auto& sig : signatures) {
      QStringList params;
      for (std::size_t i = 1; i < sig.size(); ++i) params << Q(sig[i]);
      // The types {"int", "string", "string"} of a method "add" read "int add(string, string)".
      choices << Q(sig[0]) + " " + Q(name) + "(" + params.join(", ") + ")";
    }
    const int chosen =
        desktop_.ChooseItem(this, app_title_, "Signatures of " + Q(name) + ":", choices);
    // An index outside the list, such as a negative one, leaves the editor and the current page as
    // they are.
    if (chosen < 0 || chosen >= static_cast<int>(signatures.size())) return;
    types = signatures[chosen];
  }
  std::vector<xmlrpc::Value> params;
  // Starts at 1 because types[0] is the return type: {"int", "string"} gives one placeholder, for
  // the string.
  for (std::size_t i = 1; i < types.size(); ++i) params.push_back(xmlrpc::PlaceholderOf(types[i]));
  // Read once, so that the call and its editor text are made for the same dialect.
  const xmlrpc::Dialect dialect = tabSettings->RequestDialect();
  tabRequest->SetRequestText(xmlrpc::AsEditorText(
      xmlrpc::WriteCall(name, params, xmlrpc::Layout::Indented, dialect), dialect));
  Pages->setCurrentWidget(tabRequest);
  tabRequest->FocusRequest();
  ShowStatus(signatures.empty() ? "No signature known: the call has no parameters." : "");
}

}  // namespace brevandt
