#pragma once
// Servers that misbehave, each with what the user must see. Played by the loopback server
// and run through the command line and through the window.
#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace brevandt::test {

struct HostileCase {
  std::string name{};
  std::vector<Script> scripts{};
  // The failure's message; empty when the exchange succeeds.
  std::string error{};
  // For a success: a text the reply's display must hold, and one it must not.
  std::string shows{};
  std::string never_shows{};
  // Limits the client is given (seconds, bytes; 0 keeps the default).
  int read_timeout = 5;
  int total_timeout = 60;
  std::uint64_t max_size = 0;
  // The display text stays below this size (entity expansion).
  std::size_t at_most = 0;
  // TLS cases: the connect limit (seconds, which covers the handshake), and the arguments of
  // a Python TLS peer (xmlrpc_peer.py) that plays the case where the loopback server cannot.
  int connect_timeout = 0;
  std::vector<std::string> peer_args{};
  // Read as values (call --json): a part of the error it must give, or for a success a text
  // the JSON must hold. Both empty: the case is not read as values.
  std::string json_error{};
  std::string json_shows{};
};

// `secret_file` is a local file whose text must never appear in a reply's display.
std::vector<HostileCase> HostileCases(const std::string& secret_file, const std::string& secret);

// Misbehaving servers behind an "https" URL. In `error`, "{peer}" stands for the server's
// "127.0.0.1:PORT". Peers that need a certificate use the test authority's (tls_fixture.h).
std::vector<HostileCase> TlsHostileCases();
// Replies that are well-formed XML but whose values would exhaust or mislead a reader of
// values: a million levels deep, a struct of a million members, a huge base64 value, numbers
// out of range, dates that do not exist. Each names what call --json must say.
std::vector<HostileCase> HostileValueCases();

}  // namespace brevandt::test
