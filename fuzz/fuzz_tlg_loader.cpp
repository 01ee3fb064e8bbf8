// Any bytes as a .tlg log file: loading must not crash, exporting what was
// read must not either, and what was read must save back to exactly the bytes
// it came from (the 8-bit texts map to Unicode and back one to one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log/log_export.h"
#include "log/tlg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vornix::TBytes input(data, data + size);
  vornix::TLogTree tree;
  vornix::TTlgStatus status = vornix::ReadTlg(input, tree);
  vornix::LogTreeToText(tree);
  vornix::LogTreeToRtf(tree);
  vornix::LogTreeToIndentedText(tree);
  vornix::TBytes saved = vornix::WriteTlg(tree);
  if (status == vornix::TTlgStatus::tlgOk) {
    // Trailing bytes after the last node are ignored on loading.
    if (saved.size() > input.size() || !std::equal(saved.begin(), saved.end(), input.begin())) std::abort();
  }
  vornix::TLogTree again;
  if (vornix::ReadTlg(saved, again) != vornix::TTlgStatus::tlgOk || vornix::WriteTlg(again) != saved) std::abort();
  return 0;
}
