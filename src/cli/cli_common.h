#pragma once
// What the command line's files share.
#include <string>

namespace brevandt::cli {

// The bytes of FILE, or of standard input when FILE is "-".
std::string ReadInput(const std::string& file);

void WriteOut(const std::string& bytes);

}  // namespace brevandt::cli
