#pragma once
// Variables: `{{name}}` in a request text, a connection field, a header line or a typed
// argument stands for a variable's value when the exchange is made. A variable holds text, a
// value of a reply (a capture), or names where its text is kept: an environment variable or an
// entry of the desktop's secret store, read when it is used and never written into a file of
// variables. A request that carries such a text is sent with it; where the exchange is kept
// (the command line's --log and --history) the text stands as "{{name}}" again
// (RedactSecrets).
//
// Substitution is in use once any variable is defined; with none, every text is left as it
// is. In use, a name that is not defined is an error before anything is sent. Inside a
// request text, `{{name}}` that is the whole content of a <value> element and names a value
// is written as that value (its type element); anywhere else a variable is written as text,
// escaped for XML in a request text. `\{{name}}` is the text `{{name}}`.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "xmlrpc/value.h"
#include "xmlrpc/value_reader.h"

namespace brevandt {

// A name that is not defined, a source that gives nothing, a malformed definition.
class EVariableError : public Exception {
 public:
  using Exception::Exception;
};

class TVariables {
 public:
  // Reads an entry of the secret store: its text, nothing when the store has none, and raises
  // when the store cannot be asked.
  using TSecretReader = std::function<std::optional<std::string>(const std::string& key)>;

  // A name is letters, digits, "_", "-" and ".", beginning with a letter or "_".
  static bool IsName(std::string_view name);

  // Each raises EVariableError for a name that is not one; a later definition of a name
  // replaces the earlier one.
  void SetText(const std::string& name, std::string text);
  void SetValue(const std::string& name, xmlrpc::Value value);
  void SetFromEnvironment(const std::string& name, std::string variable);
  void SetFromSecret(const std::string& name, std::string key);
  // "NAME=VALUE", as the command line gives it.
  void SetAssignment(std::string_view assignment);
  // Every variable of `other`, replacing those of the same name.
  void Merge(const TVariables& other);
  void SetSecretReader(TSecretReader reader) { secrets_ = std::move(reader); }

  bool Empty() const { return vars_.empty(); }
  // Substitution is in use once a variable is defined, or once the texts are known to hold
  // references (a scenario's): then a name not defined is an error even with none defined.
  void SetInUse() { in_use_ = true; }
  bool InUse() const { return in_use_ || !vars_.empty(); }
  bool Has(const std::string& name) const { return vars_.count(name) != 0; }
  std::vector<std::string> Names() const;
  // Where a name's text comes from, as a person reads it: the text, "a value of a reply",
  // "the environment variable X", "the secret store's entry X".
  std::string Describe(const std::string& name) const;

  // The same variables, except that those read from the environment or the secret store stand
  // for themselves ("{{name}}"): for a text shown or copied, never sent.
  TVariables WithoutSecrets() const;
  // The same, with those read from the environment or the secret store read now and held as
  // their text: for a run on another thread, which must not ask the desktop. One that cannot
  // be read now raises as Text does when it is used, not before: a run that never uses it
  // goes on.
  TVariables Resolved() const;
  // The texts of the variables read from the environment or the secret store (also once
  // Resolved), by name; a name whose text cannot be read now is left out.
  std::vector<std::pair<std::string, std::string>> SecretTexts() const;

  // The value a name holds, when it holds one (a capture); null otherwise.
  const xmlrpc::Value* Value(const std::string& name) const;
  // The name's text: text as it is, an environment variable's or secret's text, a scalar value
  // as ScalarText writes it, an array or a struct as JSON. Raises for a name not defined.
  std::string Text(const std::string& name) const;

 private:
  struct TVariable {
    // Unreadable: an environment variable or a secret that could not be read when the
    // variables were resolved; `text` says why.
    enum class Kind { Text, Value, Environment, Secret, Unreadable } kind = Kind::Text;
    std::string text;  // the text, the environment variable's name or the secret's key
    xmlrpc::Value value;
    bool secret = false;  // read from the environment or the secret store
  };
  void Set(const std::string& name, TVariable v);

  std::map<std::string, TVariable> vars_;
  TSecretReader secrets_;
  bool in_use_ = false;
};

// True when `text` holds a `{{name}}` reference.
bool HasReferences(std::string_view text);
// True when `text` is nothing but references ("{{password}}"): it names a value, it holds none.
bool OnlyReferences(std::string_view text);
// The names `text` refers to, in order, each once.
std::vector<std::string> ReferencedNames(std::string_view text);
// True when `text`, white space around it aside, is one `{{name}}` reference.
bool IsWholeReference(std::string_view text);

// Reads a request text as it is written, before its variables are put in: a typed scalar
// (<int>, <i4>, <i8>, <boolean>, <double>, <dateTime.iso8601>, <base64>) whose whole text is
// one reference reads as the type's placeholder (xmlrpc::PlaceholderOf), since the variable's
// text fills it when the call is sent. Raises xmlrpc::ReadError as ReadMessage does for the
// rest; `sources`, when given, gets where each param stands.
xmlrpc::Message ReadRequestTemplate(std::string_view xml,
                                    std::vector<xmlrpc::ParamSource>* sources = nullptr);

// `text` with every `{{name}}` replaced by the variable's text; unchanged when no variable
// is defined. `where` names the text in an error ("the URI").
std::string SubstituteText(std::string_view text, const TVariables& vars, std::string_view where);
// The same for a request text: a value in place of a whole <value> element's content, text
// escaped for XML elsewhere.
std::string SubstituteRequest(std::string_view xml, const TVariables& vars);
// `text` with each secret's text (as it stands, and as XML writes it) replaced by "{{name}}":
// a request or a reply as it may be kept in a log or a history.
std::string RedactSecrets(std::string_view text,
                          const std::vector<std::pair<std::string, std::string>>& secrets);

}  // namespace brevandt
