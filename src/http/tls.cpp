/*
 * Sets up OpenSSL for client connections and judges the server's certificate while the handshake
 * is still running. ConfigureContext puts the callbacks, the trust store and the client
 * certificate on a context; PrepareSession then ties a TPeerCheck to one session and sets the name
 * or address to expect. During the handshake VerifyServer finds that TPeerCheck through the
 * session's ex-data, decides, and leaves a refusal in `refused` rather than throwing through
 * OpenSSL's C frames. CheckPeerPresent belongs after the handshake. Reasons for failures come from
 * OpenSSL's per-thread error queue.
 */
#include "http/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>

#include "http/target.h"

namespace brevandt {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
}

// The reason of the last OpenSSL failure, "" when none is queued.
std::string LastOpenSslError() {
  // ERR_get_error removes the oldest queued entry. ConfigureContext empties the queue at its
  // start, so what earlier work left there is not given as the reason.
  unsigned long code = ERR_get_error();
  std::string text;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    const char* reason = ERR_reason_error_string(code);
    text = reason ? reason : buffer;
  }
  ERR_clear_error();
  return text;
}

std::string NameText(X509_NAME* name) {
  if (name == nullptr) return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // Without ASN1_STRFLGS_ESC_MSB, bytes above 127 are printed as they are, so a name with accents
  // does not turn into backslash escapes.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // The bytes belong to the BIO and have no terminating zero, so they are copied by length before
  // `bio` frees them.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "";
  char buffer[80];
  // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026-12.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

// Two hex digits per byte with colons between: 0xAB gives 'A' (0xAB >> 4 is 10) and 'B' (0xAB & 15
// is 11), so the 32 bytes of SHA-256 make 95 characters. A failed digest gives "", which
// SameFingerprint never matches.
std::string Sha256Of(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) != 1) return "";
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < n; ++i) {
    if (i) text += ':';
    text += kHex[md[i] >> 4];
    text += kHex[md[i] & 15];
  }
  return text;
}

// The names a certificate is for: its DNS and IP subject alternative names, or else its
// common name.
std::string NamesOf(X509* cert) {
  std::string names;
  auto add = [&names](const std::string& name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  // The decoded list is a new object that the caller owns, hence GENERAL_NAMES_free below; it is
  // null for a certificate without the extension.
  auto* sans =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (sans) {
    for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
      if (name->type == GEN_DNS) {
        const ASN1_STRING* s = name->d.dNSName;
        add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                        static_cast<std::size_t>(ASN1_STRING_length(s))));
      } else if (name->type == GEN_IPADD) {
        const ASN1_STRING* s = name->d.iPAddress;
        const unsigned char* p = ASN1_STRING_get0_data(s);
        // An IP entry holds raw bytes in network order, 4 for IPv4 and 16 for IPv6; an entry of
        // another length is left out.
        if (ASN1_STRING_length(s) == 4) {
          add(std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
              std::to_string(p[3]));
        } else if (ASN1_STRING_length(s) == 16) {
          asio::ip::address_v6::bytes_type bytes;
          std::copy(p, p + 16, bytes.begin());
          add(asio::ip::address_v6(bytes).to_string());
        }
      }
    }
    GENERAL_NAMES_free(sans);
  }
  if (names.empty()) {
    // Starts empty because the lookup leaves the buffer alone when there is no common name; a long
    // one is cut to 255 characters. This text takes no part in the name check, which OpenSSL does
    // from what PrepareSession set.
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    add(cn);
  }
  return names;
}

