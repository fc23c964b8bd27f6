// The Scenario page: a scenario file the command line runs, run in the window with the same
// outcome step by step; a repeated run drawn as charts; values captured from the Values view
// as variables; the last request executed added to a scenario as a step.
#include <gtest/gtest.h>

#include <filesystem>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QValueAxis>
#include <cmath>

#include "exchange/load_run.h"
#include "exchange/scenario.h"
#include "history/history.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"
#include "window/pages/history_page.h"
#include "window/pages/response_views.h"
#include "window/pages/scenario_page.h"
#include "window/pages/values_view.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

class ScenarioPageTest : public WindowTest {
 protected:
  // Runs the page's scenario and waits until the run has ended.
  void Run(TMainForm& f) {
    auto* run = Find<QPushButton>(f, "ScenarioRun");
    run->click();
    ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
    ASSERT_TRUE(WaitUntil([run] { return run->text() == "&Run"; }, std::chrono::seconds(120)));
  }
  // Each step row: "name: outcome".
  static std::vector<std::string> Outcomes(TMainForm& f) {
    std::vector<std::string> rows;
    auto* steps = Find<QTreeWidget>(f, "ScenarioSteps");
    for (int i = 0; i < steps->topLevelItemCount(); ++i)
      rows.push_back(Str(steps->topLevelItem(i)->text(0) + ": " + steps->topLevelItem(i)->text(1)));
    return rows;
  }
};

TEST_F(ScenarioPageTest, AScenarioOfTheCommandLineRunsUnchangedAndShowsEachStepsExchange) {
  DemoServer demo;
  // The sample scenario, pointed at this test's demo server, and a step that fails after it.
  std::string text = ReadFile(std::filesystem::path(BinPath("samples")) / "demo.scenario.yaml");
  const std::size_t at = text.find("server: http://127.0.0.1:8765/");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 15, 14, demo.where());
  text +=
      "  - name: a wrong sum\n    call: demo.add\n    params: [1, 1]\n    expect: 3\n"
      "  - name: never run\n    call: demo.add\n    params: [1, 2]\n";
  const std::string file = (dir / "demo.scenario.yaml").string();
  WriteFile(file, text);
  for (const char* beside : {"demo.add.xml"})
    std::filesystem::copy_file(std::filesystem::path(BinPath("samples")) / beside, dir / beside);

  // What the command line makes of it.
  const ProcessResult cli = RunProcess({BinPath("brevandt-xmlrpc-cli"), "run", file});
  EXPECT_EQ(cli.exit_code, 1) << cli.out << cli.err;

  TMainForm& f = Start();
  Find<QLineEdit>(f, "ScenarioFile")->setText(Q(file));
  Run(f);
  const std::vector<std::string> rows = Outcomes(f);
  ASSERT_EQ(rows.size(), 7u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].substr(rows[i].size() - 6), "passed") << rows[i];
    // The command line printed the same step with the same outcome.
    EXPECT_NE(cli.out.find(rows[i].substr(0, rows[i].find(':'))), std::string::npos) << rows[i];
  }
  EXPECT_EQ(rows[5], "a wrong sum: FAILED");
  EXPECT_EQ(rows[6], "never run: skipped");
  auto* steps = Find<QTreeWidget>(f, "ScenarioSteps");
  const std::string why = Str(steps->topLevelItem(5)->text(3));
  EXPECT_NE(why.find("3"), std::string::npos) << why;
  EXPECT_NE(why.find("2"), std::string::npos) << why;
  EXPECT_NE(cli.out.find(why), std::string::npos) << why << "\n" << cli.out;
  EXPECT_EQ(Str(Find<QLabel>(f, "ScenarioSummary")->text()).rfind("The demo server: FAILED", 0),
            0u);

  // The failed step is chosen first, its exchange shown; another step shows its own.
  auto* request = Find<QPlainTextEdit>(f, "ScenarioStepRequest");
  auto* reply = Find<QPlainTextEdit>(f, "ScenarioStepReply");
  EXPECT_EQ(steps->currentItem(), steps->topLevelItem(5));
  EXPECT_NE(reply->toPlainText().indexOf("<int>2</int>"), -1) << Str(reply->toPlainText());
  steps->setCurrentItem(steps->topLevelItem(0));
  EXPECT_NE(request->toPlainText().indexOf("<int>2</int>"), -1) << Str(request->toPlainText());
  EXPECT_NE(reply->toPlainText().indexOf("42"), -1) << Str(reply->toPlainText());
  steps->setCurrentItem(steps->topLevelItem(6));
  EXPECT_TRUE(request->toPlainText().isEmpty());
  // Each exchange is in the activity log, and each step's outcome.
  EXPECT_NE(LogText().find("Step a wrong sum: FAILED"), std::string::npos);
  EXPECT_NE(LogText().find("demo.records"), std::string::npos);
}

