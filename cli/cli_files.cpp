/*
 * Gives commands one way to read input files, report read and write errors, and confirm an
 * overwrite. ReadInputFile prints any read error to the context's stderr before returning nothing,
 * and both reporters pass their text through TerminalSafeText. ConfirmOverwrite builds on
 * OverwriteConfirmed and turns a declined answer into EDeclined.
 */
#include "cli/cli_files.h"

#include <filesystem>
#include <ostream>

#include "base/format.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"

namespace vornix::cli {

std::optional<TBytes> ReadInputFile(TCliContext& context, const std::string& path, const TFileLimit& limit) {
  TFileReadError error;
  auto data = ReadFileBytes(path, limit, &error);
  if (!data) ReportReadError(context, path, error);
  return data;
}

void ReportReadError(TCliContext& context, const std::string& path, const TFileReadError& error) {
  context.Err << TerminalSafeText(FileReadErrorText(path, error)) << "\n";
}

void ReportWriteError(TCliContext& context, const std::string& path) {
  context.Err << TerminalSafeText(FileWriteErrorText(path)) << "\n";
}

bool OverwriteConfirmed(const std::string& path) {
  // The error code keeps exists and is_directory from throwing. A path that cannot be checked
  // counts as absent, so no question is asked and the write itself meets the problem.
  std::error_code ec;
  // A folder is not replaced by a file: the write reports it.
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) return true;
  return AskYesNo(FormatMsg("File %s already exists.\\nOverwrite it?", path));
}

void ConfirmOverwrite(const std::string& path) {
  if (!OverwriteConfirmed(path)) throw EDeclined();
}

std::string FirmwareLoadFailureText(const std::string& containerFile) {
  std::error_code ec;
  const std::string where = "\"" + TerminalSafeLine(containerFile) + "\"";
  // Only a container that is missing gets the advice to put it beside the program. Any other
  // failure gets only the advice to install again, and that includes a failed existence check.
  if (!std::filesystem::exists(containerFile, ec))
    return "Loading ESC Data FAILED.\nThe firmware container " + where +
           " is missing: install the program again, or put the container beside it.";
  return "Loading ESC Data FAILED.\nThe firmware container " + where +
         " could not be read (damaged or from another version): install the program again.";
}

} // namespace vornix::cli
