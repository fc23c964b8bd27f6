#pragma once
// What a request may carry beyond the fixed headers: Basic sign-in for the server and the
// proxy, and the user's own header lines.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevandt {

// A user name and password for HTTP Basic sign-in. No user name: no sign-in.
struct TCredentials {
  std::string User;
  std::string Password;
  bool Empty() const { return User.empty(); }
};

// The "Authorization" / "Proxy-Authorization" value: "Basic " and the Base64 of
// user ":" password. A user name holding ":" and control characters in either part cannot
// be sent and fail with a message that names the user, never the password.
std::string BasicAuthorization(const TCredentials& credentials);

// The user's extra header lines, "Name: value" each; blank lines are skipped. A line that is
// not a valid header, or that names a header the client writes itself, fails with a message
// naming the line. Returns the headers as name and value.
std::vector<std::pair<std::string, std::string>> CheckExtraHeaders(
    const std::vector<std::string>& lines);

// A sign-in value as it may be shown: its scheme only, "Basic (hidden)".
std::string HiddenSignIn(std::string_view value);
// A request head as it may be shown: "Authorization" and "Proxy-Authorization" with their
// values hidden, every other line as it is.
std::string WithoutSignIn(const std::string& http_head);

}  // namespace brevandt
