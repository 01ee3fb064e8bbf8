#pragma once

#include "manager/vornix_interface_manager.h"

namespace vornix {

// One device operation of the manager, nested or not. While any runs, the
// idle tick (port polling, keep-alive) does nothing and a connection loss a
// client reports waits; the outermost one handles it when it ends, also when
// an abort ends it.
class TManagerOperation {
public:
  explicit TManagerOperation(TVornixInterfaceManager& m) : M(m) { ++M.FOperationDepth; }
  ~TManagerOperation() {
    if (--M.FOperationDepth == 0) M.OperationEnded();
  }
  TManagerOperation(const TManagerOperation&) = delete;
  TManagerOperation& operator=(const TManagerOperation&) = delete;

private:
  TVornixInterfaceManager& M;
};

// The busy cursor for a scope, restored however the scope ends.
class TBusyCursor {
public:
  explicit TBusyCursor(TVornixInterfaceManager& m) : M(m) {
    if (M.FBusyCursorDepth++ == 0) M.Services().SetBusyCursor(true);
  }
  ~TBusyCursor() {
    if (--M.FBusyCursorDepth == 0) M.Services().SetBusyCursor(false);
  }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
  TVornixInterfaceManager& M;
};

} // namespace vornix
