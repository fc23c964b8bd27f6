// The History page and the recording of the window's exchanges, through the real window
// against the demo server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <thread>

#include "history/history.h"
#include "support/find_control.h"
#include "support/peers.h"
#include "support/process.h"
#include "util/activitylog.h"
#include "util/inifile.h"
#include "window/pages/history_model.h"
#include "window/pages/history_page.h"
#include "window/widgets/controls.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

// Wraps a method name and ready-made param elements in a complete request. Both strings go in as
// they are, with no escaping, so the caller passes well-formed XML. The CRLF line ends, including
// the last one, matter to the tests that compare the stored, saved and displayed texts.
std::string Call(const std::string& method, const std::string& params = "") {
  return "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>" + method +
         "</methodName>\r\n<params>" + params + "</params>\r\n</methodCall>\r\n";
}

// The arguments 2 and 3 make the demo server answer 5, which the tests look for as "<int>5</int>".
// The text "<int>3</int>" also serves as a filter that matches this request alone.
const std::string kAdd = Call("demo.add",
                              "<param><value><int>2</int></value></param>"
                              "<param><value><int>3</int></value></param>");
const std::string kFault = Call("demo.fault");
// Has to agree with the text the demo server sends for demo.fault: it is compared with the stored
// message, the outcome cell and the mock server's answer.
const std::string kFaultString = "This method always answers with a fault.";

