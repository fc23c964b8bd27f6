/*
 * Runs the window's event loop for tests, fills in and executes requests, and reads back the
 * activity log. The waiting rests on one polling loop, which ends when a condition holds or time
 * runs out. The log is read from disk at each call, so a test sees what has been written so far.
 */
#include "window/window_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "support/process.h"

namespace brevandt::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it gets one check even with a limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents();
  }
  return true;
}

bool WaitIdle(const TMainForm& form, std::chrono::milliseconds limit) {
  const bool idle = WaitUntil([&form] { return !form.Busy(); }, limit);
  EXPECT_TRUE(idle) << "the exchange did not end";
  return idle;
}

std::string WindowTest::BinPath(const std::string& name) {
  // Unqualified, the name would find this member and call itself without end.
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
    // Only the part up to the first tab is dropped: "a\tb\tc" gives "b\tc".
    lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    start = end + 2;
  }
  return lines;
}

void WindowTest::ExecuteAt(int port, const std::string& request) {
  Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
  Find<QLineEdit>(*form, "port")->setText(QString::number(port));
  Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  RequestOf(*form).SetRequestText(request);
  Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
}

}  // namespace brevandt::test
