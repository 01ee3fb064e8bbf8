#pragma once

#include <optional>
#include <string>

#include "base/file_read.h"
#include "base/silent_abort.h"
#include "cli/cli_app.h"

namespace vornix::cli {

// The run's own confirmation was declined: the command ends without having
// done anything, which is not a failure (exit code 2). Every other silent
// abort follows a message about what went wrong (exit code 1).
class EDeclined : public ESilentAbort {
public:
  EDeclined() : ESilentAbort("Declined") {}
};

// The files a command reads and writes, with the one wording of their errors.

// The whole input file, or nothing after its error was printed on stderr.
std::optional<TBytes> ReadInputFile(TCliContext& context, const std::string& path, const TFileLimit& limit);
void ReportReadError(TCliContext& context, const std::string& path, const TFileReadError& error);
void ReportWriteError(TCliContext& context, const std::string& path);

// Asks before an existing file is replaced: -y answers yes, a person at the
// terminal is asked, anyone else gets the safe No, which ends the command
// (exit code 2).
void ConfirmOverwrite(const std::string& path);
// The same question; false when declined, for callers that end by themselves.
bool OverwriteConfirmed(const std::string& path);

// Why the firmware list could not be loaded, with the container's path and
// what to do about it.
std::string FirmwareLoadFailureText(const std::string& containerFile);

} // namespace vornix::cli