// A loopback port nobody listens on.
int ClosedPort() {
  // The zeroed address leaves the port at 0, so bind lets the system pick a free one and
  // getsockname reads it back. The socket is closed without ever listening, so a call to that port
  // fails to connect.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Drives the window by its control names and checks results from two sides: what the page's model
// shows and what a second store object reads from the history file. The tests call Start() before
// the helpers that look controls up in *form.
class HistoryPageTest : public WindowTest {
 protected:
  void PointAtDemo() {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(port_));
    Find<QLineEdit>(*form, "uri")->setText("/RPC2");
  }
  // Executes `request` as the Execute button does and waits until the history has it.
  void Execute(const std::string& request) {
    // The end of the exchange is recognised by a change of the newest id, not by a higher count.
    // With a limit of two entries the count stays at 2 when a third is recorded, while the newest
    // id still moves on.
    const std::int64_t before = Newest();
    RequestOf(*form).SetRequestText(request);
    Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
    QDeadlineTimer deadline(20000);
    // The exchange needs the event loop to progress, so the wait keeps it running, and each
    // Newest() call flushes what is pending to the file. After 20 seconds the loop gives up and
    // the assertion below reports it.
    while (Newest() == before && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A fatal assertion in a helper returns from the helper, not from the test that called it, so
    // the lines after Execute() still run.
    ASSERT_NE(Newest(), before);
  }
  // The id of the newest entry in the store, 0 when none.
  std::int64_t Newest() {
    // Flushing first makes exchanges still waiting to be written visible to the separate store
    // object opened below.
    Find<THistoryPage>(*form, "tabHistory")->Flush();
    // The file may not exist before the first recording; that counts as an empty history.
    if (!std::filesystem::exists(files.history)) return 0;
    // Listings come newest first, so the first row, if there is one, carries the newest id.
    const std::vector<THistorySummary> newest = THistoryStore(files.history).List({"", 1, 0});
    return newest.empty() ? 0 : newest[0].id;
  }
  // Runs the event loop, the history written out, until `count` entries are in the store.
  void WaitForRecorded(int count) {
    // For calls started by some means other than Execute(), such as another button or a key. The
    // loop ends at `count` or more, and the equality check then also fails on a surplus entry.
    QDeadlineTimer deadline(20000);
    while (Recorded() < count && !deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      Find<THistoryPage>(*form, "tabHistory")->Flush();
    }
    ASSERT_EQ(Recorded(), count);
  }
  int Recorded() {
    Find<THistoryPage>(*form, "tabHistory")->Flush();
    if (!std::filesystem::exists(files.history)) return 0;
    return static_cast<int>(THistoryStore(files.history).Count());
  }
  // The History tab sits inside the XML-RPC tab, so both tab widgets have to be switched. Execute
  // leaves the response tab in front, so calling this afterwards is a real page change, which is
  // what makes the page list the new entries.
  void ShowPage() {
    Find<QTabWidget>(*form, "PagesRoot")->setCurrentWidget(Find<QWidget>(*form, "tabXMLRPC"));
    Find<QTabWidget>(*form, "Pages")->setCurrentWidget(Find<QWidget>(*form, "tabHistory"));
  }
  // Counts the rows the model has read so far, which for a long history is less than the number of
  // stored entries. The cast relies on the view using THistoryModel directly, with no proxy model
  // in between.
  int Rows() const {
    return static_cast<THistoryModel*>(Find<QTableView>(*form, "HistoryList")->model())->rowCount();
  }
  // Reads the display text through the model index, so the tests compare what the user would see
  // rather than the stored values.
  QString Cell(int row, int column) const {
    return static_cast<THistoryModel*>(Find<QTableView>(*form, "HistoryList")->model())
        ->index(row, column)
        .data()
        .toString();
  }
  // Makes the row current and replaces any earlier selection with the whole row. Tests that need
  // several rows chosen add the others through the selection model afterwards.
  void Choose(int row) {
    Find<QTableView>(*form, "HistoryList")
        ->selectionModel()
        ->setCurrentIndex(
            static_cast<THistoryModel*>(Find<QTableView>(*form, "HistoryList")->model())
                ->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The event loop runs once after the change, so that work it queues is done before the caller
  // counts rows.
  void Filter(const QString& text) {
    Find<QLineEdit>(*form, "HistoryFilter")->setText(text);
    QApplication::processEvents();
  }
  // Reads the file without flushing, so call it after Execute(), WaitForRecorded() or an explicit
  // Flush(), or the latest exchange may be absent.
  std::vector<THistorySummary> Stored() { return THistoryStore(files.history).List(); }

  // Must stay declared before port_: members are initialised in declaration order, and port_ asks
  // this server for its port.
  DemoServer demo_;
  int port_ = demo_.port();
};

TEST_F(HistoryPageTest, EveryOutcomeLandsOnThePageNewestFirst) {
  Start();
  PointAtDemo();
  Execute(kAdd);
  Execute(kFault);
  const int closed = ClosedPort();
  Find<QLineEdit>(*form, "port")->setText(QString::number(closed));
  Execute(Call("demo.add"));
  EXPECT_EQ(desktop.Errors().size(), 1);  // the failure's box, as without a history
  PointAtDemo();
  // The listMethods button does not go through Execute(), so the count is taken beforehand and the
  // wait is for one more: three entries become four.
  const int before = Recorded();
  Click(Find<QPushButton>(*form, "listMethodsBtn"));
  WaitForRecorded(before + 1);

  const std::vector<THistorySummary> stored = Stored();
  ASSERT_EQ(stored.size(), 4u);
  // Listed newest first, the reverse of the order of the calls: index 0 is listMethods, 1 the
  // failed connection, 2 the fault and 3 the first demo.add. The checks below use these same
  // indexes.
  struct Expect {
    const char* command;
    const char* method;
    THistoryOutcome outcome;
    int port;
  } expected[] = {
      {"listMethods", "system.listMethods", THistoryOutcome::Reply, port_},
      {"Execute", "demo.add", THistoryOutcome::Failure, closed},
      {"Execute", "demo.fault", THistoryOutcome::Fault, port_},
      {"Execute", "demo.add", THistoryOutcome::Reply, port_},
  };
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].command, expected[i].command);
    EXPECT_EQ(stored[i].method, expected[i].method);
    EXPECT_EQ(stored[i].outcome, expected[i].outcome);
    EXPECT_EQ(stored[i].host, "127.0.0.1");
    EXPECT_EQ(stored[i].port, expected[i].port);
    EXPECT_EQ(stored[i].uri, "/RPC2");
    EXPECT_LT(stored[i].duration.count(), 20000);
  }
  EXPECT_EQ(stored[2].fault_code, 4);
  EXPECT_EQ(stored[2].message, kFaultString);
  EXPECT_FALSE(stored[1].message.empty());
  // rfind with position 0 tests for a prefix: the box has to begin with the stored message but may
  // say more after it.
  EXPECT_EQ(Str(desktop.Errors().first()).rfind(stored[1].message, 0), 0u);

  THistoryStore store(files.history);
  // The request and reply texts are read from the full entry, fetched by the id in its summary.
  const std::optional<THistoryEntry> add = store.Get(stored[3].id);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->request, kAdd);  // the text as it went out
  EXPECT_NE(add->reply.find("<int>5</int>"), std::string::npos) << add->reply;
  // Nothing came back over the failed connection, so its reply is stored empty.
  EXPECT_TRUE(store.Get(stored[1].id)->reply.empty());

  // The page lists them as the store does.
  ShowPage();
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Find<QLabel>(*form, "HistoryCountLabel")->text(), "4 entries");
  EXPECT_EQ(Cell(0, THistoryModel::kMethod), "system.listMethods");
  EXPECT_EQ(Cell(0, THistoryModel::kOutcome), "reply");
  EXPECT_EQ(Cell(1, THistoryModel::kHost), QString("127.0.0.1:%1").arg(closed));
  EXPECT_TRUE(Cell(1, THistoryModel::kOutcome).startsWith("failure: "));
  EXPECT_EQ(Cell(2, THistoryModel::kOutcome), "fault 4: " + Q(kFaultString));
  EXPECT_TRUE(Cell(3, THistoryModel::kDuration).endsWith(" ms"));
  // The time cell uses the same format as the activity log, so the expected text is built with the
  // log's own function.
  EXPECT_EQ(Cell(3, THistoryModel::kTime), Q(LogTimestamp(stored[3].when)));

  // Execute shows the reply; coming back to the page shows the new entry.
  Execute(kAdd);
  EXPECT_EQ(Find<QTabWidget>(*form, "Pages")->currentWidget(), Find<QWidget>(*form, "tabResponse"));
  ShowPage();
  EXPECT_EQ(Rows(), 5);
}

