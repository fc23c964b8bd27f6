#include "cli/run_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "exchange/json_values.h"
#include "util/errors.h"
#include "xml/utf8xmlpars.h"

namespace brevandt::cli {

namespace {

std::string Ms(std::chrono::milliseconds d) {
  return std::to_string(d.count()) + " ms";
}

std::string Seconds(std::chrono::milliseconds d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(d.count()) / 1000.0);
  return buf;
}

std::string Attr(std::string_view text) {
  std::string out;
  AppendEscapedXml(text, out, true);
  return out;
}

}  // namespace

std::vector<std::string> ScenarioFiles(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<std::string> found;
      for (const fs::directory_entry& e : fs::directory_iterator(a, ec)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file(ec) && (ext == ".yaml" || ext == ".yml"))
          found.push_back(e.path().string());
      }
      if (found.empty()) throw Exception("The folder \"" + a + "\" holds no scenario (*.yaml)");
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(a, ec)) {
      files.push_back(a);
    } else {
      throw Exception("There is no scenario file \"" + a + "\"");
    }
  }
  return files;
}

std::string StepLine(const TStepResult& step) {
  std::string line = std::string("  ") + OutcomeText(step.outcome);
  line.resize(std::max<std::size_t>(line.size(), 10), ' ');
  line += step.name;
  if (!step.message.empty()) line += ": " + step.message;
  if (step.outcome != TStepResult::Outcome::Skipped) line += " (" + Ms(step.duration) + ")";
  return line;
}

std::string Summary(const std::vector<TScenarioResult>& results, int unreadable) {
  using O = TStepResult::Outcome;
  int steps = 0, passed = 0, failed = 0, skipped = 0, errors = unreadable;
  std::chrono::milliseconds took{0};
  for (const TScenarioResult& r : results) {
    steps += static_cast<int>(r.steps.size());
    passed += r.Count(O::Passed);
    failed += r.Count(O::Failed);
    skipped += r.Count(O::Skipped);
    errors += r.Count(O::Error);
    took += r.duration;
  }
  const std::size_t scenarios = results.size() + static_cast<std::size_t>(unreadable);
  return std::to_string(scenarios) + (scenarios == 1 ? " scenario, " : " scenarios, ") +
         std::to_string(steps) + (steps == 1 ? " step: " : " steps: ") + std::to_string(passed) +
         " passed, " + std::to_string(failed) + " failed, " + std::to_string(skipped) +
         " skipped, " + std::to_string(errors) + " could not run (" + Ms(took) + ")";
}

std::string JUnitXml(const std::vector<TScenarioResult>& results,
                     const std::vector<TUnreadable>& unreadable) {
  using O = TStepResult::Outcome;
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  for (const TScenarioResult& r : results) {
    x += "  <testsuite name=\"" + Attr(r.name) + "\" file=\"" + Attr(r.file) + "\" tests=\"" +
         std::to_string(r.steps.size()) + "\" failures=\"" + std::to_string(r.Count(O::Failed)) +
         "\" errors=\"" + std::to_string(r.Count(O::Error)) + "\" skipped=\"" +
         std::to_string(r.Count(O::Skipped)) + "\" time=\"" + Seconds(r.duration) + "\">\n";
    for (const TStepResult& s : r.steps) {
      x += "    <testcase name=\"" + Attr(s.name) + "\" classname=\"" + Attr(r.name) +
           "\" time=\"" + Seconds(s.duration) + "\"";
      switch (s.outcome) {
        case O::Passed:
          x += "/>\n";
          break;
        case O::Failed:
          x += ">\n      <failure message=\"" + Attr(s.message) + "\"/>\n    </testcase>\n";
          break;
        case O::Error:
          x += ">\n      <error message=\"" + Attr(s.message) + "\"/>\n    </testcase>\n";
          break;
        case O::Skipped:
          x += ">\n      <skipped/>\n    </testcase>\n";
          break;
      }
    }
    x += "  </testsuite>\n";
  }
  for (const TUnreadable& u : unreadable) {
    x += "  <testsuite name=\"" + Attr(u.file) + "\" file=\"" + Attr(u.file) +
         "\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"0.000\">\n"
         "    <testcase name=\"read\" classname=\"" +
         Attr(u.file) + "\" time=\"0.000\">\n      <error message=\"" + Attr(u.message) +
         "\"/>\n    </testcase>\n  </testsuite>\n";
  }
  return x + "</testsuites>\n";
}

std::string ResultsJson(const std::vector<TScenarioResult>& results,
                        const std::vector<TUnreadable>& unreadable) {
  Json all = Json::array();
  for (const TScenarioResult& r : results) {
    Json steps = Json::array();
    for (const TStepResult& s : r.steps) {
      Json j = {{"name", s.name}, {"outcome", OutcomeText(s.outcome)}};
      if (!s.message.empty()) j["message"] = s.message;
      j["ms"] = s.duration.count();
      steps.push_back(std::move(j));
    }
    all.push_back({{"file", r.file},
                   {"name", r.name},
                   {"ms", r.duration.count()},
                   {"steps", std::move(steps)}});
  }
  for (const TUnreadable& u : unreadable) all.push_back({{"file", u.file}, {"error", u.message}});
  return JsonText(all) + "\n";
}

}  // namespace brevandt::cli
