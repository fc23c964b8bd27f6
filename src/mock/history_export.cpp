#include "mock/history_export.h"

#include <optional>

#include "mock/recordings.h"

namespace brevandt::mock {

TExportResult ExportHistoryEntries(THistoryStore& store, const std::vector<std::int64_t>& ids,
                                   const std::string& folder) {
  std::vector<THistoryEntry> entries;
  for (std::int64_t id : ids) {
    std::optional<THistoryEntry> e = store.Get(id);
    if (!e) throw Exception("No history entry " + std::to_string(id));
    entries.push_back(std::move(*e));
  }
  TExportResult result;
  TRecordingWriter writer(folder);
  for (const THistoryEntry& e : entries) {
    const std::string which = "history entry " + std::to_string(e.id);
    if (e.outcome == THistoryOutcome::Failure || e.outcome == THistoryOutcome::Cancelled) {
      result.skipped.push_back(which + " has no reply (" + HistoryOutcomeName(e.outcome) + ")");
    } else if (!e.request_kept || !e.reply_kept) {
      result.skipped.push_back(which + ": the history did not keep its texts");
    } else {
      try {
        writer.Add(e.request, e.reply);
        ++result.exported;
      } catch (const Exception& x) {
        result.skipped.push_back(which + ": " + x.what());
      }
    }
  }
  return result;
}

}  // namespace brevandt::mock
