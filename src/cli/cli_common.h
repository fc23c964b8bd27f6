#pragma once
// What the command line's files share.
#include <string>
#include <string_view>

namespace brevandt::cli {

// The bytes of FILE, or of standard input when FILE is "-".
std::string ReadInput(const std::string& file);

// Writes to standard output: byte for byte into a pipe or a file; on a terminal, with escape
// sequences and other controls made visible (TerminalSafe), since the text is the server's.
void WriteOut(std::string_view bytes);

}  // namespace brevandt::cli
