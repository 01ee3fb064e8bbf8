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

} // namespace vornix
