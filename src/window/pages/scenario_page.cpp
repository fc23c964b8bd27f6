/*
 * Lets the user choose a scenario file, a number of runs and of connections, asks for the run
 * through signals, and shows what comes back. Begin empties the page and picks one of two views:
 * the step table with its exchange, or the charts of a repeated run. ShowStep then fills the rows
 * in order and ShowResult sums them up, while ShowLoad draws a repeated run in one go. Rows and
 * stored results share one index, which ShowExchange uses to find the texts of the chosen row.
 * ShowWork and ShowWorkEnded bracket background work and decide whether the button runs, cancels
 * or does nothing.
 */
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

// The order is that of the header labels set in the constructor; ShowStep also colours a row by
// looping from kStep to kWhy, so a new column belongs between them.
enum Column { kStep, kOutcome, kTime, kWhy };

QChartView* MakeChartView(const char* name, QWidget* parent) {
  auto* view = Named(new QChartView(parent), name);
  view->setRenderHint(QPainter::Antialiasing);
  // A picture to look at: the keyboard passes it by.
  view->setFocusPolicy(Qt::NoFocus);
  // The view is a scroll area whose viewport is a widget with a focus policy of its own, so both
  // are set.
  view->viewport()->setFocusPolicy(Qt::NoFocus);
  view->setMinimumHeight(180);
  view->chart()->legend()->hide();
  return view;
}

// The smallest of 1, 2 and 5 times a power of ten that is at least `rough` (> 0).
double RoundStep(double rough) {
  // The power of ten at or below `rough`: 0.37 has a logarithm of about -0.43, rounded down to -1,
  // so 0.1. The loop then tries 0.1, 0.2 and 0.5 and returns 0.5.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // The small tolerance lets a value that rounding pushed a hair above a round step still take
  // that step: 0.2 with an error in its last digit stays 0.2 instead of going to 0.5.
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  // Reached when `rough` lies above 5 times the power: 7 gives 10.
  return 10 * power;
}

// Labels at round values, about five over `span` (whole numbers for `whole`), with as many
// decimals as the step between them needs; returns that step.
double SetRoundTicks(QValueAxis* axis, double span, bool whole = false) {
  // A span of 12 asks for 2.4 and gets 5, so labels at 0, 5 and 10. The lower bound keeps a zero
  // span away from the logarithm in RoundStep, which needs a positive number.
  double step = RoundStep(std::max(span, 1e-9) / 5);
  // Counts need no labels between whole numbers: a span of 2 would give a step of 0.5 and gets 1.
  if (whole) step = std::max(step, 1.0);
  axis->setTickType(QValueAxis::TicksDynamic);
  // Labels stand at multiples of the step counted from 0, even where the range starts elsewhere,
  // as the histogram's does.
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
  // A step of 0.05 gives 1.3, rounded up to 2 decimals; 0.5 gives 1. The subtraction keeps 0.1,
  // whose logarithm may come out slightly above 1, from getting a second decimal.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  axis->setLabelFormat(QString("%.%1f").arg(decimals));
  return step;
}

// An axis from 0 up to the first label at or above `top`.
void SetRangeFromZero(QValueAxis* axis, double top, bool whole) {
  const double step = SetRoundTicks(axis, top, whole);
  // A top of 12 with a step of 5 gives 15. With a top of 0 the range is still one step long, so it
  // is never empty.
  axis->setRange(0, std::max(step, std::ceil(top / step - 1e-9) * step));
}

QPlainTextEdit* MakeExchangeText(const char* name, const QString& placeholder, QWidget* parent) {
  auto* text = Named(new QPlainTextEdit(parent), name);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setPlaceholderText(placeholder);
  return text;
}

}  // namespace

