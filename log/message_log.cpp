/*
 * Builds the process-wide message log as a tree of coloured lines. Text appends pieces to the line
 * being built, EndLine finishes it, and StartLine files each new line under the last line of the
 * indent level above, which FNodeList keeps. Result, HexDump and WrittenVerified are built from
 * these writers, and observers hear of each line in order: about to be added, added, then finished
 * or changed. Clear and ReplaceTree swap out the whole tree and reset the line state, whose
 * pointers refer into it. Suspend and Resume nest a counter over the on flag, and the free
 * functions pass every call to the single instance from MessageLog().
 */
#include "log/message_log.h"

#include <algorithm>
#include <sys/utsname.h>

#include "base/date_time.h"
#include "base/format.h"
#include "base/platform.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "log/tlg_file.h"

namespace vornix {

namespace {

// The operating system's full version description for the header.
std::string OsVersionDescription() {
  // When uname fails the result is empty, and since Text ignores empty text the header then has no
  // OS line.
  utsname u{};
  if (uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

// A byte as the character dump shows it; control characters would break the
// line or drive a terminal, so they show as a blank.
std::string DumpChar(std::uint8_t b) { return BytesToPrintable(TBytes{b == 0x7F ? std::uint8_t(' ') : b}); }

} // namespace

// Logging comes on only when no Suspend is pending, and Clear writes the date, OS and program
// header only in that case. A detail level chosen before opening is kept; only zero becomes 1.
void TMessageLog::Open() {
  FShown = true;
  if (FDetailLevel == 0) FDetailLevel = 1;
  FOn = !Suspended();
  Clear();
}

void TMessageLog::Close() {
  FShown = false;
  FOn = false;
}

// Only a first Suspend while logging is on starts the count. While logging is off and nothing is
// suspended the call does nothing, so the matching Resume finds a zero count and also does
// nothing.
void TMessageLog::Suspend() {
  if (FSuspendCount > 0) {
    ++FSuspendCount;
  } else if (FOn) {
    FOn = false;
    FSuspendCount = 1;
  }
}

void TMessageLog::Resume() {
  // The count reaches zero only on the outermost Resume. Logging then follows whether the log is
  // shown, so a Close during the pause keeps it off.
  if (FSuspendCount == 0 || --FSuspendCount > 0) return;
  FOn = FShown;
  // A line left half-built when the pause began is finished here, so the next write starts a fresh
  // line.
  if (FOn && !FAtLineStart) EndLine();
}

// Example: 0 becomes 1 and 7 becomes 4.
void TMessageLog::SetDetailLevel(int level) { FDetailLevel = std::clamp(level, 1, 4); }

// Text calls this for the first piece of a line. It creates the node at the current indent level
// under FNodeList[level - 1] and records it as the current line. Observers hear LogNodeAdded only
// after the pieces are set, and LogLineAdded only later, from EndLine.
void TMessageLog::StartLine(const std::string& text) {
  const auto level = static_cast<std::size_t>(FIndentLevel);
  TLogNode* node = nullptr;
  if (level == 0) {
    FNodeList.clear();
    node = &AddNode(nullptr, text);
  } else {
    // Skipped levels get a filler line with the same text, so the new line
    // still hangs at its own depth.
    while (FNodeList.size() < level) {
      // Example: indent 2 with an empty list adds a filler at level 0 with no parent and one at
      // level 1 under it, each announced as added and finished at once. The real node then goes
      // under the level-1 filler. Fillers get no Pieces.
      TLogNode& filler = AddNode(FNodeList.empty() ? nullptr : FNodeList.back(), text);
      FNodeList.push_back(&filler);
      NotifyAdded(filler);
      // The observer list is copied before each loop, so an observer that adds or removes itself
      // in a callback does not disturb the iteration.
      for (auto* o : std::vector(FObservers)) o->LogLineAdded(filler);
    }
    node = &AddNode(FNodeList[level - 1], text);
    // Deeper entries belong to the block that has just ended; keeping them
    // would file a later deeper line under an old heading.
    FNodeList.resize(level);
  }
  // After the resize the list holds entries 0 to level-1, so the new node lands at index level and
  // becomes the parent of the next deeper line.
  FNodeList.push_back(node);
  node->Pieces = std::make_unique<TColStrList>();
  node->Pieces->Add(FColour, text);
  FCurrentNode = node;
  FCurrentLine = text;
  FAtLineStart = false;
  NotifyAdded(*node);
}

// Empty text is dropped, so it never starts a line. At line start the text opens a new node;
// otherwise it becomes another coloured piece, and the node's Text is refreshed with the whole
// line so far.
void TMessageLog::Text(const std::string& text) {
  if (!FOn || text.empty()) return;
  if (FAtLineStart || !FCurrentNode) {
    StartLine(text);
    return;
  }
  FCurrentNode->Pieces->Add(FColour, text);
  FCurrentLine += text;
  FCurrentNode->Text = FCurrentLine;
}

void TMessageLog::EndLine() {
  // There is nothing to finish at line start, so repeated EndLine calls, and a Line with empty
  // text, add no empty lines.
  if (!FOn || FAtLineStart || !FCurrentNode) return;
  FCurrentNode->Text = FCurrentLine;
  FLastNode = FCurrentNode;
  FCurrentNode = nullptr;
  FCurrentLine.clear();
  FAtLineStart = true;
  // FLastNode keeps the finished line as the target of a later Result.
  for (auto* o : std::vector(FObservers)) o->LogLineAdded(*FLastNode);
}

void TMessageLog::Line(const std::string& text) {
  if (!FOn) return;
  Text(text);
  EndLine();
  // Every Line call, even one that wrote nothing, gives the UI a chance to process messages.
  for (auto* o : std::vector(FObservers)) o->LogProcessMessages();
}

void TMessageLog::Result(const std::string& text, TColor colour, int level) {
  if (!FOn) return;
  // With a line in progress, the result goes to it or one of its ancestors; at line start, it goes
  // to the last finished line or an ancestor. With neither, right after the line state was reset,
  // nothing is written.
  TLogNode* node = FAtLineStart ? FLastNode : FCurrentNode;
  if (!node) return;
  // Example: TLogBlock writes its heading at indent 1, indents to 2 and logs lines there, then
  // outdents to 1 and passes -1. The last finished line sits at indent 2, so the loop climbs to
  // its parent, the heading, which receives " OK".
  if (level < 0) level = FIndentLevel;
  while (node->Level() > level && node->Parent()) node = node->Parent();
  // A filler line has only its text so far; the result must not be the one
  // piece it shows.
  if (!node->Pieces) {
    node->Pieces = std::make_unique<TColStrList>();
    node->Pieces->Add(clBlack, node->Text);
  }
  const std::string piece = " " + text;
  node->Pieces->Add(colour, piece);
  // A piece on the unfinished line only extends FCurrentLine, and observers learn of it when
  // EndLine finishes the line. A finished line is updated in place and reported with
  // LogNodeChanged.
  if (node == FCurrentNode) {
    FCurrentLine += piece;
    node->Text = FCurrentLine;
    return;
  }
  node->Text += piece;
  for (auto* o : std::vector(FObservers)) o->LogNodeChanged(*node);
}

// Both placeholders go onto the current line without ending it.
void TMessageLog::HexDump(const TBytes& bytes, bool show, int maxCount) {
  if (!FOn) return;
  if (bytes.empty()) {
    SetColour(clNavy);
    Text("[]");
    return;
  }
  if (!show) {
    SetColour(clNavy);
    Text("[...]");
    return;
  }
  // A positive maxCount below the size caps the dump. Example: 40 bytes with maxCount 20 show 20
  // bytes, and each row carries the note ..+20.
  const std::size_t count =
      (maxCount > 0 && static_cast<std::size_t>(maxCount) < bytes.size()) ? static_cast<std::size_t>(maxCount) : bytes.size();
  const std::size_t left = bytes.size() - count;
  // Detail level 3 or higher adds a character row under each hex row.
  const bool chars = FDetailLevel >= 3;
  std::string hex, text;
  auto leftNote = [&] {
    if (left > 0) {
      SetColour(clFuchsia);
      Text("..+" + std::to_string(left));
    }
  };
  // A row closes after every 16th byte and after the last shown byte; example: 20 shown bytes give
  // rows after bytes 16 and 20. The first row joins a line already in progress, while later rows
  // start new lines at the current indent.
  for (std::size_t i = 0; i < count; ++i) {
    hex += FormatMsg("%.2X ", bytes[i]);
    if (chars) text += DumpChar(bytes[i]) + "  ";
    if ((i + 1) % 16 != 0 && i + 1 != count) continue;
    SetColour(clNavy);
    Text("$[");
    SetColour(clBlue);
    Text(Trim(hex));
    SetColour(clNavy);
    Text("]");
    leftNote();
    EndLine();
    if (chars) {
      SetColour(clNavy);
      Text(" [");
      SetColour(clBlue);
      // Each character is followed by two blanks, and the substr drops only the last of them.
      Text(text.substr(0, text.size() - 1));
      SetColour(clNavy);
      Text("]");
      leftNote();
      EndLine();
    }
    hex.clear();
    text.clear();
  }
}

void TMessageLog::WrittenVerified(const TBytes& written, const TBytes& verified, bool showVerify, bool enable) {
  // Nothing is written unless enable is set and either the verify part is wanted or the detail
  // level is at least 2.
  if (!FOn || !enable || (!showVerify && FDetailLevel < 2)) return;
  SetColour(clGreen);
  Line("Written (hex):");
  Indent(1);
  SetColour(clBlack);
  for (std::size_t i = 0; i < written.size(); ++i) {
    Text(FormatMsg("%.2X ", written[i]));
    if ((i + 1) % 16 == 0) EndLine();
  }
  // Closes a partial last row. When the size is a multiple of 16 the line was already ended, so
  // this does nothing.
  EndLine();
  Outdent(1);
  if (!showVerify) return;
  SetColour(clRed);
  Line("Verified (hex):");
  Indent(1);
  // The verify rows follow the written length: missing verified bytes show as red NA, differing
  // ones show in red, and verified bytes beyond the written length are not shown.
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i >= verified.size()) {
      SetColour(clRed);
      Text("NA ");
    } else {
      SetColour(verified[i] == written[i] ? clBlack : clRed);
      Text(FormatMsg("%.2X ", verified[i]));
    }
    if ((i + 1) % 16 == 0) EndLine();
  }
  EndLine();
  Outdent(1);
}

void TMessageLog::ProgramHeader() {
  if (!FOn) return;
  SetColour(clFuchsia);
  Text(ProductName() + " ");
  SetColour(clBlue);
  Line(ProductVersionText());
}

void TMessageLog::ResetLineState() {
  FAtLineStart = true;
  FCurrentLine.clear();
  FCurrentNode = nullptr;
  FLastNode = nullptr;
  FNodeList.clear();
}

void TMessageLog::NotifyAboutToChange() {
  for (auto* o : std::vector(FObservers)) o->LogAboutToChange();
}

void TMessageLog::NotifyChanged() {
  for (auto* o : std::vector(FObservers)) o->LogChanged();
}

TLogNode& TMessageLog::AddNode(TLogNode* parent, const std::string& text) {
  for (auto* o : std::vector(FObservers)) o->LogNodeAboutToBeAdded(parent);
  return FTree.Add(parent, text);
}

void TMessageLog::NotifyAdded(const TLogNode& node) {
  for (auto* o : std::vector(FObservers)) o->LogNodeAdded(node);
}

// Observers are warned before the nodes go, and told after the line state, which points into the
// tree, is reset. The header is written only while logging is on.
void TMessageLog::Clear() {
  NotifyAboutToChange();
  FTree.Clear();
  ResetLineState();
  FIndentLevel = 0;
  NotifyChanged();
  if (!FOn) return;
  const TPlatformInfo& p = Platform();
  SetColour(clBlack);
  Line(DateTimeToText(Now()));
  SetColour(clBlue);
  Text(p.WindowsRelease);
  SetColour(clFuchsia);
  Line(p.Is64BitWindows ? " 64bit" : " 32bit");
  Indent(1);
  SetColour(clBlue);
  Line(OsVersionDescription());
  // No service packs here; under Wine its version would follow.
  Line(p.RunningUnderWine ? " (Wine" + p.WineVersion + ")" : std::string());
  Outdent(1);
  ProgramHeader();
  if (!FStyleName.empty()) {
    Indent(1);
    SetColour(clBlue);
    Text("Style: ");
    SetColour(clBlack);
    Line(FStyleName);
    Outdent(1);
  }
}

// The line-state pointers referred to the old nodes, so they are dropped together with them.
void TMessageLog::ReplaceTree(TLogTree& loaded) {
  NotifyAboutToChange();
  FTree.Clear();
  FTree.Swap(loaded);
  ResetLineState();
  NotifyChanged();
}

void TMessageLog::LoadFromFile(const std::string& path) {
  TLogTree loaded;
  TTlgStatus status = LoadTlgFile(path, loaded);
  // An unreadable file leaves the current tree as it was.
  if (status == TTlgStatus::tlgUnreadable) {
    ShowError(FormatMsg("Cannot read file %s", path));
    throw ESilentAbort();
  }
  // A corrupted file still replaces the tree with the nodes read before the fault, so they are
  // shown before the error ends the action.
  ReplaceTree(loaded);
  if (status == TTlgStatus::tlgCorrupted) {
    ShowError(kLogCorruptedMsg);
    throw ESilentAbort();
  }
}

bool TMessageLog::SaveToFile(const std::string& path, std::string* error) const {
  if (SaveTlgFile(path, FTree)) return true;
  // The message is written only when the caller passes somewhere to put it.
  if (error) *error = FormatMsg("Cannot write file %s", path);
  return false;
}

void TMessageLog::AddObserver(TLogObserver* observer) {
  // Null and already registered observers are ignored, so each observer is notified once per
  // event.
  if (observer && std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end()) FObservers.push_back(observer);
}

void TMessageLog::RemoveObserver(TLogObserver* observer) {
  FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), observer), FObservers.end());
}

