#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "manager/vornix_interface_manager.h"

namespace vornix::cli {

// One device command's connection: the interface manager for the kind and
// port of the options, connected, with the ESCs found and the slots the
// command works on. Failures are printed on stderr in the product's words;
// the functions then return the exit code, kExitOk when all went well.
class TDeviceSession {
public:
  explicit TDeviceSession(TCliContext& context);
  // Disconnects (a flight controller leaves passthrough).
  ~TDeviceSession();
  TDeviceSession(const TDeviceSession&) = delete;
  TDeviceSession& operator=(const TDeviceSession&) = delete;

  // Selects the kind and the port, and connects the interface.
  int Open();
  // Finds the ESCs and chooses the slots: those of --esc, or every ESC found.
  int FindEscs();
  // Selects exactly the chosen slots for a write; each must hold settings
  // that can be written.
  int SelectForWrite();

  TVornixInterfaceManager& Manager() { return *FManager; }
  const std::vector<int>& Slots() const { return FSlots; }
  // Who the flight controller is, once a connect identified it (also when
  // the connect failed after that); empty for the other kinds.
  TFCIdentity ControllerIdentity() const;

  // The code for a failed operation, with its message (for a lost
  // connection, the manager's).
  int OperationFailed(const std::string& message);
  bool ConnectionLost() const { return FConnectionLost; }

private:
  int Fail(int code, const std::string& message);
  // What a failed run's document tells: the controller, the ESCs found.
  void LearnWhatIsKnown();
  int ResolvePort(std::string& port);

  TCliContext& FContext;
  std::unique_ptr<TVornixInterfaceManager> FManager;
  std::vector<int> FSlots;
  std::string FExtraPort; // a device path listed for this run only
  bool FConnectionLost = false;
};

// Tells how the write of each ESC ended (WriteResults); the run's exit code.
int ReportWrite(TCliContext& context, TDeviceSession& session, bool ok);

// One ESC as info tells it: slot, MCU, bootloader, firmware, layout, name
// and flash state.
nlohmann::json EscInfoJson(TVornixInterfaceManager& m, int slot);
nlohmann::json ControllerJson(const TFCIdentity& who);

} // namespace vornix::cli
