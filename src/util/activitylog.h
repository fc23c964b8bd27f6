#pragma once
// The activity log: one text file to which every line is appended as
// "yyyy-mm-dd hh:nn:ss", TAB, the text, CR LF. The file is opened, appended to and closed
// for every line, so it is complete on disk after each one.
#include <chrono>
#include <string>
#include <string_view>

namespace brevandt {

// Local time as "yyyy-mm-dd hh:nn:ss".
std::string LogTimestamp(std::chrono::system_clock::time_point when);

// Appends one line; creates the file when missing, readable by its owner only, since the
// log holds request texts that can carry passwords. The line goes out in one write under
// an exclusive lock, so two programs logging to the same file never split each other's
// lines. Raises EInOutError when the file cannot be created, opened or written.
void AppendLogLine(const std::string& path, std::string_view text);

// The same for `text` with every run of tab, line feed, carriage return and blank written
// as one blank, packed as it is written: a long text is never copied whole. The lock is
// held from the line's first byte to its last.
void AppendPackedLogLine(const std::string& path, std::string_view text);

}  // namespace brevandt
