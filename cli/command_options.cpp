/*
 * Builds and reads option rows. Value takers are closures that parse one argument, write the
 * result through a reference captured when the row is built, and on failure say what the option
 * takes. ParseCommandArgs matches a command's arguments against its rows and calls their Apply.
 * OptionRowsHelp writes the same rows as aligned, wrapped help. A kNoBreak blank stays inside one
 * word while text is handled and is turned back into a space before it is printed.
 */
#include "cli/command_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace vornix::cli {

namespace {

constexpr std::size_t kHelpColumn = 34;
constexpr std::size_t kLineWidth = 110;

bool ParseWhole(const std::string& text, std::int64_t& value) {
  // from_chars takes a leading '-' but neither '+' nor blanks.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

bool ParseDecimal(const std::string& text, double& value) {
  // Only digits, '.' and '-' get past this check, so "1e3", "+2" and blanks are refused before the
  // stream reads. The stream must then use up all the text, which refuses "1.2.3" and "1-2".
  if (text.empty() || text.find_first_not_of("0123456789.-") != std::string::npos) return false;
  std::istringstream in(text);
  in >> value;
  return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : separator) + n;
  return text;
}

std::string NumberText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Words of text on lines of at most width, the first one after firstUsed
// characters, the rest after indent blanks.
std::string Wrapped(const std::string& text, std::size_t firstUsed, std::size_t indent) {
  std::istringstream words(text);
  std::string out, word;
  std::size_t used = firstUsed;
  bool lineStart = true;
  while (words >> word) {
    // A word is moved to a new line only when it is not the first on its line. A word wider than
    // the line therefore still goes out whole, on a line of its own.
    if (!lineStart && used + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineStart = false;
  }
  // Turning kNoBreak into a space only after wrapping lets a marked blank count as part of one
  // word for the >> reads.
  std::replace(out.begin(), out.end(), kNoBreak, ' ');
  return out;
}

} // namespace

std::function<bool(const std::string&, std::string&)> TextValue(std::string& out) {
  return [&out](const std::string& value, std::string&) {
    out = value;
    return true;
  };
}

std::function<bool(const std::string&, std::string&)> SwitchValue(bool& out) {
  return [&out](const std::string&, std::string&) {
    out = true;
    return true;
  };
}

std::function<bool(const std::string&, std::string&)> WholeValue(std::int64_t min, std::int64_t max, std::int64_t& out) {
  return [min, max, &out](const std::string& value, std::string& error) {
    std::int64_t v = 0;
    if (!ParseWhole(value, v) || v < min || v > max) {
      error = "takes a whole number from " + std::to_string(min) + " to " + std::to_string(max);
      return false;
    }
    out = v;
    return true;
  };
}

std::function<bool(const std::string&, std::string&)> WholeValue(int min, int max, int& out) {
  return [min, max, &out](const std::string& value, std::string& error) {
    std::int64_t v = 0;
    // The int form checks through the 64-bit form, so range and error text match, and the cast
    // cannot overflow because v lies within int min..max.
    if (!WholeValue(std::int64_t{min}, std::int64_t{max}, v)(value, error)) return false;
    out = static_cast<int>(v);
    return true;
  };
}

std::function<bool(const std::string&, std::string&)> DecimalValue(double min, double max, double& out) {
  return [min, max, &out](const std::string& value, std::string& error) {
    double v = 0;
    if (!ParseDecimal(value, v) || v < min || v > max) {
      // For example, DecimalValue(0, 1.5, x) given "2" answers "takes a number from 0 to 1.5".
      error = "takes a number from " + NumberText(min) + " to " + NumberText(max);
      return false;
    }
    out = v;
    return true;
  };
}

std::function<bool(const std::string&, std::string&)> ChoiceValue(std::vector<std::string> names, std::string& out) {
  return [names = std::move(names), &out](const std::string& value, std::string& error) {
    if (std::find(names.begin(), names.end(), value) == names.end()) {
      // The completion script reads the choices back out of this text after "one of: ", so that
      // wording is relied on.
      error = "takes " + ChoiceList(names);
      return false;
    }
    out = value;
    return true;
  };
}

std::string ChoiceList(const std::vector<std::string>& names) { return "one of: " + Joined(names, ", "); }

bool ParseCommandArgs(const std::vector<std::string>& args, std::size_t from, const TOptionRows& rows,
                      std::vector<std::string>& positional, std::string& error, std::vector<const TOptionRow*>* given) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and any word without a leading '-' are positional. Options and positionals may
    // come in any order.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    const TOptionRow* row = nullptr;
    for (const auto& r : rows)
      if (std::find(r.Names.begin(), r.Names.end(), a) != r.Names.end()) row = &r;
    if (!row) {
      error = "unknown option " + a;
      return false;
    }
    std::string value;
    if (!row->Value.empty()) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value: " + row->Value;
        return false;
      }
      value = args[++i];
    }
    std::string why;
    if (!row->Apply(value, why)) {
      error = a + " " + why + ", not \"" + value + "\"";
      // The message may quote a choice list that holds kNoBreak, which has to print as a blank.
      std::replace(error.begin(), error.end(), kNoBreak, ' ');
      return false;
    }
    // A row is recorded only after its Apply succeeds, and once for each use, so a repeated option
    // appears more than once.
    if (given) given->push_back(row);
  }
  return true;
}

std::string OptionRowsHelp(const TOptionRows& rows, std::size_t indent) {
  std::string text;
  for (const auto& r : rows) {
    std::string head = std::string(indent, ' ') + Joined(r.Names, ", ") + (r.Value.empty() ? "" : " " + r.Value);
    // A head of 33 characters or more leaves no blank before column 34, so it goes on a line of
    // its own.
    const std::size_t column = kHelpColumn;
    // A scoped row's text starts with its kinds, as "(esc) ...".
    std::string help = r.Scope.empty() ? r.Help : "(" + r.Scope + ") " + r.Help;
    // A long head gets a line of its own, so the texts stay in one column.
    if (head.size() + 1 < column) head.resize(column, ' ');
    else head += "\n" + std::string(column, ' ');
    // For example, with indent 4, "    -b, --baud N" is 16 characters. It is padded to 34, and the
    // help wraps at 110 under column 34.
    text += head + Wrapped(help, column, column) + "\n";
  }
  return text;
}

} // namespace vornix::cli