// Where a session keeps its TPeerCheck: an ex-data index of its own, beside the stream's BIO.
int PeerCheckIndex() {
  // The local static registers the index once, on first use, even with several threads. A fresh
  // index per call would never find the stored pointer again.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

tls::TPeerCheck* PeerCheckOf(SSL* session) {
  return static_cast<tls::TPeerCheck*>(SSL_get_ex_data(session, PeerCheckIndex()));
}

// Called by OpenSSL when the server asks for a client certificate and none is set.
int NoteCertificateRequest(SSL* session, X509**, EVP_PKEY**) {
  if (tls::TPeerCheck* check = PeerCheckOf(session)) check->certificate_requested = true;
  return 0;  // go on without one: the server decides
}

// -- Checking the server's certificate during the handshake

struct TFound {
  TCertificateProblem problem;
  std::string text;  // what the message says of it
};

// Every problem the chain's verification reports, kept by the per-certificate callback:
// it goes on after each one, so that all of them are known.
int VerifyChainIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL passes `ok` as 0 for a problem. Returning 1 makes the verification carry on, and
// X509_verify_cert can then return 1 despite problems, so VerifyServer must also look at whether
// the list is empty.
int NoteProblem(int ok, X509_STORE_CTX* store) {
  if (ok) return 1;
  auto* found = static_cast<std::vector<std::pair<int, int>>*>(
      X509_STORE_CTX_get_ex_data(store, VerifyChainIndex()));
  if (found)
    found->emplace_back(X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_error_depth(store));
  return 1;
}

TCertificateInfo InfoOf(X509* cert, const std::string& host, int port) {
  TCertificateInfo info;
  info.Host = host;
  info.Port = port;
  info.Sha256 = Sha256Of(cert);
  info.Subject = NameText(X509_get_subject_name(cert));
  info.Issuer = NameText(X509_get_issuer_name(cert));
  info.NotBefore = TimeText(X509_get0_notBefore(cert));
  info.NotAfter = TimeText(X509_get0_notAfter(cert));
  // Asks whether the certificate could be its own issuer, going by names and key identifiers; the
  // signature itself is not computed.
  info.SelfSigned = X509_check_issued(cert, cert) == X509_V_OK;
  info.Names = NamesOf(cert);
  return info;
}

// One problem of the verification as the message words it.
TFound Describe(int code, int depth, const TCertificateInfo& info) {
  const std::string reason = X509_verify_cert_error_string(code);
  switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      // `info` describes the server's own certificate (depth 0), so its dates would be wrong for
      // one further up. An expired intermediate becomes Other: "failed verification (certificate
      // has expired in its chain)".
      if (depth > 0) break;
      return {TCertificateProblem::Expired, "has expired (valid until " + info.NotAfter + ")"};
    case X509_V_ERR_CERT_NOT_YET_VALID:
      if (depth > 0) break;
      return {TCertificateProblem::Expired, "is not valid before " + info.NotBefore};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return {TCertificateProblem::NameMismatch,
              "is for another name (" + info.Names + "), not " + info.Host};
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return {TCertificateProblem::Untrusted, "is not trusted (" + reason + ")"};
    default:
      break;
  }
  return {TCertificateProblem::Other,
          "failed verification (" + reason + (depth > 0 ? " in its chain" : "") + ")"};
}

