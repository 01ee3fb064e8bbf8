#pragma once

#include <string>

#include "log/message_log.h"
#include "protocols/device_operations.h"

namespace vornix {

// Announces a transfer for its whole length, however it ends.
class TDataFlowScope {
public:
  TDataFlowScope(const TDeviceDataFlow& flow, bool write) : FFlow(flow), FWrite(write) {
    if (FFlow) FFlow(FWrite, true);
  }
  ~TDataFlowScope() {
    if (FFlow) FFlow(FWrite, false);
  }
  TDataFlowScope(const TDataFlowScope&) = delete;
  TDataFlowScope& operator=(const TDataFlowScope&) = delete;

private:
  const TDeviceDataFlow& FFlow;
  bool FWrite;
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
