#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornix::cli {

// One option of a command. The same row parses the option and shows it in
// the help, so what the help says is what the parser takes. A command keeps
// its rows beside the code that uses the values; adding an option is adding
// a row.
struct TOptionRow {
  std::vector<std::string> Names; // "-o", "--out"
  std::string Value;              // "OUT.wav"; empty for a switch
  std::string Help;               // what it does, its values and their range
  // Takes the value (empty for a switch). On a bad value returns false and
  // says what the option takes ("takes a whole number from 0 to 15").
  std::function<bool(const std::string& value, std::string& error)> Apply;
  // Only for these kinds of a command that serves several ("esc"); empty: all.
  std::string Scope = {};
};

using TOptionRows = std::vector<TOptionRow>;

// A blank the help never breaks a line at ("1F06 (STM32F031x6)").
inline constexpr char kNoBreak = '\x1F';

// Value takers for the rows.
std::function<bool(const std::string&, std::string&)> TextValue(std::string& out);
std::function<bool(const std::string&, std::string&)> SwitchValue(bool& out);
// A whole number in min..max; "1.5", "1e3", "+2" and "0x10" are refused.
std::function<bool(const std::string&, std::string&)> WholeValue(std::int64_t min, std::int64_t max, std::int64_t& out);
std::function<bool(const std::string&, std::string&)> WholeValue(int min, int max, int& out);
// A decimal number in min..max.
std::function<bool(const std::string&, std::string&)> DecimalValue(double min, double max, double& out);
// One of the names, compared exactly.
std::function<bool(const std::string&, std::string&)> ChoiceValue(std::vector<std::string> names, std::string& out);

// "one of: a, b, c" as errors and the help write it.
std::string ChoiceList(const std::vector<std::string>& names);

// Reads the arguments after the command word (or its sub-command) against the
// rows: options with their values, everything else in order into positional.
// An unknown option or a bad value gives false and error, e.g.
// "--seed takes a whole number from 0 to 4294967295, not \"1.5\"".
// given receives each row taken, in order (for scope checks).
bool ParseCommandArgs(const std::vector<std::string>& args, std::size_t from, const TOptionRows& rows,
                      std::vector<std::string>& positional, std::string& error, std::vector<const TOptionRow*>* given = nullptr);

// The rows as help lines: "    --delay MS        every answer MS later, 0..600000"
// with long texts wrapped under their column.
std::string OptionRowsHelp(const TOptionRows& rows, std::size_t indent);

} // namespace vornix::cli