// The columns show their texts whole, in the window's font as it is and at its largest and
// as later entries come, and fill the list's width (the outcome takes what is left); a column
// the user has sized keeps its width.
TEST_F(HistoryPageTest, TheColumnsFitTheirTextsAndFillTheList) {
  TMainForm& f = Start();
  f.resize(900, 600);
  PointAtDemo();
  Execute(kAdd);
  ShowPage();
  auto* list = Find<QTableView>(f, "HistoryList");
  QHeaderView* header = list->horizontalHeader();
  // Waits until the column widths add up to exactly the viewport's width, since the layout settles
  // through the event loop, and then checks that row 0's texts fit with more than 6 pixels to
  // spare. The outcome column is not measured because it takes whatever width is left.
  auto check = [&](const char* font) {
    ASSERT_TRUE(WaitUntil([&] {
      int sum = 0;
      for (int c = 0; c < THistoryModel::kColumns; ++c) sum += header->sectionSize(c);
      return sum == list->viewport()->width();
    })) << font;
    for (int c : {THistoryModel::kTime, THistoryModel::kMethod, THistoryModel::kHost,
                  THistoryModel::kDuration})
      EXPECT_GT(header->sectionSize(c), list->fontMetrics().horizontalAdvance(Cell(0, c)) + 6)
          << font << ": " << Str(Cell(0, c));
  };
  check("default");
  ChooseItem(f, "FontSize", Find<QComboBox>(f, "FontSize")->findText("12"));
  // The widths can still add up to the viewport's width before the columns have adapted to the new
  // font, so check() alone could look too early. Waiting for the time column to outgrow its text
  // in the new font rules that out.
  ASSERT_TRUE(WaitUntil([&] {
    return header->sectionSize(THistoryModel::kTime) >
           list->fontMetrics().horizontalAdvance(Cell(0, THistoryModel::kTime)) + 6;
  }));
  check("12 points");
  // A later listing's longer method widens its column.
  Execute(Call("demo.a_longer_method_name"));
  // The new entry becomes row 0, which is the row check() measures, so the longer method name is
  // the one that has to fit.
  ShowPage();
  ASSERT_EQ(Rows(), 2);
  check("a longer method");

  // Resizing the section stands in for the user dragging it. Listing a further entry afterwards
  // must not fit the column to its texts again.
  header->resizeSection(THistoryModel::kMethod, 300);
  Execute(kFault);
  ShowPage();
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(header->sectionSize(THistoryModel::kMethod), 300);
}

