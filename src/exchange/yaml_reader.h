#pragma once
// Reading the YAML files people write (scenarios, recordings): a failure names the file and
// the line; every text is UTF-8; a plain scalar is typed as JSON would type it (a number, true,
// false, null) and a quoted one is always a string.
#include <yaml-cpp/yaml.h>

#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "exchange/json_values.h"
#include "util/text.h"

namespace brevandt {

// `Error` is what a failure raises, made from its message.
template <typename Error>
class TYamlReader {
 public:
  explicit TYamlReader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void Fail(const YAML::Node& at, const std::string& why) const {
    const YAML::Mark mark = at.Mark();
    throw Error(file_ + (mark.is_null() ? "" : ", line " + std::to_string(mark.line + 1)) + ": " +
                why);
  }

  // What a file may make the reader do: its size, and the values it makes of it, each use of
  // an alias counted again (nine levels of ten aliases name a billion values in a few lines).
  static constexpr std::size_t kMaxBytes = std::size_t(4) << 20;
  static constexpr std::size_t kMaxValues = std::size_t(1) << 20;

  // The text as a document; a text that is not YAML raises with its line.
  YAML::Node Load(std::string_view text) const {
    values_ = 0;
    if (text.size() > kMaxBytes)
      throw Error(file_ + ": the file is larger than " + std::to_string(kMaxBytes >> 20) +
                  " MB, more than such a file is meant to hold");
    try {
      return YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
      throw Error(file_ + (e.mark.is_null() ? "" : ", line " + std::to_string(e.mark.line + 1)) +
                  ": " + e.msg);
    }
  }

  Json ToJson(const YAML::Node& node) const {
    if (++values_ > kMaxValues)
      Fail(node, "holds more than " + std::to_string(kMaxValues) +
                     " values (an alias counts each time it is used)");
    switch (node.Type()) {
      case YAML::NodeType::Null:
        return nullptr;
      case YAML::NodeType::Scalar: {
        const std::string& text = Utf8(node);
        if (node.Tag() != "?") return text;
        if (text == "true" || text == "True" || text == "TRUE") return true;
        if (text == "false" || text == "False" || text == "FALSE") return false;
        if (text == "null" || text == "~" || text == "Null" || text == "NULL") return nullptr;
        static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
        if (std::regex_match(text, number)) {
          Json j = Json::parse(text, nullptr, false);
          if (!j.is_discarded()) return j;
        }
        return text;
      }
      case YAML::NodeType::Sequence: {
        Json a = Json::array();
        for (const YAML::Node& item : node) a.push_back(ToJson(item));
        return a;
      }
      case YAML::NodeType::Map: {
        Json o = Json::object();
        for (const auto& entry : node)
          o[Text(entry.first, "a member's name")] = ToJson(entry.second);
        return o;
      }
      default:
        Fail(node, "holds nothing that can be read");
    }
  }

  std::string Text(const YAML::Node& node, const std::string& what) const {
    if (!node.IsScalar()) Fail(node, what + " is a text");
    return Utf8(node);
  }

  // A scalar's text, which must be UTF-8, as JSON and XML-RPC texts are.
  const std::string& Utf8(const YAML::Node& node) const {
    const std::string& text = node.Scalar();
    if (!IsUtf8(text)) Fail(node, "holds text that is not UTF-8");
    return text;
  }

  long long Number(const YAML::Node& node, const std::string& what) const {
    const Json j = ToJson(node);
    if (!j.is_number_integer() || j.get<long long>() < 0)
      Fail(node, what + " is a whole number of 0 or more");
    return j.get<long long>();
  }

 protected:
  std::string file_;
  // The values made of the document loaded last.
  mutable std::size_t values_ = 0;
};

}  // namespace brevandt
