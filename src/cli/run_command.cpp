/*
 * Expands command-line arguments into the scenario files to run, and turns finished results into
 * console lines, a JUnit XML report and a JSON report. The functions share no state: each builds
 * its output from its arguments alone. On the way to the XML, free text is first made
 * representable in XML and then escaped, through Attr for attributes and Body for element text.
 * LoadFigures supplies the load numbers to both reports, so their names and rounding agree.
 */
#include "cli/run_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "exchange/json_values.h"
#include "util/errors.h"
#include "util/text.h"
#include "xml/utf8xmlpars.h"

namespace brevandt::cli {

namespace {

std::string Ms(std::chrono::milliseconds d) {
  return std::to_string(d.count()) + " ms";
}

// Seconds with three decimals, so 1500 ms gives "1.500".
std::string Seconds(std::chrono::milliseconds d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(d.count()) / 1000.0);
  return buf;
}

// Text as XML 1.0 holds it: a byte that is no part of a UTF-8 character becomes U+FFFD, and
// a control character that XML cannot carry (even as a reference) a visible "\x01".
std::string XmlSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8CharLength(text, i, c);
    // A length of 0 means no character starts at this byte. Moving on by one byte lets the next
    // valid character be found, so two stray bytes give two replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows,
    // so they pass through unchanged.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += OneLineSafe(text.substr(i, 1));
    } else if (c != 0xFFFE && c != 0xFFFF) {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

// An attribute's value: on one line, each character XML can carry.
std::string Attr(std::string_view text) {
  std::string out;
  AppendEscapedXml(XmlSafe(OneLineSafe(text)), out, true);
  return out;
}

// An element's text: the lines of a message as they are.
std::string Body(std::string_view text) {
  std::string lines;
  // Every line gets its own "\n", the last one included, whether or not the text ended with one.
  for (std::string_view line : SplitLines(text)) lines.append(line).append("\n");
  std::string out;
  AppendEscapedXml(XmlSafe(lines), out, false);
  return out;
}

std::string Figure(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

// The latencies must already be in ascending order, because the first is reported as the minimum
// and the last as the maximum. "calls" is the number of latencies held, not the sum of passed,
// failed and errors.
Json LoadFigures(const TLoadResult& r) {
  Json problems = Json::array();
  for (const auto& [text, count] : r.problems)
    problems.push_back({{"problem", text}, {"count", count}});
  // Keeps three decimals: 12.34567 becomes 12346 / 1000 = 12.346.
  auto rounded = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  return {{"runs", r.runs},
          {"connections", r.connections},
          {"calls", r.latencies.size()},
          {"passed", r.passed},
          {"failed", r.failed},
          {"errors", r.errors},
          {"seconds", rounded(r.seconds)},
          {"calls_per_second", rounded(r.CallsPerSecond())},
          {"latency_ms",
           {{"min", rounded(r.latencies.empty() ? 0.0 : r.latencies.front())},
            {"median", rounded(r.Percentile(0.5))},
            {"p95", rounded(r.Percentile(0.95))},
            {"p99", rounded(r.Percentile(0.99))},
            {"max", rounded(r.latencies.empty() ? 0.0 : r.latencies.back())}}},
          {"problems", std::move(problems)}};
}

}  // namespace

// Keeps the order of the arguments and puts a folder's files where the folder stood. Folders are
// not searched recursively, and a file given twice is listed twice. A file named directly may have
// any extension; the filter applies only to folder contents.
std::vector<std::string> ScenarioFiles(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    // With an error code these checks return false instead of throwing, so a path that cannot be
    // examined ends in the exception of the last branch.
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<std::string> found;
      for (const fs::directory_entry& e : fs::directory_iterator(a, ec)) {
        const std::string ext = e.path().extension().string();
        // The comparison is case-sensitive, so "A.YAML" is passed over.
        if (e.is_regular_file(ec) && (ext == ".yaml" || ext == ".yml"))
          found.push_back(e.path().string());
      }
      if (found.empty()) throw Exception("The folder \"" + a + "\" holds no scenario (*.yaml)");
      // Directory iteration has no specified order; sorting makes the list repeatable. It compares
      // characters, so "10.yaml" comes before "2.yaml".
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

// Joins the trimmed, non-blank lines with " - ": "a\n\n  b " gives "a - b". A message of blank
// lines only gives an empty string.
std::string OneLine(std::string_view message) {
  std::string line;
  for (std::string_view part : SplitLines(message)) {
    part = Trim(part);
    if (part.empty()) continue;
    if (!line.empty()) line += " - ";
    line.append(part);
  }
  return line;
}

std::string StepLine(const TStepResult& step) {
  std::string line = std::string("  ") + OutcomeText(step.outcome);
  // Pads to ten columns so that the names line up: a six-letter outcome fills eight with its
  // indent and gets two more spaces. The max keeps a longer outcome from being cut off by resize.
  line.resize(std::max<std::size_t>(line.size(), 10), ' ');
  line += OneLineSafe(step.name);
  if (!step.message.empty()) line += ": " + OneLine(step.message);
  if (step.outcome != TStepResult::Outcome::Skipped) line += " (" + Ms(step.duration) + ")";
  return line;
}

// An unreadable file counts as one scenario and one "could not run", but adds no step. Two results
// with five passed steps plus one unreadable file read "3 scenarios, 5 steps: 5 passed", with 1
// that could not run. The time is the sum of the scenarios' durations.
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
                     const std::vector<TLoadRunResult>& loads,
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
      // The testcase tag is still open here, and each case must close it, either at once or after
      // a child element. A new outcome needs its own case, or the XML would be malformed.
      switch (s.outcome) {
        case O::Passed:
          x += "/>\n";
          break;
        case O::Failed:
          x += ">\n      <failure message=\"" + Attr(OneLine(s.message)) + "\">" + Body(s.message) +
               "</failure>\n    </testcase>\n";
          break;
        case O::Error:
          x += ">\n      <error message=\"" + Attr(OneLine(s.message)) + "\">" + Body(s.message) +
               "</error>\n    </testcase>\n";
          break;
        case O::Skipped:
          x += ">\n      <skipped/>\n    </testcase>\n";
          break;
      }
    }
    x += "  </testsuite>\n";
  }
  // A load check is one test case whose figures are its properties; it fails when a run
  // failed, and is in error when a run could not.
  for (const TLoadRunResult& l : loads) {
    const TLoadResult& f = l.figures;
    // Errors take precedence, so the single test case is never counted twice: 3 failed and 1 in
    // error give failures 0, errors 1. The element chosen below follows the same rule.
    x += "  <testsuite name=\"" + Attr(l.name) + "\" file=\"" + Attr(l.file) +
         "\" tests=\"1\" failures=\"" + (f.errors == 0 && f.failed > 0 ? "1" : "0") +
         "\" errors=\"" + (f.errors > 0 ? "1" : "0") + "\" skipped=\"0\" time=\"" +
         Figure(f.seconds) + "\">\n    <testcase name=\"load\" classname=\"" + Attr(l.name) +
         "\" time=\"" + Figure(f.seconds) + "\">\n      <properties>\n";
    // Needs a named variable: items() only refers to the object, and a temporary would be gone
    // before the loop ran.
    const Json figures = LoadFigures(f);
    for (const auto& [key, value] : figures.items()) {
      // The problems are a list, not a single figure; they become the text of the failure or error
      // element below.
      if (key == "problems") continue;
      // Nested figures are flattened with a dot, as in "latency_ms.p95". The keys are the fixed
      // names from LoadFigures, so they need no escaping.
      if (value.is_object()) {
        for (const auto& [sub, v] : value.items())
          x += "        <property name=\"" + key + "." + sub + "\" value=\"" + v.dump() + "\"/>\n";
      } else {
        x += "        <property name=\"" + key + "\" value=\"" + value.dump() + "\"/>\n";
      }
    }
    x += "      </properties>\n";
    if (f.failed > 0 || f.errors > 0) {
      std::string all;
      for (const auto& [text, count] : f.problems)
        all += std::to_string(count) + " x " + text + "\n";
      x += std::string("      <") + (f.errors > 0 ? "error" : "failure") + " message=\"" +
           Attr(OneLine(f.first_problem)) + "\">" + Body(all) + "</" +
           (f.errors > 0 ? "error" : "failure") + ">\n";
    }
    x += "    </testcase>\n  </testsuite>\n";
  }
  // A file that could not be read has no scenario name, so its path stands in for it, and its one
  // test case is in error.
  for (const TUnreadable& u : unreadable) {
    x += "  <testsuite name=\"" + Attr(u.file) + "\" file=\"" + Attr(u.file) +
         "\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"0.000\">\n"
         "    <testcase name=\"read\" classname=\"" +
         Attr(u.file) + "\" time=\"0.000\">\n      <error message=\"" + Attr(OneLine(u.message)) +
         "\">" + Body(u.message) + "</error>\n    </testcase>\n  </testsuite>\n";
  }
  return x + "</testsuites>\n";
}

