#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "log/log_tree.h"

namespace vornix {

// Whoever shows the log (the log window, the command line's stderr writer)
// watches it through this; the log itself knows nothing about windows.
class TLogObserver {
public:
  virtual ~TLogObserver() = default;
  // A line is about to be put into the tree as the last child of parent (a
  // top-level line for none), and has been; it may still grow until it is
  // finished. Every announced line is added.
  virtual void LogNodeAboutToBeAdded(const TLogNode* /*parent*/) {}
  virtual void LogNodeAdded(const TLogNode& /*node*/) {}
  // A line was finished.
  virtual void LogLineAdded(const TLogNode& /*node*/) {}
  // A line that was already finished got another piece (a result such as "OK").
  virtual void LogNodeChanged(const TLogNode& /*node*/) {}
  // The whole tree is about to be replaced: the nodes go.
  virtual void LogAboutToChange() {}
  // The whole tree was replaced (cleared or loaded).
  virtual void LogChanged() {}
  // A writer that runs for long asks the UI to process pending messages.
  virtual void LogProcessMessages() {}
};

// The process-wide message log: the tree of coloured lines and the state of
// the line being built. Used from the main thread only.
class TMessageLog {
public:
  TMessageLog() = default;
  TMessageLog(const TMessageLog&) = delete;
  TMessageLog& operator=(const TMessageLog&) = delete;

  // Someone shows the log from now on: logging on (detail level 1 unless one
  // was chosen), then Clear, which writes the header.
  void Open();
  // Nobody shows it any more: logging off. The tree stays.
  void Close();
  bool WindowShown() const { return FShown; }
  bool IsOn() const { return FOn; }

  // Nested: only the outermost resume switches logging on again, so an inner
  // pair inside a bulk operation keeps the log quiet.
  void Suspend();
  void Resume();
  bool Suspended() const { return FSuspendCount > 0; }

  // 1..4; values outside are clamped.
  int DetailLevel() const { return FDetailLevel; }
  void SetDetailLevel(int level);

  int IndentLevel() const { return FIndentLevel; }
  void SetIndentLevel(int level) { FIndentLevel = level < 0 ? 0 : level; }
  void Indent(int n = 1) { SetIndentLevel(FIndentLevel + n); }
  void Outdent(int n = 1) { SetIndentLevel(FIndentLevel - n); }

  TColor Colour() const { return FColour; }
  void SetColour(TColor colour) { FColour = colour; }

  void Text(const std::string& text);
  void EndLine();
  void Line(const std::string& text);
  void Result(const std::string& text, TColor colour, int level);
  void HexDump(const TBytes& bytes, bool show, int maxCount);
  void WrittenVerified(const TBytes& written, const TBytes& verified, bool showVerify, bool enable);
  void ProgramHeader();

  // Empties the tree and the line state, then writes the header (when logging
  // is on).
  void Clear();
  // The name of the active visual style, for the header; none: no style line.
  void SetStyleName(std::string name) { FStyleName = std::move(name); }

  const TLogTree& Tree() const { return FTree; }
  // Replaces the tree (loading a file): the line state starts afresh.
  void ReplaceTree(TLogTree& loaded);
  // Loads a .tlg file into the log. A file that cannot be read is shown as an
  // error; a corrupted one keeps the lines read before the fault, shows "Log
  // file seems to be corrupted!" and ends the action with the silent abort.
  void LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path, std::string* error = nullptr) const;

  void AddObserver(TLogObserver* observer);
  void RemoveObserver(TLogObserver* observer);

private:
  void ResetLineState();
  void NotifyAboutToChange();
  void NotifyChanged();
  // Adds a node to the tree, announced to the observers; NotifyAdded tells
  // them once it is filled.
  TLogNode& AddNode(TLogNode* parent, const std::string& text);
  void NotifyAdded(const TLogNode& node);
  void StartLine(const std::string& text);

  TLogTree FTree;
  bool FShown = false;
  bool FOn = false;
  int FSuspendCount = 0;
  int FDetailLevel = 0;
  int FIndentLevel = 0;
  TColor FColour = clBlack;
  bool FAtLineStart = true;
  std::string FCurrentLine;
  TLogNode* FCurrentNode = nullptr;
  TLogNode* FLastNode = nullptr;
  // For each indent level the last node created there.
  std::vector<TLogNode*> FNodeList;
  std::string FStyleName;
  std::vector<TLogObserver*> FObservers;
};

TMessageLog& MessageLog();

// The writers every layer calls; all of them do nothing while logging is off.
bool LogIsOn();
bool LogWindowShown();
int LogDetailLevel();
void LogText(const std::string& text);
void LogEndLine();
void LogLine(const std::string& text);
void SetLogColour(TColor colour);
void LogBlack(const std::string& text);
void LogRed(const std::string& text);
void LogGreen(const std::string& text);
void LogBlue(const std::string& text);
void LogNavy(const std::string& text);
void LogPurple(const std::string& text);
void LogMaroon(const std::string& text);
void LogFuchsia(const std::string& text);
void LogBlackLine(const std::string& text);
void LogRedLine(const std::string& text);
void LogGreenLine(const std::string& text);
void LogBlueLine(const std::string& text);
void LogNavyLine(const std::string& text);
void LogPurpleLine(const std::string& text);
void LogMaroonLine(const std::string& text);
void LogFuchsiaLine(const std::string& text);
void LogIndent(int n = 1);
void LogOutdent(int n = 1);
int LogIndentLevel();
void SetLogIndentLevel(int n);
// Appends " " + text to the line at indent level `level` (negative: the
// current indent level) above the line being built or, at line start, above
// the last finished line.
void LogResult(const std::string& text, TColor colour, int level = -1);
void LogOKFailed(bool ok);
// maxCount 0: every byte.
void LogHexDump(const TBytes& bytes, bool show = true, int maxCount = 0);
void LogWrittenVerified(const TBytes& written, const TBytes& verified, bool showVerify, bool enable = true);
void LogProgramHeader();
void SuspendLog();
void ResumeLog();
bool LogSuspended();

// Keeps the message log quiet for a scope, also when an error leaves it.
class TLogPause {
public:
  TLogPause() { SuspendLog(); }
  ~TLogPause() { ResumeLog(); }
  TLogPause(const TLogPause&) = delete;
  TLogPause& operator=(const TLogPause&) = delete;
};

// A heading line whose block is closed with OK or FAILED, also when an
// abort leaves the operation early.
class TLogBlock {
public:
  explicit TLogBlock(const std::string& heading) {
    LogLine(heading);
    LogIndent();
  }
  ~TLogBlock() {
    if (!FClosed) Close(false);
  }
  bool Close(bool ok, const std::string& note = {}) {
    FClosed = true;
    LogOutdent();
    if (!note.empty()) LogResult(note, clBlack);
    LogOKFailed(ok);
    return ok;
  }
  TLogBlock(const TLogBlock&) = delete;
  TLogBlock& operator=(const TLogBlock&) = delete;

private:
  bool FClosed = false;
};

} // namespace vornix
