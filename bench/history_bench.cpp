// The history's costs:
// - a 10 MB exchange with the demo server (demo.echo of a 10 MB string: 10 MB out, 10 MB
//   back) through brevandt-xmlrpc-cli, with and without --history; and, within one
//   process, the exchange beside the recording of it;
// - a history of 10,000 entries: opening it and listing them, and filtering them (a
//   window's History page opens with such a list and filters as one types).
// Prints medians. Run: history_bench [MB] [ENTRIES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "exchange/exchange.h"
#include "history/history.h"
#include "http/httpclient.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "xmlrpc/xmlrpc_cli.h"

using namespace brevandt;
using namespace brevandt::bench;

namespace {

// Runs f once and returns its wall time in milliseconds. Results leave f through variables its
// lambda captures by reference, and whatever the lambda creates is destroyed before the clock
// stops, so tearing it down is part of the figure.
double Time(const std::function<void()>& f) {
  auto t0 = Clock::now();
  f();
  return Ms(Clock::now() - t0);
}

// Builds the demo.echo call around one string that grows line by line.
std::string EchoRequest(std::size_t bytes) {
  std::string s =
      "<?xml version=\"1.0\"?>\n<methodCall>\n  <methodName>demo.echo</methodName>\n"
      "  <params><param><value><string>";
  // The 200 spare bytes hold the last line's overshoot and the closing tags, so appending to s
  // never moves the text again.
  s.reserve(bytes + 200);
  // The size is tested before each append, so the text passes `bytes` by less than one line.
  for (std::size_t i = 0; s.size() < bytes; ++i) s += "history line " + std::to_string(i) + "\n";
  s += "</string></value></param></params>\n</methodCall>\n";
  return s;
}

// Measures the recording twice: first as the difference between whole command-line runs, then
// directly around the call that records. Both parts use one server and one store file.
void Exchange(double mb) {
  test::ChildProcess server(
      {test::BinPath("brevandt-xmlrpc-demo"), "--port", "0", "--stop-on-eof"});
  // With port 0 the system picks a free port, so it has to be read from the server's first line,
  // after the last colon, before a client can be pointed at it.
  const std::string line = server.ReadLine();
  const std::string port = line.substr(line.rfind(':') + 1);
  test::TempDir dir;
  const std::string request = EchoRequest(static_cast<std::size_t>(mb * 1e6));
  test::WriteFile(dir / "request.xml", request);
  const std::string store = (dir / "history.sqlite").string();
  // --history-file is passed in both kinds of run, so the two command lines differ in --history
  // alone.
  const std::vector<std::string> base = {test::BinPath("brevandt-xmlrpc-cli"),
                                         "--host",
                                         "127.0.0.1",
                                         "--port",
                                         port,
                                         "--uri",
                                         "/RPC2",
                                         "--history-file",
                                         store};
  // Times a whole process, from its start to its exit. A failed run is reported on stderr, but its
  // time is still returned and counted.
  auto run = [&](bool history) {
    std::vector<std::string> argv = base;
    if (history) argv.push_back("--history");
    argv.push_back("call");
    argv.push_back((dir / "request.xml").string());
    return Time([&] {
      test::ProcessResult r = test::RunProcess(argv);
      if (r.exit_code != 0) std::fprintf(stderr, "cli failed: %s\n", r.err.c_str());
    });
  };
  run(false);  // warm up
  std::vector<double> plain, recorded;
  // The two kinds of run alternate, so a slow spell of the machine falls on both. Nine is odd,
  // which makes Median's v[9 / 2], the fifth value in order, the true middle.
  for (int i = 0; i < 9; ++i) {
    plain.push_back(run(false));
    recorded.push_back(run(true));
  }
  // The added cost is relative to the plain run: p = 200 ms and r = 230 ms print +15.0 %.
  const double p = Median(plain), r = Median(recorded);
  std::printf(
      "%.0f MB exchange through the command line (a store at the default limits, full\n"
      "after five, so later ones also remove the oldest); median (mean) of 9:\n"
      "  without --history %8.1f ms (%.1f)\n  with --history    %8.1f ms (%.1f)   "
      "+%.1f %% (+%.1f %%)\n",
      mb, p, Mean(plain), r, Mean(recorded), 100.0 * (r - p) / p,
      100.0 * (Mean(recorded) - Mean(plain)) / Mean(plain));

  // Within one process: the exchange as the command line makes it, and its recording.
  THttpClient http;
  TConnectionFields fields{"127.0.0.1", port, "/RPC2", "", ""};
  // This is the file the command-line runs have just recorded into, so the recordings below start
  // from a filled store.
  THistoryStore history(store);
  std::vector<double> exchange, record;
  for (int i = 0; i < 7; ++i) {
    // Declared outside the timed lambda because the recording below needs the reply the exchange
    // received.
    std::string body;
    // Parsing the reply and producing its text count as part of the exchange. A fault is only
    // reported, and its time is kept.
    exchange.push_back(Time([&] {
      TCheckedConnection c = PrepareConnection(http, fields);
      body = http.Post(c.uri, request);
      TXMLRPCResponse reply(body, false, false);
      if (reply.IsFault()) std::fprintf(stderr, "fault\n");
      std::string text = reply.GetText();
    }));
    record.push_back(Time([&] {
      // As the command line records: the texts stay where the exchange keeps them.
      THistorySummary e;
      e.when = std::chrono::system_clock::now();
      e.host = "127.0.0.1";
      e.port = std::atoi(port.c_str());
      e.uri = "/RPC2";
      e.command = "bench";
      e.method = RequestMethodName(request);
      history.Record(e, request, body);
    }));
  }
  // Recording happens outside the timed lambda, so only the copying of the log is measured. The
  // first log may still hold recordings from the loop above; the median of three sets one such
  // outlier aside.
  std::vector<double> checkpoint;
  for (int i = 0; i < 3; ++i) {
    THistoryEntry e;
    e.request = request;
    // An echo returns about as much text as it was sent, so the request stands in for the reply
    // and the log gets the size of a real exchange.
    e.reply = request;
    history.Record(e);
    checkpoint.push_back(Time([&] { history.Checkpoint(); }));
  }
  // The recording was timed by itself, so its share is a plain ratio with nothing subtracted: rec
  // = 60 ms beside x = 400 ms prints +15.0 %.
  const double x = Median(exchange), rec = Median(record), mean = Mean(record);
  std::printf(
      "  in one process, median (mean) of 7: exchange %.1f ms (%.1f), recording it\n"
      "  %.1f ms (%.1f): +%.1f %% (+%.1f %%); the mean includes copying the log into\n"
      "  the store, which a recording does every 64 MB; copying the log of one such\n"
      "  exchange into the store: %.1f ms\n\n",
      x, Mean(exchange), rec, mean, 100.0 * rec / x, 100.0 * mean / Mean(exchange),
      Median(checkpoint));
}

// Fills a new store, closes it, then times queries on it. The filters below depend on the texts
// written here.
void Listing(int entries) {
  test::TempDir dir;
  const std::string path = (dir / "history.sqlite").string();
  {
    // The enclosing block closes this store before the timed part opens the same file.
    THistoryStore store(path, {0, 0, true});
    const std::string request_tail(600, 'r');
    const std::string reply_tail(1500, 'p');
    for (int i = 0; i < entries; ++i) {
      THistoryEntry e;
      e.when = std::chrono::system_clock::now();
      e.duration = std::chrono::milliseconds(i % 97);
      e.host = i % 3 ? "127.0.0.1" : "rpc.example.org";
      e.port = 8765;
      e.uri = "/RPC2";
      // Fifty names in turn, so of 10,000 entries 200 are called demo.method17, and no other name
      // contains method17.
      e.method = "demo.method" + std::to_string(i % 50);
      e.command = "Execute";
      e.request = "<methodCall><methodName>" + e.method + "</methodName><params><param><value>" +
                  std::to_string(i) + request_tail + "</value></param></params></methodCall>";
      // Request i holds the number i and reply i holds 7 * i. With 10,000 entries, >4242 occurs in
      // four: in request 4242, and in replies 606 (4242), 6060 (42420) and 6061 (42427).
      e.reply = "<methodResponse><params><param><value>" + std::to_string(i * 7) + reply_tail +
                "</value></param></params></methodResponse>";
      store.Record(e);
    }
  }
  std::vector<double> open_list, page, by_method, by_text, none, count;
  std::size_t listed = 0, found_method = 0, found_text = 0;
  for (int i = 0; i < 7; ++i) {
    // The store is local to the lambda, so the figure covers opening, listing and closing.
    open_list.push_back(Time([&] {
      THistoryStore store(path);
      listed = store.List().size();
    }));
    // Opened outside the timed lambdas, so the figures that follow are of queries alone.
    THistoryStore store(path);
    page.push_back(Time([&] { store.List({"", 200, 0}); }));
    by_method.push_back(Time([&] { found_method = store.List({"method17"}).size(); }));
    by_text.push_back(Time([&] { found_text = store.List({">4242"}).size(); }));
    none.push_back(Time([&] { store.List({"no such text"}); }));
    count.push_back(Time([&] { store.Count(); }));
  }
  std::printf("A history of %d entries (about 2.3 kB of text each), median of 7:\n", entries);
  std::printf("  open the store and list all %zu entries  %7.1f ms\n", listed, Median(open_list));
  std::printf("  list the newest 200                      %7.1f ms\n", Median(page));
  std::printf("  filter on a method name (%zu found)      %7.1f ms\n", found_method,
              Median(by_method));
  std::printf("  filter on a text in the texts (%zu found)  %7.1f ms\n", found_text,
              Median(by_text));
  std::printf("  filter on a text nowhere                 %7.1f ms\n", Median(none));
  std::printf("  count them                               %7.1f ms\n", Median(count));
}

}  // namespace

// The size comes first and the entry count second, the reverse of history_window_bench.
int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 10;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 10000;
  Exchange(mb);
  Listing(entries);
  return 0;
}
