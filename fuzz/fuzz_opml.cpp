// The service list reader over arbitrary bytes written to a file, as the window reads
// "service.opml": items, their attributes and outline texts, the trace and the head.
#include <cmath>
#include <string>

#include "fuzz_common.h"
#include "opml/opml.h"
#include "util/errors.h"

using namespace brevandt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (brevandt::fuzz::ProcessDir::Path() / "service.opml").string();
  brevandt::fuzz::WriteWhole(path, brevandt::fuzz::Bytes(data, size));

  TOpml opml;
  opml.LoadFromFile(path);  // the file exists: no exception
  FUZZ_CHECK(opml.FileName() == path);
  FUZZ_CHECK(!opml.Encoding().empty());
  for (const auto& item : opml.Items()) {
    FUZZ_CHECK(item->Owner() == &opml);
    FUZZ_CHECK(item->Children().empty());
    for (const std::string& line : item->Attributes()) {
      const std::size_t eq = line.find('=');
      FUZZ_CHECK(eq != std::string::npos && eq > 0 && eq + 1 < line.size());
      const std::string name = line.substr(0, eq);
      // The first line of a name answers for it.
      FUZZ_CHECK(item->Attribute(name) == line.substr(eq + 1));
    }
    item->Text();
    item->ItemType();
    const std::string outline = item->OutlineText();
    FUZZ_CHECK(outline.starts_with("<outline") && outline.ends_with(" />"));
  }
  FUZZ_CHECK(opml.Trace().size() >= opml.Items().size());
  for (const std::string& line : opml.Trace()) FUZZ_CHECK(!line.empty());
  const TOpmlHead& head = opml.Head();
  FUZZ_CHECK(std::isfinite(head.DateCreated) && std::isfinite(head.DateModified));
  FUZZ_CHECK(head.DateCreated >= -693594 && head.DateCreated < 2958466);
  FUZZ_CHECK(head.DateModified >= -693594 && head.DateModified < 2958466);

  // A second load of the same file adds the same items again and grows the trace.
  const std::size_t items = opml.Items().size(), trace = opml.Trace().size();
  opml.LoadFromFile(path);
  FUZZ_CHECK(opml.Items().size() == items);
  FUZZ_CHECK(opml.Trace().size() == 2 * trace);
  return 0;
}
