// The manager's options in the application settings file, the stored port
// per kind, and the port polling schedule.
#include <gmock/gmock.h>

#include "base/platform.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {
namespace {

class ManagerSettings : public ManagerRig {
protected:
  ManagerSettings() { OpenStore(); }
  void OpenStore() {
    TAppFolders folders;
    folders.SettingsFolder = Dir.Path();
    folders.SettingsFileName = Dir.File("VornixSuite32.ini");
    Rig.Services->Store = std::make_unique<TMainIniFile>(folders.SettingsFileName, folders, false, false);
    Rig.Services->Store->Load();
  }
  TMainIniFile& Store() { return *Rig.Services->Store; }

  TTempDir Dir;
};

// Every option is changed away from its default, written and saved, then read back into a new
// manager; a few raw keys are also checked, which pins the key names and shows the kind stored as
// the number "12".
TEST_F(ManagerSettings, EveryOptionSurvivesAWriteAndARead) {
  TScriptedInteraction user;
  Make(_K_Vornix32_Zyk_4wif_Intf);
  // Before any setting is read, the clients already hold these defaults, which Make pushed to
  // them.
  EXPECT_EQ(Rig.Direct->ConnectTimeLimit, 60000) << "the direct link waits a minute for its ESC";
  // The devices' own start times, unless the settings file says otherwise.
  EXPECT_EQ(Rig.Direct->ArduinoWait, 2000);
  EXPECT_EQ(Rig.FourWay->ArduinoWait, 2000);
  EXPECT_EQ(Rig.FlightCtrl->RebootWait, 2000);
  EXPECT_EQ(Rig.FlightCtrl->PassthroughExitWait, 2000);
  M->SetShowSuccessMsg(false);
  M->SetAutoPortScan(false);
  M->SetTestPortOnEnum(true);
  M->SetUseHidDevices(false);
  M->SetConnectDeviceRetry(7);
  M->SetConnectTimeLimit(45000);
  M->SetArduinoBootloaderWaitTime(50);
  M->SetFCRebootWaitTime(100);
  M->SetFCPassthroughExitWaitTime(0);
  M->SetRebootF7FCOnDisconnect(false);
  M->SetExtendedWaitTimeOnFCconnect(3000);
  M->SetAutoSetDTR_RTS(false);
  M->SetMergeMotorDir(true);
  M->SetMergeThrottle(false);
  M->SetMergeLED(true);
  M->SetMergeCurrentSenseCalibration(true);
  M->SetMergeMusic(true);
  M->SetShowNumeratorInMusicScript(false);
  M->SetShowSpacesInMusicScript(false);
  M->SetPlaybackMinusOneOctave(false);
  // WriteIniSettings only fills the open store; the ReadString checks below hold only after Save
  // has also succeeded.
  M->WriteIniSettings();
  ASSERT_TRUE(Store().Save());
  EXPECT_EQ(Store().ReadString("Interface", "InterfaceType", ""), "12");
  EXPECT_EQ(Store().ReadString("Interface", "4wifConnectDeviceRetry", ""), "7");
  EXPECT_EQ(Store().ReadString("Interface", "ConnectTimeLimit", ""), "45000");
  EXPECT_EQ(Store().ReadString("Interface", "ArduinoBootloaderWaitTime", ""), "50");
  EXPECT_EQ(Store().ReadString("Interface", "FCRebootWaitTime", ""), "100");
  EXPECT_EQ(Store().ReadString("Interface", "FCPassthroughExitWaitTime", ""), "0");

  // OpenStore swaps in a new store loaded from the saved file. The manager is made with
  // _InterfaceInvalid, so the kind checked below can only have come from the file.
  OpenStore();
  Make(_InterfaceInvalid);
  M->ReadIniSettings();
  EXPECT_EQ(M->ESCInterfaceType(), _K_Vornix32_Zyk_4wif_Intf);
  EXPECT_FALSE(M->ShowSuccessMsg());
  EXPECT_FALSE(M->AutoPortScan());
  EXPECT_TRUE(M->TestPortOnEnum());
  // Reading an option also sets it on the client fakes, so each value is checked on the manager
  // and again where the links keep it.
  EXPECT_TRUE(Rig.FourWay->Dev.TestPort) << "passed on to the clients";
  EXPECT_FALSE(M->UseHidDevices());
  EXPECT_EQ(M->ConnectDeviceRetry(), 7);
  EXPECT_EQ(M->ConnectTimeLimit(), 45000);
  EXPECT_EQ(Rig.Direct->ConnectTimeLimit, 45000);
  EXPECT_EQ(M->ArduinoBootloaderWaitTime(), 50);
  EXPECT_EQ(Rig.Direct->ArduinoWait, 50);
  EXPECT_EQ(Rig.FourWay->ArduinoWait, 50);
  EXPECT_EQ(M->FCRebootWaitTime(), 100);
  EXPECT_EQ(Rig.FlightCtrl->RebootWait, 100);
  EXPECT_EQ(M->FCPassthroughExitWaitTime(), 0);
  // Zero is inside the passthrough exit wait's range and comes back unchanged.
  EXPECT_EQ(Rig.FlightCtrl->PassthroughExitWait, 0);
  EXPECT_FALSE(M->RebootF7FCOnDisconnect());
  EXPECT_FALSE(Rig.FlightCtrl->Reboot);
  EXPECT_EQ(M->ExtendedWaitTimeOnFCconnect(), 3000);
  EXPECT_EQ(Rig.FlightCtrl->Wait, 3000);
  EXPECT_FALSE(M->AutoSetDTR_RTS());
  EXPECT_TRUE(M->MergeMotorDir());
  EXPECT_FALSE(M->MergeThrottle());
  EXPECT_TRUE(M->MergeLED());
  EXPECT_TRUE(M->MergeCurrentSenseCalibration());
  EXPECT_TRUE(M->MergeMusic());
  EXPECT_FALSE(M->ShowNumeratorInMusicScript());
  EXPECT_FALSE(M->ShowSpacesInMusicScript());
  EXPECT_FALSE(M->PlaybackMinusOneOctave());
}

// A settings file may hold anything; what it holds is brought into range.
TEST_F(ManagerSettings, DamagedValuesAreBroughtIntoRange) {
  TScriptedInteraction user;
  // Each entry names one raw key and value, the getter that shows the result, and the value that
  // getter must return after ReadIniSettings.
  const struct {
    const char* Key;
    const char* Value;
    // Read returns int so one table covers both the counters and the interface kind, which is
    // cast.
    std::function<int(TVornixInterfaceManager&)> Read;
    int Expected;
  } cases[] = {
      {"4wifConnectDeviceRetry", "0", [](auto& m) { return m.ConnectDeviceRetry(); }, 1},
      {"4wifConnectDeviceRetry", "99", [](auto& m) { return m.ConnectDeviceRetry(); }, 10},
      {"ExtendedWaitTimeOnFCconnect", "3", [](auto& m) { return m.ExtendedWaitTimeOnFCconnect(); }, 260},
      {"ExtendedWaitTimeOnFCconnect", "-5", [](auto& m) { return m.ExtendedWaitTimeOnFCconnect(); }, 0},
      {"ExtendedWaitTimeOnFCconnect", "2000000000", [](auto& m) { return m.ExtendedWaitTimeOnFCconnect(); }, 60000},
      {"ConnectTimeLimit", "0", [](auto& m) { return m.ConnectTimeLimit(); }, 1000},
      {"ConnectTimeLimit", "2000000000", [](auto& m) { return m.ConnectTimeLimit(); }, 600000},
      {"ArduinoBootloaderWaitTime", "-1", [](auto& m) { return m.ArduinoBootloaderWaitTime(); }, 0},
      {"ArduinoBootloaderWaitTime", "99999", [](auto& m) { return m.ArduinoBootloaderWaitTime(); }, 10000},
      {"FCRebootWaitTime", "-1", [](auto& m) { return m.FCRebootWaitTime(); }, 0},
      {"FCRebootWaitTime", "99999", [](auto& m) { return m.FCRebootWaitTime(); }, 10000},
      {"FCPassthroughExitWaitTime", "-1", [](auto& m) { return m.FCPassthroughExitWaitTime(); }, 0},
      {"FCPassthroughExitWaitTime", "99999", [](auto& m) { return m.FCPassthroughExitWaitTime(); }, 10000},
      {"InterfaceType", "5", [](auto& m) { return static_cast<int>(m.ESCInterfaceType()); }, _M_Vornix32_Zyk_CF_Intf},
      {"InterfaceType", "13", [](auto& m) { return static_cast<int>(m.ESCInterfaceType()); }, _L_Vornix32_Zyk_Com_Intf},
  };
  // Worked bounds from the table: a retry of 0 becomes 1 and 99 becomes 10; an extended wait of 3
  // rises to 260 while -5 becomes 0; a time limit of 0 becomes 1000; the three wait times stay
  // within 0 to 10000.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
    OpenStore();
    // The value goes straight into the open store and is not saved; the fresh manager's
    // ReadIniSettings reads it from there.
    Store().WriteString("Interface", c.Key, c.Value);
    Make(_InterfaceInvalid);
    M->ReadIniSettings();
    EXPECT_EQ(c.Read(*M), c.Expected);
  }

