#include "http/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <asio/ip/address.hpp>

#include "http/target.h"

namespace brevandt {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
}

bool IsAddress(const std::string& host) {
  std::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The reason of the last OpenSSL failure, "" when none is queued.
std::string LastOpenSslError() {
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
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "";
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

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
        if (ASN1_STRING_length(s) == 4) {
          add(std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
              std::to_string(p[3]));
        } else {
          add("an IPv6 address");
        }
      }
    }
    GENERAL_NAMES_free(sans);
  }
  if (names.empty()) {
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    add(cn);
  }
  return names;
}

// Where a session keeps the flag of a certificate request (Asio's layer uses the session's
// app data for itself).
int RequestFlagIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Called by OpenSSL when the server asks for a client certificate and none is set.
int NoteCertificateRequest(SSL* session, X509**, EVP_PKEY**) {
  if (auto* requested = static_cast<bool*>(SSL_get_ex_data(session, RequestFlagIndex())))
    *requested = true;
  return 0;  // go on without one: the server decides
}

// The system's trusted authorities. Where the trust store is a folder of certificates
// named by hash (as the system's own is), only the authorities a chain needs are read, when
// it needs them; reading the whole bundle would cost tens of milliseconds per context.
void UseSystemTrustStore(SSL_CTX* context) {
  if (const char* file = std::getenv(X509_get_default_cert_file_env())) {
    if (SSL_CTX_load_verify_locations(context, file, nullptr) != 1) ERR_clear_error();
  }
  const char* dir_env = std::getenv(X509_get_default_cert_dir_env());
  const std::string dir = dir_env ? dir_env : X509_get_default_cert_dir();
  bool hashed = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 2 && name.ends_with(".0")) {
      hashed = true;
      break;
    }
  }
  const int ok = hashed ? SSL_CTX_load_verify_locations(context, nullptr, dir.c_str())
                        : SSL_CTX_set_default_verify_paths(context);
  if (ok != 1) ERR_clear_error();
}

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
  const std::string na = Normalized(a);
  return !na.empty() && na == Normalized(b);
}

namespace tls {

void ConfigureContext(ssl_ctx_st* context, const TTlsOptions& options) {
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);  // checked after the handshake
  SSL_CTX_set_client_cert_cb(context, NoteCertificateRequest);
  UseSystemTrustStore(context);
  if (!options.CaFile.empty() &&
      SSL_CTX_load_verify_locations(context, options.CaFile.c_str(), nullptr) != 1)
    Fail("Cannot use the file of trusted certificates \"" + options.CaFile +
         "\": " + LastOpenSslError());
  if (options.CertFile.empty() != options.KeyFile.empty())
    Fail("A client certificate needs both its certificate file and its key file");
  if (!options.CertFile.empty()) {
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

void PrepareSession(ssl_st* session, const std::string& host, bool* certificate_requested) {
  SSL_set_ex_data(session, RequestFlagIndex(), certificate_requested);
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  if (IsAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    SSL_set_tlsext_host_name(session, host.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
}

void CheckPeer(ssl_st* session, const std::string& host, int port, const TTlsOptions& options) {
  const std::string where = TrustKey(host, port);
  std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(session), X509_free);
  if (!cert) {
    TCertificateInfo none;
    none.Host = host;
    none.Port = port;
    throw ECertificateError("The server " + where + " sent no certificate",
                            TCertificateProblem::Missing, std::move(none));
  }
  TCertificateInfo info;
  info.Host = host;
  info.Port = port;
  info.Sha256 = Sha256Of(cert.get());
  info.Subject = NameText(X509_get_subject_name(cert.get()));
  info.Issuer = NameText(X509_get_issuer_name(cert.get()));
  info.NotBefore = TimeText(X509_get0_notBefore(cert.get()));
  info.NotAfter = TimeText(X509_get0_notAfter(cert.get()));
  info.SelfSigned = X509_check_issued(cert.get(), cert.get()) == X509_V_OK;

  if (auto trusted = options.Trusted.find(where); trusted != options.Trusted.end()) {
    if (SameFingerprint(trusted->second, info.Sha256)) return;
    const std::string message = "The certificate of " + where +
                                " has changed: trusted SHA-256 fingerprint " + trusted->second +
                                ", presented " + info.Sha256;
    throw ECertificateError(message, TCertificateProblem::Changed, std::move(info));
  }
  if (!options.Verify) return;

  const long result = SSL_get_verify_result(session);
  if (result == X509_V_OK) return;
  const std::string reason = X509_verify_cert_error_string(result);
  std::string message = "The certificate of " + where;
  TCertificateProblem problem = TCertificateProblem::Other;
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      message += " has expired (valid until " + info.NotAfter + ")";
      problem = TCertificateProblem::Expired;
      break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      message += " is not valid before " + info.NotBefore;
      problem = TCertificateProblem::Expired;
      break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      message += " is for another name (" + NamesOf(cert.get()) + "), not " + host;
      problem = TCertificateProblem::NameMismatch;
      break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      message += " is not trusted (" + reason + ")";
      problem = TCertificateProblem::Untrusted;
      break;
    default:
      message += " failed verification (" + reason + ")";
      break;
  }
  throw ECertificateError(message, problem, std::move(info));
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