TMessageLog& MessageLog() {
  // The lambda runs once, on the first call; it creates the log and registers the progress hook.
  // The hook writes "Progress n of m" as a black line only while logging is on.
  static TMessageLog& log = []() -> TMessageLog& {
    static TMessageLog instance;
    SetUnfinishedProgressHook([](int progress, int maxValue) {
      if (LogIsOn()) LogBlackLine(FormatMsg("Progress %d of %d", progress, maxValue));
    });
    return instance;
  }();
  return log;
}

bool LogIsOn() { return MessageLog().IsOn(); }
bool LogWindowShown() { return MessageLog().WindowShown(); }
int LogDetailLevel() { return MessageLog().DetailLevel(); }
void LogText(const std::string& text) { MessageLog().Text(text); }
void LogEndLine() { MessageLog().EndLine(); }
void LogLine(const std::string& text) { MessageLog().Line(text); }
void SetLogColour(TColor colour) { MessageLog().SetColour(colour); }

namespace {

// SetColour does not check the on flag, so the colour set by any of these wrappers stays for later
// writes even while logging is off.
void ColourText(TColor colour, const std::string& text) {
  MessageLog().SetColour(colour);
  MessageLog().Text(text);
}

void ColourLine(TColor colour, const std::string& text) {
  MessageLog().SetColour(colour);
  MessageLog().Line(text);
}

} // namespace