  // A baud rate the controller list does not offer becomes the default.
  OpenStore();
  // No ReadIniSettings call follows, so Make alone, through setting the kind, picks up the stored
  // rate. 12345 is not in the controller list and becomes 115200, while 460800 is in it and is
  // kept.
  Store().WriteString("Interface", "FC-4wif_Baudrate", "12345");
  Make(_M_Vornix32_Zyk_CF_Intf);
  EXPECT_EQ(M->Baudrate(), 115200);
  Store().WriteString("Interface", "FC-4wif_Baudrate", "460800");
  Make(_M_Vornix32_Zyk_CF_Intf);
  EXPECT_EQ(M->Baudrate(), 460800);
}

// A stored port that is no longer enumerated gives way to the first enumerated port. That port is
// /dev/ttyUSB4, so the bus order is kept as given and not sorted.
TEST_F(ManagerSettings, AStoredPortThatIsGoneFallsBackToTheFirstPortOnlyWhenThereIsOne) {
  TScriptedInteraction user;
  Store().SetComPort(_K_Vornix32_Zyk_4wif_Intf, "/dev/ttyGone");
  Rig.Bus.Ports = {"/dev/ttyUSB4", "/dev/ttyUSB3"};
  Make(_K_Vornix32_Zyk_4wif_Intf);
  M->RestoreInterfacePort();
  EXPECT_EQ(M->Port(), "/dev/ttyUSB4");

  Store().SetComPort(_K_Vornix32_Zyk_4wif_Intf, "/dev/ttyUSB3");
  M->RestoreInterfacePort();
  EXPECT_EQ(M->Port(), "/dev/ttyUSB3");

  // With no ports at all, nothing is chosen: the index is -1 and the port shows the "..." text.
  Rig.Bus.Ports.clear();
  Make(_K_Vornix32_Zyk_4wif_Intf);
  M->RestoreInterfacePort();
  EXPECT_EQ(M->PortIndex(), -1);
  EXPECT_EQ(M->Port(), "...");

  // A connect keeps the port for the kind.
  Rig.Bus.Ports = {"/dev/ttyACM0"};
  Make(_K_Vornix32_Zyk_4wif_Intf);
  // Only a successful connect is shown storing the port, filed under the connected kind.
  ASSERT_TRUE(M->DoConnectInterface(true));
  EXPECT_EQ(Store().ComPort(_K_Vornix32_Zyk_4wif_Intf), "/dev/ttyACM0");
}