// A long history is read a page of rows at a time as the list scrolls; an entry recorded
// meanwhile neither hides nor doubles an older one.
TEST_F(HistoryPageTest, ALongHistoryIsListedAPageAtATime) {
  // Two full pages and a short third one, so that the last read returns fewer rows than a page.
  const int total = 2 * THistoryModel::kPage + 7;
  {
    // Filled before Start() so that the window finds a long history in place; the block closes
    // this store before the window opens the file.
    THistoryStore store(files.history, {0, 0, true});
    THistoryEntry e;
    e.host = "127.0.0.1";
    for (int i = 0; i < total; ++i) {
      // The same entry object is recorded again under a new name, giving m0 as the oldest entry
      // and m(total - 1) as the newest.
      e.method = "m" + std::to_string(i);
      store.Record(e);
    }
  }
  Start();
  ShowPage();
  EXPECT_EQ(Rows(), THistoryModel::kPage);
  // The label gives the number of stored entries, although just the first page of rows has been
  // read.
  EXPECT_EQ(Find<QLabel>(*form, "HistoryCountLabel")->text(), QString("%1 entries").arg(total));
  auto* list = Find<QTableView>(*form, "HistoryList");
  list->scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(Rows(), 2 * THistoryModel::kPage);
  {
    // Pushes each older entry down one place in the store. Reading on by position would then
    // return the last row already shown a second time: with 2 * kPage rows listed, position 2 *
    // kPage now holds the entry shown at row 2 * kPage - 1.
    THistoryStore store(files.history, {0, 0, true});
    THistoryEntry late;
    late.method = "late";
    store.Record(late);
  }
  while (Rows() < total) {
    const int before = Rows();
    list->scrollToBottom();
    QApplication::processEvents();
    // Each scroll to the bottom has to bring more rows; without this check a list that stopped
    // growing would loop for ever.
    ASSERT_GT(Rows(), before);
  }
  // The late entry is not part of the listing in progress, so the count stays at the original
  // total. Row 0 is still m(total - 1) and the last row m0.
  EXPECT_EQ(Rows(), total);
  for (int row = 0; row < total; ++row)
    ASSERT_EQ(Cell(row, THistoryModel::kMethod), QString("m%1").arg(total - 1 - row)) << row;
}

TEST_F(HistoryPageTest, FilterAndChoosingAnEntryShowsItsTexts) {
  Start();
  PointAtDemo();
  Execute(kAdd);
  Execute(kFault);
  const int closed = ClosedPort();
  Find<QLineEdit>(*form, "port")->setText(QString::number(closed));
  Execute(Call("demo.echo"));
  ShowPage();
  ASSERT_EQ(Rows(), 3);

  // Method, host, request and reply texts, without regard to case; nothing else.
  const struct {
    const char* filter;
    int rows;
  } cases[] = {{"demo.fault", 1},     {"DEMO.ADD", 1},     {"127.0.0.1", 3}, {"<int>3</int>", 1},
               {"always answers", 1}, {"no such text", 0}, {"", 3}};
  // The host matches all three entries, "<int>3</int>" is found in the request of demo.add, and
  // "always answers" in the reply of demo.fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Filter(c.filter);
    EXPECT_EQ(Rows(), c.rows);
  }
  Filter("demo.add");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Find<QLabel>(*form, "HistoryCountLabel")->text(), "1 entry");

  Filter("");
  EXPECT_FALSE(Find<QPushButton>(*form, "HistoryRunAgainBtn")->isEnabled());  // nothing chosen
  Choose(2);
  // The view shows CRLF as a plain line feed and leaves out the request's last line break, so the
  // expected text is converted and shortened by one character.
  QString sent = Q(kAdd).replace("\r\n", "\n");
  sent.chop(1);
  EXPECT_EQ(Find<TTextView>(*form, "HistoryRequest")->toPlainText(), sent);
  EXPECT_TRUE(Find<TTextView>(*form, "HistoryReply")->toPlainText().contains("<int>5</int>"));
  EXPECT_TRUE(Find<QPushButton>(*form, "HistoryRunAgainBtn")->isEnabled());
  // A failure has no reply.
  Choose(0);
  EXPECT_TRUE(Find<TTextView>(*form, "HistoryRequest")->toPlainText().contains("demo.echo"));
  EXPECT_EQ(Find<TTextView>(*form, "HistoryReply")->toPlainText(), "");
  // The chosen entry stays chosen when the list is read again.
  Choose(1);
  // The fault is at row 1 when chosen. The new demo.add goes in above it, so the selection has to
  // follow the entry to row 2 rather than stay at the row number.
  Execute(kAdd);
  ShowPage();
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Find<QTableView>(*form, "HistoryList")->selectionModel()->currentIndex().row(), 2);
  EXPECT_TRUE(Find<TTextView>(*form, "HistoryReply")->toPlainText().contains("always answers"));
}

