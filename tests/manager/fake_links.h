#pragma once

// A fake link per interface kind for the interface manager: the ESCs behind
// it are settings sections in memory, every device command is on record, and
// the test decides what answers. Services run on a clock the test turns.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/main_ini_file.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "manager/link_clients.h"
#include "manager/manager_services.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/setup_section.h"
#include "sim/sim_esc.h"

namespace vornix::test {

// One ESC on a channel of the fake bus.
struct TFakeEsc {
  std::uint16_t McuId = 0x3306;
  std::uint8_t BootloaderRev = 102;
  TFirmwareBrand Brand = _BrandVornix32;
  bool Answers = true; // false: the channel reports the MCU but the connect fails
  TBytes Section;      // as stored in flash (enciphered)
  TBytes StatusMemory; // the 16 bytes of the status window
};

// What hangs on the line: the ports the system lists, the ESCs by channel,
// and what went over it.
struct TFakeBus {
  std::vector<std::string> Ports{"/dev/ttyUSB0"};
  std::map<int, TFakeEsc> Escs; // channel 1..8
  int Channels = 4;             // what the 4-way interface reports as its highest channel
  bool InterfaceAnswers = true;
  bool PortPresent = true;
  bool FailWrites = false;
  // What a page erase does: nothing (false), or the page is erased; an erased
  // settings page reads back as ErasedSection (as a bootloader that revives
  // its layout data on the next connect would give it, or all 0xFF).
  bool EraseWorks = false;
  TBytes ErasedSection = TBytes(256, 0xFF);
  // A verify of the application finds it different from the image.
  bool CodeDiffers = false;
  // The person cancels a verify of the application.
  bool UserAbortsVerify = false;
  std::vector<std::string> Journal; // "connect 2", "read 2", "write 2", "erase 2 31744", "verify 2", "keepalive"
  int Enumerations = 0;
  // Runs inside the next settings read, as a client would report a loss.
  std::function<void()> DuringRead;
  // Asked with each read, write and full write as it is journalled
  // ("read 1", "write 1", "writefull 1"); true makes that one fail.
  std::function<bool(const std::string&)> Fails;
  // What a full write leaves in the settings section, in place of the
  // image's page (a flash whose settings came out otherwise).
  std::function<void(TBytes&)> StoresOtherwise;

  int Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : Journal) n += e == entry;
    return n;
  }
  TVornix Stored(int channel) const {
    TVornix v;
    v.ReadSetupFromBinString(Escs.at(channel).Section);
    return v;
  }
};

// An ESC's settings section: the simulated ESC's defaults with a name,
// changed as the test wants.
inline TBytes SettingsSection(const std::string& name, const std::function<void(TVornix&)>& change = {},
                              std::uint16_t mcu = 0x3306) {
  TVornix v;
  v.ReadSetupFromBinString(TSimEsc::DefaultSettingsSection(mcu, name));
  if (change) change(v);
  return EncodeSetupSectionForFlash(v, mcu);
}

inline TFakeEsc Esc(const std::string& name, const std::function<void(TVornix&)>& change = {}) {
  TFakeEsc esc;
  esc.Section = SettingsSection(name, change);
  return esc;
}

// The device operations over the fake bus, on the channel the link selected.
class TFakeDevice final : public TDeviceOperations {
public:
  explicit TFakeDevice(TFakeBus& bus) : Bus(bus) {}

