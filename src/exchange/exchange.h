#pragma once
// What the window and the command line share around one exchange: checking and applying
// the connection fields, and turning the HTTP client's events into transport notices.
#include <cstdint>
#include <functional>
#include <string>

#include "exchange/variables.h"
#include "http/httpclient.h"

namespace brevandt {

// The connection fields as the user typed them.
struct TConnectionFields {
  std::string host;
  std::string port;
  std::string uri;
  std::string proxy_host;
  std::string proxy_port;
  std::string unix_socket;  // empty: TCP to host and port
};

// The fields with each {{name}} replaced by its variable's text (see SubstituteText).
TConnectionFields WithVariables(TConnectionFields fields, const TVariables& vars);

// The fields after checking: trimmed, the port converted.
struct TCheckedConnection {
  std::string host;
  int port = 80;
  std::string uri;
  std::string unix_socket;  // empty for TCP
};

// Checks host, port and URI in that order, each with leading and trailing blanks removed:
// "Host name is required" (unless a unix socket is set: "localhost" then), "Port is
// required" (empty, not an integer, below 0 or above 65535; empty is 80 with a unix
// socket), "End Point is required".
TCheckedConnection CheckConnection(const TConnectionFields& fields);

// Where the exchange goes, as the history keeps it: the host and port an absolute URL in
// `c.uri` names, else those of the fields.
TCheckedConnection WhereItGoes(TCheckedConnection c);

// Checks the fields and applies host, port, unix socket and proxy to the client. A blank proxy host
// returns the client to direct connections; a proxy port that is not an integer raises
// EConvertError after the proxy server has been set. Returns the checked fields.
TCheckedConnection PrepareConnection(THttpClient& http, const TConnectionFields& fields);

// Before the server's Basic sign-in goes out: the warning that it travels unencrypted, when
// `uri` on the client's host, port and proxy names a plain "http" server and the client has
// a server user; empty otherwise (and for a URI the exchange will refuse anyway).
std::string UnencryptedSignInWarning(const THttpClient& http, const std::string& uri);

// "The reply was cut short: N of M bytes came" when the server closed before the length it
// announced; empty otherwise.
std::string CutShortText(const TWireRecord& wire);

// Posts `request` and returns the reply body, raising as Post does and also when the reply
// was cut short: where a reply's values decide (a scenario's checks), a part of one is none.
std::string PostWhole(THttpClient& http, const std::string& uri, const std::string& request);

// The notice texts of the transport events.
std::string StatusNotice(const std::string& status_text);
std::string WorkBeginNotice(TWorkMode mode, std::int64_t count_max);
std::string WorkNotice(TWorkMode mode, std::int64_t count);
std::string WorkEndNotice(TWorkMode mode);
std::string RedirectNotice(const std::string& dest, int num_redirect);

using TNoticeSink = std::function<void(const std::string&)>;

// Sets the client's events so that every notice goes to `show` and then, except the end
// of a transfer, to `log`.
void ConnectNotices(THttpClient& http, TNoticeSink show, TNoticeSink log);

}  // namespace brevandt
