#pragma once
// Passwords given on the mock server's command line: a URL's user part ("http://ann:pw@host/")
// is shown with its password as "***", and blanked in the process's arguments once read.
#include <string>
#include <string_view>

namespace brevandt::mock {

// `url` with the password of its user part (between "://" and the last "@" before any "?"
// or "#") as "***"; unchanged when it has none.
std::string RedactedUrl(std::string_view url);

// Replaces the value of each "--upstream URL" in the argument vector by its redacted form
// (or, where that is longer, by the URL without its password), so that the process list no
// longer shows the password; true when there was one.
bool HideUrlPasswordsInArguments(int argc, char** argv);

}  // namespace brevandt::mock