// Builds the controls, then the step table and the charts, and connects the signals last. The
// widgets end up as children of the page, so Qt deletes them with it and the members are plain
// pointers.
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
  // With this context the key works while the focus is in the page or a widget inside it, which
  // needs the action added to the page itself. It clicks the button, so it runs or cancels by the
  // same rules as the mouse.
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
  // addWidget moves a child the splitter already has to the end, so these two calls fix the order:
  // steps above, exchange below.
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
  // A new page shows the step table; Begin swaps the two when a repeated run starts.
  charts_->hide();
  layout->addWidget(charts_, 1);

  connect(open_, &QToolButton::clicked, this, &TScenarioPage::ChooseFile);
  // running_ is tested first because ShowWork locks lock_ for the page's own run too; the other
  // way round, a click meant to cancel would be dropped.
  connect(run_, &QPushButton::clicked, this, [this] {
    if (running_) {
      emit CancelWanted();
    } else if (!lock_.Locked()) {
      emit RunWanted(run_);
    }
  });
  // Enter starts a run but never cancels one. It names run_ as the control, the same object
  // ShowWork tests the starter against.
  connect(file_, &QLineEdit::returnPressed, this, [this] {
    if (!running_ && !lock_.Locked()) emit RunWanted(run_);
  });
  // This fires for rows selected by code as well, so ShowStep and ShowResult bring up an exchange
  // merely by setting the current item.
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

// The spin box keeps the value within its range: 0 becomes 1.
void TScenarioPage::SetRuns(int runs) {
  runs_->setValue(runs);
}

// Held to 1 to 64 by the spin box, whatever the caller or the settings pass.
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
  // The dialog starts in the folder of the file now named: "/data/a.yaml" gives "/data". With an
  // empty field it gets an empty folder.
  const QString dir = file_->text().isEmpty() ? QString() : QFileInfo(file_->text()).path();
  const QString file =
      desktop_.OpenFileName(this, "Scenarios|*.yaml;*.yml|All files|*.*", "yaml", dir);
  // An empty answer means no file was chosen, and the field keeps its text.
  if (!file.isEmpty()) file_->setText(file);
}

// Switches the page between idle and running. The file field becomes read-only instead of
// disabled, so its text can still be selected and it keeps the focus.
void TScenarioPage::SetRunning(bool running) {
  running_ = running;
  run_->setText(running ? "&Cancel" : "&Run");
  file_->setReadOnly(running);
  open_->setEnabled(!running);
  runs_->setEnabled(!running);
  connections_->setEnabled(!running);
}

// The lock must be taken first, since IsStarter is asked about the starter just passed to it. For
// work begun elsewhere running_ stays false, so the button keeps its caption and its handler is
// held back by lock_.
void TScenarioPage::ShowWork(const QObject* starter) {
  lock_.Lock({run_}, starter);
  if (lock_.IsStarter(run_)) SetRunning(true);
}

// Called for the end of other work too; SetRunning(false) then just sets the idle state again.
void TScenarioPage::ShowWorkEnded() {
  lock_.Unlock();
  SetRunning(false);
}

