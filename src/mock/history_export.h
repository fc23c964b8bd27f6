#pragma once
// Entries of the history as recordings: what the command line's "history export" and the
// window's "serve the selected entries" both do before the mock server serves them.
#include <cstdint>
#include <string>
#include <vector>

#include "history/history.h"

namespace brevandt::mock {

struct TExportResult {
  int exported = 0;
  // One line for each entry that could not be exported, and why.
  std::vector<std::string> skipped;
};

// Adds the entries `ids` (in that order) to the recordings folder `folder` (created when
// needed). An entry without a reply (a failure, a cancelled call, a reply the history did
// not keep) is skipped; an entry that does not exist raises Exception before anything is
// written.
TExportResult ExportHistoryEntries(THistoryStore& store, const std::vector<std::int64_t>& ids,
                                   const std::string& folder);

}  // namespace brevandt::mock
