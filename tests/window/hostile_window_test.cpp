// Misbehaving servers through the real window: a clear message in the box for every
// failure, a bounded and safe display for every success, the log complete up to the end,
// the window usable for the next Execute, and the settings surviving an exit.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "http/httpclient.h"
#include "support/find_control.h"
#include "support/hostile_cases.h"
#include "support/loopback_server.h"
#include "util/inifile.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

// Plays a table of scripted server replies to one window through a loopback server, then checks
// cookie handling over two Executes. Each case fills the connection fields, plants a known text in
// Response, clicks Execute and compares the boxes, the response views and the log lines added
// since. One window serves the whole table, so port, timeouts, body limit, Response and boxes are
// set afresh for each case.
const std::string kRequest =
    "<?xml version=\"1.0\"?><methodCall><methodName>x</methodName></methodCall>";

TEST_F(WindowTest, HostileServers) {
  const std::string secret = "TOP-SECRET-LOCAL-TEXT";
  WriteFile(dir / "secret.txt", secret);
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  RequestOf(f).SetRequestText(kRequest);
  // The cases get the path and the content of a real file, so a case can point at the file and
  // forbid its text on display.
  for (const HostileCase& c : HostileCases((dir / "secret.txt").string(), secret)) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.scripts);
    Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
    Find<QLineEdit>(f, "ReadTimeout")->setText(QString::number(c.read_timeout));
    Find<QLineEdit>(f, "TotalTimeout")->setText(QString::number(c.total_timeout));
    // A max_size of 0 selects the default. It is set for each case, or the limit of the case
    // before would stay on the shared client.
    f.http().SetMaxBodySize(c.max_size ? c.max_size : THttpClient::kDefaultMaxBodySize);
    // Tells a failed Execute, which must leave this text alone, from one that replaced it.
    Find<TTextView>(f, "Response")->setPlainText("previous");
    desktop.boxes.clear();
    const std::size_t before = LogLines().size();
    Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
    const std::vector<std::string> log = LogLines();
    // Guards log[before], the first line this Execute added.
    ASSERT_GT(log.size(), before);
    EXPECT_EQ(log[before], kRequest);
    if (!c.error.empty()) {
      ASSERT_EQ(desktop.Errors().size(), 1);
      const std::string shown = desktop.Errors()[0].toStdString();
      EXPECT_EQ(shown, c.error.back() <= '.' ? c.error : c.error + ".");
      EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "previous");
    } else {
      EXPECT_TRUE(desktop.boxes.empty()) << desktop.Errors().join("|").toStdString();
      const std::string text = Find<TTextView>(f, "Response")->toPlainText().toStdString();
      EXPECT_NE(text.find(c.shows), std::string::npos);
      if (!c.never_shows.empty()) {
        EXPECT_EQ(text.find(c.never_shows), std::string::npos);
        EXPECT_EQ(
            Find<QPlainTextEdit>(f, "ResponseMsg")->toPlainText().toStdString().find(c.never_shows),
            std::string::npos);
        EXPECT_EQ(LogText().find(c.never_shows), std::string::npos);
      }
      // An at_most of 0 means that the case sets no bound.
      if (c.at_most) {
        EXPECT_LT(text.size(), c.at_most);
      }
    }
    // Holds on both paths: a failure must not leave the window busy.
    EXPECT_EQ(desktop.busy_calls.back(), false);
  }
  // The window still works for the next Execute, and the settings survive an exit.
  LoopbackServer good({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n<a>ok</a>")});
  Find<QLineEdit>(f, "port")->setText(QString::number(good.Port()));
  desktop.boxes.clear();
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(Find<TTextView>(f, "Response")->toPlainText(), "<a>ok</a>");
  Find<QLineEdit>(f, "ReadTimeout")->setText("42");
  Exit();
  EXPECT_TRUE(desktop.boxes.empty());
  // The default of 0 makes an unwritten key fail the check.
  EXPECT_EQ(TIniFile(files.settings).ReadInteger("Connection", "ReadTimeout", 0), 42);
}

TEST_F(WindowTest, ACookieForAnotherDomainIsNeverSent) {
  // The first reply sets one cookie for a foreign domain and one without a Domain; the second only
  // gives the client a request to send.
  LoopbackServer server(
      {Script::Reply("HTTP/1.0 200 OK\r\nSet-Cookie: a=1; Domain=evil.example; Path=/\r\n"
                     "Set-Cookie: b=2; Path=/\r\nContent-Length: 4\r\n\r\n<a/>"),
       Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<b/>")});
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  RequestOf(f).SetRequestText(kRequest);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  EXPECT_TRUE(desktop.boxes.empty());
  // Index 1 is the second request, the first that can carry a cookie.
  const std::string second = server.Received(1);
  // The line breaks on both sides make b=2 the whole Cookie header.
  EXPECT_NE(second.find("\r\nCookie: b=2\r\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("a=1"), std::string::npos);
}

}  // namespace
}  // namespace brevandt::test
