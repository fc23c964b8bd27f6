// HTTPS, trusting a certificate, sign-in with remembered passwords, extra headers and
// compressed replies, through the real window against real servers on 127.0.0.1: Python's
// xmlrpc.server (behind its ssl module, demanding Basic sign-in, compressing), tinyproxy
// demanding sign-in, and a scripted peer for the exact bytes on the wire.
#include <gtest/gtest.h>
#include "support/find_control.h"
#include "window/pages/response_views.h"

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"
#include "util/inifile.h"
#include "window/passwords.h"
#include "window/widgets/textview.h"
#include "window/window_fixture.h"

namespace brevandt::test {
namespace {

const std::string kUserAgent =
    "User-Agent: Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)\r\n";

// The add call as the window posts it to 127.0.0.1:`port`, with `before` the user agent line
// and `after` it (extra headers).
std::string AddCallPost(int port, const std::string& before, const std::string& after) {
  return "POST /RPC2 HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: text/xml\r\n"
         "Content-Length: " +
         std::to_string(kAddCall.size()) + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/xml, */*\r\n" + before + kUserAgent + after + "\r\n" + kAddCall;
}

PythonPeer TlsPeer(const std::string& name, std::vector<std::string> more = {}) {
  const TestCertificates& certs = TestCertificates::Get();
  std::vector<std::string> args = {"--tls", certs.Pem(name), certs.Key(name)};
  args.insert(args.end(), more.begin(), more.end());
  return PythonPeer(args);
}

class ConnectionSettingsTest : public WindowTest {
 protected:
  void PointAt(int port, const std::string& uri = "/RPC2") {
    Find<QLineEdit>(*form, "host")->setText("127.0.0.1");
    Find<QLineEdit>(*form, "port")->setText(QString::number(port));
    Find<QLineEdit>(*form, "uri")->setText(QString::fromStdString(uri));
  }
  void PointAtHttps(int port) {
    PointAt(port, "https://127.0.0.1:" + std::to_string(port) + "/RPC2");
  }
  // Executes the add call; true when the reply came.
  bool Execute() {
    RequestOf(*form).SetRequestText(kAddCall);
    Find<TTextView>(*form, "Response")->clear();
    Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
    return Find<TTextView>(*form, "Response")->toPlainText().contains("<int>5</int>");
  }
  std::string LastError() const {
    return desktop.Errors().isEmpty() ? std::string() : Str(desktop.Errors().back());
  }
  // The settings file as "[section]" and "key=value" lines.
  std::vector<std::string> SettingsLines() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(files.settings);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
};

// With none of the new settings in use, a first run's settings file holds exactly the keys
// and values it held before they existed, and a plain http exchange sends the same bytes.
TEST_F(ConnectionSettingsTest, NothingNewInUseChangesNeitherTheFileNorTheWire) {
  TMainForm& f = Start();
  const std::string folder = Str(RequestOf(f).Directory());
  Exit();
  EXPECT_EQ(SettingsLines(), (std::vector<std::string>{
                                 "[default]",
                                 "DirectoryListBox=" + folder,
                                 "DefaultAction=0",
                                 "[config]",
                                 "FontSize=9",
                                 "FontName=Microsoft Sans Serif",
                                 "Beep=1",
                                 "RemoveXMLWhiteSpace=0",
                                 "UTF8ToWideConversion=0",
                                 "ClearMethodNameListByHostChange=1",
                                 "[Position]",
                                 "ResponseMsgHeight=80",
                                 "Top=0",
                                 "Left=0",
                                 "[Proxy]",
                                 "host=",
                                 "port=8080",
                                 "[Connection]",
                                 "host=",
                                 "uri=",
                                 "port=80",
                             }));

  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>")});
  Start();
  PointAt(server.Port());
  RequestOf(*form).SetRequestText(kAddCall);
  Click(Find<QPushButton>(*form, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << LastError();
  EXPECT_EQ(server.Received(0), AddCallPost(server.Port(), "", ""));
  EXPECT_TRUE(desktop.questions.empty());
  EXPECT_EQ(desktop.store_calls, 0);
}

// The extra file of trusted certificates, chosen with its browse button; a client
// certificate for a server that asks for one.
TEST_F(ConnectionSettingsTest, HttpsWithTheExtraTrustedCertificatesFile) {
  const TestCertificates& certs = TestCertificates::Get();
  PythonPeer peer = TlsPeer("server", {"--client-ca", certs.Ca()});
  TMainForm& f = Start();
  PointAtHttps(peer.port());
  const std::string where = "127.0.0.1:" + std::to_string(peer.port());

  // Not trusted by the system: the failure comes with the offer, declined here.
  EXPECT_FALSE(Execute());
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_TRUE(desktop.questions[0].text.startsWith(
      QString::fromStdString("The certificate of " + where + " is not trusted (")))
      << Str(desktop.questions[0].text);
  EXPECT_TRUE(f.TrustedCertificates().empty());

  desktop.answers.push_back(QString::fromStdString(certs.Ca()));
  Find<QToolButton>(f, "CaFileBtn")->click();
  EXPECT_EQ(Str(Find<QLineEdit>(f, "CaFile")->text()), certs.Ca());
  EXPECT_TRUE(desktop.dialogs.back().startsWith("Certificates (PEM)|*.pem;*.crt;*.cer"));

  // The server asks for a client certificate; one without its key is refused before sending.
  Find<QLineEdit>(f, "ClientCertificate")->setText(QString::fromStdString(certs.Pem("client")));
  desktop.boxes.clear();
  EXPECT_FALSE(Execute());
  EXPECT_EQ(LastError(),
            "A client certificate needs its key: set both on the Settings page, or neither.");
  Find<QLineEdit>(f, "ClientKey")->setText(QString::fromStdString(certs.Key("client")));
  desktop.boxes.clear();
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.questions.size(), 1u);
  Exit();

  TIniFile ini(files.settings);
  EXPECT_EQ(ini.ReadString("HTTPS", "CaFile", ""), certs.Ca());
  EXPECT_EQ(ini.ReadString("HTTPS", "ClientKey", ""), certs.Key("client"));
  EXPECT_TRUE(ini.ReadSectionValues("TrustedCertificates").empty());
  // Back at the next start; with verification off the authority is not needed.
  Start();
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "CaFile")->text()), certs.Ca());
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "ClientCertificate")->text()), certs.Pem("client"));
  EXPECT_TRUE(Find<QCheckBox>(*form, "VerifyCertificates")->isChecked());
  Find<QLineEdit>(*form, "CaFile")->clear();
  Find<QCheckBox>(*form, "VerifyCertificates")->setChecked(false);
  PointAtHttps(peer.port());
  EXPECT_TRUE(Execute()) << LastError();
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("HTTPS", "VerifyCertificates", ""), "0");
}

// Trust on first use: declining changes nothing; accepting trusts that certificate for that
// host and port, kept in the settings file; a changed certificate fails and is offered again.
TEST_F(ConnectionSettingsTest, TrustingASelfSignedCertificate) {
  const TestCertificates& certs = TestCertificates::Get();
  PythonPeer peer = TlsPeer("selfsigned");
  const std::string where = "127.0.0.1:" + std::to_string(peer.port());
  const std::string fingerprint = certs.Fingerprint("selfsigned");

  Start();
  PointAtHttps(peer.port());
  EXPECT_FALSE(Execute());
  ASSERT_EQ(desktop.questions.size(), 1u);
  const std::string question = Str(desktop.questions[0].text);
  EXPECT_EQ(desktop.questions[0].caption, "Brevandt XML-RPC Client ver.1.10");
  EXPECT_EQ(question.rfind("The certificate of " + where +
                               " is not trusted (self-signed certificate)\n\nTrust this "
                               "certificate for " +
                               where + " from now on?",
                           0),
            0u)
      << question;
  for (const std::string& part :
       {"SHA-256 fingerprint: " + fingerprint, std::string("\nSubject: CN=localhost\n"),
        std::string("\nIssuer: CN=localhost (self-signed)\n"), std::string("\nValid from: 20"),
        std::string("\nValid until: 20")})
    EXPECT_NE(question.find(part), std::string::npos) << part;
  EXPECT_TRUE(desktop.boxes.empty());  // the question carries the failure
  EXPECT_TRUE(form->TrustedCertificates().empty());
  Exit();
  EXPECT_EQ(ReadFile(files.settings).find("Trusted"), std::string::npos);

  Start();
  PointAtHttps(peer.port());
  desktop.replies.push_back(true);
  EXPECT_FALSE(Execute());
  EXPECT_EQ(desktop.questions.size(), 2u);
  EXPECT_EQ(Str(Find<QLabel>(*form, "StatusPanel1")->text()),
            "The certificate of " + where + " is trusted from now on; try again.");
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_EQ(desktop.questions.size(), 2u);
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("TrustedCertificates", where, ""), fingerprint);

  // Trusted at the next start too.
  Start();
  PointAtHttps(peer.port());
  EXPECT_TRUE(Execute()) << LastError();
  Exit();

  // A changed certificate: both fingerprints named, the trust kept when declined.
  const std::string other = certs.Fingerprint("server");
  TIniFile ini(files.settings);
  ini.WriteString("TrustedCertificates", where, other);
  ini.UpdateFile();
  Start();
  PointAtHttps(peer.port());
  EXPECT_FALSE(Execute());
  ASSERT_EQ(desktop.questions.size(), 3u);
  EXPECT_NE(
      Str(desktop.questions[2].text)
          .find("has changed: trusted SHA-256 fingerprint " + other + ", presented " + fingerprint),
      std::string::npos)
      << Str(desktop.questions[2].text);
  EXPECT_EQ(form->TrustedCertificates().at(where), other);
  Exit();
  EXPECT_EQ(TIniFile(files.settings).ReadString("TrustedCertificates", where, ""), other);
}

// Trusted certificates as the settings file keeps them, an IPv6 address without brackets
// (a line beginning with "[" would start a section).
TEST_F(ConnectionSettingsTest, TrustedCertificatesInTheSettingsFile) {
  WriteFile(files.settings,
            "[TrustedCertificates]\nexample.org:8443=AB:CD\n::1:8443=EF:01\nempty:1=\n");
  Start();
  EXPECT_EQ(
      form->TrustedCertificates(),
      (std::map<std::string, std::string>{{"example.org:8443", "AB:CD"}, {"[::1]:8443", "EF:01"}}));
  Exit();
  TIniFile ini(files.settings);
  EXPECT_EQ(ini.ReadSectionValues("TrustedCertificates"),
            (std::vector<std::pair<std::string, std::string>>{{"::1:8443", "EF:01"},
                                                              {"example.org:8443", "AB:CD"}}));
}

// Sign-in to a server demanding Basic: the messages of a missing and a refused sign-in, and
// the password nowhere in the settings file or the log.
TEST_F(ConnectionSettingsTest, SignInToTheServer) {
  const std::string password = "s3cret-Pw";
  PythonPeer peer({"--auth", "ann:" + password});
  TMainForm& f = Start();
  PointAt(peer.port());
  EXPECT_FALSE(Execute());
  EXPECT_EQ(LastError(), "HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in.");
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("wrong-guess");
  EXPECT_FALSE(Execute());
  EXPECT_EQ(LastError(),
            "HTTP/1.0 401 Unauthorized\r\nThe server refused the sign-in of user \"ann\".");
  Find<QLineEdit>(f, "ServerPassword")->setText(QString::fromStdString(password));
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_EQ(Find<QLineEdit>(f, "ServerPassword")->echoMode(), QLineEdit::Password);
  Exit();

  const std::string ini = ReadFile(files.settings);
  EXPECT_EQ(TIniFile(files.settings).ReadString("SignIn", "ServerUser", ""), "ann");
  for (const std::string& secret :
       {password, std::string("wrong-guess"), std::string("YW5uOnMzY3JldC1Qdw==")}) {  // Base64
    EXPECT_EQ(ini.find(secret), std::string::npos) << secret;
    EXPECT_EQ(LogText().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(desktop.store_calls, 0);  // not remembered
  // The next run knows the user, not the password.
  Start();
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "ServerUser")->text()), "ann");
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "ServerPassword")->text()), "");
}

// "Remember": the password goes to the secret store under the user and the target's scheme,
// host and port, a restarted
// window reads it back, unticking takes it out; a store that is not there is said once.
TEST_F(ConnectionSettingsTest, RememberedPasswords) {
  const std::string password = "s3cret-Pw";
  PythonPeer peer({"--auth", "ann:" + password});
  TMainForm& f = Start();
  PointAt(peer.port());
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText(QString::fromStdString(password));
  Find<QCheckBox>(f, "RememberServerPassword")->click();
  EXPECT_TRUE(Execute()) << LastError();
  const QString key = "server:ann@http://127.0.0.1:" + QString::number(peer.port());
  EXPECT_EQ(Find<TPasswordKeeper>(f, "Passwords")->SecretKey(false), key);
  EXPECT_EQ(Str(desktop.secrets[key]), password);
  const int calls = desktop.store_calls;
  EXPECT_TRUE(Execute());
  EXPECT_EQ(desktop.store_calls, calls);  // unchanged: not written again
  Exit();
  EXPECT_EQ(ReadFile(files.settings).find(password), std::string::npos);
  EXPECT_TRUE(TIniFile(files.settings).ReadBool("SignIn", "RememberServerPassword", false));

  Start();
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "ServerPassword")->text()), password);
  EXPECT_TRUE(Execute()) << LastError();
  Find<QCheckBox>(*form, "RememberServerPassword")->click();  // unticked: out of the store
  EXPECT_TRUE(desktop.secrets.empty());
  Exit();

  // No store: said once in the status bar, the password kept for the run.
  desktop.secrets[key] = QString::fromStdString(password);
  TIniFile ini(files.settings);
  ini.WriteBool("SignIn", "RememberServerPassword", true);
  ini.UpdateFile();
  desktop.store_error = "no secret service running";
  desktop.store_calls = 0;
  Start();
  EXPECT_EQ(Str(Find<QLabel>(*form, "StatusPanel1")->text()),
            "The desktop's secret store is not available (no secret service running): "
            "passwords are kept for this run only.");
  EXPECT_EQ(desktop.store_calls, 1);
  EXPECT_FALSE(Execute());
  Find<QLineEdit>(*form, "ServerPassword")->setText(QString::fromStdString(password));
  EXPECT_TRUE(Execute()) << LastError();
  Exit();
  EXPECT_EQ(desktop.store_calls, 1);
  EXPECT_EQ(ReadFile(files.settings).find(password), std::string::npos);
}

// A password goes only to the server it was given for: once a URI names another server, the
// password field is cleared (the user name stays), or filled with that server's remembered
// password. Over plain http the
// window says, once, that the password goes unencrypted.
TEST_F(ConnectionSettingsTest, APasswordStaysWithItsServer) {
  const std::string reply =
      "HTTP/1.0 200 OK\r\nContent-Length: 113\r\n\r\n<?xml version=\"1.0\"?><methodResponse>"
      "<params><param><value><int>5</int></value></param></params></methodResponse>";
  LoopbackServer first({Script::Reply(reply)});
  LoopbackServer second({Script::Reply(reply), Script::Reply(reply)});
  TMainForm& f = Start();
  PointAt(first.Port());
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("for-the-first");
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_NE(first.Received(0).find("Authorization: Basic YW5uOmZvci10aGUtZmlyc3Q=\r\n"),
            std::string::npos);
  const std::string warning =
      "The password of user \"ann\" goes to 127.0.0.1:" + std::to_string(first.Port()) +
      " unencrypted: the address is http, not https";
  EXPECT_NE(LogText().find(warning), std::string::npos);

  const std::string to_second = "http://127.0.0.1:" + std::to_string(second.Port()) + "/RPC2";
  Find<QLineEdit>(f, "uri")->setText(QString::fromStdString(to_second));
  EXPECT_TRUE(Execute()) << LastError();
  // The user name stays; the password does not.
  EXPECT_NE(second.Received(0).find("Authorization: Basic YW5uOg==\r\n"), std::string::npos)
      << second.Received(0);
  EXPECT_EQ(Str(Find<QLineEdit>(f, "ServerPassword")->text()), "");
  EXPECT_NE(LogText().find(
                "The server password kept for http://127.0.0.1:" + std::to_string(first.Port()) +
                " is not sent to http://127.0.0.1:" + std::to_string(second.Port()) + "."),
            std::string::npos);

  desktop.secrets["server:ann@http://127.0.0.1:" + QString::number(second.Port())] =
      "for-the-second";
  Find<QCheckBox>(f, "RememberServerPassword")->click();
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_NE(second.Received(1).find("Authorization: Basic YW5uOmZvci10aGUtc2Vjb25k\r\n"),
            std::string::npos);
  // Said once for each server.
  const std::string log = LogText();
  EXPECT_EQ(log.find(warning), log.rfind(warning));
  Exit();
  EXPECT_EQ(LogText().find("for-the-"), std::string::npos);
}

// A password is bound to where the call goes once the variables are put in: a target named
// by {{port}} or {{server}} changes with the environment chosen or with its file edited, and
// the password kept for the staging server never reaches the production one, whichever
// command calls it.
TEST_F(ConnectionSettingsTest, APasswordStaysWithTheServerItsVariablesNamed) {
  const std::string reply = HttpReply(
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>"
      "<value><string>add</string></value></data></array></value></param></params>"
      "</methodResponse>");
  auto sign_in = [](const char* user_and_password) {
    return "Authorization: Basic " + QByteArray(user_and_password).toBase64().toStdString() +
           "\r\n";
  };
  const struct {
    const char* name;
    const char* port;  // the fields as typed
    const char* uri;
    const char* button;
    bool switch_file;  // the next call: the same environment, its file edited; else another
  } cases[] = {
      {"port from the environment chosen", "{{port}}", "/RPC2", "ExecuteRequestBtn", false},
      {"port, listMethods", "{{port}}", "/RPC2", "listMethodsBtn", false},
      {"URI from an edited file", "80", "{{server}}", "ExecuteRequestBtn", true},
      {"URI from an edited file, listMethods", "80", "{{server}}", "listMethodsBtn", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer staging({Script::Reply(reply)});
    LoopbackServer production({Script::Reply(reply)});
    const std::filesystem::path folder = dir / c.name;
    std::filesystem::create_directories(folder);
    auto environment = [&](const char* env, const LoopbackServer& server) {
      const std::string port = std::to_string(server.Port());
      WriteFile(folder / (std::string(env) + ".env.yaml"),
                "port: " + port + "\nserver: http://127.0.0.1:" + port + "/RPC2\n");
    };
    environment("staging", staging);
    environment("production", production);
    TMainForm& f = Start();
    RequestOf(f).SetDirectory(Q(folder.string()));
    auto* box = Find<QComboBox>(f, "EnvironmentBox");
    ChooseItem(f, "EnvironmentBox", box->findText("staging"));
    Find<QLineEdit>(f, "host")->setText("127.0.0.1");
    Find<QLineEdit>(f, "port")->setText(c.port);
    Find<QLineEdit>(f, "uri")->setText(c.uri);
    Find<QLineEdit>(f, "ServerUser")->setText("ann");
    Find<QLineEdit>(f, "ServerPassword")->setText("staging-pw");
    RequestOf(f).SetRequestText(kAddCall);
    Click(Find<QPushButton>(f, c.button));
    ASSERT_TRUE(desktop.Errors().isEmpty()) << LastError();
    EXPECT_NE(staging.Received(0).find(sign_in("ann:staging-pw")), std::string::npos)
        << staging.Received(0);

    if (c.switch_file) {
      environment("staging", production);
    } else {
      ChooseItem(f, "EnvironmentBox", box->findText("production"));
    }
    RequestOf(f).SetRequestText(kAddCall);
    Click(Find<QPushButton>(f, c.button));
    ASSERT_TRUE(desktop.Errors().isEmpty()) << LastError();
    // The user name goes; the password does not.
    const std::string received = production.Received(0);
    EXPECT_NE(received.find(sign_in("ann:")), std::string::npos) << received;
    EXPECT_EQ(received.find("staging-pw"), std::string::npos);
    EXPECT_EQ(received.find(sign_in("ann:staging-pw")), std::string::npos) << received;
    EXPECT_EQ(Str(Find<QLineEdit>(f, "ServerPassword")->text()), "");
    EXPECT_NE(LogText().find("The server password kept for http://127.0.0.1:" +
                             std::to_string(staging.Port()) + " is not sent to http://127.0.0.1:" +
                             std::to_string(production.Port()) + "."),
              std::string::npos)
        << LogText();
    Exit();
  }
}

// A remembered password is kept under the target its variables name, and read back from there.
TEST_F(ConnectionSettingsTest, ARememberedPasswordIsKeptUnderTheTargetItsVariablesNamed) {
  const std::string reply = HttpReply(
      "<?xml version=\"1.0\"?><methodResponse><params><param><value><int>5</int>"
      "</value></param></params></methodResponse>");
  LoopbackServer server({Script::Reply(reply), Script::Reply(reply)});
  WriteFile(dir / "local.env.yaml", "port: " + std::to_string(server.Port()) + "\n");
  TMainForm& f = Start();
  RequestOf(f).SetDirectory(Q(dir.path().string()));
  ChooseItem(f, "EnvironmentBox", 1);
  PointAt(server.Port(), "http://127.0.0.1:{{port}}/RPC2");
  Find<QLineEdit>(f, "port")->setText("1");
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("s3cret-Pw");
  Find<QCheckBox>(f, "RememberServerPassword")->click();
  EXPECT_TRUE(Execute()) << LastError();
  const QString key = "server:ann@http://127.0.0.1:" + QString::number(server.Port());
  EXPECT_EQ(Find<TPasswordKeeper>(f, "Passwords")->SecretKey(false), key);
  EXPECT_EQ(Str(desktop.secrets[key]), "s3cret-Pw");
  Exit();
  Start();
  EXPECT_EQ(Str(Find<QLineEdit>(*form, "ServerPassword")->text()), "s3cret-Pw");
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_NE(server.Received(1).find("Authorization: Basic YW5uOnMzY3JldC1Qdw==\r\n"),
            std::string::npos);
}

// A server that answers 401 and closes before it has read a large request: over TLS the
// write to the closed connection must not end the program (SIGPIPE); the window reports it
// like any other failure, with the server's answer when it came in time.
TEST_F(ConnectionSettingsTest, AServerClosingOnALargeRequest) {
  PythonPeer plain({"--auth", "ann:pw"});
  PythonPeer secure = TlsPeer("server", {"--auth", "ann:pw"});
  TMainForm& f = Start();
  Find<QLineEdit>(f, "CaFile")->setText(QString::fromStdString(TestCertificates::Get().Ca()));
  const std::string big =
      "<?xml version=\"1.0\"?><methodCall><methodName>echo</methodName>"
      "<params><param><value><string>" +
      std::string(16 * 1024 * 1024, 'b') + "</string></value></param></params></methodCall>";
  // The text stays as it is after a failure.
  RequestOf(f).SetRequestText(big);
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(plain.port()) + "/RPC2",
                                 "https://127.0.0.1:" + std::to_string(secure.port()) + "/RPC2"}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(url);
      PointAt(plain.port(), url);
      const auto boxes = desktop.Errors().size();
      Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
      ASSERT_EQ(desktop.Errors().size(), boxes + 1);
      const std::string error = LastError();
      EXPECT_TRUE(error == "HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in." ||
                  error == "Socket Error # 10054\r\nConnection reset by peer.")
          << error;
    }
  }
  EXPECT_EQ(RequestOf(f).RequestText().size(), big.size());
}

// The Response page's Wire view shows Execute's exchange as it went: what was sent (the
// sign-in's value hidden), head and body, and what came back, head and body.
TEST_F(ConnectionSettingsTest, TheWireViewShowsTheExchange) {
  PythonPeer peer({"--auth", "ann:pw"});
  TMainForm& f = Start();
  PointAt(peer.port());
  Find<QLineEdit>(f, "ServerUser")->setText("ann");
  Find<QLineEdit>(f, "ServerPassword")->setText("pw");
  ASSERT_TRUE(Execute()) << LastError();
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Wire");
  const std::string wire = Str(Find<TResponseViews>(f, "ResponseViews")->Wire()->toPlainText());
  EXPECT_NE(wire.find("To 127.0.0.1:" + std::to_string(peer.port()) + ", connected after "),
            std::string::npos)
      << wire;
  EXPECT_NE(wire.find("\n> POST /RPC2 HTTP/1.0\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("\n> Authorization: Basic (hidden)\n"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("YW5uOnB3"), std::string::npos);  // ann:pw
  const std::size_t sent = wire.find("\n> (body: " + std::to_string(kAddCall.size()) +
                                     " bytes)\n<?xml version=\"1.0\"?>");
  EXPECT_NE(sent, std::string::npos) << wire;
  EXPECT_LT(wire.find("<methodName>add</methodName>", sent), wire.find("\n< HTTP/1.0")) << wire;
  EXPECT_NE(wire.find("\n< HTTP/1.0 200 OK\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("<int>5</int>"), std::string::npos) << wire;
}

// An scgi:// URI (rTorrent's way in) works from the window as from the command line, and the
// Wire view shows SCGI's variables.
TEST_F(ConnectionSettingsTest, ScgiFromTheWindow) {
  PythonPeer peer({"--scgi"});
  TMainForm& f = Start();
  PointAt(peer.port(), "scgi://127.0.0.1:" + std::to_string(peer.port()) + "/RPC2");
  EXPECT_TRUE(Execute()) << LastError();
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Wire");
  const std::string wire = Str(Find<TResponseViews>(f, "ResponseViews")->Wire()->toPlainText());
  EXPECT_NE(wire.find("\n> CONTENT_LENGTH: "), std::string::npos) << wire;
  EXPECT_NE(wire.find("\n< Status: 200 OK\n"), std::string::npos) << wire;
}

// A web page where a reply should be is named for what it is, in the status bar and in the
// Values view.
TEST_F(ConnectionSettingsTest, AWebPageForAReplyIsNamed) {
  const std::string page = "<!DOCTYPE html><html><head><title>Log in</title></head></html>";
  LoopbackServer server(
      {Script::Reply("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page)});
  TMainForm& f = Start();
  PointAt(server.Port());
  EXPECT_FALSE(Execute());
  const std::string what =
      "The reply is an HTML page, not XML-RPC: \"Log in\" (the URI may name a web page)";
  EXPECT_EQ(Str(Find<QLabel>(f, "StatusPanel1")->text()), what);
  Find<TResponseViews>(f, "ResponseViews")->SetMode("Values");
  EXPECT_NE(Str(Find<TResponseViews>(f, "ResponseViews")
                    ->Values()
                    ->findChild<QLabel*>("ValuesError")
                    ->text())
                .find(what),
            std::string::npos);
}

// A value with a line break (a service list can put one into the host field) must not
// become lines of its own in the settings file: it is not written, the rest is, and the
// window says so.
TEST_F(ConnectionSettingsTest, ALineBreakNeverReachesTheSettingsFile) {
  TMainForm& f = Start();
  Find<QLineEdit>(f, "host")->setText("127.0.0.1");
  Exit();
  Start();
  Find<QLineEdit>(*form, "host")->setText("evil\n[TrustedCertificates]\nevil:443=AB:CD");
  Find<QLineEdit>(*form, "port")->setText("8081");
  Exit();
  ASSERT_FALSE(desktop.Errors().isEmpty());
  EXPECT_NE(LastError().find("cannot keep a line break"), std::string::npos) << LastError();
  TIniFile ini(files.settings);
  EXPECT_TRUE(ini.ReadSectionValues("TrustedCertificates").empty());
  EXPECT_FALSE(ini.ValueExists("Connection", "evil"));
  EXPECT_EQ(ini.ReadString("Connection", "host", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("Connection", "port", ""), "8081");
}

// Sign-in to a proxy that demands it (tinyproxy), on the tunnel to an https server.
TEST_F(ConnectionSettingsTest, SignInToTheProxy) {
  const TestCertificates& certs = TestCertificates::Get();
  Tinyproxy proxy("pat pr0xy-Pw");
  PythonPeer peer = TlsPeer("server");
  TMainForm& f = Start();
  PointAtHttps(peer.port());
  Find<QLineEdit>(f, "CaFile")->setText(QString::fromStdString(certs.Ca()));
  Find<QLineEdit>(f, "ProxyHost")->setText("127.0.0.1");
  Find<QLineEdit>(f, "ProxyPort")->setText(QString::number(proxy.port()));
  EXPECT_FALSE(Execute());
  ASSERT_NE(LastError().find('\n'), std::string::npos) << LastError();
  EXPECT_EQ(LastError().substr(LastError().find('\n')), "\nThe proxy requires sign-in.");
  EXPECT_EQ(LastError().rfind("HTTP/1.", 0), 0u);
  Find<QLineEdit>(f, "ProxyUser")->setText("pat");
  Find<QLineEdit>(f, "ProxyPassword")->setText("pr0xy-Pw");
  Find<QCheckBox>(f, "RememberProxyPassword")->click();
  EXPECT_TRUE(Execute()) << LastError();
  EXPECT_EQ(Str(desktop.secrets["proxy:pat@http://127.0.0.1:" + QString::number(proxy.port())]),
            "pr0xy-Pw");
  Exit();
  EXPECT_EQ(ReadFile(files.settings).find("pr0xy-Pw"), std::string::npos);
  EXPECT_EQ(LogText().find("pr0xy-Pw"), std::string::npos);
}

// Extra headers and the request for compression reach the wire after the fixed headers; a
// line the client refuses stops Execute before anything is sent. Both survive a restart.
TEST_F(ConnectionSettingsTest, ExtraHeadersAndCompressionOnTheWire) {
  LoopbackServer server({Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<a/>")});
  TMainForm& f = Start();
  PointAt(server.Port());
  Find<QPlainTextEdit>(f, "ExtraHeaders")->setPlainText("X-Api-Key: k1\n\nX-Path: C:\\dir\\new");
  Find<QCheckBox>(f, "AskCompressed")->setChecked(true);
  RequestOf(f).SetRequestText(kAddCall);
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << LastError();
  EXPECT_EQ(server.Received(0), AddCallPost(server.Port(), "Accept-Encoding: gzip, deflate\r\n",
                                            "X-Api-Key: k1\r\nX-Path: C:\\dir\\new\r\n"));

  const struct {
    const char *lines, *message;
  } refused[] = {
      {"X-Ok: 1\nno colon here",
       "The extra header line \"no colon here\" is not a valid header (Name: value)"},
      {"host: elsewhere",
       "The extra header \"host\" is written by the client itself and "
       "cannot be set."},
  };
  for (const auto& c : refused) {
    desktop.boxes.clear();
    Find<QPlainTextEdit>(f, "ExtraHeaders")->setPlainText(c.lines);
    Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
    EXPECT_EQ(LastError(), c.message);
  }
  EXPECT_EQ(server.Accepted(), 1u);
  Find<QPlainTextEdit>(f, "ExtraHeaders")->setPlainText("X-Api-Key: k1\nX-Path: C:\\dir\\new");
  Exit();
  Start();
  EXPECT_EQ(Str(Find<QPlainTextEdit>(*form, "ExtraHeaders")->toPlainText()),
            "X-Api-Key: k1\nX-Path: C:\\dir\\new");
  EXPECT_TRUE(Find<QCheckBox>(*form, "AskCompressed")->isChecked());
}

// A server that compresses its replies when asked (Python's own gzip support).
TEST_F(ConnectionSettingsTest, CompressedReplies) {
  PythonPeer peer({"--gzip"});
  TMainForm& f = Start();
  PointAt(peer.port());
  Find<QCheckBox>(f, "AskCompressed")->setChecked(true);
  RequestOf(f).SetRequestText(
      "<methodCall><methodName>records</methodName><params><param><value><int>200</int>"
      "</value></param></params></methodCall>");
  Click(Find<QPushButton>(f, "ExecuteRequestBtn"));
  ASSERT_TRUE(desktop.boxes.empty()) << LastError();
  EXPECT_TRUE(Find<TTextView>(f, "Response")->toPlainText().contains("Record 199"));
  EXPECT_NE(LogText().find("Record 199"), std::string::npos);
}

}  // namespace
}  // namespace brevandt::test
