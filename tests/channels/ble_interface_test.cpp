/*
 * Checks TBLEInterface against TFakeGatt, which runs on a virtual clock, so timeouts are measured
 * in simulated milliseconds without real waiting. The fixture hands the fake to the interface and
 * keeps a raw pointer to stage devices and read the recorded writes. A connection follows the
 * order Enable, EnumDevicesSync, SetDeviceIndex and OpenDevice before WriteBytes or ReadBytes. The
 * MTU a device ends with is kept in the settings file under a per-device key, so the tests that
 * check it open a settings store in a temporary folder and close it at the end.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "base/main_ini_file.h"
#include "channels/ble_interface.h"
#include "tests/channels/fake_gatt.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

class BLEInterfaceTest : public ::testing::Test {
protected:
  BLEInterfaceTest() {
    auto gatt = std::make_unique<test::TFakeGatt>();
    // The pointer is taken before the move and stays valid because Ble owns the fake for the
    // fixture's whole life.
    Gatt = gatt.get();
    Ble = std::make_unique<TBLEInterface>(std::move(gatt));
  }

  // Scans and opens the one module of the scene.
  void OpenModule(const std::string& name = "SpBridge") {
    Gatt->Devices = {test::BridgeModule(name, -60)};
    ASSERT_TRUE(Ble->Enable(true));
    ASSERT_EQ(Ble->EnumDevicesSync(true, false, 1000), 1);
    Ble->SetDeviceIndex(0);
    ASSERT_TRUE(Ble->OpenDevice(true));
  }

  test::TFakeGatt* Gatt;
  std::unique_ptr<TBLEInterface> Ble;
  // Takes the warnings and questions the interface raises during a test.
  test::TScriptedInteraction User;
};

TEST_F(BLEInterfaceTest, WritesInChunksOfTheMTU) {
  OpenModule();
  // The default MTU is 20, so 45 bytes go out as 20, 20 and 5, each with response because the
  // fake's write characteristic offers only plain write.
  EXPECT_EQ(Ble->MTUsize(), 20);
  EXPECT_TRUE(Ble->WriteBytes(TBytes(45, 0xA5)));
  EXPECT_THAT(Gatt->ChunkSizes(), ElementsAre(20u, 20u, 5u));
  EXPECT_TRUE(Gatt->Writes[0].WithResponse);
}

TEST_F(BLEInterfaceTest, WriteWithoutResponseFollowsTheGattPropertyBit) {
  // A characteristic that offers only write-without-response makes the interface write without
  // response.
  Gatt->WriteProps = kGattPropWriteNoResponse;
  OpenModule();
  EXPECT_TRUE(Ble->WriteNoResponse());
  EXPECT_TRUE(Ble->WriteBytes(TBytes(5, 1)));
  EXPECT_FALSE(Gatt->Writes.at(0).WithResponse);
}

TEST_F(BLEInterfaceTest, FailedLargeChunkFallsBackToTwentyAndTheMTUIsStoredOnClose) {
  test::TTempDir dir;
  TAppFolders folders = ResolveAppFolders("/opt/vornix/", {dir.Path(), "", "", ""});
  std::filesystem::create_directories(folders.SettingsFolder);
  ASSERT_TRUE(OpenSettingsStore(folders));
  OpenModule("SBBUA_ESC");
  // With this name the MTU starts at 200, so the 45 bytes go as one chunk; when that chunk fails,
  // the MTU drops to 20 and all 45 bytes are resent as 20, 20 and 5.
  EXPECT_EQ(Ble->MTUsize(), 200);
  Gatt->FailChunksLongerThan = 20;
  EXPECT_TRUE(Ble->WriteBytes(TBytes(45, 7)));
  EXPECT_THAT(Gatt->ChunkSizes(), ElementsAre(45u, 20u, 20u, 5u));
  EXPECT_EQ(Ble->MTUsize(), 20);
  std::string key = Ble->MTUIniKey();
  Ble->CloseDevice();
  // Closing the device stores the lowered MTU under the device's key.
  EXPECT_EQ(MainIniFile()->BLEMtu(key, 0), 20);

  // A failure at 20 bytes ends the write and keeps the MTU.
  Gatt->Writes.clear();
  Gatt->Devices[0].Name = "SpBridge";
  Ble->SetDeviceIndex(0);
  ASSERT_TRUE(Ble->OpenDevice(true));
  // Status 3 on the first 20-byte chunk ends the write with no retry and no further chunk.
  Gatt->WriteStatus = 3;
  EXPECT_FALSE(Ble->WriteBytes(TBytes(45, 7)));
  EXPECT_THAT(Gatt->ChunkSizes(), ElementsAre(20u));
  CloseSettingsStore();
}

TEST_F(BLEInterfaceTest, MTUFromTheSettingsFileIsRangeChecked) {
  test::TTempDir dir;
  TAppFolders folders = ResolveAppFolders("/opt/vornix/", {dir.Path(), "", "", ""});
  std::filesystem::create_directories(folders.SettingsFolder);
  ASSERT_TRUE(OpenSettingsStore(folders));
  // A name built to break the file: nothing of it may reach the key unchanged.
  const std::string hostile = "SpB]\r\n[Evil]\r\nx=1";
  Gatt->Devices = {test::BridgeModule(hostile, -60)};
  ASSERT_TRUE(Ble->Enable(false));
  ASSERT_EQ(Ble->EnumDevicesSync(true, false, 1000), 1);
  Ble->SetDeviceIndex(0);
  ASSERT_TRUE(Ble->OpenDevice(true));
  const std::string key = Ble->MTUIniKey();
  // Dropping ], [, =, CR and LF turns the name into SpBEvilx1 inside the key.
  EXPECT_EQ(key.find_first_of("[]=\r\n"), std::string::npos) << key;
  EXPECT_EQ(key.rfind("BLE_MTU_SpBEvilx1_", 0), 0u) << key;
  Ble->CloseDevice();

  // Stored values outside 20 to 256 read back as 20, so 300 is not clamped to 256; values inside
  // the range are kept.
  for (auto [stored, expected] : {std::pair{300, 20}, {19, 20}, {0, 20}, {120, 120}, {256, 256}}) {
    MainIniFile()->SetBLEMtu(key, stored);
    ASSERT_TRUE(Ble->OpenDevice(true));
    EXPECT_EQ(Ble->MTUsize(), expected) << stored;
    Ble->CloseDevice();
  }
  // The device name added no section to the file.
  EXPECT_FALSE(MainIniFile()->SectionExists("Evil"));
  CloseSettingsStore();
}

// The MTU keys already in settings files carry this hash: it must not change.
TEST(BLEInterfaceKey, AddressHashIsTheUpperCaseMd5OfTheAddress) {
  EXPECT_EQ(TBLEInterface::AddressToHash("AA:BB:CC:DD:EE:FF"), "6393CFC4AB6D416690B21278957AEAB2");
}

TEST_F(BLEInterfaceTest, SettersKeepTheirLimits) {
  Ble->SetInputTimeout(500);
  // Timeouts below 1500 ms are raised to 1500; MTU values outside 20 to 256 become 20.
  EXPECT_EQ(Ble->InputTimeout(), 1500);
  Ble->SetInputTimeout(2500);
  EXPECT_EQ(Ble->InputTimeout(), 2500);
  Ble->SetMTUsize(300);
  EXPECT_EQ(Ble->MTUsize(), 20);
  Ble->SetMTUsize(19);
  EXPECT_EQ(Ble->MTUsize(), 20);
  Ble->SetMTUsize(256);
  EXPECT_EQ(Ble->MTUsize(), 256);
}

TEST_F(BLEInterfaceTest, ReadsWhatArrivedAndTellsAShortRead) {
  OpenModule();
  // The four bytes arrive at 100 ms; asking for ten returns them with false after the full 1500 ms
  // input timeout on the virtual clock. Bytes beyond a read's count stay buffered for the next
  // read, and ClearInput drops bytes already delivered.
  Gatt->Notify({1, 2, 3, 4}, 0, 100);
  TBytes buf;
  std::int64_t start = Gatt->NowMs();
  EXPECT_FALSE(Ble->ReadBytes(buf, 10));
  EXPECT_THAT(buf, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(Gatt->NowMs() - start, 1500);

  Gatt->Notify({5, 6, 7}, 0, 10);
  EXPECT_TRUE(Ble->ReadBytes(buf, 2));
  EXPECT_THAT(buf, ElementsAre(5, 6));
  EXPECT_TRUE(Ble->ReadBytes(buf, 1));
  EXPECT_THAT(buf, ElementsAre(7));

  Gatt->Notify({9, 9});
  Gatt->Wait(1);
  Ble->ClearInput();
  EXPECT_FALSE(Ble->ReadBytes(buf, 1));
  EXPECT_TRUE(buf.empty());
}

TEST_F(BLEInterfaceTest, FailedNotificationShowsItsGattStatusText) {
  OpenModule();
  // A notification with a nonzero status shows that status's text as an error; codes outside the
  // table read "unknown".
  User.ExpectMessage(TMessageKind::mkError, "InsufficientAutentication");
  Gatt->Notify({1}, 5);
  Gatt->Wait(1);
  EXPECT_TRUE(User.Done());
  const std::pair<int, const char*> texts[] = {{0, "Success"},
                                               {2, "ReadNotPermitted"},
                                               {3, "WriteNotPermitted"},
                                               {5, "InsufficientAutentication"},
                                               {6, "RequestNotSupported"},
                                               {7, "InvalidOffset"},
                                               {13, "InvalidAttributeLength"},
                                               {15, "InsufficientEncryption"},
                                               {257, "Failure"},
                                               {4, "unknown"}};
  for (auto [status, text] : texts) EXPECT_EQ(TBLEInterface::GattStatusToString(static_cast<std::uint16_t>(status)), text);
}

TEST_F(BLEInterfaceTest, ScanListsModulesByStrengthAndCanStopAtTheFirstNamedOne) {
  TGattDeviceInfo other{"Watch", "11:11", -30, {"0000180D-0000-1000-8000-00805F9B34FB"}};
  TGattDeviceInfo unnamed = test::BridgeModule("", -40, "22:22");
  Gatt->Devices = {other, unnamed, test::BridgeModule("Weak", -80, "33:33"), test::BridgeModule("Strong", -50, "44:44")};
  // When the first argument is true, only modules advertising the bridge service count, listed
  // strongest signal first, with the unnamed one shown as Unknown; with false, every device
  // counts.
  ASSERT_TRUE(Ble->Enable(true));
  EXPECT_EQ(Ble->EnumDevicesSync(true, false, 1000), 3);
  EXPECT_THAT(Ble->DeviceList(), ElementsAre("BLE: Unknown", "BLE: Strong", "BLE: Weak"));
  EXPECT_EQ(Ble->DeviceFriendlyList()[1], "BluetoothLE: Strong (RSSI:-50)");
  EXPECT_EQ(Ble->EnumDevicesSync(false, false, 1000), 4);

  // The unnamed module does not end the scan; the first named one does.
  EXPECT_EQ(Ble->EnumDevicesSync(false, true, 1000), 3);
  EXPECT_EQ(Gatt->ScanStoppedAt, 3);
}

TEST_F(BLEInterfaceTest, NoAdapterWarnsAndStaysDisabled) {
  // Without an adapter, Enable warns and fails, and a scan then finds nothing.
  Gatt->Adapter = false;
  User.ExpectMessage(TMessageKind::mkWarning,
                     "Bluetooth adapter/device not found, maybe disconnected or turned off.\\nPlease enable Bluetooth first...");
  EXPECT_FALSE(Ble->Enable(true));
  EXPECT_TRUE(User.Done());
  EXPECT_EQ(Ble->EnumDevicesSync(true, true, 1000), 0);
  EXPECT_FALSE(Ble->Enable(false));
}

TEST_F(BLEInterfaceTest, SBBUAWarningAbortClosesTheModule) {
  Gatt->Devices = {test::BridgeModule("SBBUA_FC", -60)};
  ASSERT_TRUE(Ble->Enable(true));
  ASSERT_EQ(Ble->EnumDevicesSync(true, false, 1000), 1);
  Ble->SetDeviceIndex(0);
  const std::string warning =
      "Please note: The device \"SBBUA_FC\" may have a reading issue\\nthat can be triggered from time to time and cause an "
      "operation to fail.\\nThis might cause the necessity to reflash an ESC.";
  // This module name raises an abort/ignore question: Abort fails the open and drops the GATT
  // link, while Ignore lets the open proceed.
  User.ExpectQuestion(TQuestionKind::qkAbortIgnore, warning, true);
  EXPECT_FALSE(Ble->OpenDevice(true));
  EXPECT_FALSE(Ble->DeviceConnected());
  EXPECT_FALSE(Gatt->IsConnected());
  User.ExpectQuestion(TQuestionKind::qkAbortIgnore, warning, false);
  EXPECT_TRUE(Ble->OpenDevice(true));
  EXPECT_TRUE(User.Done());
  Ble->CloseDevice();
  // Without warnings nobody is asked.
  EXPECT_TRUE(Ble->OpenDevice(false));
}

} // namespace
} // namespace vornix