// A service on a unix-domain socket (as supervisord listens): chosen from the service list,
// called, kept in the history with its socket, run again through it after the connection
// has moved elsewhere; the socket written to the settings file once in use.
TEST_F(HistoryPageTest, AServiceOnAUnixSocketIsRunAgainThroughIt) {
  const std::string socket = (dir / "supervisor.sock").string();
  PythonPeer peer({"--unix-socket", socket});
  const std::string add = Call("add",
                               "<param><value><int>2</int></value></param>"
                               "<param><value><int>3</int></value></param>");
  // Written before Start() so the window finds it on its first run. The first service uses the
  // socket and the second plain TCP, which lets the test switch the connection away and back.
  WriteFile(files.service_list,
            "<opml version='1.0'><body>"
            "<outline type='xmlrpc' text='Supervisor' host='localhost' uri='/RPC2' socket='" +
                socket +
                "'/>"
                "<outline type='xmlrpc' text='Elsewhere' host='127.0.0.1' port='9' uri='/x'/>"
                "</body></opml>");
  Start();
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "UnixSocket")->text()),
            socket);                                      // the first service, on a first run
  EXPECT_EQ(Find<QLineEdit>(*form, "port")->text(), "");  // not needed through a socket
  // The XML-RPC page says where the calls go.
  auto* shown = Find<QLabel>(*form, "SocketInUse");
  // isVisibleTo asks whether the label would show if the panel did, so the answer does not depend
  // on which tab is in front.
  EXPECT_TRUE(shown->isVisibleTo(Find<QWidget>(*form, "Panel2")));
  EXPECT_EQ(Str(shown->text()), socket);
  Execute(add);
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_TRUE(Find<TTextView>(*form, "Response")->toPlainText().contains("5"));
  EXPECT_EQ(Stored().front().unix_socket, socket);

  // The second service has no socket, so choosing it must clear the field and hide the label;
  // otherwise the run again below would prove nothing.
  ChooseService(*form, 1);
  EXPECT_EQ(Find<QLineEdit>(*form, "UnixSocket")->text(), "");
  EXPECT_FALSE(shown->isVisibleTo(Find<QWidget>(*form, "Panel2")));
  ShowPage();
  // The list names the socket the call went over, not a host and port it never used.
  EXPECT_EQ(Str(Find<QTableView>(*form, "HistoryList")
                    ->model()
                    ->index(0, THistoryModel::kHost)
                    .data()
                    .toString()),
            socket);
  Choose(0);
  Click(Find<QPushButton>(*form, "HistoryRunAgainBtn"));
  WaitForRecorded(2);
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "UnixSocket")->text()), socket);
  EXPECT_EQ(Str(shown->text()), socket);
  EXPECT_EQ(Stored().front().unix_socket, socket);
  // The settings are read from the file after the window has exited.
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("Connection", "UnixSocket", ""), socket);
}

TEST_F(HistoryPageTest, RunAgainPutsTheExchangeBackAndExecutesIt) {
  Start();
  PointAtDemo();
  Execute(kAdd);
  // Host, port, path and request are all changed first, so finding the old values afterwards shows
  // that they came from the history entry.
  Find<QLineEdit>(*form, "host")->setText("elsewhere.invalid");
  Find<QLineEdit>(*form, "port")->setText("1");
  Find<QLineEdit>(*form, "uri")->setText("/other");
  RequestOf(*form).SetRequestText(kFault);
  ShowPage();
  Choose(0);
  Click(Find<QPushButton>(*form, "HistoryRunAgainBtn"));
  WaitForRecorded(2);
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  EXPECT_EQ(Find<QLineEdit>(*form, "host")->text(), "127.0.0.1");
  EXPECT_EQ(Find<QLineEdit>(*form, "port")->text(), QString::number(port_));
  EXPECT_EQ(Find<QLineEdit>(*form, "uri")->text(), "/RPC2");
  EXPECT_EQ(RequestOf(*form).RequestText(), kAdd);
  EXPECT_EQ(Find<QTabWidget>(*form, "Pages")->currentWidget(), Find<QWidget>(*form, "tabResponse"));
  EXPECT_TRUE(Find<TTextView>(*form, "Response")->toPlainText().contains("5"));
  const std::vector<THistorySummary> stored = Stored();
  EXPECT_EQ(stored[0].method, "demo.add");
  EXPECT_EQ(stored[0].outcome, THistoryOutcome::Reply);

  // Enter in the list runs the chosen entry again too.
  RequestOf(*form).SetRequestText(kFault);
  ShowPage();
  Choose(0);
  auto* list = Find<QTableView>(*form, "HistoryList");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Return);
  WaitIdle();
  WaitForRecorded(3);
  EXPECT_EQ(RequestOf(*form).RequestText(), kAdd);
}

