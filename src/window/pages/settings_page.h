#pragma once
// The Settings page: font and beep, the two XML parser switches, the Introspection page's
// settings, the connection (proxy, time limits, unix socket, the dialect calls are written
// in), HTTPS, sign-in, the request's extras and the history; it scrolls when the window is too
// small for it. The page holds the controls and says what they hold; the window applies them
// (the font to itself, the connection to the client before every exchange).
#include <QFont>
#include <QString>
#include <QWidget>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "history/history.h"
#include "http/tls.h"
#include "window/widgets/controls.h"
#include "xmlrpc/value_writer.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

#include "window/widgets/setting_rows.h"

namespace brevandt {

class TDesktop;

class TSettingsPage : public QWidget {
  Q_OBJECT

 public:
  TSettingsPage(TDesktop& desktop, TGuard guard, QWidget* parent = nullptr);

  // ---- General
  // Lists the screen's font families and "Default" and selects `font`'s family, or the
  // font the desktop uses in its place.
  void FillFontList(const QFont& font);
  // Selects the size entry `size` (9 to 12).
  void ShowFontSize(int size);
  void FontNameListChange();
  void FontSizeChange();
  bool Beep() const;

  // ---- XML parser and Introspection page
  bool Utf8ToWide() const;
  bool RemoveWhiteSpace() const;
  bool ClearMethodsOnHostChange() const;
  // The index of the selected DefaultAction entry, -1 when none.
  // The page's rows of the settings file.
  TSettingRows SettingRows();
  int DefaultActionIndex() const;
  void SetDefaultActionIndex(int index);

  // ---- Connection
  QString ProxyHost() const;
  QString ProxyPort() const;
  QString UnixSocket() const;
  void SetUnixSocket(const QString& path);
  // The time limits; a field that is empty, not a number or not above 0 gives the client's
  // default.
  struct TTimeLimits {
    std::chrono::seconds connect, read, total;
  };
  TTimeLimits TimeLimits() const;
  // The server's dialect for the calls the window writes (New request, the parameters
  // editor) and for reading its multicall replies.
  xmlrpc::Dialect RequestDialect() const;
  // Sets the four from a service entry's attributes (nil, i8, charset, multicall-form);
  // absent: the default. Returns what it did not know (a value left at the default), a line
  // each.
  std::vector<std::string> SetRequestDialect(const std::string& nil, const std::string& i8,
                                             const std::string& charset,
                                             const std::string& multicall_form);
  // The dialect's choices that are not the default, as a service entry's attributes.
  std::vector<std::pair<std::string, std::string>> DialectAttributes() const;

  // ---- The history; a number field that is empty, not a number or below 0 gives the
  // default.
  THistorySettings HistorySettings() const;

  // ---- HTTPS, sign-in and the request's extras
  // The files and the check as the fields give them (no trusted fingerprints).
  TTlsOptions TlsOptions() const;
  // The extra header lines as typed; blank ones are passed over by the client.
  std::vector<std::string> ExtraHeaderLines() const;
  bool AskCompressed() const;
  // The server's (false) or the proxy's (true) sign-in.
  QString User(bool proxy) const;
  void SetUser(bool proxy, const QString& user);
  QString Password(bool proxy) const;
  void SetPassword(bool proxy, const QString& password);
  bool RememberPassword(bool proxy) const;

 signals:
  void FontFamilyChosen(const QString& family);
  void FontSizeChosen(int size);
  void DialectChanged(const xmlrpc::Dialect& dialect);
  // The unix-domain socket's path changed (empty: host and port are used).
  void UnixSocketChanged(const QString& path);
  // The user typed into a password field.
  void PasswordEdited(bool proxy);
  // The user unticked "Remember".
  void RememberUnticked(bool proxy);

 private:
  void BuildConnectionGroups(QVBoxLayout* page);  // connection_groups.cpp
  void BuildHistorySettings(QVBoxLayout* page);

  TDesktop& desktop_;
  TGuard guard_;

  QComboBox *FontNameList, *FontSize;
  QCheckBox *chkBeep, *UTF8ToWideConversion, *RemoveXMLWhiteSpace;
  QCheckBox* ClearMethodNameListByHostChange;
  QButtonGroup* DefaultActionGroup;
  QLineEdit *ProxyHostEdit, *ProxyPortEdit, *ConnectTimeout, *ReadTimeout, *TotalTimeout;
  QLineEdit* UnixSocketEdit;
  QComboBox *NilStyle, *I8Style, *RequestCharset, *MulticallFormBox;
  QCheckBox *HistoryKeep, *HistoryKeepReplies;
  QLineEdit *HistoryMaxEntries, *HistoryMaxTextMB;
  QCheckBox* VerifyCertificates;
  QLineEdit *CaFile, *ClientCertificate, *ClientKey;
  QLineEdit *ServerUser, *ServerPassword, *ProxyUser, *ProxyPassword;
  QCheckBox *RememberServerPassword, *RememberProxyPassword;
  QPlainTextEdit* ExtraHeaders;
  QCheckBox* AskCompressedBox;
};

}  // namespace brevandt