// A run started from the page (Enter in the file's field, or Run) leaves the keys in the steps:
// the arrows go from step to step and show each one's exchange. Started while the user was
// elsewhere in the window, it leaves the focus there.
TEST_F(ScenarioPageTest, AfterARunTheKeysGoOnInTheSteps) {
  DemoServer demo;
  const std::string file = (dir / "two.scenario.yaml").string();
  WriteFile(file, "server: http://" + demo.where() +
                      "/RPC2\nsteps:\n  - call: demo.add\n    params: [2, 3]\n"
                      "  - call: demo.add\n    params: [20, 30]\n");
  TMainForm& f = Start();
  Find<QTabWidget>(f, "Pages")->setCurrentWidget(Find<QWidget>(f, "tabScenario"));
  auto* field = Find<QLineEdit>(f, "ScenarioFile");
  auto* run = Find<QPushButton>(f, "ScenarioRun");
  auto* steps = Find<QTreeWidget>(f, "ScenarioSteps");
  field->setText(Q(file));
  const auto ended = [run] { return WaitUntil([run] { return run->text() == "&Run"; }); };

  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(steps->hasFocus());
  EXPECT_EQ(steps->currentItem(), steps->topLevelItem(0));
  QTest::keyClick(steps, Qt::Key_Down);
  EXPECT_EQ(steps->currentItem(), steps->topLevelItem(1));
  EXPECT_NE(Find<QPlainTextEdit>(f, "ScenarioStepReply")->toPlainText().indexOf("50"), -1);

  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(steps->hasFocus());

  // Run by its key while the user is in the service panel's host field.
  auto* host = Find<QLineEdit>(f, "host");
  host->setFocus();
  run->click();
  ASSERT_TRUE(ended());
  EXPECT_TRUE(host->hasFocus());
}