TEST_F(HistoryPageTest, SaveRequestAsWritesTheFileTheBrowserShows) {
  Start();
  PointAtDemo();
  Execute(kAdd);
  const std::filesystem::path folder = dir / "requests";
  std::filesystem::create_directory(folder);
  // Points the request browser at the folder; the save dialog must start there, with the method
  // name as the proposed file name.
  RequestOf(*form).SetDirectory(Q(folder.string()));
  ShowPage();
  Choose(0);

  // No answer is queued, and the fixture's dialog treats that as cancelled.
  Find<QPushButton>(*form, "HistorySaveRequestBtn")->click();  // cancelled: nothing written
  ASSERT_EQ(desktop.save_dialogs.size(), 1);
  EXPECT_TRUE(desktop.save_dialogs[0].endsWith(" / " + Q(folder.string()) + " / demo.add.xml"))
      << Str(desktop.save_dialogs[0]);
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  desktop.save_answers.push_back(Q((folder / "again.xml").string()));
  Find<QPushButton>(*form, "HistorySaveRequestBtn")->click();
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  // Compared byte for byte, so the CRLF line ends have to survive the saving.
  EXPECT_EQ(ReadFile(folder / "again.xml"), kAdd);
  ASSERT_EQ(Find<QListWidget>(*form, "FileListBox")->count(), 1);
  EXPECT_EQ(Find<QListWidget>(*form, "FileListBox")->item(0)->text(), "again.xml");

  // A file that cannot be written is said so.
  desktop.save_answers.push_back(Q((dir / "no-folder" / "x.xml").string()));
  Find<QPushButton>(*form, "HistorySaveRequestBtn")->click();
  ASSERT_EQ(desktop.Errors().size(), 1);
  EXPECT_TRUE(desktop.Errors()[0].startsWith("Cannot write")) << Str(desktop.Errors()[0]);
}

TEST_F(HistoryPageTest, DeleteOneAndClearAllAfterAsking) {
  Start();
  PointAtDemo();
  for (int i = 0; i < 3; ++i) Execute(i == 1 ? kFault : kAdd);
  ShowPage();
  ASSERT_EQ(Rows(), 3);
  // Row numbers shift after a deletion, so the id is kept to check that the right entry has gone.
  // The calls ran as add, fault, add, which makes row 1 the fault.
  const std::int64_t middle =
      static_cast<THistoryModel*>(Find<QTableView>(*form, "HistoryList")->model())->Entry(1).id;
  Choose(1);
  QTest::keyClick(Find<QTableView>(*form, "HistoryList"), Qt::Key_Delete);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Recorded(), 2);
  EXPECT_FALSE(THistoryStore(files.history).Get(middle));
  // The entry below becomes the chosen one.
  EXPECT_EQ(Find<QTableView>(*form, "HistoryList")->selectionModel()->currentIndex().row(), 1);
  // Deletes the entry that became the chosen one, without choosing again: two rows become one.
  Find<QPushButton>(*form, "HistoryDeleteBtn")->click();
  EXPECT_EQ(Rows(), 1);

  Find<QPushButton>(*form, "HistoryClearBtn")->click();  // answered No
  ASSERT_EQ(desktop.questions.size(), 1);
  EXPECT_EQ(Rows(), 1);
  // One queued reply answers the next question with yes; the earlier click found none queued and
  // was refused.
  desktop.replies.push_back(true);
  Find<QPushButton>(*form, "HistoryClearBtn")->click();
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Recorded(), 0);
  EXPECT_FALSE(Find<QPushButton>(*form, "HistoryDeleteBtn")->isEnabled());
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
}

