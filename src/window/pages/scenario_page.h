#pragma once
// The Scenario page: a scenario file run against its server, each step as it ends (passed,
// failed and why, skipped), and the step's exchange (the request as sent, the reply as
// received) for the step chosen. A repeated run draws its calls instead: how their times
// spread (a histogram) and how many ended each moment (calls over time), with its figures.
#include <QString>
#include <QWidget>
#include <vector>

#include "exchange/load_run.h"
#include "exchange/scenario_runner.h"

class QChartView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeWidget;

#include "window/widgets/command_lock.h"
#include "window/widgets/setting_rows.h"

namespace brevandt {

class TDesktop;

class TScenarioPage : public QWidget {
  Q_OBJECT

 public:
  explicit TScenarioPage(TDesktop& desktop, QWidget* parent = nullptr);

  QString ScenarioFile() const;
  void SetScenarioFile(const QString& file);
  // How many times to run it, and over how many connections at once.
  int Runs() const;
  int Connections() const;
  void SetRuns(int runs);
  void SetConnections(int connections);
  // The page's rows of the settings file: the file, runs and connections, written only once
  // in use.
  TSettingRows SettingRows();

  // A run begins: the steps listed as waiting, or the charts emptied for a repeated run.
  void Begin(const QString& title, const std::vector<QString>& steps, bool load);
  // The next step has ended.
  void ShowStep(const TStepResult& step);
  void ShowResult(const TScenarioResult& result);
  void ShowLoad(const TLoadResult& result);
  // While background work runs, Run waits; while its own run goes on, it reads "Cancel".
  void ShowWork(const QObject* starter);
  void ShowWorkEnded();
  QString Summary() const;
  // The step rows' texts: name, outcome, time, why.
  QTreeWidget* Steps() const { return steps_; }
  QString StepRequest() const;
  QString StepReply() const;

 signals:
  // Run, from `control` (its button, or Enter in the file field).
  void RunWanted(QObject* control);
  void CancelWanted();

 private:
  void ChooseFile();
  void SetRunning(bool running);
  void ShowExchange();

  TDesktop& desktop_;
  QLineEdit* file_;
  QToolButton* open_;
  QSpinBox *runs_, *connections_;
  QPushButton* run_;
  TCommandLock lock_;
  QLabel* summary_;
  QSplitter* results_;
  QTreeWidget* steps_;
  QPlainTextEdit *request_, *reply_;
  QWidget* charts_;
  QChartView *histogram_, *over_time_;
  bool running_ = false;
  int next_step_ = 0;
  std::vector<TStepResult> results_of_steps_;
};

}  // namespace brevandt