// "a", "a and b", "a, b and c".
std::string Enumeration(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 adds ", " and i = 2, the last, adds " and ".
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// Checks the server's chain, name and trusted fingerprint while the handshake runs, so that a
// refusal ends the handshake before the client's certificate (or anything else of the
// client's) goes to a server it does not trust. What was refused is kept in the session's
// TPeerCheck for the exchange to report.
int VerifyServer(X509_STORE_CTX* store, void*) {
  // OpenSSL attaches the session to the store context as ex-data, and the TPeerCheck hangs on the
  // session in turn.
  SSL* session =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  tls::TPeerCheck* check = session ? PeerCheckOf(session) : nullptr;
  // A session that did not go through PrepareSession has no TPeerCheck and gets OpenSSL's plain
  // verification.
  if (check == nullptr) return X509_verify_cert(store) == 1 ? 1 : 0;

  std::vector<std::pair<int, int>> found;  // error code, depth
  X509_STORE_CTX_set_ex_data(store, VerifyChainIndex(), &found);
  X509_STORE_CTX_set_verify_cb(store, NoteProblem);
  const int verified = X509_verify_cert(store);
  // `found` is a local of this function, so the pointer to it is taken back before the store
  // context can outlive it.
  X509_STORE_CTX_set_ex_data(store, VerifyChainIndex(), nullptr);
  X509* cert = X509_STORE_CTX_get0_cert(store);
  if (cert == nullptr) return 0;

  TCertificateInfo info = InfoOf(cert, check->host, check->port);
  const std::string where = TrustKey(check->host, check->port);
  // An entry for this host and port decides alone, both ways: a match is accepted whatever the
  // chain says, and a mismatch is refused even with a valid chain or with Verify off. The test
  // must therefore stay ahead of the one for Verify.
  if (auto trusted = check->options.Trusted.find(where); trusted != check->options.Trusted.end()) {
    if (SameFingerprint(trusted->second, info.Sha256)) {
      // Replaces the error the chain check may have left, so that the session's verify result
      // agrees with the acceptance.
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    }
    const std::string message = "The certificate of " + where +
                                " has changed: trusted SHA-256 fingerprint " + trusted->second +
                                ", presented " + info.Sha256;
    check->refused.emplace(message, TCertificateProblem::Changed, std::move(info));
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  if (!check->options.Verify || (verified == 1 && found.empty())) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  // Verification can fail without the callback having noted anything. One entry is needed in any
  // case, for the message and for found.front() below.
  if (found.empty()) found.emplace_back(X509_STORE_CTX_get_error(store), 0);

  std::vector<TFound> problems;
  for (const auto& [code, depth] : found) {
    TFound f = Describe(code, depth, info);
    bool seen = false;
    // Each kind is kept once, with its first text; Other is compared by text, since its entries
    // can be unrelated. A missing local issuer and an unverifiable leaf signature are both
    // Untrusted and give a single "is not trusted (...)".
    for (const TFound& p : problems)
      seen = seen ||
             (f.problem == TCertificateProblem::Other ? p.text == f.text : p.problem == f.problem);
    if (!seen) problems.push_back(std::move(f));
  }
  // Sorts by the order of the enumerators in TCertificateProblem, because ECertificateError takes
  // the first as its `Problem`; reordering that enum changes what callers see there. An expired
  // self-signed certificate reads "is not trusted (...) and has expired (...)", whichever was
  // reported first.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const TFound& a, const TFound& b) { return a.problem < b.problem; });
  std::vector<std::string> texts;
  std::vector<TCertificateProblem> kinds;
  for (const TFound& p : problems) {
    texts.push_back(p.text);
    kinds.push_back(p.problem);
  }
  check->refused.emplace("The certificate of " + where + " " + Enumeration(texts), std::move(kinds),
                         std::move(info));
  // OpenSSL picks the alert it sends to the server from this code: the first problem as reported,
  // not as sorted.
  X509_STORE_CTX_set_error(store, found.front().first);
  return 0;
}

// The system's trusted authorities. Where the trust store is a folder of certificates
// named by hash (as the system's own is), only the authorities a chain needs are read, when
// it needs them; reading the whole bundle would cost tens of milliseconds per context.
void UseSystemTrustStore(SSL_CTX* context) {
  // The file named by the environment is loaded at once, in addition to what the steps below find.
  // If it cannot be loaded it is passed over, and its error is dropped so that no later message
  // quotes it.
  if (const char* file = std::getenv(X509_get_default_cert_file_env())) {
    if (SSL_CTX_load_verify_locations(context, file, nullptr) != 1) ERR_clear_error();
  }
  const char* dir_env = std::getenv(X509_get_default_cert_dir_env());
  const std::string dir = dir_env ? dir_env : X509_get_default_cert_dir();
  bool hashed = false;
  std::error_code ec;
  // One name ending in ".0" is enough: in OpenSSL's folder layout that is the first certificate
  // for a subject hash. A missing or unreadable folder sets `ec`, which ends the loop with
  // `hashed` still false.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 2 && name.ends_with(".0")) {
      hashed = true;
      break;
    }
  }
  // The folder is only registered here and searched by hash during a verification.
  const int ok = hashed ? SSL_CTX_load_verify_locations(context, nullptr, dir.c_str())
                        : SSL_CTX_set_default_verify_paths(context);
  if (ok != 1) ERR_clear_error();
}

