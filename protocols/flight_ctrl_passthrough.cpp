// Passthrough of the flight-controller client: the controller relays the
// 4-way protocol to its ESCs.
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

bool TFlightCtrlIntf::ForceExitPassthrough() { return false; }

void TFlightCtrlIntf::LeavePassthroughForDisconnect() { FMSP_4way_Active = false; }

} // namespace vornix
