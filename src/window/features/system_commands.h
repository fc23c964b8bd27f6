#pragma once
// The Introspection page's commands: system.listMethods fills the method list; for the name
// chosen, system.methodHelp, system.methodSignature or both show their results above the
// reply, and New request writes a call of the method from its signature into the request.
#include <QObject>
#include <functional>
#include <string>

#include "window/features/server_link.h"
#include "window/pages/system_page.h"

class QAbstractButton;

namespace brevandt {

class TRequestPage;
class TResponsePage;
class TSettingsPage;
class TXMLRPCResponse;
struct TPreparedReply;
namespace xmlrpc {
struct Message;
}

class TSystemCommands : public QObject {
  Q_OBJECT

 public:
  TSystemCommands(TServerLink& link, TWindowTools tools, TSystemPage& page, TRequestPage& request,
                  TResponsePage& response, TSettingsPage& settings, QObject* parent);

 private:
  using TTextThen = std::function<void(const std::string&)>;
  void Run(TSystemPage::TCommand command, QObject* control);
  void listMethodsBtnClick(const QObject* starter);
  // Puts `request` into the request text, posts it, shows the reply on the Response page and
  // gives `then` the `result` of the document of kind Doc read from it.
  template <typename Doc, typename Result>
  void Call(const std::string& request, const char* command, const QObject* starter, Result result,
            TTextThen then);
  void CallHelp(const std::string& name, const QObject* starter, TTextThen then);
  void CallSignature(const std::string& name, const QObject* starter, TTextThen then);
  // For the chosen method name: empties the Response page and adds the help or the
  // signature to its messages.
  void methodHelpBtnClick(const QObject* starter);
  void methodSignatureBtnClick(const QObject* starter);
  // The help call first; once its result is in, the signature call.
  void BothBtnClick(const QObject* starter);
  void NewRequestBtnClick(const QObject* starter);
  void MethodNameListDblClick(const QObject* starter);
  void WriteRequestFromSignature(const std::string& name, const xmlrpc::Message& reply);
  // The chosen method name; false, after telling the user, when none is chosen.
  bool SelectedMethodName(std::string& name);
  void ShowReply(const TXMLRPCResponse& response, TPreparedReply* prepared, QWidget* page);

  TServerLink& link_;
  TWindowTools tools_;
  TSystemPage& page_;
  TRequestPage& request_;
  TResponsePage& response_;
  TSettingsPage& settings_;
};

}  // namespace brevandt
