// The direct ESC link in linker mode: the bootloader frames travel in HID
// reports of an FVT USB linker (here a fake one that relays them to the
// simulated ESC on its signal wire).
#include <gmock/gmock.h>

#include <deque>

#include "channels/fvt_usb_linker.h"
#include "channels/serial_port.h"
#include "channels/usb_hid.h"
#include "core/vornix.h"
#include "protocols/zyk_interface.h"
#include "sim/sim_esc.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

// Shared state between the fake HID device and the test: the simulated ESC behind the linker, the
// reports waiting to be read, the simulated clock in milliseconds, and a count of data reports
// written.
struct TRelay {
  // The ESC is built with OneWire off, so the bytes the relay hands it are not heard back among
  // its answers.
  std::shared_ptr<TSimEsc> Esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = false});
  std::deque<TBytes> Input;
  std::int64_t Clock = 0;
  // Counts every data report the client wrote; the test uses it to check that a settings write was
  // split across several reports.
  int DataReports = 0;

  // Splits ESC output into read reports: byte 0 is 0x01, byte 1 the payload length, then the
  // payload. If the limit were 58, 130 bytes would go out as reports of 58, 58 and 14 bytes. Empty
  // output queues nothing.
  void Queue(const TBytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += TFVT_USBLinker::kMaxDataPerReport) {
      const std::size_t n = std::min(TFVT_USBLinker::kMaxDataPerReport, bytes.size() - i);
      TBytes r = {0x01, static_cast<std::uint8_t>(n)};
      r.insert(r.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
      Input.push_back(r);
    }
  }
};

class TRelayDevice final : public THidDevice {
public:
  explicit TRelayDevice(TRelay& r) : R(r) {}
  int Write(const std::uint8_t* data, std::size_t length) override {
    // A command report is always answered with the same fixed reply, whatever command it carries.
    if (length >= 2 && data[0] == TFVT_USBLinker::kCommandReportId) {
      R.Input.push_back({0x01, 8, 0xD7, 1, 0, 5, 0, 24, 3, 9}); // the answer to CONN
    } else if (length >= 2 && data[0] == TFVT_USBLinker::kDataReportId) {
      ++R.DataReports;
      TBytes out;
      // The payload length comes from byte 1, so the bytes after it are ignored. The ESC sees them
      // at the current clock, which only moves forward in ReadTimeout.
      R.Esc->Receive(TBytes(data + 2, data + 2 + data[1]), R.Clock, out);
      R.Queue(out);
    }
    return static_cast<int>(length);
  }
  // Time advances only when nothing is waiting. The clock moves by the full timeout and the ESC is
  // ticked, so answers the ESC delays, such as for flash work, appear only after a read that had
  // to wait.
  int ReadTimeout(std::uint8_t* data, std::size_t length, int milliseconds) override {
    if (R.Input.empty()) {
      TBytes out;
      R.Clock += milliseconds;
      R.Esc->Tick(R.Clock, out);
      R.Queue(out);
    }
    // Returning 0 tells the caller the read timed out.
    if (R.Input.empty()) return 0;
    const TBytes r = R.Input.front();
    R.Input.pop_front();
    // If the caller's buffer is shorter than the report, the rest of the report is dropped, not
    // kept for the next read.
    const std::size_t n = std::min(length, r.size());
    std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), data);
    return static_cast<int>(n);
  }
  std::string ProductString() override { return "FVT Linker"; }
  std::string Error() override { return {}; }
  TRelay& R;
};

class TRelayHidApi final : public THidApi {
public:
  explicit TRelayHidApi(TRelay& r) : R(r) {}
  bool Init() override { return true; }
  void Exit() override {}
  // Only the linker's vendor and product pair finds a device; any other pair gets an empty list
  // and still reports success.
  bool Enumerate(std::uint16_t vendor, std::uint16_t product, std::vector<THidDeviceInfo>& devices) override {
    devices.clear();
    if (vendor == kFVTLinkerVendor && product == kFVTLinkerProduct)
      devices.push_back({"/dev/hidraw7", kFVTLinkerVendor, kFVTLinkerProduct});
    return true;
  }
  // The path is ignored, and every open gets a new device bound to the same relay state.
  std::unique_ptr<THidDevice> OpenPath(const std::string&, std::string&) override { return std::make_unique<TRelayDevice>(R); }
  TRelay& R;
};

TEST(ZykLinkerMode, ConnectsAndWritesTheSettingsThroughTheLinker) {
  TRelay relay;
  // Installs the fake HID layer for the whole process; it is released at the end of the test.
  THidMain::UseHidApi(std::make_unique<TRelayHidApi>(relay));
  test::TScriptedInteraction user;
  {
    TZykInterface zyk;
    // With no serial ports listed, the linker is the only port, so the count is 1.
    zyk.Bootloader().ComPort().PortSource = [] { return std::vector<TPortInfo>{}; };
    zyk.SetAllowFVTLinkerMode(true);
    zyk.EnumComPorts(false);
    ASSERT_TRUE(zyk.IsFVTPresent());
    EXPECT_EQ(zyk.PortCount(), 1);
    std::vector<std::string> list;
    zyk.GetComPortList(list);
    EXPECT_THAT(list, ::testing::ElementsAre("FVT USB Linker [HID]"));
    zyk.SetPort("FVT USB");
    ASSERT_TRUE(zyk.FVTLinkerMode());
    EXPECT_EQ(zyk.Port(), "FVT USB");
    EXPECT_EQ(zyk.Baudrate(), 19200);

    ASSERT_TRUE(zyk.ConnectDevice(true));
    EXPECT_EQ(zyk.DeviceIDConnected(), 0x3306);
    TBytes raw;
    ASSERT_TRUE(zyk.Send_cmd_DeviceReadVornixSetupSection(raw));
    TVornix settings;
    ASSERT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
    const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Linked");
    ASSERT_TRUE(zyk.Send_cmd_DeviceWriteVornixSetupSection(section, true));
    const TBytes flash = relay.Esc->Flash();
    // The settings section must land at offset 0x7C00 in the simulated flash.
    EXPECT_TRUE(std::equal(section.begin(), section.end(), flash.begin() + 0x7C00));
    // 256 settings bytes with their CRC need five reports of at most 58.
    EXPECT_GE(relay.DataReports, 5);
    // The last operation the ESC logged must be a verify, so the write was followed by a read-back
    // check.
    EXPECT_EQ(relay.Esc->Journal().back().Op, "verify");
    EXPECT_TRUE(zyk.DisconnectDevice());
  }
  THidMain::Release();
}

} // namespace
} // namespace vornix
