/*
 * Checks TFVT_USBLinker through a fake HID layer that the fixture installs with
 * THidMain::UseHidApi and releases in its destructor. TFakeLinkerState is shared by the fake API
 * and each device it opens: tests put the device list and queued input reports there, then read
 * back output reports, open and close counts and the timeout of each read. Unlike the GATT fake, a
 * read with nothing queued sleeps for real, so timeouts cost wall-clock time. Report builds input
 * reports as an id byte, a length byte and the payload.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <deque>
#include <thread>

#include "channels/fvt_usb_linker.h"
#include "channels/usb_hid.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

// One FVT linker on a fake HID bus: records output reports, answers with
// queued input reports.
struct TFakeLinkerState {
  bool InitOk = true;
  std::vector<THidDeviceInfo> Devices;
  std::vector<TBytes> Written;
  std::deque<TBytes> InputReports;
  std::string Error;
  std::string Product = "FVT Linker";
  // Opens counts OpenPath calls and Closes counts device destructions, so equal counts mean every
  // opened device was closed.
  int Opens = 0, Closes = 0;
  std::vector<int> ReadTimeouts; // asked of each read
};

class TFakeLinkerDevice final : public THidDevice {
public:
  explicit TFakeLinkerDevice(TFakeLinkerState& s) : S(s) {}
  ~TFakeLinkerDevice() override { ++S.Closes; }
  int Write(const std::uint8_t* data, std::size_t length) override {
    S.Written.emplace_back(data, data + length);
    return static_cast<int>(length);
  }
  // With reports queued, the front one is handed over whole or cut to the buffer length; with none
  // queued, it sleeps for the time asked and returns 0.
  int ReadTimeout(std::uint8_t* data, std::size_t length, int milliseconds) override {
    S.ReadTimeouts.push_back(milliseconds);
    if (S.InputReports.empty()) {
      // Nothing came: the library waits out the time asked.
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return 0;
    }
    TBytes r = S.InputReports.front();
    S.InputReports.pop_front();
    std::size_t n = std::min(length, r.size());
    std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), data);
    return static_cast<int>(n);
  }
  std::string ProductString() override { return S.Product; }
  std::string Error() override { return S.Error; }
  TFakeLinkerState& S;
};

class TFakeHidApi final : public THidApi {
public:
  explicit TFakeHidApi(TFakeLinkerState& s) : S(s) {}
  bool Init() override { return S.InitOk; }
  void Exit() override {}
  bool Enumerate(std::uint16_t vendor, std::uint16_t product, std::vector<THidDeviceInfo>& devices) override {
    devices.clear();
    for (const auto& d : S.Devices)
      if (d.VendorId == vendor && d.ProductId == product) devices.push_back(d);
    return true;
  }
  // Ignores the path and always opens a device.
  std::unique_ptr<THidDevice> OpenPath(const std::string&, std::string&) override {
    ++S.Opens;
    return std::make_unique<TFakeLinkerDevice>(S);
  }
  TFakeLinkerState& S;
};

// For example, Report({7}) gives 0x01, 0x01, 0x07.
TBytes Report(std::vector<std::uint8_t> payload, std::uint8_t id = 0x01) {
  TBytes r(payload.size() + 2);
  r[0] = id;
  r[1] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 2);
  return r;
}

class FVTLinkerTest : public ::testing::Test {
protected:
  FVTLinkerTest() {
    // Only the first entry carries the linker's ids, so enumeration finds one device.
    State.Devices = {{"/dev/hidraw3", kFVTLinkerVendor, kFVTLinkerProduct}, {"/dev/hidraw4", kEagleTreeVendor, kEagleTreeProduct}};
    THidMain::UseHidApi(std::make_unique<TFakeHidApi>(State));
  }
  ~FVTLinkerTest() override { THidMain::Release(); }

  void ConnectLinker() {
    ASSERT_TRUE(Linker.EnumHidDevices());
    // The handshake answer is queued before Connect; clearing Written afterwards leaves only the
    // test's own output reports.
    State.InputReports.push_back(Report({0xD7, 1, 0, 5, 0, 24, 3, 9}));
    ASSERT_TRUE(Linker.Connect()) << Linker.LastErrMsg();
    State.Written.clear();
  }

  // Declared before Linker, so it outlives the linker and the fake devices that hold references to
  // it.
  TFakeLinkerState State;
  TFVT_USBLinker Linker;
  test::TScriptedInteraction User;
};

TEST_F(FVTLinkerTest, HandshakeSendsCONNAndBuildsTheConnectionId) {
  ASSERT_TRUE(Linker.EnumHidDevices());
  EXPECT_EQ(Linker.DeviceCount(), 1);
  EXPECT_EQ(Linker.FindDevice(), "/dev/hidraw3");
  State.InputReports.push_back(Report({0xD7, 1, 0, 5, 0, 24, 3, 9}));
  ASSERT_TRUE(Linker.Connect());
  ASSERT_EQ(State.Written.size(), 1u);
  // CONN goes out as a 61-byte output report: 0xFD, the four letters, then zero padding. The
  // connection ID joins the product string with digits taken from the answer after its 0xD7 mark.
  TBytes expected(61, 0);
  expected[0] = 0xFD;
  expected[1] = 'C', expected[2] = 'O', expected[3] = 'N', expected[4] = 'N';
  EXPECT_EQ(State.Written[0], expected);
  EXPECT_EQ(Linker.ConID(), "FVT Linker V1.05_240309");
  EXPECT_TRUE(Linker.Connected());
  // Connecting sets the total read timeout to 500 ms.
  EXPECT_EQ(Linker.ReadTotalTimeOut(), 500);
}

TEST_F(FVTLinkerTest, WrongHandshakeAnswersFailAndCloseTheDevice) {
  ASSERT_TRUE(Linker.EnumHidDevices());
  bool lost = false;
  Linker.OnConnectionLost = [&] { lost = true; };
  // A wrong first byte, seven payload bytes instead of eight, or no answer at all each make
  // Connect fail; every failure closes the device and fires OnConnectionLost. The last case waits
  // out the read timeout for real.
  const std::vector<TBytes> answers = {
      Report({0xD6, 1, 0, 5, 0, 24, 3, 9}), // not the mark
      Report({0xD7, 1, 0, 5, 0, 24, 3}),    // seven bytes
      {},                                   // none
  };
  User.ExpectMessage(TMessageKind::mkError, "Connection to FVT-Linker failed!\\n\\nError: \"Invalid answer to CONN\"")
      .ExpectMessage(TMessageKind::mkError, "Connection to FVT-Linker failed!\\n\\nError: \"Invalid answer to CONN\"")
      .ExpectMessage(TMessageKind::mkError, "Connection to FVT-Linker failed!\\n\\nError: \"GetInputReport Error\"");
  for (const auto& answer : answers) {
    if (!answer.empty()) State.InputReports.push_back(answer);
    EXPECT_FALSE(Linker.Connect());
    EXPECT_FALSE(Linker.IsDeviceOpen());
    EXPECT_EQ(State.Opens, State.Closes);
  }
  EXPECT_TRUE(lost);
  EXPECT_TRUE(User.Done());
}

TEST_F(FVTLinkerTest, NoLinkerMeansNoDeviceAndNoOpen) {
  State.Devices.clear();
  ASSERT_TRUE(Linker.EnumHidDevices());
  EXPECT_EQ(Linker.DeviceCount(), 0);
  // Connect fails and keeps the reason in LastErrMsg.
  User.ExpectMessage(TMessageKind::mkError, "Connection to FVT-Linker failed!\\n\\nError: \"Device not found\"");
  EXPECT_FALSE(Linker.Connect());
  EXPECT_EQ(Linker.LastErrMsg(), "Device not found");
}

TEST_F(FVTLinkerTest, WritesDataReportsOfAtMost58BytesPaddedTo61) {
  ConnectLinker();
  TBytes data(120);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  // The 120 bytes go out as 58, 58 and 4 in reports with id 0x02 and a length byte, each
  // zero-padded to 61 bytes.
  EXPECT_EQ(Linker.Write(data.data(), 120), 120);
  ASSERT_EQ(State.Written.size(), 3u);
  std::vector<int> lengths;
  TBytes joined;
  for (const auto& r : State.Written) {
    EXPECT_EQ(r.size(), 61u);
    EXPECT_EQ(r[0], 0x02);
    lengths.push_back(r[1]);
    joined.insert(joined.end(), r.begin() + 2, r.begin() + 2 + r[1]);
    EXPECT_TRUE(std::all_of(r.begin() + 2 + r[1], r.end(), [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_THAT(lengths, ElementsAre(58, 58, 4));
  EXPECT_EQ(joined, data);
}

TEST_F(FVTLinkerTest, ReadNeverReturnsMoreThanAskedAndKeepsTheRest) {
  ConnectLinker();
  State.InputReports = {Report({1, 2, 3}), Report({4, 5, 6, 7})};
  TBytes buf;
  // Five bytes take all three of the first report and two of the second, leaving 6 and 7 buffered
  // for the next read; later, ClearInput drops the buffered 9 and 10.
  EXPECT_EQ(Linker.Read(buf, 5), 5);
  EXPECT_THAT(buf, ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(Linker.Read(buf, 5), 2);
  EXPECT_THAT(buf, ElementsAre(6, 7));

  State.InputReports = {Report({8, 9, 10})};
  EXPECT_EQ(Linker.Read(buf, 1), 1);
  Linker.ClearInput();
  EXPECT_EQ(Linker.Read(buf, 1), 0);
  EXPECT_TRUE(buf.empty());
}

// A read that waits for the linker asks in short slices and lets the window
// run between them.
TEST_F(FVTLinkerTest, AWaitForTheLinkerLetsTheWindowRunBetweenShortSlices) {
  ConnectLinker();
  // The 300 ms wait is split into reads no longer than kProcessMessagesEveryMs each, with the
  // window run at least once in each gap between them.
  Linker.SetReadTotalTimeOut(300);
  State.ReadTimeouts.clear();
  TBytes buf;
  EXPECT_EQ(Linker.Read(buf, 1), 0);
  ASSERT_GE(State.ReadTimeouts.size(), 2u);
  for (int ms : State.ReadTimeouts) EXPECT_LE(ms, kProcessMessagesEveryMs);
  EXPECT_GE(User.ProcessMessagesCalls, static_cast<int>(State.ReadTimeouts.size()) - 1);
  // What comes in time is taken at once.
  State.InputReports = {Report({7})};
  EXPECT_EQ(Linker.Read(buf, 1), 1);
}

TEST_F(FVTLinkerTest, InvalidInputReportsGiveNoPayload) {
  ConnectLinker();
  TBytes buf;
  const std::vector<std::pair<TBytes, std::string>> cases = {
      {{0x01, 0x00}, ""},                   // two bytes only
      {{0x01, 0x05, 1, 2}, ""},             // fewer than announced
      {{0x01, 0x03, 1, 2}, "device gone"},  // with the library's own text
  };
  for (const auto& [report, error] : cases) {
    State.Error = error;
    State.InputReports = {report};
    EXPECT_EQ(Linker.Read(buf, 1), 0);
    EXPECT_EQ(Linker.LastErrMsg(), error.empty() ? "GetInputReport Error" : error);
  }
  // Padding after the announced payload is no payload.
  State.InputReports = {{0x05, 0x01, 0x42, 0, 0, 0}};
  EXPECT_EQ(Linker.Read(buf, 3), 1);
  EXPECT_THAT(buf, ElementsAre(0x42));
  EXPECT_EQ(Linker.InputReportID(), 0x05);
}

TEST_F(FVTLinkerTest, ControllerThatCannotStartIsReported) {
  // A library that fails to start makes enumeration fail with this message and no devices.
  State.InitOk = false;
  EXPECT_FALSE(Linker.EnumHidDevices());
  EXPECT_EQ(Linker.LastErrMsg(), "Can't initialize HIDAPI library");
  EXPECT_EQ(Linker.DeviceCount(), 0);
}

} // namespace
} // namespace vornix
