#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/ini_file.h"
#include "core/vornix.h"

namespace vornix {

// ESC settings files: ".ini" holds one ESC in section "ESC0", ".ixi" several
// in "ESC1".."ESC8" by slot. Loading never writes to an ESC: the file's
// values are merged into a settings object.

using TSetupFileValue = std::variant<std::string, long>;

// The keys and values a settings file holds for this ESC, in the file's order.
std::vector<std::pair<std::string, TSetupFileValue>> SetupFileValues(const TVornix& aVornix);

// "ESC%d".
std::string SetupFileSection(int ESCNum);

// Writes the ESC's keys into its section; sections of other ESCs stay.
void WriteSetupSection(TIniFile& ini, const TVornix& aVornix, int ESCNum);
// The same into a file; false only for an empty file name or a file that
// cannot be written.
bool SaveSetupToIniFile_Multiple(const std::string& IniFileName, const TVornix& aVornix, int ESCNum);

// Reads section "ESC%d" and merges it into aVornix (which must hold settings
// read successfully). DataAvailable tells whether the section exists. With
// ESCLayoutRevMatch set on entry, only a file of the same layout, layout
// revision and firmware revision is taken, and ESCLayoutRevMatch tells
// whether it was. A file of another revision is offered for transformation;
// one of another ESC mode aborts the action.
// Values are read strictly: a key holding no plain decimal number, or one
// outside the parameter's range, fails the read and is named in Problem.
bool ReadSetupFromIniFile_Multiple(const TIniFile& ini, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch, std::string* Problem = nullptr);
// The same from a file; false for an empty name or a file that cannot be read.
bool ReadSetupFromIniFile_Multiple(const std::string& FileName, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch, std::string* Problem = nullptr);

// The name proposed when saving: "Vornix32_%s_%s.%s" with the ESC's short
// information (stripped of what a file name cannot hold), the date as YYMMDD
// and "ini" or "ixi".
std::string ProposedSetupFileName(const TVornix& aVornix, int year, int month, int day, bool IsMultiple);

} // namespace vornix
