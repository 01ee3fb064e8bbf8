// How TBootloader judges answers, against a device that says exactly what a
// test script tells it to (one scripted answer per frame written).
#include <gmock/gmock.h>

#include <deque>

#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "protocols/bootloader.h"
#include "sim/sim_catalog.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

// The replies come only from the test's script. Each written frame is kept in Heard and may be
// echoed back first. It is then answered by the front of Answers, which is removed. An empty queue
// means no answer at all.
class TScriptedDevice final : public TSimDevice {
public:
  std::string Kind() const override { return "scripted"; }
  std::string Description() const override { return "scripted bootloader"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    Heard.push_back(data);
    if (Echo) {
      TBytes echo = data;
      // Flipping the lowest bit of the last byte makes the echo differ from the written frame in
      // exactly one byte.
      if (CorruptEcho) echo.back() ^= 0x01;
      AppendBytes(out, echo);
    }
    if (!Answers.empty()) {
      AppendBytes(out, Answers.front());
      Answers.pop_front();
    }
  }
  std::deque<TBytes> Answers;
  std::vector<TBytes> Heard;
  bool Echo = false;
  bool CorruptEcho = false;
};

class BootloaderAnswers : public ::testing::Test {
protected:
  // The device is registered under the port name before the bootloader lists ports, so
  // "sim:scripted" is the only port it can find and select.
  BootloaderAnswers() {
    RegisterSimLine("sim:scripted", Line);
    Boot.ComPort().PortSource = [] { return std::vector<TPortInfo>{{"sim:scripted", "", ""}}; };
    Boot.EnumComPorts(false);
    Boot.SetPort("sim:scripted");
    Boot.SetBootloaderMode(BootVornix);
    Boot.SetOneWire(false);
  }
  ~BootloaderAnswers() override { UnregisterSimPort("sim:scripted"); }
  void Connect() {
    // Connect uses two scripted answers: a lone 0x30, then nine bytes of boot information that end
    // in the acknowledge 0x30.
    Device->Answers = {{0x30}, {0x51, 0x56, 0x5A, 0x66, 0x33, 0x06, 0x01, 0x08, 0x30}};
    ASSERT_TRUE(Boot.Connect());
  }

  test::TScriptedInteraction User;
  std::shared_ptr<TScriptedDevice> Device = std::make_shared<TScriptedDevice>();
  TSimLinePtr Line = std::make_shared<TSimLine>(Device, TSimFaults{}, true);
  TBootloader Boot{"test"};
};

TEST_F(BootloaderAnswers, AcknowledgeRulesOfTheSpecialCommands) {
  Connect();
  // A bootloader that does not know KEEP_ALIVE is still alive.
  Device->Answers = {{ERROR_COMMAND}};
  EXPECT_TRUE(Boot.SendCMDKeepAlive());
  Device->Answers = {{ERROR_COMMAND}};
  EXPECT_FALSE(Boot.SendCMDRun(true));
  EXPECT_EQ(Boot.LastACK(), ERROR_COMMAND);
  // A version complaint about the buffer counts as accepted only for option 0xFE.
  Device->Answers = {{}, {ERROR_VERSION}};
  EXPECT_TRUE(Boot.SendCMDSetBuffer(0xFE, {1, 2, 3, 4}));
  Device->Answers = {{}, {ERROR_VERSION}};
  EXPECT_FALSE(Boot.SendCMDSetBuffer(0x00, {1, 2, 3, 4}));
  User.ExpectMessage(TMessageKind::mkError, "Length of data exeeds buffer size: 1025 > 1024\\n\\nOperation aborted");
  // 1025 bytes is one more than the 1024-byte buffer. The user is shown an error, and then
  // ESilentAbort is thrown instead of sending anything.
  EXPECT_THROW(Boot.SendCMDSetBuffer(0, TBytes(1025, 0)), ESilentAbort);
  User.ExpectMessage(TMessageKind::mkError,
                     "SendCMDEraseFlash: for ARM pageCount is ignored and set to 1\\n\\nOperation aborted");
  EXPECT_THROW(Boot.SendCMDEraseFlash(2), ESilentAbort);
  EXPECT_TRUE(Boot.KeepAliveRunning()); // restarted after the aborts too
}