// Keeps only hex digits, in upper case: "ab:cd 12" becomes "ABCD12". The casts matter because
// isxdigit and toupper are undefined for negative char values.
std::string Normalized(const std::string& fingerprint) {
  std::string out;
  for (char c : fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string TrustKey(const std::string& host, int port) {
  return HostText(host) + ":" + std::to_string(port);
}

bool SameFingerprint(const std::string& a, const std::string& b) {
  // Text without a hex digit normalizes to "" and matches nothing, not even another such text, so
  // a failed digest cannot match an empty entry.
  const std::string na = Normalized(a);
  return !na.empty() && na == Normalized(b);
}

namespace tls {

void ConfigureContext(ssl_ctx_st* context, const TTlsOptions& options) {
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Checked by VerifyServer during the handshake, which also decides what an unverified or
  // fingerprint-trusted server may do.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // The callback takes the place of OpenSSL's own verification. SSL_VERIFY_PEER above is what lets
  // its 0 end the handshake; under SSL_VERIFY_NONE a client would go on regardless.
  SSL_CTX_set_cert_verify_callback(context, VerifyServer, nullptr);
  SSL_CTX_set_client_cert_cb(context, NoteCertificateRequest);
  UseSystemTrustStore(context);
  // Adds to the system's authorities, it does not replace them.
  if (!options.CaFile.empty() &&
      SSL_CTX_load_verify_locations(context, options.CaFile.c_str(), nullptr) != 1)
    Fail("Cannot use the file of trusted certificates \"" + options.CaFile +
         "\": " + LastOpenSslError());
  // True when exactly one of the two is set.
  if (options.CertFile.empty() != options.KeyFile.empty())
    Fail("A client certificate needs both its certificate file and its key file");
  if (!options.CertFile.empty()) {
    // The client's own certificate must come first in the file, then its chain.
    if (SSL_CTX_use_certificate_chain_file(context, options.CertFile.c_str()) != 1)
      Fail("Cannot use the client certificate \"" + options.CertFile + "\": " + LastOpenSslError());
    if (SSL_CTX_use_PrivateKey_file(context, options.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      Fail("Cannot use the client certificate's key \"" + options.KeyFile +
           "\": " + LastOpenSslError());
    if (SSL_CTX_check_private_key(context) != 1)
      Fail("The key \"" + options.KeyFile + "\" does not belong to the client certificate \"" +
           options.CertFile + "\"");
  }
}

std::string LastErrorReason() {
  // Reads the newest entry, unlike LastOpenSslError. `reason` points into OpenSSL's static texts
  // and stays valid after the queue is cleared.
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : "unknown error";
}

void PrepareSession(ssl_st* session, TPeerCheck* check) {
  // Must happen before the handshake: VerifyServer and NoteCertificateRequest reach `check` only
  // through this slot. The session stores the bare pointer and does not own it.
  SSL_set_ex_data(session, PeerCheckIndex(), check);
  const std::string& host = check->host;
  auto cannot = [&](const std::string& what) {
    ERR_clear_error();
    Fail(HandshakeFailure(host, check->port, "cannot check the certificate against " + what));
  };
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  // An IPv6 zone ("%eth0") says where to send, not whom the certificate is for; an IPv4
  // address mapped into IPv6 is that IPv4 address.
  const std::string address = host.substr(0, host.find('%'));
  std::error_code not_address;
  asio::ip::address ip = asio::ip::make_address(address, not_address);
  if (!not_address) {
    if (ip.is_v6() && ip.to_v6().is_v4_mapped())
      ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    const std::string expected = ip.to_string();
    if (X509_VERIFY_PARAM_set1_ip_asc(param, expected.c_str()) != 1)
      cannot("the address " + expected);
  } else {
    // SNI carries host names only, so it is set in this branch and not for an address.
    if (SSL_set_tlsext_host_name(session, host.c_str()) != 1) cannot("the name " + host);
    // A wildcard must be a whole label: "*.name" still counts, "w*.name" does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
      cannot("the name " + host);
  }
}

void CheckPeerPresent(ssl_st* session, const TPeerCheck& check) {
  // The get1 call returns a reference of its own, which the unique_ptr gives back.
  std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(session), X509_free);
  if (cert) return;
  TCertificateInfo none;
  none.Host = check.host;
  none.Port = check.port;
  throw ECertificateError("The server " + TrustKey(check.host, check.port) + " sent no certificate",
                          TCertificateProblem::Missing, std::move(none));
}

std::string HandshakeFailure(const std::string& host, int port, const std::string& reason) {
  return "TLS handshake with " + TrustKey(host, port) + " failed" +
         (reason.empty() ? std::string() : " (" + reason + ")");
}

std::string Describe(ssl_st* session) {
  return std::string(SSL_get_version(session)) + ", " + SSL_get_cipher_name(session);
}

}  // namespace tls
}  // namespace brevandt