// One array holds three kinds of entry, told apart by their key: "steps" for a scenario, "load"
// for a load check, "error" for an unreadable file.
std::string ResultsJson(const std::vector<TScenarioResult>& results,
                        const std::vector<TLoadRunResult>& loads,
                        const std::vector<TUnreadable>& unreadable) {
  Json all = Json::array();
  for (const TScenarioResult& r : results) {
    Json steps = Json::array();
    for (const TStepResult& s : r.steps) {
      Json j = {{"name", s.name}, {"outcome", AsciiLowerCase(OutcomeText(s.outcome))}};
      if (!s.message.empty()) j["message"] = s.message;
      // Written only for a step that took more than one try; a reader must take a missing "tries"
      // as no repeat, just as a missing "message" means an empty one.
      if (s.tries > 1) j["tries"] = s.tries;
      j["ms"] = s.duration.count();
      steps.push_back(std::move(j));
    }
    all.push_back({{"file", r.file},
                   {"name", r.name},
                   {"ms", r.duration.count()},
                   {"steps", std::move(steps)}});
  }
  for (const TLoadRunResult& l : loads) {
    Json j = {{"file", l.file}, {"name", l.name}};
    j["load"] = LoadFigures(l.figures);
    all.push_back(std::move(j));
  }
  for (const TUnreadable& u : unreadable) all.push_back({{"file", u.file}, {"error", u.message}});
  return JsonText(all) + "\n";
}

}  // namespace brevandt::cli
