/*
 * Reads STK500 v2 frames from the host's bytes and answers them as a large board's bootloader.
 * Process searches for a message start, checks the header and the checksum, and passes the
 * sequence number and body to Command, which answers through Reply. Reply applies the
 * wrong-sequence and bad-checksum faults to every answer. Two pointers are kept apart: FAddress,
 * set by LOAD_ADDRESS and advanced by each read or write, and FEraseAddress, which erases one page
 * per programmed block from page 0 and is reset by Restart, sign-on, entering programming mode and
 * chip erase.
 */
#include "sim/sim_stk500v2.h"

#include "protocols/stk500v2_cmd.h"

namespace vornix {

using namespace stk500v2;

namespace {

// The bootloader of the large boards takes the top 8 KiB.
constexpr std::uint32_t kBootSize = 8192;

} // namespace

TSimStk500v2::TSimStk500v2(const std::string& mcu) : TSimArduinoBoard(mcu, kBootSize) {}

void TSimStk500v2::Restart() {
  FAddress = 0;
  FEraseAddress = 0;
}

void TSimStk500v2::Process(std::int64_t nowMs, TBytes& out) {
  while (!FRx.empty() && CanProcess(nowMs)) {
    // Anything before a message start is noise.
    if (FRx[0] != MESSAGE_START) {
      FRx.erase(FRx.begin());
      continue;
    }
    // The header is start, sequence, two size bytes and the token.
    if (FRx.size() < 5) return;
    const std::size_t size = static_cast<std::size_t>(FRx[2]) << 8 | FRx[3];
    // A bad header drops only its start byte, so the search resumes at the next start byte inside
    // it.
    if (FRx[4] != TOKEN || size == 0 || size > kMaxBody) {
      Log("dropped", FRx[1]);
      FRx.erase(FRx.begin());
      continue;
    }
    // Header, body and checksum byte: a body of 0x0110 (272) bytes needs 278 bytes.
    if (FRx.size() < size + 6) return;
    const TBytes frame(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size + 6));
    FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size + 6));
    // The checksum taken over the whole frame, its own byte included, must come to zero; a failing
    // frame is dropped unanswered.
    if (Checksum(frame.data(), frame.size()) != 0) {
      Log("checksum", frame[1]);
      continue;
    }
    if (!CountCommand()) return;
    Command(frame[1], TBytes(frame.begin() + 5, frame.end() - 1), nowMs, out);
  }
}

void TSimStk500v2::Reply(std::uint8_t sequence, const TBytes& body, std::int64_t nowMs, TBytes& out, int busyMs) {
  // Counting the sequence up by one makes the answer belong to another request.
  if (FFault == TSimBoardFault::WrongSequence) ++sequence;
  TBytes frame = Frame(sequence, body);
  // The checksum is the frame's last byte.
  if (FFault == TSimBoardFault::BadChecksum) frame.back() ^= 0xFF;
  Answer(out, frame, nowMs, busyMs);
}

std::uint8_t TSimStk500v2::FuseByte(std::uint8_t c1, std::uint8_t c2) const {
  if (c1 == 0x50 && c2 == 0x00) return 0xFF; // low fuse
  if (c1 == 0x58 && c2 == 0x08) return 0xD8; // high fuse
  if (c1 == 0x50 && c2 == 0x08) return 0xFD; // extended fuse
  if (c1 == 0x58 && c2 == 0x00) return 0xCF; // lock bits
  return 0x00;
}