TEST_F(ScenarioPageTest, ARepeatedRunDrawsItsCalls) {
  DemoServer demo;
  const std::string file = (dir / "add.scenario.yaml").string();
  WriteFile(file, "server: http://" + demo.where() +
                      "/RPC2\nsteps:\n  - call: demo.add\n    params: [2, 3]\n    expect: 5\n");
  TMainForm& f = Start();
  Find<QLineEdit>(f, "ScenarioFile")->setText(Q(file));
  Find<QSpinBox>(f, "ScenarioRuns")->setValue(40);
  Find<QSpinBox>(f, "ScenarioConnections")->setValue(4);
  Run(f);
  const std::string summary = Str(Find<QLabel>(f, "ScenarioSummary")->text());
  EXPECT_EQ(summary.rfind("40 runs on 4 connections: 40 passed, 0 failed, 0 could not run; 40 "
                          "calls in ",
                          0),
            0u)
      << summary;
  EXPECT_FALSE(Find<QWidget>(f, "ScenarioCharts")->isHidden());
  EXPECT_TRUE(Find<QWidget>(f, "ScenarioSplitter")->isHidden());
  for (const char* chart : {"ScenarioHistogram", "ScenarioCallsOverTime"})
    EXPECT_EQ(Find<QChartView>(f, chart)->chart()->series().size(), 1) << chart;

  // A long run cancelled: it ends at once, the runs that had begun counted as not run.
  WriteFile(file, "server: http://" + demo.where() +
                      "/RPC2\nsteps:\n  - call: demo.sleep\n    params: [30]\n");
  Find<QSpinBox>(f, "ScenarioRuns")->setValue(1000);
  Find<QSpinBox>(f, "ScenarioConnections")->setValue(2);
  auto* run = Find<QPushButton>(f, "ScenarioRun");
  run->click();
  ASSERT_EQ(run->text(), "&Cancel");
  run->click();
  ASSERT_TRUE(WaitUntil([run] { return run->text() == "&Run"; }));
  const std::string cancelled = Str(Find<QLabel>(f, "ScenarioSummary")->text());
  EXPECT_EQ(cancelled.rfind("1000 runs on 2 connections: 0 passed, 0 failed, ", 0), 0u)
      << cancelled;

  // The file and the figures are kept for the next start.
  Exit();
  TMainForm& again = Start();
  EXPECT_EQ(Find<QLineEdit>(again, "ScenarioFile")->text(), Q(file));
  EXPECT_EQ(Find<QSpinBox>(again, "ScenarioRuns")->value(), 1000);
  EXPECT_EQ(Find<QSpinBox>(again, "ScenarioConnections")->value(), 2);
}

// A run is the window's background work like an exchange: while it runs the commands that
// would start other work wait, Esc cancels it, its transport notices reach the status bar and
// the log, and each step's exchange reaches the history, a cancelled one included.
TEST_F(ScenarioPageTest, ARunIsTheWindowsBackgroundWorkLikeAnExchange) {
  DemoServer demo;
  const std::string file = (dir / "slow.scenario.yaml").string();
  WriteFile(file, "server: http://" + demo.where() +
                      "/RPC2\nsteps:\n  - call: demo.add\n    params: [2, 3]\n    expect: 5\n"
                      "  - call: demo.sleep\n    params: [30]\n");
  TMainForm& f = Start();
  QStringList shown;
  QObject::connect(&f, &TMainForm::StatusShown, [&shown](const QString& t) { shown << t; });
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Find<QLineEdit>(f, "ScenarioFile")->setText(Q(file));
  // The window's own fields name another server: the history keeps the scenario's.
  Find<QLineEdit>(f, "host")->setText("localhost");
  Find<QLineEdit>(f, "port")->setText("8000");
  auto* run = Find<QPushButton>(f, "ScenarioRun");
  run->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_TRUE(f.Busy());
  EXPECT_FALSE(Find<QPushButton>(f, "ExecuteRequestBtn")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(f, "listMethodsBtn")->isEnabled());
  // The first step has come back and the second waits for its reply: Esc ends the run.
  ASSERT_TRUE(
      WaitUntil([&] { return LogText().find("Step demo.add: passed") != std::string::npos; }));
  QTest::keyClick(&f, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !f.Busy(); }, std::chrono::seconds(10)));
  EXPECT_EQ(run->text(), "&Run");
  EXPECT_TRUE(Find<QPushButton>(f, "listMethodsBtn")->isEnabled());
  EXPECT_TRUE(shown.contains("TCP [Connected.]")) << Str(shown.join("|"));
  EXPECT_TRUE(shown.contains("Exchange cancelled.")) << Str(shown.join("|"));
  EXPECT_NE(LogText().find("TCP [Connected.]"), std::string::npos);

  Find<THistoryPage>(f, "tabHistory")->Flush();
  const std::vector<THistorySummary> stored = THistoryStore(files.history).List();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].method, "demo.add");
  EXPECT_EQ(stored[1].outcome, THistoryOutcome::Reply);
  EXPECT_EQ(stored[0].method, "demo.sleep");
  EXPECT_EQ(stored[0].outcome, THistoryOutcome::Cancelled);
  for (const THistorySummary& entry : stored)
    EXPECT_EQ(entry.host + ":" + std::to_string(entry.port), demo.where());
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
}

