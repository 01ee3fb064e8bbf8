/*
 * Builds the --json document. Put and Learn fill two objects, NoteError gathers trimmed failure
 * lines, and Text merges them at the end. TErrorNotes copies each character to the real stream and
 * notes each finished line.
 */
#include "cli/json_report.h"

#include "base/text.h"
#include "cli/json_text.h"

namespace vornix::cli {

void TJsonReport::Put(const nlohmann::json& fields) {
  // Only top-level keys are merged; a key that is put again is replaced whole.
  for (const auto& [key, value] : fields.items()) FDoc[key] = value;
}

void TJsonReport::Learn(const std::string& key, nlohmann::json value) { FLearnt[key] = std::move(value); }

void TJsonReport::NoteError(const std::string& text) {
  const std::string line = Trim(text);
  if (line.empty()) return;
  FErrors += (FErrors.empty() ? "" : "\n") + line;
}

std::string TJsonReport::Text(int exitCode) const {
  // A successful run prints only what was put; learnt fields are dropped.
  if (exitCode == 0) return FDoc.empty() ? std::string() : JsonText(FDoc) + "\n";
  nlohmann::json doc = FLearnt;
  // Put fields win over learnt ones with the same key.
  for (const auto& [key, value] : FDoc.items()) doc[key] = value;
  doc["ok"] = false;
  // A run that failed without a word still says how it ended.
  doc["error"] = FErrors.empty() ? "failed with exit code " + std::to_string(exitCode) : FErrors;
  return JsonText(doc) + "\n";
}

TErrorNotes::~TErrorNotes() {
  // A last line that has no line end is still noted.
  if (!FLine.empty()) FReport.NoteError(FLine);
}

void TErrorNotes::Take(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    if (s[i] != '\n') {
      FLine += s[i];
      continue;
    }
    FReport.NoteError(FLine);
    FLine.clear();
  }
}

TErrorNotes::int_type TErrorNotes::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  Take(&ch, 1);
  return FTarget.sputc(ch);
}

std::streamsize TErrorNotes::xsputn(const char* s, std::streamsize n) {
  Take(s, n);
  return FTarget.sputn(s, n);
}

int TErrorNotes::sync() { return FTarget.pubsync(); }

} // namespace vornix::cli
