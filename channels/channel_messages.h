#pragma once

#include <functional>
#include <string>

namespace vornix {

// The message boxes a channel raises (removed port, Bluetooth warnings,
// failed linker connect). The channel stores the text as its last error and
// hands it to this hook; the owner routes it to the user.
enum class TChannelMsgKind { Error, Warning, Info };
using TChannelMsgHandler = std::function<void(TChannelMsgKind kind, const std::string& text)>;
// A warning with the buttons Abort and Ignore; true means Abort.
using TChannelAbortIgnoreHandler = std::function<bool(const std::string& text)>;

} // namespace vornix