// The charts of a load run: one call far slower than the rest leaves the others spread over
// many bars (the title tells where it went), and every axis is labelled at round values, 1, 2 or
// 5 times a power of ten.
TEST_F(ScenarioPageTest, TheChartsSpreadTheCallsAndLabelRoundValues) {
  TMainForm& f = Start();
  TLoadResult r;
  r.runs = r.passed = 200;
  r.connections = 4;
  for (int i = 0; i < 199; ++i) r.latencies.push_back(2.0 + 2.0 * i / 198);
  r.latencies.push_back(900);
  r.seconds = 3.7;
  for (int i = 0; i < 200; ++i) r.ends.push_back(r.seconds * (i + 1) / 200);
  auto* page = Find<TScenarioPage>(f, "tabScenario");
  page->Begin("load", {}, true);
  page->ShowLoad(r);

  QChart* histogram = Find<QChartView>(f, "ScenarioHistogram")->chart();
  ASSERT_EQ(histogram->series().size(), 1);
  const QBarSet* set = qobject_cast<QBarSeries*>(histogram->series()[0])->barSets().at(0);
  int calls = 0, fullest = 0, used = 0;
  for (int i = 0; i < set->count(); ++i) {
    calls += static_cast<int>(set->at(i));
    fullest = std::max(fullest, static_cast<int>(set->at(i)));
    used += set->at(i) > 0;
  }
  EXPECT_EQ(calls, 200);
  EXPECT_GE(used, 10);
  EXPECT_LE(fullest, 40);
  EXPECT_NE(histogram->title().indexOf("900"), -1) << Str(histogram->title());

  const auto round = [](double v) {
    const double m = v / std::pow(10.0, std::floor(std::log10(v)));
    return std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9;
  };
  for (const char* chart : {"ScenarioHistogram", "ScenarioCallsOverTime"}) {
    int axes = 0;
    for (QAbstractAxis* axis : Find<QChartView>(f, chart)->chart()->axes()) {
      auto* values = qobject_cast<QValueAxis*>(axis);
      if (!values) continue;
      ++axes;
      SCOPED_TRACE(std::string(chart) + (values->orientation() == Qt::Vertical ? " y" : " x"));
      EXPECT_EQ(values->tickType(), QValueAxis::TicksDynamic);
      EXPECT_TRUE(round(values->tickInterval())) << values->tickInterval();
      EXPECT_NEAR(std::remainder(values->tickAnchor(), values->tickInterval()), 0, 1e-9);
      // At least three labels fall in the range.
      EXPECT_GE((values->max() - values->min()) / values->tickInterval(), 2.0);
    }
    EXPECT_EQ(axes, 2) << chart;
  }
}

