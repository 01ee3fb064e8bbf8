/*
 * Turns a log tree into plain text, Rich Text or indented terminal text, and saves a tree by file
 * kind. Each export makes one depth-first ForEach pass, capping indentation at kMaxLogIndent. The
 * Rich Text export first makes a separate pass to collect a colour table. RtfEscape turns each
 * code point into literal text or an RTF escape, so piece text cannot break the surrounding
 * groups.
 */
#include "log/log_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/bytes.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "log/tlg_file.h"

namespace vornix {

namespace {

void AppendRtfUnicode(std::string& out, std::uint32_t unit) {
  // \uN takes a signed 16-bit number; the '?' is what readers without
  // Unicode show.
  out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit))) + "?";
}

std::string RtfEscape(const std::string& text) {
  std::string out;
  char hex[16];
  for (std::size_t i = 0; i < text.size();) {
    // NextCodePoint moves i past the code point it reads; the loop has no increment of its own.
    std::uint32_t cp = NextCodePoint(text, i);
    if (cp == '\\' || cp == '{' || cp == '}') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\tab ";
    } else if (cp == '\n') {
      out += "\\line ";
    } else if (cp == '\r') {
      // part of a CR LF pair; the LF makes the line break
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0xA0 && cp <= 0xFF)) {
      std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned>(cp));
      out += hex;
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
      AppendRtfUnicode(out, cp);
    } else {
      // Above the 16-bit range a surrogate pair is written, e.g. U+1F600: 0xF600 gives 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      AppendRtfUnicode(out, 0xD800 + (cp >> 10));
      AppendRtfUnicode(out, 0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

} // namespace

std::string LogTreeToText(const TLogTree& tree) {
  std::string out;
  tree.ForEach([&](const TLogNode& node, int level) {
    // Every top-level line is preceded by a blank CR LF line, so non-empty output starts with one;
    // nested lines get one tab per level up to the cap.
    if (level == 0) out += "\r\n";
    else out.append(static_cast<std::size_t>(std::min(level, kMaxLogIndent)), '\t');
    out += NodeLineText(node);
    out += "\r\n";
  });
  return out;
}

std::string LogTreeToRtf(const TLogTree& tree) {
  if (tree.Empty()) return {};
  std::vector<TColor> colours;
  // Colours are collected in order of first use; nodes without pieces add none.
  tree.ForEach([&](const TLogNode& node, int) {
    if (!node.Pieces) return;
    for (const auto& piece : *node.Pieces)
      if (std::find(colours.begin(), colours.end(), piece.Col) == colours.end()) colours.push_back(piece.Col);
  });
  // The +1 is needed because entry 0 of the colour table is the empty default (the table opens
  // with ";"); \cf0 below uses it for nodes without pieces.
  auto colourIndex = [&](TColor c) { return std::find(colours.begin(), colours.end(), c) - colours.begin() + 1; };

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}\r\n";
  out += "{\\colortbl ;";
  for (TColor c : colours)
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ";";
  out += "}\r\n";
  // Tab stops at 20 pt and at 15 pt steps (in twips, ascending as readers
  // expect), so each level sits one tab further in.
  std::vector<int> stops = {20};
  // The stops become 15, 20, 30 ... 135 pt after sorting, written as \tx300 \tx400 \tx600 ...
  // \tx2700 twips.
  for (int i = 1; i <= 9; ++i) stops.push_back(15 * i);
  std::sort(stops.begin(), stops.end());
  out += "\\pard";
  for (int s : stops) out += "\\tx" + std::to_string(s * 20);
  out += "\\f0\\fs20\r\n";
  tree.ForEach([&](const TLogNode& node, int level) {
    if (level == 0) out += "\\par\r\n";
    for (int i = 0; i < std::min(level, kMaxLogIndent); ++i) out += "\\tab";
    if (level > 0) out += ' ';
    if (node.Pieces) {
      // The blank after \cfN ends the control word, so it is not part of the text.
      for (const auto& piece : *node.Pieces) out += "\\cf" + std::to_string(colourIndex(piece.Col)) + " " + RtfEscape(piece.Str);
    } else {
      out += "\\cf0 " + RtfEscape(node.Text);
    }
    out += "\\par\r\n";
  });
  out += "}\r\n";
  return out;
}

std::string LogTreeToIndentedText(const TLogTree& tree) {
  std::string out;
  tree.ForEach([&](const TLogNode& node, int level) {
    // Two blanks per level, capped: a node at level 40 gets 32.
    out.append(static_cast<std::size_t>(std::min(level, kMaxLogIndent)) * 2, ' ');
    out += TerminalSafeText(NodeLineText(node));
    out += '\n';
  });
  return out;
}

std::optional<TLogFileKind> LogFileKindOf(const std::string& path) {
  // The extension keeps its dot; a name without one gives "" and so nullopt.
  std::string ext = std::filesystem::path(path).extension().string();
  if (SameText(ext, ".rtf")) return TLogFileKind::lfRtf;
  if (SameText(ext, ".txt")) return TLogFileKind::lfText;
  if (SameText(ext, ".tlg")) return TLogFileKind::lfTlg;
  return std::nullopt;
}

bool SaveLogTree(const TLogTree& tree, const std::string& path, TLogFileKind kind) {
  switch (kind) {
  case TLogFileKind::lfTlg: return SaveTlgFile(path, tree);
  case TLogFileKind::lfRtf: return WriteFileAtomically(path, LogTreeToRtf(tree));
  case TLogFileKind::lfText: return WriteFileAtomically(path, LogTreeToText(tree));
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

} // namespace vornix
