#include "exchange/result_text.h"

namespace brevandt {

std::string FaultLine(const TXMLRPCResponse& reply) {
  std::string line = "#";
  line += std::to_string(reply.FaultCode());
  line += " : ";
  line += reply.FaultString();
  return line;
}

std::vector<std::string> SignatureLines(const std::vector<std::string>& signature) {
  std::vector<std::string> lines;
  lines.reserve(signature.size());
  for (std::size_t i = 0; i < signature.size(); ++i) {
    std::string line = i == 0 ? std::string("return ") : "param#" + std::to_string(i) + " ";
    line += signature[i];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view eol) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += eol;
  }
  return text;
}

}  // namespace brevandt
