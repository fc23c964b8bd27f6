/*
 * Prepares the sign-in and the caller's own header lines for a request, and masks sign-in values
 * in text meant for display. BasicAuthorization and CheckExtraHeaders test their input first and
 * throw on the first thing that does not fit, so a returned value has passed the checks. Control
 * characters are refused because a CR or LF inside a value would end its header line and begin
 * another. WithoutSignIn walks a finished request head line by line and leaves the masking to
 * HiddenSignIn. Nothing is shared between calls.
 */
#include "http/request_headers.h"

#include <algorithm>
#include <string_view>

#include "util/errors.h"
#include "util/text.h"

namespace brevandt {

namespace {

// Three bytes become four digits of six bits each, and a short tail is padded with "=". "Ma" gives
// v = 0x4D6100, digits 19, 22 and 4, so "TWE=".
std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter for bytes from 0x80 up: where char is signed, they would widen to negative
    // numbers and spill ones over the neighbouring bits.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += rest == 2 ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Tab counts as a control character here, while bytes from 0x80 up pass, so UTF-8 text is
// accepted.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// A token character of a header name.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Headers the client writes itself (or that would change how the request is framed).
constexpr std::string_view kOwnHeaders[] = {
    "Connection", "Content-Type",      "Content-Length", "Proxy-Connection", "Host",
    "Accept",     "Accept-Encoding",   "User-Agent",     "Authorization",    "Proxy-Authorization",
    "Cookie",     "Transfer-Encoding",
};

}  // namespace

std::string BasicAuthorization(const TCredentials& credentials) {
  // The receiver splits the decoded text at its first ":", so one in the name would move the rest
  // of the name into the password. The password may hold colons.
  if (credentials.User.find(':') != std::string::npos)
    throw Exception("The user name \"" + credentials.User + "\" must not contain \":\"");
  if (HasControl(credentials.User) || HasControl(credentials.Password))
    throw Exception("The sign-in of user \"" + credentials.User +
                    "\" cannot be sent: its name or password holds a control character");
  return "Basic " + Base64(credentials.User + ":" + credentials.Password);
}

std::vector<std::pair<std::string, std::string>> CheckExtraHeaders(
    const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    const std::size_t colon = line.find(':');
    // The name is not trimmed: in "X-A : 1" the blank before the colon is no token character and
    // the line is refused. A line without a colon leaves the name empty and fails the same test.
    // An empty value is accepted.
    const std::string_view name =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(0, colon);
    const std::string_view value = colon == std::string::npos
                                       ? std::string_view()
                                       : TrimBlanks(std::string_view(line).substr(colon + 1));
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar) ||
        HasControl(value.empty() ? std::string_view() : value))
      throw Exception("The extra header line \"" + line + "\" is not a valid header (Name: value)");
    for (std::string_view own : kOwnHeaders)
      if (SameText(name, own))
        throw Exception("The extra header \"" + std::string(name) +
                        "\" is written by the client itself and cannot be set");
    headers.emplace_back(std::string(name), std::string(value));
  }
  return headers;
}

std::string HiddenSignIn(std::string_view value) {
  const std::size_t blank = value.find(' ');
  // Without a blank there is no scheme to tell apart from the secret, so nothing of the value is
  // kept and the result is just "(hidden)".
  return std::string(value.substr(0, blank == std::string_view::npos ? 0 : blank + 1)) + "(hidden)";
}

std::string WithoutSignIn(const std::string& http_head) {
  std::string text;
  std::size_t at = 0;
  while (at < http_head.size()) {
    std::size_t end = http_head.find("\r\n", at);
    if (end == std::string::npos) end = http_head.size();
    const std::string_view line = std::string_view(http_head).substr(at, end - at);
    bool secret = false;
    for (std::string_view name : {"Authorization:", "Proxy-Authorization:"}) {
      if (StartsWithText(line, name)) {
        text.append(name).append(" ");
        // Leading blanks go first, since HiddenSignIn cuts at the first blank and would otherwise
        // lose the scheme.
        std::string_view value = line.substr(name.size());
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        text += HiddenSignIn(value);
        secret = true;
      }
    }
    if (!secret) text.append(line);
    if (end < http_head.size()) text += "\r\n";
    // After a last line without CR LF this lands beyond the end of the text, which ends the loop.
    at = end + 2;
  }
  return text;
}

}  // namespace brevandt