void TSimStk500v2::Command(std::uint8_t sequence, const TBytes& body, std::int64_t nowMs, TBytes& out) {
  const std::uint8_t cmd = body[0];
  auto ok = [&](TBytes params = {}, int busyMs = 0) {
    TBytes answer = {cmd, STATUS_CMD_OK};
    AppendBytes(answer, params);
    Reply(sequence, answer, nowMs, out, busyMs);
  };
  // Bytes beyond the body read as 0, so a short command cannot read past it.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < body.size() ? body[i] : 0; };
  const std::uint32_t signature = SignatureNow();
  auto signatureByte = [&](std::uint8_t index) {
    // Index 0 gives bits 16..23 of the signature, 1 bits 8..15, 2 bits 0..7; any higher index
    // gives 0.
    return static_cast<std::uint8_t>(index > 2 ? 0 : signature >> (16 - 8 * index));
  };
  switch (cmd) {
  case CMD_SIGN_ON: {
    Log("sign-on");
    // A host signs on after the reset pulse, which a pseudo-terminal cannot
    // carry: the sign-on starts the session in its place.
    FEraseAddress = 0;
    const std::string text = kSignOnText;
    TBytes params = {static_cast<std::uint8_t>(text.size())};
    AppendBytes(params, TextToBytes(text));
    ok(params);
    break;
  }
  case CMD_GET_PARAMETER: {
    const std::uint8_t id = at(1);
    Log("parameter", id);
    // Any other parameter id reads as 0.
    ok({id == 0x90 ? std::uint8_t{0x0F} : id == 0x91 ? std::uint8_t{0x02} : id == 0x92 ? std::uint8_t{0x0A} : std::uint8_t{0}});
    break;
  }
  case CMD_SET_PARAMETER:
    Log("set-parameter", at(1));
    ok();
    break;
  case CMD_ENTER_PROGMODE_ISP:
    Log("enter");
    FEraseAddress = 0;
    ok();
    break;
  case CMD_LEAVE_PROGMODE_ISP:
    Log("leave");
    ok();
    // The board has no application of its own to start: its bootloader starts afresh.
    Restart();
    break;
  case CMD_CHIP_ERASE_ISP:
    Log("chip-erase");
    FEraseAddress = 0;
    ok();
    break;
  case CMD_LOAD_ADDRESS: {
    // The top bit asks for the extended address byte, which the word address has anyway.
    const std::uint32_t word = (static_cast<std::uint32_t>(at(1)) << 24 | static_cast<std::uint32_t>(at(2)) << 16 |
                                static_cast<std::uint32_t>(at(3)) << 8 | at(4)) &
                               0x7FFFFFFF;
    // Words to bytes: 0x80000100 loses its top bit, word 0x100, byte address 0x200.
    FAddress = word * 2;
    Log("load", FAddress);
    ok();
    break;
  }
  case CMD_PROGRAM_FLASH_ISP: {
    const std::size_t count = static_cast<std::size_t>(at(1)) << 8 | at(2);
    // The data starts after ten body bytes; a zero or odd count, or a body too short for it, hangs
    // the board.
    if (count == 0 || count % 2 != 0 || body.size() < 10 + count) {
      Hang();
      break;
    }
    int busy = kPageWriteMs;
    // The erase pointer runs ahead page by page up to the end of the application area regardless
    // of FAddress, and each erase adds its time to the answer's delay.
    if (FEraseAddress < AppEnd()) {
      ErasePage(FEraseAddress);
      FEraseAddress += PageBytes();
      busy += kPageEraseMs;
    }
    ProgramPage(FAddress, TBytes(body.begin() + 10, body.begin() + 10 + static_cast<std::ptrdiff_t>(count)));
    FAddress += static_cast<std::uint32_t>(count);
    ok({}, busy);
    break;
  }
  case CMD_READ_FLASH_ISP: {
    const std::size_t count = static_cast<std::size_t>(at(1)) << 8 | at(2);
    Log("read", FAddress, static_cast<std::uint32_t>(count));
    TBytes params = ReadFlash(FAddress, count);
    // The answer becomes command, OK, the data, then a trailing OK.
    params.push_back(STATUS_CMD_OK);
    FAddress += static_cast<std::uint32_t>(count);
    ok(params);
    break;
  }
  case CMD_SPI_MULTI: {
    // Only the signature and fuse reads mean anything to the bootloader.
    const std::uint8_t c1 = at(4), c2 = at(5);
    // 0x30 selects a signature byte by at(6); a first byte sharing any bit of 0x50 goes to
    // FuseByte, anything else reads 0.
    const std::uint8_t value = c1 == 0x30 ? signatureByte(at(6)) : (c1 & 0x50) ? FuseByte(c1, c2) : 0;
    Log(c1 == 0x30 ? "signature" : "spi", at(6));
    // The read value is the fourth of the five answer bytes.
    ok({0x00, c1, 0x00, value, STATUS_CMD_OK});
    break;
  }
  case CMD_READ_SIGNATURE_ISP:
    Log("signature", at(4));
    ok({signatureByte(at(4)), STATUS_CMD_OK});
    break;
  case CMD_READ_FUSE_ISP:
  case CMD_READ_LOCK_ISP:
    Log("fuse", at(2));
    ok({FuseByte(at(2), at(3)), STATUS_CMD_OK});
    break;
  case CMD_PROGRAM_FUSE_ISP:
  case CMD_PROGRAM_LOCK_ISP:
    Log("fuse-write", at(1));
    ok({STATUS_CMD_OK});
    break;
  default:
    Log(CmdName(cmd), cmd);
    // Unknown commands get STATUS_CMD_FAILED through Reply, so the faults apply to them too.
    Reply(sequence, {cmd, STATUS_CMD_FAILED}, nowMs, out);
    break;
  }
}

} // namespace vornix