  bool ConnectDevice(bool) override {
    Bus.Journal.push_back("connect " + std::to_string(Channel));
    Connected = false;
    Mcu = 0;
    Rev = 0;
    Brand = _BrandNone;
    if (!InterfaceUp || !Bus.PortPresent) return false;
    auto it = Bus.Escs.find(Channel);
    if (it == Bus.Escs.end()) return false;
    Mcu = it->second.McuId;
    Rev = it->second.BootloaderRev;
    Brand = it->second.Brand;
    Connected = it->second.Answers;
    return Connected;
  }
  bool DisconnectDevice() override {
    Connected = false;
    return true;
  }
  bool DeviceReset() override { return true; }
  bool DeviceConnectionAlive() override { return Connected && Bus.PortPresent; }
  bool Send_cmd_DevicePageErase(std::uint32_t address) override {
    Bus.Journal.push_back("erase " + std::to_string(Channel) + " " + std::to_string(address));
    if (!Connected || !Bus.EraseWorks) return false;
    if (address == SettingsAddress()) Bus.Escs.at(Channel).Section = Bus.ErasedSection;
    return true;
  }
  bool Send_cmd_DeviceEraseAll(bool, bool, bool) override { return false; }
  bool Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) override {
    if (Journal("read")) return false;
    if (Bus.DuringRead) std::exchange(Bus.DuringRead, nullptr)();
    if (!Connected || !Bus.PortPresent) return false;
    SetupMem = Bus.Escs.at(Channel).Section;
    return true;
  }
  bool Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool) override {
    if (Journal("write")) return false;
    if (!Connected || !Bus.PortPresent || Bus.FailWrites) return false;
    Bus.Escs.at(Channel).Section = Buff;
    return true;
  }
  bool Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) override {
    Bus.Journal.push_back("flash-read " + std::to_string(Channel) + " " + std::to_string(StartAddress));
    if (!Connected) return false;
    const TBytes& status = Bus.Escs.at(Channel).StatusMemory;
    if (status.empty()) return false;
    Buff.assign(status.begin(), status.begin() + std::min<std::size_t>(NumBytes, status.size()));
    return true;
  }
  bool Send_cmd_DeviceWrite(const TBytes&, std::uint32_t) override { return false; }
  bool Send_cmd_DeviceVerify(const TBytes&, std::uint32_t, bool* aborted, bool) override {
    Bus.Journal.push_back("verify " + std::to_string(Channel));
    if (Bus.UserAbortsVerify) {
      if (aborted) *aborted = true;
      return false;
    }
    return Connected && !Bus.CodeDiffers;
  }
  // A full write takes the image's settings page as the ESC's settings.
  bool Send_cmd_DeviceWriteFull(const TBytes& image, const TVornix&, bool) override {
    if (Journal("writefull")) return false;
    if (!Connected || Bus.FailWrites || image.size() < SettingsAddress() + 256) return false;
    TBytes& section = Bus.Escs.at(Channel).Section;
    section.assign(image.begin() + SettingsAddress(), image.begin() + SettingsAddress() + 256);
    if (Bus.StoresOtherwise) Bus.StoresOtherwise(section);
    return true;
  }
  bool EnumComPorts(bool) override {
    ++Bus.Enumerations;
    const std::string selected = Port();
    List = Bus.Ports;
    Index = -1;
    SetPort(selected);
    return true;
  }
  bool GetComPortList(std::vector<std::string>& out) const override {
    out = List;
    return !out.empty();
  }
  bool DeviceConnected() const override { return Connected; }
  std::uint16_t DeviceIDConnected() const override { return Connected ? Mcu : 0; }
  std::uint16_t MCUIdRaw() const override { return Mcu; }
  TFirmwareBrand DeviceBrand() const override { return Brand; }
  std::int32_t FlashSize() const override { return FindMcu32IndexOrNone(Mcu) >= 0 ? Mcu32FlashSize(Mcu) : 0; }
  std::int32_t FlashSizeForApp() const override { return FlashSize() - 0x2000; }
  std::int32_t FlashPageSize() const override { return FindMcu32IndexOrNone(Mcu) >= 0 ? Mcu32PageSize(Mcu) : 0; }
  std::uint8_t BootloaderRev() const override { return Rev; }
  int Baudrate() const override { return Baud; }
  void SetBaudrate(int baud) override { Baud = baud; }
  std::string Port() const override {
    return Index >= 0 && Index < static_cast<int>(List.size()) ? List[static_cast<std::size_t>(Index)] : "...";
  }
  void SetPort(const std::string& name) override {
    for (std::size_t i = 0; i < List.size(); ++i)
      if (List[i] == name) Index = static_cast<int>(i);
  }
  int PortIndex() const override { return Index; }
  // Takes any index, as a list box does: choosing within the list is the caller's job.
  void SetPortIndex(int index) override { Index = index; }
  int PortCount() const override { return static_cast<int>(List.size()); }
  bool TestPortOnEnum() const override { return TestPort; }
  void SetTestPortOnEnum(bool on) override { TestPort = on; }
  bool BluetoothLEenabled() const override { return false; }
  void SetBluetoothLEenabled(bool) override {}
  bool BLEselected() const override { return false; }

  // Journals the operation; true when the test makes it fail.
  bool Journal(const char* operation) {
    const std::string entry = std::string(operation) + " " + std::to_string(Channel);
    Bus.Journal.push_back(entry);
    return Bus.Fails && Bus.Fails(entry);
  }

  void LoseConnection() {
    Connected = false;
    InterfaceUp = false;
    if (OnInterfaceConnectionLost) OnInterfaceConnectionLost(this);
  }

  TFakeBus& Bus;
  int Channel = 1;
  bool InterfaceUp = false;
  bool Connected = false;
  std::uint16_t Mcu = 0;
  std::uint8_t Rev = 0;
  TFirmwareBrand Brand = _BrandNone;
  std::vector<std::string> List;
  int Index = -1;
  int Baud = 19200;
  bool TestPort = false;
};