TEST_F(HistoryPageTest, TurnedOffRecordsNothing) {
  Start();
  PointAtDemo();
  Find<QCheckBox>(*form, "HistoryKeep")->setChecked(false);
  // Execute() waits for a new entry, which does not come here, so the button is clicked directly
  // and the response text marks the end of the call.
  RequestOf(*form).SetRequestText(kAdd);
  Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
  QTRY_VERIFY(Find<TTextView>(*form, "Response")->toPlainText().contains("5"));
  // Gives a recording made in spite of the setting the chance to reach the disk before the file's
  // absence is checked.
  Find<THistoryPage>(*form, "tabHistory")->Flush();
  ShowPage();
  EXPECT_FALSE(std::filesystem::exists(files.history));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(HistoryPageTest, AnUnwritableStoreIsReportedOnceAndExecuteStillWorks) {
  WriteFile(dir / "not-a-folder", "x");
  // The parent is a regular file, so no history file can be created beneath it, whatever rights
  // the test runs with. The path is set before Start() so the window uses it from the beginning.
  files.history = (dir / "not-a-folder" / "history.sqlite").string();
  Start();
  PointAtDemo();
  for (int i = 0; i < 2; ++i) {
    // Cleared so that the second pass cannot succeed on the response left by the first.
    Find<TTextView>(*form, "Response")->clear();
    RequestOf(*form).SetRequestText(kAdd);
    Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
    QTRY_VERIFY(Find<TTextView>(*form, "Response")->toPlainText().contains("5"));
    Find<THistoryPage>(*form, "tabHistory")->Flush();
    if (i == 0) {
      EXPECT_TRUE(Find<QLabel>(*form, "StatusPanel1")->text().startsWith("History not kept: "));
    }
  }
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  // Both calls fail to be recorded, but the log may hold just one line about it.
  int reports = 0;
  for (const std::string& line : LogLines())
    if (line.rfind("History not kept: ", 0) == 0) ++reports;
  EXPECT_EQ(reports, 1) << LogText();
  // The page says why it is empty, without a box.
  ShowPage();
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(HistoryPageTest, TheWindowAndACommandLineRecordingAtOnceBothKeepTheirEntries) {
  Start();
  PointAtDemo();
  // A request large enough that recordings overlap.
  const std::string big = Call("demo.echo", "<param><value><string>" + std::string(300000, 'w') +
                                                "</string></value></param>");
  WriteFile(dir / "cli.xml", big);
  constexpr int kEach = 6;
  std::vector<int> exits;
  // Until join(), the thread alone touches `exits`; the widgets and assertions stay on the main
  // thread.
  std::thread cli([&] {
    for (int i = 0; i < kEach; ++i) {
      exits.push_back(
          RunProcess({BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
                      std::to_string(port_), "--uri", "/RPC2", "--history", "--history-file",
                      files.history, "call", (dir / "cli.xml").string()})
              .exit_code);
    }
  });
  // One after the other, each to its end, while the command line records too. Reading the
  // store from a second store object of this process also checks that doing so takes
  // nothing away from the window's.
  auto executed = [&] {
    int n = 0;
    for (const THistorySummary& s : Stored()) n += s.command == "Execute";
    return n;
  };
  for (int i = 0; i < kEach; ++i) {
    RequestOf(*form).SetRequestText(big);
    Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
    QDeadlineTimer deadline(20000);
    // Pass i waits for i + 1 entries from the window: the first pass, with i at 0, ends once one
    // is stored.
    while (executed() <= i && !deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      Find<THistoryPage>(*form, "tabHistory")->Flush();
    }
  }
  cli.join();
  // Six calls from each side make twelve entries; one lost or recorded twice fails here.
  WaitForRecorded(2 * kEach);
  EXPECT_EQ(exits, std::vector<int>(kEach, 0));
  EXPECT_TRUE(desktop.boxes.empty()) << Str(desktop.Errors().join("|"));
  int window = 0, command_line = 0;
  for (const THistorySummary& s : Stored()) {
    (s.command == "Execute" ? window : command_line) += 1;
    EXPECT_EQ(THistoryStore(files.history).Get(s.id)->request.size(), big.size());
  }
  EXPECT_EQ(window, kEach);
  EXPECT_EQ(command_line, kEach);
}

TEST_F(HistoryPageTest, SettingsAreNewKeysWrittenOnlyOnceSet) {
  Start();
  Exit();
  EXPECT_EQ(ReadFile(files.settings).find("[History]"), std::string::npos);

  Start();
  Find<QLineEdit>(*form, "HistoryMaxEntries")->setText("2");
  Find<QCheckBox>(*form, "HistoryKeepReplies")->setChecked(false);
  Exit();
  TIniFile ini(files.settings);
  EXPECT_EQ(ini.ReadString("History", "MaxEntries", ""), "2");
  EXPECT_EQ(ini.ReadString("History", "KeepReplies", ""), "0");
  // The default "absent" tells a key missing from the file from one written with an empty value.
  // Just the two settings that were changed may appear.
  EXPECT_EQ(ini.ReadString("History", "Keep", "absent"), "absent");
  EXPECT_EQ(ini.ReadString("History", "MaxTextMB", "absent"), "absent");
  // The command line reads the same keys.
  EXPECT_EQ(ReadHistorySettings(ini).limits.max_entries, 2);

  Start();
  EXPECT_EQ(Find<QLineEdit>(*form, "HistoryMaxEntries")->text(), "2");
  EXPECT_FALSE(Find<QCheckBox>(*form, "HistoryKeepReplies")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(*form, "HistoryKeep")->isChecked());
  PointAtDemo();
  // Three calls against a limit of two leave two entries. Execute() still sees the third because
  // it watches the newest id.
  for (int i = 0; i < 3; ++i) Execute(kAdd);
  ASSERT_EQ(Recorded(), 2);
  ShowPage();
  Choose(0);
  EXPECT_EQ(Find<QLabel>(*form, "lbHistoryReply")->text(), "Reply (not kept)");
  EXPECT_EQ(Find<TTextView>(*form, "HistoryReply")->toPlainText(), "");
  // A key once written stays written, also at its default.
  Find<QCheckBox>(*form, "HistoryKeepReplies")->setChecked(true);
  Exit();
  // Keeping replies is the default, yet the key is now "1" rather than gone, because the earlier
  // run had written it.
  EXPECT_EQ(TIniFile(files.settings).ReadString("History", "KeepReplies", ""), "1");
}

}  // namespace
}  // namespace brevandt::test

