/*
 * Checks how TSerialPort builds its port list from a replaceable PortSource. It sorts names
 * naturally and adds friendly names, and it keeps the selection tied to a port name across
 * re-enumerations. It lists and opens simulated ports registered with a factory, and it puts
 * Bluetooth LE modules after the serial ports. Each test sets the source first, then calls
 * EnumComPorts, and only then reads the lists or selects a port.
 */
#include <gmock/gmock.h>

#include "channels/ble_interface.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "tests/channels/fake_gatt.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

std::vector<TPortInfo> Ports(std::initializer_list<const char*> names) {
  std::vector<TPortInfo> list;
  for (const char* n : names) list.push_back({n, "", ""});
  return list;
}

TEST(PortList, NamesSortNaturallyWithFriendlyNamesBeside) {
  TSerialPort port;
  port.PortSource = [] {
    auto list = Ports({"COM100", "COM12", "/dev/ttyUSB10", "COM99", "/dev/ttyACM0", "COM3", "/dev/ttyUSB2"});
    // Indices are in the unsorted order given above: [1] is COM12 and [2] is /dev/ttyUSB10.
    list[1].Description = "USB Serial Device";
    list[2].Description = "CP2102 USB to UART Bridge Controller";
    list[2].Manufacturer = "Silicon Labs";
    return list;
  };
  port.EnumComPorts(false);
  std::vector<std::string> names, friendly;
  EXPECT_TRUE(port.GetComPortList(names));
  // Digit runs compare as numbers, so ttyUSB2 comes before ttyUSB10, and COM3, COM12, COM99 and
  // COM100 run in numeric order; the /dev names come before the COM names.
  EXPECT_THAT(names, ElementsAre("/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "COM3", "COM12", "COM99", "COM100"));
  EXPECT_TRUE(port.GetComPortFriendlyList(friendly));
  // After sorting, index 2 is ttyUSB10: its name, then its description, then the manufacturer in
  // parentheses. Index 5, COM99, has neither, so it shows the name alone.
  EXPECT_EQ(friendly[2], "/dev/ttyUSB10 CP2102 USB to UART Bridge Controller (Silicon Labs)");
  EXPECT_EQ(friendly[4], "COM12 USB Serial Device");
  EXPECT_EQ(friendly[5], "COM99");
  // Enumeration alone selects nothing: the index is -1 and Port() returns "...".
  EXPECT_EQ(port.PortIndex(), -1);
  EXPECT_EQ(port.Port(), "...");
}

TEST(PortList, SelectionFollowsTheSelectedName) {
  std::vector<TPortInfo> system = Ports({"COM3", "COM12", "COM20"});
  TSerialPort port;
  port.PortSource = [&] { return system; };
  EXPECT_FALSE(port.EnumComPorts(false)); // the first list is no change
  port.SetPort("com12");
  EXPECT_EQ(port.Port(), "COM12");
  port.SetPort("COM77"); // unknown: the selection stays
  EXPECT_EQ(port.PortIndex(), 1);

  // Same count, COM12 moved: a change, and the selection follows the name.
  system = Ports({"COM1", "COM3", "COM12"});
  // This returns true because the count is equal but the names differ; the selection is found
  // again by name at its new index, 2.
  EXPECT_TRUE(port.EnumComPorts(false));
  EXPECT_EQ(port.PortIndex(), 2);
  EXPECT_EQ(port.Port(), "COM12");

  // A port added in front: the count differs, so no change is reported, but
  // the selection still names COM12 and not the port now at its old index.
  system = Ports({"COM1", "COM2", "COM3", "COM12"});
  EXPECT_FALSE(port.EnumComPorts(false));
  EXPECT_EQ(port.Port(), "COM12");

  // The selected port is gone: nothing is selected.
  system = Ports({"COM1", "COM2", "COM3"});
  port.EnumComPorts(false);
  EXPECT_EQ(port.PortIndex(), -1);
}

TEST(PortList, SimulatedPortsAreListedAndServedByTheirFactory) {
  class TNullChannel final : public TByteChannel {
  public:
    bool Open(const std::string&) override { return FOpen = true; }
    void Close() override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    bool SetBaudrate(int) override { return true; }
    int Baudrate() const override { return 0; }
    bool SetDTR(bool) override { return true; }
    bool SetRTS(bool) override { return true; }
    bool Write(const std::uint8_t*, std::size_t, int) override { return true; }
    bool Drain(int) override { return true; }
    std::size_t Read(std::uint8_t*, std::size_t, int) override { return 0; }
    void Purge(bool, bool) override {}
    bool IsPresent() const override { return true; }
    std::string LastError() const override { return {}; }
    bool FOpen = false;
  };
  int made = 0;
  // The factory counts each channel it makes. It captures the local made by reference, so the
  // registration is removed at the end of the test.
  RegisterSimPort({"sim:test", "Test device", [&made] {
                     ++made;
                     return std::make_unique<TNullChannel>();
                   }});
  auto ports = SystemSerialPorts();
  auto it = std::find_if(ports.begin(), ports.end(), [](const TPortInfo& p) { return p.Name == "sim:test"; });
  ASSERT_NE(it, ports.end());
  EXPECT_EQ(PortFriendlyName(*it), "sim:test Test device");

  TSerialPort port;
  // No PortSource is set here. SetPort keeps the old selection when it gets an unknown name, so
  // Open can only succeed if the enumerated list holds sim:test.
  port.EnumComPorts(false);
  port.SetPort("sim:test");
  ASSERT_TRUE(port.Open(false));
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(port.Close());
  UnregisterSimPort("sim:test");
}

// Installs a shared BLE interface that owns the fake GATT. Gatt is a raw pointer kept only to
// script the fake, and the destructor clears the shared interface so the next test starts without
// it.
class PortListBLETest : public ::testing::Test {
protected:
  PortListBLETest() {
    auto gatt = std::make_unique<test::TFakeGatt>();
    Gatt = gatt.get();
    SetSharedBLEInterface(std::make_unique<TBLEInterface>(std::move(gatt)));
    Port.PortSource = [] { return Ports({"COM4", "COM2"}); };
    Port.SetBluetoothLEenabled(true);
  }
  ~PortListBLETest() override { SetSharedBLEInterface(nullptr); }

  test::TFakeGatt* Gatt;
  TSerialPort Port;
  test::TScriptedInteraction User;
};

TEST_F(PortListBLETest, ModulesFollowTheSerialPortsAndTheFirstIsSelected) {
  // Without a stored scan time the scan stops at the first named module.
  Gatt->Devices = {test::BridgeModule("", -30, "AA:03"), test::BridgeModule("SpBridge", -70),
                   test::BridgeModule("HM10", -40, "AA:02")};
  Port.EnumComPorts(true);
  std::vector<std::string> names;
  Port.GetComPortList(names);
  // Modules follow the sorted serial ports with a "BLE: " prefix. The module with an empty name is
  // listed as Unknown, and HM10, which comes after the first named module, is never reached.
  EXPECT_THAT(names, ElementsAre("COM2", "COM4", "BLE: Unknown", "BLE: SpBridge"));
  // The first module's index is 2, right after the two serial ports, and that first module is the
  // one selected.
  EXPECT_EQ(Port.FirstBLEPort(), 2);
  EXPECT_EQ(Port.Port(), "BLE: Unknown");
  Port.SetPortIndex(3);
  EXPECT_TRUE(Port.BLEselected());

  // Traffic goes to the module.
  Port.SetReadTotalTimeoutConstant(500);
  // With a module selected, the stored constant reads back 1000 ms above what was set: 500 gives
  // 1500.
  EXPECT_EQ(Port.ReadTotalTimeoutConstant(), 1500);
  ASSERT_TRUE(Port.Open(true));
  EXPECT_TRUE(Port.Connected());
  Gatt->Echo = true;
  ASSERT_TRUE(Port.WriteBytes({1, 2, 3}));
  TBytes back;
  EXPECT_TRUE(Port.ReadBytes(back, 3));
  EXPECT_THAT(back, ElementsAre(1, 2, 3));
  EXPECT_TRUE(Port.Close());
}

TEST_F(PortListBLETest, WithoutAnAdapterOnlyTheSerialPortsAreListed) {
  Gatt->Adapter = false;
  // The expected text holds a backslash followed by n, not a line break, as the escaped literal
  // shows.
  User.ExpectMessage(TMessageKind::mkWarning,
                     "Bluetooth adapter/device not found, maybe disconnected or turned off.\\nPlease enable Bluetooth first...");
  Port.EnumComPorts(true);
  std::vector<std::string> names;
  Port.GetComPortList(names);
  EXPECT_THAT(names, ElementsAre("COM2", "COM4"));
  EXPECT_EQ(Port.FirstBLEPort(), -1);
  EXPECT_FALSE(Port.BLEselected());
  EXPECT_TRUE(User.Done());
  EXPECT_FALSE(SharedBLEInterface().Enabled());
}

} // namespace
} // namespace vornix