TEST_F(ScenarioPageTest, ACapturedValueAndAnAddedStepMakeAScenarioThatPasses) {
  DemoServer demo;
  TMainForm& f = Start();
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Values");
  ExecuteAt(demo.port(), CallText("demo.records", "<param><value><int>2</int></value></param>"));
  // The second record's name, captured as {{who}}; picked by its member, it is the same
  // place, and [*] is no one place.
  TValuesView* values = Find<TResponseViews>(f, "ResponseViews")->Values();
  EXPECT_FALSE(values->SelectPath("result[*].name"));
  ASSERT_TRUE(values->SelectPath("result[name=Record 2].name"));
  EXPECT_EQ(values->Tree()->currentIndex().parent().row(), 1);
  ASSERT_TRUE(values->SelectPath("result[1].name"));
  desktop.text_answers.push_back("who");
  Find<QToolButton>(f, "ValuesCapture")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  // The name offered is the member's; for an item of a list, with its index.
  ASSERT_TRUE(values->SelectPath("result[1]"));
  Find<QToolButton>(f, "ValuesCapture")->click();
  ASSERT_EQ(desktop.text_questions.size(), 2);
  EXPECT_TRUE(desktop.text_questions[0].endsWith(" / name")) << Str(desktop.text_questions[0]);
  EXPECT_TRUE(desktop.text_questions[1].endsWith(" / result_1")) << Str(desktop.text_questions[1]);
  EXPECT_EQ(Find<QToolButton>(f, "CapturedBtn")->text(), "1 captured");
  ExecuteAt(demo.port(), CallText("demo.echo", "<param><value>{{who}}</value></param>"));
  EXPECT_NE(Find<TTextView>(f, "Response")->toPlainText().indexOf("Record 2"), -1);

  // That call, and a fault, as the steps of a new scenario.
  const std::string file = (dir / "made.scenario.yaml").string();
  desktop.save_answers.push_back(Q(file));
  ExecuteAt(demo.port(), CallText("demo.add",
                                  "<param><value><int>20</int></value></param>"
                                  "<param><value><int>22</int></value></param>"));
  Find<QToolButton>(f, "AddAsStepBtn")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  ExecuteAt(demo.port(), CallText("demo.fault", "<param><value><int>7</int></value></param>"));
  // The file that will change is named first; declined, it stays as it was.
  const std::string one_step = ReadFile(file);
  Find<QToolButton>(f, "AddAsStepBtn")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_NE(desktop.questions[0].text.indexOf("demo.fault"), -1);
  EXPECT_NE(desktop.questions[0].text.indexOf(Q(file)), -1) << Str(desktop.questions[0].text);
  EXPECT_EQ(ReadFile(file), one_step);
  desktop.replies.push_back(true);
  Find<QToolButton>(f, "AddAsStepBtn")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(desktop.questions.size(), 2u);
  EXPECT_EQ(Find<QLineEdit>(f, "ScenarioFile")->text(), Q(file));
  const TScenario made = ReadScenario(file);
  ASSERT_EQ(made.steps.size(), 2u) << ReadFile(file);
  EXPECT_EQ(made.steps[0].method, "demo.add");
  EXPECT_EQ(made.steps[1].checks[0].kind, TCheck::Kind::Fault);

  // It passes, in the window and on the command line.
  Run(f);
  EXPECT_EQ(Outcomes(f), (std::vector<std::string>{"demo.add: passed", "demo.fault: passed"}));
  const ProcessResult cli = RunProcess({BinPath("brevandt-xmlrpc-cli"), "run", file});
  EXPECT_EQ(cli.exit_code, 0) << cli.out << cli.err << ReadFile(file);

  // A call that sends a captured value: the step holds the value itself, since the capture
  // ends with the window, and the file still passes on the command line.
  ExecuteAt(demo.port(), CallText("demo.echo", "<param><value>{{who}}</value></param>"));
  desktop.replies.push_back(true);
  Find<QToolButton>(f, "AddAsStepBtn")->click();
  ASSERT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(ReadFile(file).find("{{who}}"), std::string::npos) << ReadFile(file);
  const ProcessResult again = RunProcess({BinPath("brevandt-xmlrpc-cli"), "run", file});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err << ReadFile(file);

  // Forgotten, {{who}} is no longer defined.
  desktop.answers.clear();
  Find<QToolButton>(f, "CapturedBtn")->click();
  EXPECT_TRUE(Find<QToolButton>(f, "CapturedBtn")->isHidden());
}