class TFakeFourWay final : public TFourWayLink {
public:
  explicit TFakeFourWay(TFakeBus& bus) : Dev(bus) {}
  TDeviceOperations& Device() override { return Dev; }
  bool ConnectInterface(bool) override {
    Dev.InterfaceUp = Dev.Bus.InterfaceAnswers && Dev.Bus.PortPresent && Dev.Index >= 0;
    return Dev.InterfaceUp;
  }
  void DisconnectInterface() override {
    Dev.Connected = false;
    Dev.InterfaceUp = false;
  }
  bool InterfaceConnected() const override { return Dev.InterfaceUp; }
  bool SetInterfaceMode(TUniInterfaceMode mode, bool offline, bool) override {
    if (!offline && !Dev.InterfaceUp) return false;
    Mode = mode;
    return true;
  }
  TUniInterfaceMode InterfaceMode() const override { return Mode; }
  void SetIsArduino4wayInterface(bool) override {}
  void SetArduinoBootloaderWaitTime(int ms) override { ArduinoWait = ms; }
  bool SupportsMultiESC() const override { return true; }
  int MaxValidESCNum() const override { return Dev.Bus.Channels; }
  std::uint8_t ESCNum() const override { return static_cast<std::uint8_t>(Dev.Channel); }
  bool SetESCNum(std::uint8_t n) override {
    if (n < 1 || n > Dev.Bus.Channels) return false;
    if (n != Dev.Channel) Dev.Connected = false;
    Dev.Channel = n;
    return true;
  }
  void SetConnectDeviceRetry(int count) override { Retries = count; }
  std::string InterfaceName() const override { return "m4wFake"; }
  std::string InterfaceVersionStr() const override { return "20.0.0.6"; }
  void KeepAliveTick() override { Dev.Bus.Journal.push_back("keepalive"); }
  bool PortStillOpen() override { return Dev.Bus.PortPresent; }

  TFakeDevice Dev;
  TUniInterfaceMode Mode = imSIL_Zyk;
  int Retries = 0;
  int ArduinoWait = 0;
};

class TFakeDirect final : public TDirectLink {
public:
  explicit TFakeDirect(TFakeBus& bus) : Dev(bus) { Dev.InterfaceUp = true; }
  TDeviceOperations& Device() override { return Dev; }
  void SetAllowFVTLinkerMode(bool on) override { AllowLinker = on; }
  bool FVTLinkerMode() const override { return false; }
  void SetBootloaderMode(TBootloaderMode mode) override { Mode = mode; }
  void SetWaitforArduinoBootloader(bool on) override { WaitForArduino = on; }
  void SetArduinoBootloaderWaitTime(int ms) override { ArduinoWait = ms; }
  void SetConnectTimeLimit(int ms) override { ConnectTimeLimit = ms; }
  void KeepAliveTick() override { Dev.Bus.Journal.push_back("keepalive"); }
  bool PortStillOpen() override { return Dev.Bus.PortPresent; }

  TFakeDevice Dev;
  bool AllowLinker = false;
  TBootloaderMode Mode = BootClassic;
  bool WaitForArduino = false;
  int ArduinoWait = 0;
  int ConnectTimeLimit = 0;
};