TEST_F(BootloaderAnswers, DataAnswersOfTheWrongSizeOrCrcFail) {
  Connect();
  const TBytes data = {9, 8, 7, 6};
  // CheckStrACK is asked for data.size() + 3 = 7 bytes. That is the length of this framed answer
  // with its trailing 0x30.
  TBytes good = BootFrame(data);
  good.push_back(0x30);
  struct TCase {
    TBytes Answer;
    bool Ok;
    std::uint8_t Ack;
  };
  // Well formed, CRC right, but a byte short: never taken for the block.
  TBytes shortButSound = BootFrame({9, 8, 7});
  shortButSound.push_back(0x30);
  TBytes badCrc = good;
  // Inverting byte 4 spoils the frame's CRC, so the answer is rejected with ERROR_COM_CRC rather
  // than ERROR_COM_READ.
  badCrc[4] ^= 0xFF;
  const TCase cases[] = {
      {good, true, 0x30},
      {badCrc, false, ERROR_COM_CRC},
      {{0x12, 0x34, 0x30}, false, ERROR_COM_READ}, // three bytes
      {shortButSound, false, ERROR_COM_READ},
      {{}, false, NO_ANSWER},
      {{ERROR_BOUNDS}, false, ERROR_BOUNDS},
  };
  for (const TCase& c : cases) {
    Device->Answers = {c.Answer};
    // SendCMDFlashRead leaves the scripted answer unread, and CheckStrACK judges it.
    ASSERT_TRUE(Boot.SendCMDFlashRead(4)); // the caller reads the data answer
    TBytes input;
    EXPECT_EQ(Boot.CheckStrACK(input, data.size() + 3), c.Ok) << ::testing::PrintToString(c.Answer);
    EXPECT_EQ(Boot.LastACK(), c.Ack) << ::testing::PrintToString(c.Answer);
    if (c.Ok) {
      EXPECT_EQ(input, data);
    }
  }
}

TEST_F(BootloaderAnswers, EchoOnOneWireAndItsDetection) {
  // Detection needs only an open port, not a connected bootloader.
  ASSERT_TRUE(Boot.OpenPort());
  Device->Echo = true;
  Device->Answers = {{0x30}};
  Boot.SetOneWire(false);
  // With Echo on, every frame comes back unchanged before its answer. Detection takes that as a
  // one-wire line and sets OneWire.
  EXPECT_TRUE(Boot.Detect1WireCon());
  EXPECT_TRUE(Boot.OneWire());

  // An echo that differs in one byte: a two-wire adapter, detection clears OneWire.
  Device->CorruptEcho = true;
  Device->Answers = {{0x30}};
  EXPECT_TRUE(Boot.Detect1WireCon());
  EXPECT_FALSE(Boot.OneWire());
  Boot.SetOneWire(true);
  Device->Answers = {{0x30}};
  // With OneWire forced back on, the altered echo no longer matches the written frame, so Run
  // fails with ERROR_COM_ECHO.
  EXPECT_FALSE(Boot.SendCMDRun(true));
  EXPECT_EQ(Boot.LastACK(), ERROR_COM_ECHO);

  Boot.ClosePort();
  User.ExpectMessage(TMessageKind::mkError, "Test of the 1-Wire connection failed.\\n\\nThe port is not open.");
  EXPECT_FALSE(Boot.Detect1WireCon());
}

// Connect refuses each of these answers, yet the brand and raw MCU id taken from it stay readable.
// The cases are an SiLabs id, an id the catalogue lacks, and a 'd' revision byte.
TEST_F(BootloaderAnswers, RefusedDevicesLeaveTheirIdentityReadable) {
  struct TCase {
    TBytes Answer;
    TFirmwareBrand Brand;
    std::uint16_t Raw;
  };
  const TCase cases[] = {
      {{'Q', 'V', 'Z', 'f', 0xF3, 0x30, 0x01, 0x08, 0x30}, _BrandSiLabs, 0xF330},
      {{'Q', 'V', 'Z', 'f', 0x12, 0x34, 0x01, 0x08, 0x30}, _BrandNone, 0x1234}, // unknown to the catalogue
      {{'Q', 'V', 'Z', 'd', 0x33, 0x06, 0x01, 0x08, 0x30}, _BrandNone, 0x3306}, // revision 100
  };
  for (const TCase& c : cases) {
    Device->Answers = {{0x30}, c.Answer};
    EXPECT_FALSE(Boot.Connect());
    EXPECT_EQ(Boot.Status(), stDisconnected);
    EXPECT_EQ(Boot.DeviceBrand(), c.Brand);
    EXPECT_EQ(Boot.MCUIdRaw(), c.Raw);
  }
}

} // namespace
} // namespace vornix
