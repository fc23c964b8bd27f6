#include "window/pages/scenario_page.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "window/widgets/controls.h"
#include "window/widgets/desktop.h"
#include "window/widgets/flow_layout.h"

namespace brevandt {

namespace {

enum Column { kStep, kOutcome, kTime, kWhy };

QChartView* MakeChartView(const char* name, QWidget* parent) {
  auto* view = Named(new QChartView(parent), name);
  view->setRenderHint(QPainter::Antialiasing);
  // A picture to look at: the keyboard passes it by.
  view->setFocusPolicy(Qt::NoFocus);
  view->viewport()->setFocusPolicy(Qt::NoFocus);
  view->setMinimumHeight(180);
  view->chart()->legend()->hide();
  return view;
}

QPlainTextEdit* MakeExchangeText(const char* name, const QString& placeholder, QWidget* parent) {
  auto* text = Named(new QPlainTextEdit(parent), name);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlaceholderText(placeholder);
  return text;
}

}  // namespace

TScenarioPage::TScenarioPage(TDesktop& desktop, QWidget* parent)
    : QWidget(parent), desktop_(desktop) {
  setObjectName("tabScenario");
  auto* layout = new QVBoxLayout(this);
  auto* row = new TFlowLayout(nullptr, 4);
  row->addWidget(MakeLabel("lbScenarioFile", "Scenario:", this));
  file_ = Named(new QLineEdit(this), "ScenarioFile",
                "The scenario file: a server and its steps, in YAML. Enter runs it.");
  file_->setPlaceholderText("A scenario file (.yaml)");
  row->addWidget(file_);
  open_ = Named(new QToolButton(this), "ScenarioOpen", "Choose a scenario file.");
  open_->setText("...");
  row->addWidget(open_);
  row->addSpacing(10);
  row->addWidget(MakeLabel("lbScenarioRuns", "Runs:", this));
  runs_ = Named(new QSpinBox(this), "ScenarioRuns",
                "How many times to run the scenario; more than once draws its calls' times.");
  runs_->setRange(1, 1000000);
  row->addWidget(runs_);
  row->addWidget(MakeLabel("lbScenarioConnections", "At once:", this));
  connections_ = Named(new QSpinBox(this), "ScenarioConnections",
                       "Over how many connections at once the runs go.");
  connections_->setRange(1, 64);
  row->addWidget(connections_);
  run_ = Named(new QPushButton("&Run", this), "ScenarioRun",
               "Run the scenario (Ctrl+Shift+R); while it runs, cancel it.");
  // Its caption's mnemonic changes with it; this key stays.
  auto* run_key = new QAction(this);
  run_key->setShortcut(QKeySequence("Ctrl+Shift+R"));
  run_key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(run_key, &QAction::triggered, run_, &QPushButton::click);
  addAction(run_key);
  row->addWidget(run_);
  layout->addLayout(row);

  summary_ = Named(new QLabel(this), "ScenarioSummary");
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setWordWrap(true);
  layout->addWidget(summary_);

  results_ = Named(new QSplitter(Qt::Vertical, this), "ScenarioSplitter");
  results_->setChildrenCollapsible(false);
  steps_ = Named(new QTreeWidget(results_), "ScenarioSteps",
                 "Each step as it ended; choose one to see its exchange.");
  steps_->setHeaderLabels({"Step", "Outcome", "ms", "Why"});
  steps_->setRootIsDecorated(false);
  steps_->setUniformRowHeights(true);
  steps_->setAlternatingRowColors(true);
  steps_->header()->setStretchLastSection(true);
  steps_->header()->resizeSection(kStep, 220);
  auto* exchange = new QSplitter(Qt::Horizontal, results_);
  request_ = MakeExchangeText("ScenarioStepRequest", "The step's request, as sent", exchange);
  reply_ = MakeExchangeText("ScenarioStepReply", "The step's reply, as received", exchange);
  results_->addWidget(steps_);
  results_->addWidget(exchange);
  layout->addWidget(results_, 1);

  charts_ = Named(new QWidget(this), "ScenarioCharts");
  auto* charts = new QHBoxLayout(charts_);
  charts->setContentsMargins(0, 0, 0, 0);
  histogram_ = MakeChartView("ScenarioHistogram", charts_);
  over_time_ = MakeChartView("ScenarioCallsOverTime", charts_);
  charts->addWidget(histogram_);
  charts->addWidget(over_time_);
  charts_->hide();
  layout->addWidget(charts_, 1);

  connect(open_, &QToolButton::clicked, this, &TScenarioPage::ChooseFile);
  connect(run_, &QPushButton::clicked, this,
          [this] { running_ ? emit CancelWanted() : emit RunWanted(); });
  connect(file_, &QLineEdit::returnPressed, this, [this] {
    if (!running_) emit RunWanted();
  });
  connect(steps_, &QTreeWidget::currentItemChanged, this, &TScenarioPage::ShowExchange);
}

QString TScenarioPage::ScenarioFile() const {
  return file_->text();
}

void TScenarioPage::SetScenarioFile(const QString& file) {
  file_->setText(file);
}

int TScenarioPage::Runs() const {
  return runs_->value();
}

int TScenarioPage::Connections() const {
  return connections_->value();
}

void TScenarioPage::SetRuns(int runs) {
  runs_->setValue(runs);
}

void TScenarioPage::SetConnections(int connections) {
  connections_->setValue(connections);
}

QString TScenarioPage::Summary() const {
  return summary_->text();
}

QString TScenarioPage::StepRequest() const {
  return request_->toPlainText();
}

QString TScenarioPage::StepReply() const {
  return reply_->toPlainText();
}

void TScenarioPage::ChooseFile() {
  const QString dir = file_->text().isEmpty() ? QString() : QFileInfo(file_->text()).path();
  const QString file =
      desktop_.OpenFileName(this, "Scenarios|*.yaml;*.yml|All files|*.*", "yaml", dir);
  if (!file.isEmpty()) file_->setText(file);
}

void TScenarioPage::SetRunning(bool running) {
  running_ = running;
  run_->setText(running ? "&Cancel" : "&Run");
  file_->setReadOnly(running);
  open_->setEnabled(!running);
  runs_->setEnabled(!running);
  connections_->setEnabled(!running);
}

void TScenarioPage::Begin(const QString& title, const std::vector<QString>& steps, bool load) {
  summary_->setText(title + (load ? ": running..." : ""));
  steps_->clear();
  request_->clear();
  reply_->clear();
  results_of_steps_.clear();
  next_step_ = 0;
  results_->setVisible(!load);
  charts_->setVisible(load);
  if (load) {
    histogram_->chart()->removeAllSeries();
    over_time_->chart()->removeAllSeries();
    return;
  }
  for (const QString& name : steps) {
    auto* item = new QTreeWidgetItem(steps_);
    item->setText(kStep, name);
    item->setText(kOutcome, "waiting");
  }
}

void TScenarioPage::ShowStep(const TStepResult& step) {
  QTreeWidgetItem* item = steps_->topLevelItem(next_step_);
  if (!item) item = new QTreeWidgetItem(steps_);
  ++next_step_;
  results_of_steps_.push_back(step);
  item->setText(kStep, Q(step.name));
  item->setText(kOutcome, OutcomeText(step.outcome));
  if (step.outcome != TStepResult::Outcome::Skipped)
    item->setText(kTime, QString::number(step.duration.count()));
  item->setText(kWhy, Q(step.message));
  item->setToolTip(kWhy, Q(step.message));
  const bool bad =
      step.outcome == TStepResult::Outcome::Failed || step.outcome == TStepResult::Outcome::Error;
  if (bad) {
    for (int c = kStep; c <= kWhy; ++c) item->setForeground(c, QColor(Qt::red));
    // The first step that went wrong is the one to look at.
    if (!steps_->currentItem()) steps_->setCurrentItem(item);
  }
}

void TScenarioPage::ShowResult(const TScenarioResult& r) {
  using O = TStepResult::Outcome;
  const int passed = r.Count(O::Passed), failed = r.Count(O::Failed), errors = r.Count(O::Error),
            skipped = r.Count(O::Skipped);
  QString text = Q(r.name) + ": " + (failed + errors == 0 ? "passed" : "FAILED") + " - " +
                 QString::number(passed) + " passed";
  if (failed) text += ", " + QString::number(failed) + " failed";
  if (errors) text += ", " + QString::number(errors) + " could not run";
  if (skipped) text += ", " + QString::number(skipped) + " skipped";
  text += " in " + QString::number(r.duration.count()) + " ms";
  summary_->setText(text);
  if (!steps_->currentItem() && steps_->topLevelItemCount() > 0)
    steps_->setCurrentItem(steps_->topLevelItem(0));
  // The run began from this page (its file, Run): the keys go on in the steps, from the one
  // chosen. Focus elsewhere in the window stays where the user put it.
  const QWidget* focus = window()->focusWidget();
  if ((!focus || isAncestorOf(focus)) && steps_->isVisible()) steps_->setFocus();
}

void TScenarioPage::ShowExchange() {
  const int at = steps_->indexOfTopLevelItem(steps_->currentItem());
  if (at < 0 || at >= static_cast<int>(results_of_steps_.size())) {
    request_->clear();
    reply_->clear();
    return;
  }
  const TStepResult& step = results_of_steps_[at];
  request_->setPlainText(ForMemo(step.request));
  reply_->setPlainText(ForMemo(step.reply));
}

void TScenarioPage::ShowLoad(const TLoadResult& r) {
  QString text = Q(r.Text()).replace('\n', "; ");
  if (!r.first_problem.empty()) text += "\nFirst problem: " + Q(r.first_problem);
  summary_->setText(text);

  // How the calls' times spread: twenty bars from the shortest to the longest.
  constexpr int kBars = 20;
  QChart* histogram = histogram_->chart();
  histogram->removeAllSeries();
  for (QAbstractAxis* axis : histogram->axes()) histogram->removeAxis(axis);
  histogram->setTitle("Calls by time (ms)");
  if (!r.latencies.empty()) {
    const double low = r.latencies.front(), high = r.latencies.back();
    const double width = std::max((high - low) / kBars, 1e-3);
    std::vector<int> counts(kBars, 0);
    for (double ms : r.latencies)
      ++counts[std::min(kBars - 1, static_cast<int>((ms - low) / width))];
    auto* set = new QBarSet("calls");
    int most = 0;
    for (int i = 0; i < kBars; ++i) {
      *set << counts[i];
      most = std::max(most, counts[i]);
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(1.0);
    histogram->addSeries(series);
    // The bars fill the width evenly, so a value axis from the shortest time to the longest
    // names where they stand; the categories themselves stay unlabelled.
    auto* bars = new QBarCategoryAxis;
    for (int i = 0; i < kBars; ++i) bars->append(QString::number(i));
    bars->setLabelsVisible(false);
    bars->setGridLineVisible(false);
    auto* ms = new QValueAxis;
    ms->setRange(low, low + width * kBars);
    ms->setLabelFormat(width * kBars < 10 ? "%.2f" : "%.0f");
    auto* y = new QValueAxis;
    y->setRange(0, most);
    y->setLabelFormat("%d");
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(std::max(1, (most + 4) / 5));
    histogram->addAxis(bars, Qt::AlignBottom);
    histogram->addAxis(ms, Qt::AlignBottom);
    histogram->addAxis(y, Qt::AlignLeft);
    series->attachAxis(bars);
    series->attachAxis(y);
  }

  // Calls over time: how many ended in each twentieth of the run, per second.
  QChart* over_time = over_time_->chart();
  over_time->removeAllSeries();
  for (QAbstractAxis* axis : over_time->axes()) over_time->removeAxis(axis);
  over_time->setTitle("Calls per second over the run (s)");
  if (!r.ends.empty() && r.seconds > 0) {
    const double slice = r.seconds / kBars;
    std::vector<int> counts(kBars, 0);
    for (double s : r.ends) ++counts[std::min(kBars - 1, static_cast<int>(s / slice))];
    auto* line = new QLineSeries;
    double most = 0;
    for (int i = 0; i < kBars; ++i) {
      const double rate = counts[i] / slice;
      most = std::max(most, rate);
      line->append(slice * (i + 0.5), rate);
    }
    over_time->addSeries(line);
    auto* x = new QValueAxis;
    x->setRange(0, r.seconds);
    auto* y = new QValueAxis;
    y->setRange(0, std::ceil(most * 1.1));
    y->setLabelFormat("%.0f");
    over_time->addAxis(x, Qt::AlignBottom);
    over_time->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
  }
}

TSettingRows TScenarioPage::SettingRows() {
  using rows::Optional;
  return {
      Optional({"Scenario", "File", 46, 49, std::string(),
                [this](const TSettingValue& v) { SetScenarioFile(Q(std::get<std::string>(v))); },
                [this] { return TSettingValue(S(ScenarioFile())); }}),
      Optional({"Scenario", "Runs", 46, 50, 1,
                [this](const TSettingValue& v) { SetRuns(std::get<int>(v)); },
                [this] { return TSettingValue(Runs()); }}),
      Optional({"Scenario", "Connections", 46, 51, 1,
                [this](const TSettingValue& v) { SetConnections(std::get<int>(v)); },
                [this] { return TSettingValue(Connections()); }}),
  };
}

}  // namespace brevandt
