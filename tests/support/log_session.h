#pragma once

#include <string>
#include <vector>

#include "base/silent_abort.h"
#include "log/log_tree.h"
#include "log/message_log.h"

namespace vornix::test {

// Each line as "<level>|<text>", in tree order.
inline std::vector<std::string> LogLines(const TLogTree& tree) {
  std::vector<std::string> lines;
  tree.ForEach([&](const TLogNode& node, int level) { lines.push_back(std::to_string(level) + "|" + node.Text); });
  return lines;
}

// Switches the process-wide log on with an empty tree (no header) at the
// given detail level, and off again at the end of the scope.
class TLogSession {
public:
  explicit TLogSession(int detailLevel = 1) {
    TMessageLog& log = MessageLog();
    log.Open();
    TLogTree empty;
    log.ReplaceTree(empty);
    log.SetIndentLevel(0);
    log.SetColour(clBlack);
    log.SetDetailLevel(detailLevel);
  }
  ~TLogSession() {
    TMessageLog& log = MessageLog();
    while (log.Suspended()) log.Resume();
    log.Close();
    TLogTree empty;
    log.ReplaceTree(empty);
    log.SetIndentLevel(0);
  }
  TLogSession(const TLogSession&) = delete;
  TLogSession& operator=(const TLogSession&) = delete;

  const TLogTree& Tree() const { return MessageLog().Tree(); }
};

// Ends the action with the silent abort after the given log line, as a click
// the window takes in while the log lets it run would.
class TAbortAtLogLine : public TLogObserver {
public:
  explicit TAbortAtLogLine(int line) : FLine(line) { MessageLog().AddObserver(this); }
  ~TAbortAtLogLine() override { MessageLog().RemoveObserver(this); }
  void LogProcessMessages() override {
    if (++FLines == FLine) throw ESilentAbort();
  }

private:
  int FLine;
  int FLines = 0;
};

} // namespace vornix::test
