#pragma once

#include "base/bytes.h"
#include "protocols/device_operations.h"

namespace vornix {

class TVornix;

// The ESC's present settings are worth keeping: read successfully, of the
// right release kind, and marked neither as failed nor as restored.
bool HasValidSettingsForFlash(const TVornix& target);

// The pieces of a whole flash image as the connected ESC takes them.
TFlashImagePieces CutFlashImageFor(const TDeviceOperations& ops, const TBytes& flashStr);

// The full image write every link client does (its own progress weights
// aside): mark the ESC as being flashed, erase the application, write the
// pieces (each verified when Verify), and the settings page last. Opens a
// progress display of progressTotal unless one is open already.
bool WriteFullImage(TDeviceOperations& ops, const TFlashImagePieces& pieces, const TVornix& VornixTarget, bool Verify,
                    int progressTotal);

} // namespace vornix