void TScenarioPage::Begin(const QString& title, const std::vector<QString>& steps, bool load) {
  summary_->setText(title + (load ? ": running..." : ""));
  steps_->clear();
  request_->clear();
  reply_->clear();
  // The stored results and next_step_ are reset along with the rows, because row i, result i and
  // the i-th call of ShowStep must mean the same step.
  results_of_steps_.clear();
  next_step_ = 0;
  results_->setVisible(!load);
  charts_->setVisible(load);
  // A repeated run lists no steps, so `steps` is ignored here; the old curves go at once and
  // ShowLoad draws the new ones.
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

// Results are matched to rows by arrival, not by name: the third call fills the third row. A step
// beyond those listed gets a row of its own.
void TScenarioPage::ShowStep(const TStepResult& step) {
  QTreeWidgetItem* item = steps_->topLevelItem(next_step_);
  if (!item) item = new QTreeWidgetItem(steps_);
  ++next_step_;
  // Stored before the row may be selected below: setCurrentItem runs ShowExchange at once, which
  // reads this entry.
  results_of_steps_.push_back(step);
  item->setText(kStep, Q(step.name));
  item->setText(kOutcome, OutcomeText(step.outcome));
  // A skipped step did not run, so its time stays blank instead of reading 0.
  if (step.outcome != TStepResult::Outcome::Skipped)
    item->setText(kTime, QString::number(step.duration.count()));
  item->setText(kWhy, Q(step.message));
  // The tooltip shows the message in full where the column is too narrow for it.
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
  // Failed steps and steps that could not run both spoil the verdict; skipped ones do not. With 3
  // passed, 1 failed and 2 skipped in 120 ms, the text after the name is "FAILED - 3 passed, 1
  // failed, 2 skipped in 120 ms".
  QString text = Q(r.name) + ": " + (failed + errors == 0 ? "passed" : "FAILED") + " - " +
                 QString::number(passed) + " passed";
  if (failed) text += ", " + QString::number(failed) + " failed";
  if (errors) text += ", " + QString::number(errors) + " could not run";
  if (skipped) text += ", " + QString::number(skipped) + " skipped";
  text += " in " + QString::number(r.duration.count()) + " ms";
  summary_->setText(text);
  // A row already chosen, by the user or by ShowStep for the first bad step, is kept; otherwise
  // the first row is chosen so that an exchange is on show.
  if (!steps_->currentItem() && steps_->topLevelItemCount() > 0)
    steps_->setCurrentItem(steps_->topLevelItem(0));
  // The run began from this page (its file, Run): the keys go on in the steps, from the one
  // chosen. Focus elsewhere in the window stays where the user put it.
  const QWidget* focus = window()->focusWidget();
  if ((!focus || isAncestorOf(focus)) && steps_->isVisible()) steps_->setFocus();
}

// Rows still waiting have no stored result yet: with 5 rows and 2 results, rows 2 to 4 clear both
// texts, as does having no current row, whose index is -1.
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
  // The figures go on one line, parted by semicolons, so that the first problem stands on a line
  // of its own.
  QString text = Q(r.Text()).replace('\n', "; ");
  if (!r.first_problem.empty()) text += "\nFirst problem: " + Q(r.first_problem);
  summary_->setText(text);

  // How the calls' times spread: bars of a round width from the 1st to the 99th percentile,
  // so that a few slow calls do not squeeze the rest into one bar; those beyond go into the
  // outer bars, and the title says so.
  QChart* histogram = histogram_->chart();
  histogram->removeAllSeries();
  // Fresh axes are added below for each result, so those of the last one are taken off first;
  // otherwise their labels would pile up beside the chart.
  for (QAbstractAxis* axis : histogram->axes()) histogram->removeAxis(axis);
  QString title = "Calls by time (ms)";
  if (!r.latencies.empty()) {
    const std::vector<double>& ms = r.latencies;  // shortest first
    auto percentile = [&ms](double q) {
      // The index is cut down to a whole number: among 200 calls the 1st percentile is entry 1 and
      // the 99th entry 197. A single call gives entry 0 for both.
      return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    const double low = percentile(0.01), high = percentile(0.99);
    // When both percentiles are equal, a tenth of the value stands in for the span, so the width
    // is never 0: 50 ms gives a span of 5 and bars of 0.5.
    const double span = high > low ? high - low : std::max(std::abs(low) * 0.1, 0.01);
    const double width = RoundStep(span / 20);
    // Starting at a multiple of the width puts the edges of the bars on round values. From 12 to
    // 95 ms the width is 5 (83 / 20 = 4.15, rounded up), the first edge 10, and 18 bars reach to
    // 100.
    const double first = std::floor(low / width) * width;
    // The extra bar holds `high` itself when it falls on an edge; the tolerance catches a quotient
    // that rounding left just under a whole number.
    const int bars = static_cast<int>(std::floor((high - first) / width + 1e-9)) + 1;
    const double last = first + width * bars;
    std::vector<int> counts(static_cast<std::size_t>(bars), 0);
    int below = 0, above = 0;
    for (double t : ms) {
      // With 18 bars of 5 ms from 10, a call of 3 ms gives -2 and one of 240 ms gives 46. Both are
      // counted as outside, then clamped into bars 0 and 17, so the bars add up to the number of
      // calls.
      const int at = static_cast<int>(std::floor((t - first) / width));
      below += at < 0;
      above += at >= bars;
      ++counts[static_cast<std::size_t>(std::clamp(at, 0, bars - 1))];
    }
    if (below)
      title += QString("; %1 faster, from %2 ms, in the first bar")
                   .arg(below)
                   .arg(ms.front(), 0, 'f', 1);
    if (above)
      title +=
          QString("; %1 slower, up to %2 ms, in the last bar").arg(above).arg(ms.back(), 0, 'f', 1);
    auto* set = new QBarSet("calls");
    int most = 0;
    for (int c : counts) {
      *set << c;
      most = std::max(most, c);
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(1.0);
    histogram->addSeries(series);
    // The bars fill the width evenly, so a value axis over the bars' edges names where they
    // stand; the categories themselves stay unlabelled.
    auto* categories = new QBarCategoryAxis;
    // A category axis refuses duplicates, so each bar's category is named by its number.
    for (int i = 0; i < bars; ++i) categories->append(QString::number(i));
    categories->setLabelsVisible(false);
    categories->setGridLineVisible(false);
    auto* x = new QValueAxis;
    x->setRange(first, last);
    SetRoundTicks(x, last - first);
    auto* y = new QValueAxis;
    SetRangeFromZero(y, most, true);
    histogram->addAxis(categories, Qt::AlignBottom);
    histogram->addAxis(x, Qt::AlignBottom);
    histogram->addAxis(y, Qt::AlignLeft);
    // A series can be attached only to axes its chart already holds, hence after addAxis. The
    // value axis x stays unattached: the categories place the bars, and x just labels their edges.
    series->attachAxis(categories);
    series->attachAxis(y);
  }
  histogram->setTitle(title);

  // Calls over time: how many ended in each slice of the run, per second, in slices of a
  // round length.
  QChart* over_time = over_time_->chart();
  over_time->removeAllSeries();
  for (QAbstractAxis* axis : over_time->axes()) over_time->removeAxis(axis);
  over_time->setTitle("Calls per second over the run (s)");
  if (!r.ends.empty() && r.seconds > 0) {
    // A run of 47 s gives 2.35, rounded to slices of 5 s, and 10 of them, the last being 2 s long.
    // The length must be above 0 for RoundStep, which the condition ensures.
    const double slice = RoundStep(r.seconds / 20);
    const int slices = std::max(1, static_cast<int>(std::ceil(r.seconds / slice - 1e-9)));
    std::vector<int> counts(static_cast<std::size_t>(slices), 0);
    // A call that ends exactly with the run, or is timed slightly past it, would land one slice
    // too far; the clamp puts it in the last one.
    for (double s : r.ends)
      ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>(s / slice), 0, slices - 1))];
    auto* line = new QLineSeries;
    double most = 0;
    for (int i = 0; i < slices; ++i) {
      // The last slice ends with the run.
      const double from = slice * i, to = std::min(slice * (i + 1), r.seconds);
      // Divided by the slice's real length, so a short last slice does not look like a drop: 7
      // calls between 45 s and 47 s make 3.5 per second, drawn at 46 s.
      const double rate = to > from ? counts[static_cast<std::size_t>(i)] / (to - from) : 0;
      most = std::max(most, rate);
      line->append((from + to) / 2, rate);
    }
    over_time->addSeries(line);
    auto* x = new QValueAxis;
    x->setRange(0, r.seconds);
    SetRoundTicks(x, r.seconds);
    auto* y = new QValueAxis;
    // The margin keeps the peak off the upper edge: a peak of 20 would end the axis at 20, while
    // 21 carries it to 25.
    SetRangeFromZero(y, most * 1.05, false);
    over_time->addAxis(x, Qt::AlignBottom);
    over_time->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
  }
}

// The rows capture this page, so they must not be used after it is gone. Each setter reads the
// type its default has, text or whole number, and runs and connections pass through the spin
// boxes, which bound what the settings hold.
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