// A scenario's run and a load run bind the window's password as Execute does: to the server
// the variables name at that run. Switched to production by the environment, the run goes
// without the password kept for staging.
TEST_F(ScenarioPageTest, ARunTakesThePasswordOnlyToTheServerItIsKeptFor) {
  const std::string reply = HttpReply(
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int></value>"
      "</param></params></methodResponse>");
  LoopbackServer staging({Script::Reply(reply)});
  LoopbackServer production({Script::Reply(reply), Script::Reply(reply)});
  for (const auto& [env, server] :
       {std::pair<const char*, const LoopbackServer*>{"staging", &staging},
        {"production", &production}})
    WriteFile(dir / (std::string(env) + ".env.yaml"),
              "port: " + std::to_string(server->Port()) + "\n");
  const std::string file = (dir / "add.scenario.yaml").string();
  WriteFile(file,
            "server: http://127.0.0.1:{{port}}/RPC2\nsteps:\n  - call: demo.add\n"
            "    params: [2, 3]\n    expect: 5\n");
  TMainForm& f = Start();
  RequestOf(f).SetDirectory(Q(dir.path().string()));
  auto* box = Find<QComboBox>(f, "EnvironmentBox");
  ChooseItem(f, "EnvironmentBox", box->findText("staging"));
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText("{{port}}");
  Find<QLineEdit>(f, "uri")->setText("/RPC2");
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("staging-pw");
  Find<QLineEdit>(f, "ScenarioFile")->setText(Q(file));
  Run(f);
  EXPECT_EQ(Outcomes(f), std::vector<std::string>{"demo.add: passed"});
  EXPECT_NE(staging.Received(0).find("Authorization: Basic YW5uOnN0YWdpbmctcHc=\r\n"),
            std::string::npos)
      << staging.Received(0);

  ChooseItem(f, "EnvironmentBox", box->findText("production"));
  Find<QSpinBox>(f, "ScenarioRuns")->setValue(2);
  Find<QSpinBox>(f, "ScenarioConnections")->setValue(2);
  Run(f);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string received = production.Received(i);
    EXPECT_NE(received.find("Authorization: Basic YW5uOg==\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.find("staging-pw"), std::string::npos);
    EXPECT_EQ(received.find("YW5uOnN0YWdpbmctcHc="), std::string::npos) << received;
  }
  EXPECT_NE(LogText().find(
                "The server password kept for http://127.0.0.1:" + std::to_string(staging.Port()) +
                " is not sent to http://127.0.0.1:" + std::to_string(production.Port()) + "."),
            std::string::npos)
      << LogText();
}

// The window's sign-in, extra headers and client certificate are for the server the window
// names: a scenario naming another server (by its URL or a service) runs without them, and the
// window says so once; one naming the window's server by its URL runs with them.
TEST_F(ScenarioPageTest, TheWindowsCredentialsStayOffAnotherServer) {
  const TestCertificates& certs = TestCertificates::Get();
  // The window's server demands the sign-in and a client certificate; so does the other
  // secure one.
  PythonPeer own({"--tls", certs.Pem("server"), certs.Key("server"), "--client-ca", certs.Ca(),
                  "--auth", "ann:own-pw"});
  PythonPeer other_secure(
      {"--tls", certs.Pem("server"), certs.Key("server"), "--client-ca", certs.Ca()});
  const std::string reply = HttpReply(
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int></value>"
      "</param></params></methodResponse>");
  LoopbackServer other({Script::Reply(reply), Script::Reply(reply), Script::Reply(reply)});
  const std::string other_url = "http://127.0.0.1:" + std::to_string(other.Port());
  WriteFile(files.service_list,
            "<opml version='1.0'><body><outline type='xmlrpc' text='Other' host='127.0.0.1' "
            "port='" +
                std::to_string(other.Port()) + "' uri='/RPC2'/></body></opml>");
  const std::string own_url = "https://127.0.0.1:" + std::to_string(own.port());
  const std::string steps = "steps:\n  - call: add\n    params: [2, 3]\n    expect: 5\n";
  auto scenario = [&](const std::string& name, const std::string& head) {
    const std::string file = (dir / (name + ".scenario.yaml")).string();
    WriteFile(file, head + "\n" + steps);
    return file;
  };
  const std::string by_url = scenario("by-url", "server: " + other_url + "/RPC2");
  const std::string by_service = scenario("by-service", "service: Other");
  const std::string secure = scenario(
      "secure", "server: https://127.0.0.1:" + std::to_string(other_secure.port()) + "/RPC2");
  const std::string same = scenario("same", "server: " + own_url + "/RPC2");

  TMainForm& f = Start();
  QStringList shown;
  QObject::connect(&f, &TMainForm::StatusShown, [&shown](const QString& text) { shown << text; });
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(own.port()));
  Find<QLineEdit>(f, "uri")->setText(Q(own_url + "/RPC2"));
  Find<QLineEdit>(f, "CaFile")->setText(Q(certs.Ca()));
  Find<QLineEdit>(f, "ClientCertificate")->setText(Q(certs.Pem("client")));
  Find<QLineEdit>(f, "ClientKey")->setText(Q(certs.Key("client")));
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("own-pw");
  Find<QPlainTextEdit>(f, "ExtraHeaders")->setPlainText("X-Api-Key: own-key");
  const std::string notice =
      "The window's sign-in, extra headers and client certificate are not sent to the "
      "scenario's server " +
      other_url + ", only to " + own_url + ".";
  const struct {
    std::string file;
    const char* outcome;
  } runs[] = {{by_url, "passed"},
              {by_service, "passed"},
              {by_url, "passed"},
              // No client certificate: the handshake fails.
              {secure, "ERROR"},
              {same, "passed"}};
  std::size_t connection = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.file);
    Find<QLineEdit>(f, "ScenarioFile")->setText(Q(run.file));
    Run(f);
    EXPECT_EQ(Outcomes(f), std::vector<std::string>{std::string("add: ") + run.outcome});
    if (run.file == by_url || run.file == by_service) {
      const std::string received = other.Received(connection++);
      for (const char* kept : {"Authorization", "own-pw", "X-Api-Key", "own-key"})
        EXPECT_EQ(received.find(kept), std::string::npos) << kept << "\n" << received;
    }
  }
  // In the status bar once too, after the run's start, which would hide it.
  EXPECT_EQ(shown.count(Q(notice)), 1) << Str(shown.join("|"));
  EXPECT_TRUE(shown.value(shown.indexOf(Q(notice)) - 1).startsWith("Running "))
      << Str(shown.join("|"));
  // Said once; the password stays with the window's server.
  const std::string log = LogText();
  EXPECT_NE(log.find(notice), std::string::npos) << log;
  EXPECT_EQ(log.find(notice), log.rfind(notice));
  EXPECT_EQ(log.find("password kept for"), std::string::npos) << log;
  EXPECT_EQ(Str(Find<QLineEdit>(f, "ServerPassword")->text()), "own-pw");
}