TEST_F(ManagerSettings, PortsArePolledAfter100MsThenEvery2sUntilOneIsFound) {
  TScriptedInteraction user;
  Rig.Bus.Ports.clear();
  // The manager is built directly instead of through Make, so no enumeration or port choice runs
  // before the timer is checked. Auto scan is on before the kind is set.
  M = std::make_unique<TTestManager>(Rig.Clients(), Rig.Services);
  M->SetAutoPortScan(true);
  const std::int64_t t0 = Rig.Services->Now;
  M->SetESCInterfacetype(_K_Vornix32_Zyk_4wif_Intf);
  // Setting the kind with no ports present arms the timer for 100 ms after the current clock.
  ASSERT_TRUE(M->PortTimerEnabled());
  EXPECT_EQ(M->PortTimerNextMs(), t0 + 100);

  // Polls: when the clock reaches each scan, one enumeration; none between.
  const struct {
    std::int64_t At;
    int Enumerations;
  } schedule[] = {{99, 0}, {100, 1}, {1000, 1}, {2099, 1}, {2100, 2}, {4100, 3}};
  for (const auto& s : schedule) {
    Rig.Services->Now = t0 + s.At;
    M->Tick();
    EXPECT_EQ(Rig.Bus.Enumerations, s.Enumerations) << "at " << s.At << " ms";
  }
  EXPECT_EQ(M->PortTimerInterval(), 2000);

  // A tick while an operation runs (the window's timer during a pump) polls nothing.
  Rig.Bus.Ports = {"/dev/ttyUSB0"};
  Rig.Services->Now = t0 + 6100;
  // The connection-state callback calls Tick from inside DoConnectDevice, at 6100, when a scan is
  // due (4100 + 2000); the count must stay at three.
  M->OnUpdateInterfaceConnectionState = [&] { M->Tick(); };
  M->DoConnectDevice(false, true);
  // The callback is removed so the later Ticks run on their own rather than from inside an
  // operation.
  M->OnUpdateInterfaceConnectionState = nullptr;
  EXPECT_EQ(Rig.Bus.Enumerations, 3);

  // The port appears: it is selected and the polling ends.
  M->Tick();
  EXPECT_EQ(Rig.Bus.Enumerations, 4);
  EXPECT_EQ(M->Port(), "/dev/ttyUSB0");
  EXPECT_FALSE(M->PortTimerEnabled());
  Rig.Services->Now += 10000;
  M->Tick();
  EXPECT_EQ(Rig.Bus.Enumerations, 4);
}