void LogBlack(const std::string& text) { ColourText(clBlack, text); }
void LogRed(const std::string& text) { ColourText(clRed, text); }
void LogGreen(const std::string& text) { ColourText(clGreen, text); }
void LogBlue(const std::string& text) { ColourText(clBlue, text); }
void LogNavy(const std::string& text) { ColourText(clNavy, text); }
void LogPurple(const std::string& text) { ColourText(clPurple, text); }
void LogMaroon(const std::string& text) { ColourText(clMaroon, text); }
void LogFuchsia(const std::string& text) { ColourText(clFuchsia, text); }
void LogBlackLine(const std::string& text) { ColourLine(clBlack, text); }
void LogRedLine(const std::string& text) { ColourLine(clRed, text); }
void LogGreenLine(const std::string& text) { ColourLine(clGreen, text); }
void LogBlueLine(const std::string& text) { ColourLine(clBlue, text); }
void LogNavyLine(const std::string& text) { ColourLine(clNavy, text); }
void LogPurpleLine(const std::string& text) { ColourLine(clPurple, text); }
void LogMaroonLine(const std::string& text) { ColourLine(clMaroon, text); }
void LogFuchsiaLine(const std::string& text) { ColourLine(clFuchsia, text); }
void LogIndent(int n) { MessageLog().Indent(n); }
void LogOutdent(int n) { MessageLog().Outdent(n); }
int LogIndentLevel() { return MessageLog().IndentLevel(); }
void SetLogIndentLevel(int n) { MessageLog().SetIndentLevel(n); }
void LogResult(const std::string& text, TColor colour, int level) { MessageLog().Result(text, colour, level); }
// Level -1 targets the current indent level.
void LogOKFailed(bool ok) { ok ? LogResult("OK", clGreen, -1) : LogResult("FAILED", clRed, -1); }
void LogHexDump(const TBytes& bytes, bool show, int maxCount) { MessageLog().HexDump(bytes, show, maxCount); }
void LogWrittenVerified(const TBytes& written, const TBytes& verified, bool showVerify, bool enable) {
  MessageLog().WrittenVerified(written, verified, showVerify, enable);
}
void LogProgramHeader() { MessageLog().ProgramHeader(); }
void SuspendLog() { MessageLog().Suspend(); }
void ResumeLog() { MessageLog().Resume(); }
bool LogSuspended() { return MessageLog().Suspended(); }

} // namespace vornix
