#pragma once
// The program's title and about text, built from the version data of its executable, and
// the last-write time of a file.
#include <string>

#include "util/datetime.h"

namespace brevandt {

// Product name, " ver.", product version: "Brevandt XML-RPC Client ver.1.10"; " ver." alone
// for a file without version data.
std::string AppTitle(const std::string& exe);

// Product name, " ver.", product version, " build:", file version, two line breaks,
// "compiled " and the executable's last-write date and time in the "c" form.
std::string AboutText(const std::string& exe);

// Last-write time of the first file matching `pattern` (wildcards allowed), as local
// date-time with two-second resolution; 0 when nothing matches.
TDateTime FileDateOf(const std::string& pattern);

// The "c" form: the date in the user's short date format and, only when the time of day
// is not midnight, a blank and the time in the user's long time format.
std::string FormatDateTimeC(TDateTime value);

}  // namespace brevandt