namespace brevandt::test {
namespace {

// Chosen exchanges written as recordings, and served back by the mock server the window
// starts: a client gets from it what the real server answered.
TEST_F(HistoryPageTest, ChosenExchangesAreExportedAndServedBack) {
  Start();
  PointAtDemo();
  Execute(kAdd);
  Execute(kFault);
  Execute(Call("demo.unicode"));
  ShowPage();
  ASSERT_TRUE(WaitUntil([this] { return Rows() == 3; }));
  // The newest two: the fault and the unicode text.
  QTableView* list = Find<QTableView>(*form, "HistoryList");
  Choose(0);
  // Select without Clear adds row 1 to the row already chosen, so the fault and the unicode call
  // are exported and the older demo.add is not.
  list->selectionModel()->select(list->model()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QString folder = Q((dir / "recorded").string());
  // The folder and the yes to serving are queued before the click, since the dialogs are answered
  // while the export runs.
  desktop.folder_answers.push_back(folder);
  desktop.replies.push_back(true);  // serve them
  Click(Find<QPushButton>(*form, "HistoryExportBtn"));
  ASSERT_FALSE(desktop.boxes.empty());
  EXPECT_EQ(Str(desktop.boxes.back().text), "2 exchanges written to " + Str(folder) + ".");
  ASSERT_TRUE(desktop.Errors().isEmpty()) << Str(desktop.Errors().join("|"));
  // The mock server's address is taken from the clipboard. It ends with a slash, which is why
  // "RPC2" is appended to it directly below.
  const std::string url = Str(QGuiApplication::clipboard()->text());
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  const std::string cli = BinPath("brevandt-xmlrpc-cli");
  const ProcessResult unicode =
      RunProcess({cli, "--uri", url + "RPC2", "call-method", "demo.unicode"});
  // The same call goes to the real server, so the recorded answer is compared with a live one
  // instead of a fixed text.
  const ProcessResult real = RunProcess(
      {cli, "--uri", "http://" + demo_.where() + "/RPC2", "call-method", "demo.unicode"});
  EXPECT_EQ(unicode.exit_code, 0) << unicode.err;
  EXPECT_EQ(unicode.out, real.out);
  const ProcessResult fault = RunProcess({cli, "--uri", url + "RPC2", "call-method", "demo.fault"});
  EXPECT_NE(fault.out.find(kFaultString), std::string::npos) << fault.out << fault.err;
  // Not chosen, not recorded: the mock says so.
  const ProcessResult add =
      RunProcess({cli, "--uri", url + "RPC2", "call-method", "demo.add", "i/2", "i/3"});
  EXPECT_NE(add.out.find("demo.add"), std::string::npos) << add.out << add.err;
  EXPECT_NE(add.exit_code, 0);

  // The server stops with the window.
  Exit();
  // A refused connection shows that nothing listens on the port any more, rather than a server
  // that merely no longer knows the method.
  const ProcessResult gone = RunProcess({cli, "--uri", url + "RPC2", "call-method", "demo.fault"});
  EXPECT_NE(gone.err.find("Connection refused"), std::string::npos) << gone.out << gone.err;
}

}  // namespace
}  // namespace brevandt::test
