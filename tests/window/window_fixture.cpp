#include <gtest/gtest.h>

#include "support/process.h"
#include "window/window_fixture.h"

namespace brevandt::test {

std::string WindowTest::BinPath(const std::string& name) {
  return test::BinPath(name);
}

std::string WindowTest::LogText() const {
  std::error_code ec;
  if (!std::filesystem::exists(files.log, ec)) return {};
  return ReadFile(files.log);
}

std::vector<std::string> WindowTest::LogLines() const {
  std::vector<std::string> lines;
  const std::string text = LogText();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::size_t tab = line.find('\t');
    lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    start = end + 2;
  }
  return lines;
}

}  // namespace brevandt::test
