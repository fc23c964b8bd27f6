/*
 * Finds {{name}} marks in a text and swaps them for what a table of variables holds, and turns
 * secret texts back into such marks. One scanner, NextReference, decides what counts as a
 * reference, and the tests, the name listing and both substitutions are built on it, so they agree
 * on blanks, names and backslashes. The table keeps environment and secret variables as a key that
 * Text looks up at each use, so a secret reader has to be set before the first use of a secret.
 * Replaced text goes straight to the output and is not scanned again: a variable whose text is
 * "{{b}}" yields those letters, not the value of b.
 */
#include "exchange/variables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "exchange/json_values.h"
#include "xml/utf8xmlpars.h"
#include "xmlrpc/value_writer.h"

namespace brevandt {

namespace {

// Compares ASCII ranges rather than asking the locale, so the bytes of a non-ASCII UTF-8 letter
// are never part of a name.
bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Line breaks do not count: braces and name must stand on one line to form a reference.
bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// A reference found in a text: [start, end) spans "{{ name }}"; `escaped` when a backslash
// stands before it (then start is the backslash's place).
struct TReference {
  std::size_t start = 0, end = 0;
  // A view into the text searched, so it must not outlive that text.
  std::string_view name;
  bool escaped = false;
};

// The next reference at or after `from`.
std::optional<TReference> NextReference(std::string_view text, std::size_t from) {
  // A "{{" that opens no reference moves the search on by one character, not two, so overlapping
  // braces are tried as well: in "{{{a}}" the try at 0 meets a third brace and fails, and the one
  // at 1 finds a.
  for (std::size_t at = text.find("{{", from); at != std::string_view::npos;
       at = text.find("{{", at + 1)) {
    std::size_t i = at + 2;
    while (i < text.size() && Blank(text[i])) ++i;
    const std::size_t name_start = i;
    if (i >= text.size() || !NameStart(text[i])) continue;
    while (i < text.size() && NameChar(text[i])) ++i;
    const std::size_t name_end = i;
    while (i < text.size() && Blank(text[i])) ++i;
    // i may equal the text's size here, which compare accepts and reports as unequal; an unclosed
    // "{{a" is thus passed over as plain text.
    if (text.compare(i, 2, "}}") != 0) continue;
    TReference r;
    r.name = text.substr(name_start, name_end - name_start);
    r.end = i + 2;
    // One character is looked at, so a doubled backslash still escapes. When the search goes on
    // from an earlier reference's end, the character before that is "}", so start never falls back
    // into text already handled.
    r.escaped = at > 0 && text[at - 1] == '\\';
    r.start = r.escaped ? at - 1 : at;
    return r;
  }
  return std::nullopt;
}

std::string NotDefined(std::string_view name, std::string_view where) {
  return "The variable \"" + std::string(name) + "\" in " + std::string(where) + " is not defined";
}

// Skips blanks and line breaks backwards from `end` / forwards from `start`.
bool EndsWithTag(std::string_view text, std::size_t end, std::string_view tag) {
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  // The tag must match to the letter: "<value >" is not "<value>".
  return end >= tag.size() && text.compare(end - tag.size(), tag.size(), tag) == 0;
}

bool StartsWithTag(std::string_view text, std::size_t start, std::string_view tag) {
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.compare(start, tag.size(), tag) == 0;
}

// Replaces every reference of `text` through `write(reference, out)`.
template <typename Write>
std::string Replace(std::string_view text, Write write) {
  // `done` marks how far the input has been copied; each round adds the plain text up to the
  // reference, then what stands for it, and the tail follows after the loop.
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (auto r = NextReference(text, 0); r; r = NextReference(text, r->end)) {
    out.append(text.substr(done, r->start - done));
    if (r->escaped) {
      // Drops the backslash alone: for "\{{a}}", start 0 and end 6, the five characters from 1 are
      // copied. `write` is not called, so an escaped name need not be defined.
      out.append(text.substr(r->start + 1, r->end - r->start - 1));
    } else {
      write(*r, out);
    }
    done = r->end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

// Uses the scanner's own character tests, so a name accepted here is one that a reference can
// spell.
bool TVariables::IsName(std::string_view name) {
  return !name.empty() && NameStart(name[0]) && std::all_of(name.begin(), name.end(), NameChar);
}

void TVariables::Set(const std::string& name, TVariable v) {
  if (!IsName(name))
    throw EVariableError("\"" + name +
                         "\" is not a variable name: letters, digits, \"_\", \"-\" and \".\", "
                         "beginning with a letter or \"_\"");
  vars_[name] = std::move(v);
}

void TVariables::SetText(const std::string& name, std::string text) {
  Set(name, {TVariable::Kind::Text, std::move(text), {}});
}

void TVariables::SetValue(const std::string& name, xmlrpc::Value value) {
  Set(name, {TVariable::Kind::Value, {}, std::move(value)});
}

// Keeps the variable's name, not its text, so a variable that is not set shows up in Text and not
// here. The last field marks it for SecretTexts.
void TVariables::SetFromEnvironment(const std::string& name, std::string variable) {
  Set(name, {TVariable::Kind::Environment, std::move(variable), {}, true});
}

void TVariables::SetFromSecret(const std::string& name, std::string key) {
  Set(name, {TVariable::Kind::Secret, std::move(key), {}, true});
}

void TVariables::SetAssignment(std::string_view assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos)
    throw EVariableError("\"" + std::string(assignment) + "\" is not NAME=VALUE");
  // Splits at the first "=", so "a=b=c" gives a the text "b=c", and "a=" gives it an empty text.
  // "=x" fails in Set for its empty name.
  SetText(std::string(assignment.substr(0, eq)), std::string(assignment.substr(eq + 1)));
}

void TVariables::Merge(const TVariables& other) {
  for (const auto& [name, v] : other.vars_) vars_[name] = v;
  in_use_ = in_use_ || other.in_use_;
  // The other's reader wins when it has one; otherwise the one already here stays, so merging
  // plain variables does not cut off the secrets.
  if (other.secrets_) secrets_ = other.secrets_;
}

TVariables TVariables::WithoutSecrets() const {
  TVariables out = *this;
  out.secrets_ = nullptr;
  // The new text is the reference itself, so a substitution writes the mark back as it was. The
  // secret flag falls back to false, which keeps SecretTexts from listing it.
  for (auto& [name, v] : out.vars_)
    if (v.kind == TVariable::Kind::Environment || v.kind == TVariable::Kind::Secret)
      v = {TVariable::Kind::Text, "{{" + name + "}}", {}};
  return out;
}

TVariables TVariables::Resolved() const {
  TVariables out = *this;
  out.secrets_ = nullptr;
  for (auto& [name, v] : out.vars_)
    if (v.kind == TVariable::Kind::Environment || v.kind == TVariable::Kind::Secret) {
      try {
        // Text runs on this object, which still has its reader; the copy has already lost its own.
        // The flag stays true so that the text can still be redacted later.
        v = {TVariable::Kind::Text, Text(name), {}, true};
      } catch (const EVariableError& e) {
        // The message is stored as the text, and Text raises it again word for word on use.
        v = {TVariable::Kind::Unreadable, e.what(), {}, true};
      }
    }
  return out;
}

std::vector<std::pair<std::string, std::string>> TVariables::SecretTexts() const {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& [name, v] : vars_) {
    // Goes by the flag and not the kind, since a resolved secret has become plain text. An
    // unreadable one is flagged too, but Text raises for it and it drops out.
    if (!v.secret) continue;
    try {
      texts.emplace_back(name, Text(name));
    } catch (const Exception&) {
    }
  }
  return texts;
}

std::vector<std::string> TVariables::Names() const {
  std::vector<std::string> names;
  // The order is the map's, sorted by name, not the order of definition.
  for (const auto& entry : vars_) names.push_back(entry.first);
  return names;
}

// Reads neither the environment nor the store, so it cannot fail for a source that is absent; an
// unknown name gives an empty text.
std::string TVariables::Describe(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return {};
  switch (it->second.kind) {
    case TVariable::Kind::Text:
      return it->second.text;
    case TVariable::Kind::Value:
      return "a value of a reply";
    case TVariable::Kind::Environment:
      return "the environment variable " + it->second.text;
    case TVariable::Kind::Secret:
      return "the secret store's entry " + it->second.text;
    case TVariable::Kind::Unreadable:
      return "a text that cannot be read";
  }
  return {};
}

const xmlrpc::Value* TVariables::Value(const std::string& name) const {
  auto it = vars_.find(name);
  // Points into the table: good until the name is set again or this object goes away.
  return it != vars_.end() && it->second.kind == TVariable::Kind::Value ? &it->second.value
                                                                        : nullptr;
}

std::string TVariables::Text(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) throw EVariableError("The variable \"" + name + "\" is not defined");
  const TVariable& v = it->second;
  switch (v.kind) {
    case TVariable::Kind::Text:
      return v.text;
    case TVariable::Kind::Value:
      // Dumped on one line; the replace handler puts a substitute character for bytes that are not
      // UTF-8, where the default one would throw.
      return v.value.IsComposite() ? ValueToJson(v.value).dump(
                                         -1, ' ', false, nlohmann::detail::error_handler_t::replace)
                                   : xmlrpc::ScalarText(v.value);
    case TVariable::Kind::Environment: {
      const char* text = std::getenv(v.text.c_str());
      if (!text)
        throw EVariableError("The variable \"" + name + "\" takes the environment variable " +
                             v.text + ", which is not set");
      return text;
    }
    case TVariable::Kind::Secret: {
      if (!secrets_)
        throw EVariableError("The variable \"" + name + "\" takes the secret store's entry \"" +
                             v.text + "\", and there is no secret store here");
      // The store is asked on every call; nothing is kept here. Empty means no such entry, while
      // an entry with an empty text passes as a value.
      std::optional<std::string> secret = secrets_(v.text);
      if (!secret)
        throw EVariableError("The variable \"" + name + "\" takes the secret store's entry \"" +
                             v.text + "\", which the store does not hold");
      return *secret;
    }
    case TVariable::Kind::Unreadable:
      throw EVariableError(v.text);
  }
  return {};
}

// An escaped reference counts as well, since substitution still has work there: taking off its
// backslash.
bool HasReferences(std::string_view text) {
  return NextReference(text, 0).has_value();
}

bool OnlyReferences(std::string_view text) {
  std::size_t at = 0;
  // Goes on only while each reference begins where the last one ended. "{{a}}{{b}}" reaches 10,
  // its full size, and passes; "{{a}} {{b}}" stops at 5 and fails, as does an empty text.
  for (auto r = NextReference(text, 0); r && r->start == at && !r->escaped;
       r = NextReference(text, r->end))
    at = r->end;
  return !text.empty() && at == text.size();
}

std::vector<std::string> ReferencedNames(std::string_view text) {
  std::vector<std::string> names;
  for (auto r = NextReference(text, 0); r; r = NextReference(text, r->end)) {
    if (r->escaped) continue;
    std::string name(r->name);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

bool IsWholeReference(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  const auto r = NextReference(text, 0);
  // The first reference must reach the end, so "{{a}}{{b}}", whose first ends at 5 of 10, is not
  // whole.
  return r && !r->escaped && r->start == 0 && r->end == text.size();
}

xmlrpc::Message ReadRequestTemplate(std::string_view xml,
                                    std::vector<xmlrpc::ParamSource>* sources) {
  xmlrpc::ReadOptions options;
  options.stands_for_value = IsWholeReference;
  options.sources = sources;
  return xmlrpc::ReadMessage(xml, options);
}

std::string SubstituteText(std::string_view text, const TVariables& vars, std::string_view where) {
  // With substitution not in use the text passes untouched, backslashes before references
  // included; they are taken off only by Replace.
  if (!vars.InUse() || text.find("{{") == std::string_view::npos) return std::string(text);
  return Replace(text, [&](const TReference& r, std::string& out) {
    const std::string name(r.name);
    if (!vars.Has(name)) throw EVariableError(NotDefined(name, where));
    out += vars.Text(name);
  });
}

std::string SubstituteRequest(std::string_view xml, const TVariables& vars) {
  if (!vars.InUse() || xml.find("{{") == std::string_view::npos) return std::string(xml);
  return Replace(xml, [&](const TReference& r, std::string& out) {
    const std::string name(r.name);
    if (!vars.Has(name)) throw EVariableError(NotDefined(name, "the request text"));
    const xmlrpc::Value* value = vars.Value(name);
    // The tags are looked for in the input around the reference, not in the output. In
    // <value><int>{{n}}</int></value> the neighbour is <int>, so a captured value goes in as text
    // there.
    if (value && EndsWithTag(xml, r.start, "<value>") && StartsWithTag(xml, r.end, "</value>")) {
      out += xmlrpc::WriteValueContent(*value);
    } else {
      AppendEscapedXml(vars.Text(name), out);
    }
  });
}

std::string RedactSecrets(std::string_view text,
                          const std::vector<std::pair<std::string, std::string>>& secrets) {
  // Only the text between tags: markup that happens to hold a secret's letters stays whole.
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t tag = text.find('<', at);
    std::string part(text.substr(at, tag == std::string_view::npos ? tag : tag - at));
    for (const auto& [name, value] : secrets) {
      // An empty text is found at every position, so it would scatter marks all through the part.
      if (value.empty()) continue;
      std::string escaped;
      AppendEscapedXml(value, escaped);
      const std::string mark = "{{" + name + "}}";
      // Both spellings are sought because a secret "a&b" stands as "a&amp;b" in XML; when escaping
      // changes nothing, the second pass is skipped.
      for (const std::string* form : std::initializer_list<const std::string*>{&value, &escaped}) {
        // Resumes behind the mark just written. For a secret "w" named pw, the mark "{{pw}}" holds
        // a w itself, and searching from k again would never end.
        for (std::size_t k = part.find(*form); k != std::string::npos;
             k = part.find(*form, k + mark.size()))
          part.replace(k, form->size(), mark);
        if (escaped == value) break;
      }
    }
    out += part;
    if (tag == std::string_view::npos) break;
    const std::size_t close = text.find('>', tag);
    const std::size_t stop = close == std::string_view::npos ? text.size() : close + 1;
    // The tag is copied as it stands, up to and with its ">", and the next part begins behind it.
    out.append(text.substr(tag, stop - tag));
    at = stop;
  }
  return out;
}

}  // namespace brevandt