// A scenario that names neither a server nor a service runs against the window's own
// connection fields, with the window's sign-in and extra headers.
TEST_F(ScenarioPageTest, AScenarioNamingNoServerRunsAgainstTheWindows) {
  const std::string reply = HttpReply(
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int></value>"
      "</param></params></methodResponse>");
  LoopbackServer server({Script::Reply(reply)});
  const std::string file = (dir / "here.scenario.yaml").string();
  WriteFile(file, "steps:\n  - call: demo.add\n    params: [2, 3]\n    expect: 5\n");
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Find<QLineEdit>(f, "port")->setText(QString::number(server.Port()));
  Find<QLineEdit>(f, "uri")->setText("/xmlrpc");
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("own-pw");
  Find<QPlainTextEdit>(f, "ExtraHeaders")->setPlainText("X-Api-Key: own-key");
  Find<QLineEdit>(f, "ScenarioFile")->setText(Q(file));
  Run(f);
  EXPECT_EQ(Outcomes(f), std::vector<std::string>{"demo.add: passed"});
  const std::string received = server.Received(0);
  EXPECT_EQ(received.rfind("POST /xmlrpc HTTP/1.0\r\n", 0), 0u) << received;
  EXPECT_NE(received.find("Authorization: Basic YW5uOm93bi1wdw==\r\n"), std::string::npos)
      << received;
  EXPECT_NE(received.find("X-Api-Key: own-key\r\n"), std::string::npos) << received;
  EXPECT_EQ(LogText().find("not sent to"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace brevandt::test
