/*
 * Turns the YAML text of an environment into a TVariables set, one variable per entry of the
 * top-level mapping. Reading a file only loads its text and hands it to the parser, with the path
 * as the name for errors. What the parser refuses is raised as an EVariableError that starts with
 * that name and, where YAML gives a position, the line.
 */
#include "exchange/environment.h"

#include <yaml-cpp/yaml.h>

#include "util/text.h"

namespace brevandt {

namespace {

std::string At(const std::string& where, const YAML::Mark& mark) {
  if (mark.is_null()) return where;
  return where + ", line " + std::to_string(mark.line + 1);
}

}  // namespace

TVariables ParseEnvironment(std::string_view text, const std::string& where) {
  constexpr std::size_t kMaxBytes = std::size_t(1) << 20;
  if (text.size() > kMaxBytes)
    throw EVariableError(where +
                         ": the file is larger than 1 MB, more than an environment is "
                         "meant to hold");
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    throw EVariableError(At(where, e.mark) + ": " + e.msg);
  }
  TVariables vars;
  // An empty text, or one holding only comments, loads as null and gives an empty set.
  if (root.IsNull()) return vars;
  if (!root.IsMap())
    throw EVariableError(At(where, root.Mark()) +
                         ": an environment is a list of \"name: value\" lines");
  for (const auto& entry : root) {
    const YAML::Node& key = entry.first;
    const YAML::Node& value = entry.second;
    if (!key.IsScalar())
      throw EVariableError(At(where, key.Mark()) + ": a variable's name is a word");
    const std::string name = key.Scalar();
    // An EVariableError from a setter and the one thrown below are caught together, so both gain
    // the key's line.
    try {
      if (value.IsNull()) {
        vars.SetText(name, "");
      } else if (value.IsScalar()) {
        vars.SetText(name, value.Scalar());
      } else if (value.IsMap() && value.size() == 1 && value["env"] && value["env"].IsScalar()) {
        vars.SetFromEnvironment(name, value["env"].Scalar());
      } else if (value.IsMap() && value.size() == 1 && value["secret"] &&
                 value["secret"].IsScalar()) {
        vars.SetFromSecret(name, value["secret"].Scalar());
      } else {
        throw EVariableError("\"" + name +
                             "\" holds neither a text nor {env: NAME} nor {secret: KEY}");
      }
    } catch (const EVariableError& e) {
      throw EVariableError(At(where, key.Mark()) + ": " + e.what());
    }
  }
  return vars;
}

TVariables ReadEnvironment(const std::string& path) {
  return ParseEnvironment(ReadWholeFile(path), path);
}

}  // namespace brevandt