class TFakeFlightCtrl final : public TFlightCtrlLink {
public:
  explicit TFakeFlightCtrl(TFakeBus& bus) : Dev(bus) {}
  TDeviceOperations& Device() override { return Dev; }
  bool Connect4wayInterface(bool) override {
    Dev.InterfaceUp = Dev.Bus.InterfaceAnswers && Dev.Bus.PortPresent && Dev.Index >= 0;
    return Dev.InterfaceUp;
  }
  bool DisconnectInterface(bool ExitCLI) override {
    Dev.Bus.Journal.push_back(ExitCLI ? "fc-disconnect exit-cli" : "fc-disconnect");
    Dev.Connected = false;
    Dev.InterfaceUp = false;
    return true;
  }
  bool InterfaceConnected() const override { return Dev.InterfaceUp; }
  bool InterfaceConnectedMSP() const override { return Dev.InterfaceUp; }
  bool SetESCNum(std::uint8_t n) override {
    if (n < 1 || n > 8) return false;
    if (n != Dev.Channel) Dev.Connected = false;
    Dev.Channel = n;
    return true;
  }
  std::uint8_t GetESCNum() const override { return static_cast<std::uint8_t>(Dev.Channel); }
  int MaxValidESCNum() const override { return Dev.InterfaceUp ? Dev.Bus.Channels : 4; }
  TUniInterfaceMode Interface4wayMode() const override { return imVornix32_Zyk; }
  TUniInterfaceMode Interface4wayModeDetected() const override { return imVornix32_Zyk; }
  std::uint16_t InterfaceVersion4way() const override { return Version; }
  std::string InterfaceVersion4wayStr() const override { return "20.0.0.4"; }
  std::string InterfaceName4way() const override { return "BTFL 4way"; }
  std::string VariantName() const override { return "Betaflight"; }
  TFCIdentity ControllerIdentity() const override { return {}; }
  void SetConnectDeviceRetry(int count) override { Retries = count; }
  bool RebootF7FCOnDisconnect() const override { return Reboot; }
  void SetRebootF7FCOnDisconnect(bool on) override { Reboot = on; }
  std::int32_t ExtendedWaitTimeOnConnect() const override { return Wait; }
  void SetExtendedWaitTimeOnConnect(std::int32_t ms) override { Wait = ms; }
  bool AutoSetDTR_RTS() const override { return DtrRts; }
  void SetAutoSetDTR_RTS(bool on) override { DtrRts = on; }
  void SetRebootWaitTime(int ms) override { RebootWait = ms; }
  void SetPassthroughExitWaitTime(int ms) override { PassthroughExitWait = ms; }
  void SetClock(std::function<std::int64_t()>, std::function<void(int)>) override {}
  bool PortStillOpen() override { return Dev.Bus.PortPresent; }

  TFakeDevice Dev;
  std::uint16_t Version = 20006;
  int Retries = 0;
  bool Reboot = false;
  std::int32_t Wait = 0;
  bool DtrRts = false;
  int RebootWait = 0;
  int PassthroughExitWait = 0;
};

// A clock the test turns, a settings store of the test's, and counters.
class TFakeServices final : public TManagerServices {
public:
  std::int64_t NowMs() override { return Now; }
  void Wait(int ms) override {
    Waited += ms;
    Now += ms;
  }
  void ProcessMessages() override { ++Pumped; }
  void SetBusyCursor(bool busy) override { Busy.push_back(busy); }
  TMainIniFile* SettingsStore() override { return Store.get(); }
  bool BluetoothLESupported() override { return BleSupported; }
  std::string OperatingSystemName() override { return "Test OS"; }
  bool LoadFirmwareList() override { return FirmwareLoads; }
  void ClearServerTimeoutList() override {}
  void AddServerFirmware(const std::string& layout, TESCMode mode) override { ServerLookups.push_back({layout, mode}); }
  bool CheckForUpdate(int, std::int64_t& serverTime) override {
    ++UpdateChecks;
    serverTime = 42;
    return true;
  }
  std::string SettingsFolder() override { return Folder; }

  std::int64_t Now = 1000;
  int Waited = 0;
  int Pumped = 0;
  std::vector<bool> Busy;
  std::unique_ptr<TMainIniFile> Store;
  bool FirmwareLoads = true;
  bool BleSupported = false;
  int UpdateChecks = 0;
  std::vector<std::pair<std::string, TESCMode>> ServerLookups; // layout and mode, in order
  std::string Folder = "/nonexistent/";
};

// The manager over the three fakes; the bus and the services stay the test's.
struct TFakeRig {
  TFakeBus Bus;
  std::shared_ptr<TFakeServices> Services = std::make_shared<TFakeServices>();
  TFakeFourWay* FourWay = nullptr;
  TFakeDirect* Direct = nullptr;
  TFakeFlightCtrl* FlightCtrl = nullptr;

  TLinkClients Clients() {
    auto fourWay = std::make_unique<TFakeFourWay>(Bus);
    auto direct = std::make_unique<TFakeDirect>(Bus);
    auto fc = std::make_unique<TFakeFlightCtrl>(Bus);
    FourWay = fourWay.get();
    Direct = direct.get();
    FlightCtrl = fc.get();
    return {std::move(fourWay), std::move(direct), std::move(fc)};
  }
};

} // namespace vornix::test