// The 4wif and Com kinds share one six-rate list. The controller kind adds 256000 and 460800, and
// passing true gives it 16 rates ending at 1000000. An invalid kind gives an empty list.
TEST_F(ManagerSettings, BaudRateListsPerKind) {
  TScriptedInteraction user;
  std::vector<int> list;
  for (auto kind : {_K_Vornix32_Zyk_4wif_Intf, _L_Vornix32_Zyk_Com_Intf}) {
    Make(kind);
    M->GetBaudrateList(list, false);
    EXPECT_EQ(list, (std::vector<int>{9600, 14400, 19200, 38400, 57600, 115200}));
  }
  Make(_M_Vornix32_Zyk_CF_Intf);
  M->GetBaudrateList(list, false);
  EXPECT_EQ(list, (std::vector<int>{9600, 14400, 19200, 38400, 57600, 115200, 256000, 460800}));
  M->GetBaudrateList(list, true);
  EXPECT_EQ(list.size(), 16u);
  EXPECT_EQ(list.back(), 1000000);
  Make(_InterfaceInvalid);
  M->GetBaudrateList(list, true);
  EXPECT_TRUE(list.empty());
}

TEST_F(ManagerSettings, FirmwareLoadingSaysHowItWent) {
  TScriptedInteraction user;
  Make(_K_Vornix32_Zyk_4wif_Intf);
  // Each InitFirmware call posts "loading" and then its outcome through OnUpdateLastResultMsg,
  // which the rig keeps in Results. The return value follows the services' FirmwareLoads flag.
  EXPECT_TRUE(M->InitFirmware());
  Rig.Services->FirmwareLoads = false;
  EXPECT_FALSE(M->InitFirmware());
  EXPECT_EQ(Results, (std::vector<std::string>{"ESC Data loading...", "ESC Data loaded.", "ESC Data loading...",
                                               "Loading ESC Data FAILED."}));
}

} // namespace
} // namespace vornix::test
