#pragma once

#include "manager/manager_services.h"

namespace vornix {

// The interface manager's services as the window offers them: the window's
// settings store and the busy cursor of the toolkit; clock, waits and the
// firmware list are the program's.
class TWindowManagerServices : public TSystemManagerServices {
public:
  explicit TWindowManagerServices(TMainIniFile& store) : FStore(store) {}
  TMainIniFile* SettingsStore() override { return &FStore; }
  void SetBusyCursor(bool busy) override;

private:
  TMainIniFile& FStore;
};

} // namespace vornix
