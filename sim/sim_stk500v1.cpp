/*
 * Turns the host's byte stream into STK500 v1 requests and answers them as a bootloader would.
 * Process cuts whole requests off the receive buffer, sized by RequestSize from the command byte,
 * checks each for its end byte and passes it to Command. Command answers through the reply helper
 * and keeps a byte address, set by LOAD_ADDRESS from the word address and the extended byte, that
 * page reads and writes use without moving it on. Restart clears both, so the host must load an
 * address again after leaving programming mode.
 */
#include "sim/sim_stk500v1.h"

#include "protocols/stk500v1_cmd.h"

namespace vornix {

using namespace stk500v1;

namespace {

// The bootloader of the small boards lives in the last 512 bytes.
constexpr std::uint32_t kBootSize = 512;

} // namespace

TSimStk500v1::TSimStk500v1(const std::string& mcu) : TSimArduinoBoard(mcu, kBootSize) {}

bool TSimStk500v1::Supports(TSimBoardFault fault) const {
  return fault == TSimBoardFault::None || fault == TSimBoardFault::Locked || fault == TSimBoardFault::Unplug;
}

void TSimStk500v1::Restart() {
  FAddress = 0;
  FExtended = 0;
}

std::size_t TSimStk500v1::RequestSize() const {
  // The command code, n parameter bytes and the end byte.
  auto withParams = [](std::size_t n) { return 1 + n + 1; };
  switch (FRx[0]) {
  case Cmnd_STK_SET_PARAMETER: return withParams(2);
  case Cmnd_STK_GET_PARAMETER: return withParams(1);
  case Cmnd_STK_SET_DEVICE: return withParams(20);
  case Cmnd_STK_SET_DEVICE_EXT: return withParams(5);
  case Cmnd_STK_LOAD_ADDRESS: return withParams(2);
  case Cmnd_STK_UNIVERSAL: return withParams(4);
  case Cmnd_STK_READ_PAGE: return withParams(3);
  // A page write's size depends on its own length field: with length 128 it is 1 + 3 + 128 + 1 =
  // 133 bytes, unknown (0) until the two length bytes are in.
  case Cmnd_STK_PROG_PAGE:
    if (FRx.size() < 3) return 0;
    return withParams(3 + (static_cast<std::size_t>(FRx[1]) << 8 | FRx[2]));
  default: return withParams(0);
  }
}

void TSimStk500v1::Process(std::int64_t nowMs, TBytes& out) {
  while (!FRx.empty() && CanProcess(nowMs)) {
    const std::size_t size = RequestSize();
    // An incomplete request stays in FRx and is taken up again when more bytes come.
    if (size == 0 || FRx.size() < size) return;
    const TBytes request(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    if (request.back() != Sync_CRC_EOP) {
      // Out of step with the host: everything heard is dropped.
      FRx.clear();
      Log("nosync", request[0]);
      Answer(out, {STK_NOSYNC}, nowMs);
      return;
    }
    // When CountCommand refuses, the request is already consumed and nothing is answered.
    if (!CountCommand()) return;
    Command(request, nowMs, out);
  }
}

void TSimStk500v1::Command(const TBytes& request, std::int64_t nowMs, TBytes& out) {
  const std::uint8_t cmd = request[0];
  // Wraps every ordinary answer as INSYNC, the data, OK; busyMs delays it for erase and write
  // time.
  auto reply = [&](const TBytes& data, int busyMs = 0) {
    TBytes answer = {STK_INSYNC};
    AppendBytes(answer, data);
    answer.push_back(STK_OK);
    Answer(out, answer, nowMs, busyMs);
  };
  switch (cmd) {
  case Cmnd_STK_GET_SYNC:
    Log("sync");
    reply({});
    break;
  case Cmnd_STK_GET_PARAMETER: {
    const std::uint8_t id = request[1];
    Log("parameter", id);
    reply({id == Parm_STK_SW_MAJOR ? kVersionMajor : id == Parm_STK_SW_MINOR ? kVersionMinor : std::uint8_t{0x03}});
    break;
  }
  case Cmnd_STK_ENTER_PROGMODE:
    Log("enter");
    reply({});
    break;
  case Cmnd_STK_LEAVE_PROGMODE:
    Log("leave");
    reply({});
    // The board has no application of its own to start: its bootloader starts afresh.
    Restart();
    break;
  case Cmnd_STK_LOAD_ADDRESS:
    // A word address; parts beyond 128 KiB add the extended byte.
    FAddress = (static_cast<std::uint32_t>(FExtended) << 16 | static_cast<std::uint32_t>(request[2]) << 8 | request[1]) * 2;
    Log("load", FAddress);
    reply({});
    break;
  case Cmnd_STK_UNIVERSAL:
    // A universal command whose first byte is 0x4D stores its fourth byte as the extended address
    // byte for later loads.
    if (request[1] == 0x4D) FExtended = request[3];
    Log("universal", static_cast<std::uint32_t>(request[1]) << 8 | request[2]);
    reply({0x00});
    break;
  case Cmnd_STK_PROG_PAGE: {
    const std::size_t length = static_cast<std::size_t>(request[1]) << 8 | request[2];
    if (request[3] != MemTypeFlash) {
      Log("refused", FAddress, static_cast<std::uint32_t>(length));
      // A refusal carries no OK byte, unlike the answers the reply helper builds.
      Answer(out, {STK_INSYNC, STK_FAILED}, nowMs);
      break;
    }
    if (length == 0 || length % 2 != 0) {
      Hang();
      break;
    }
    ErasePage(FAddress);
    // The data lies between the four header bytes and the end byte; the address is not moved on,
    // so each page needs its own LOAD_ADDRESS.
    ProgramPage(FAddress, TBytes(request.begin() + 4, request.end() - 1));
    reply({}, kPageEraseMs + kPageWriteMs);
    break;
  }
  case Cmnd_STK_READ_PAGE: {
    const std::size_t length = static_cast<std::size_t>(request[1]) << 8 | request[2];
    if (request[3] != MemTypeFlash) {
      Log("refused", FAddress, static_cast<std::uint32_t>(length));
      Answer(out, {STK_INSYNC, STK_FAILED}, nowMs);
      break;
    }
    Log("read", FAddress, static_cast<std::uint32_t>(length));
    reply(ReadFlash(FAddress, length));
    break;
  }
  case Cmnd_STK_READ_SIGN: {
    const std::uint32_t s = SignatureNow();
    Log("signature");
    // The signature's three bytes go out highest first.
    reply({static_cast<std::uint8_t>(s >> 16), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)});
    break;
  }
  default:
    // Device settings, chip erase and whatever else: the flash is erased
    // page by page as it is written, so these only need an acknowledge.
    Log(CmdName(cmd), cmd);
    reply({});
    break;
  }
}

} // namespace vornix
