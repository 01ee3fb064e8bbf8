// Flashing each simulated interface kind with a fault at each stage of the
// write: the flash fails and says so, the bootloader is untouched, the
// backup holds the settings from before, and a second flash without the
// fault succeeds and brings the settings back. In process, on the lines'
// virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "base/file_read.h"
#include "base/ini_file.h"
#include "channels/channel_registry.h"
#include "core/vornix.h"
#include "firmware/hex_file.h"
#include "firmware/tools/demo_images.h"
#include "manager/link_clients.h"
#include "manager/manager_services.h"
#include "manager/setup_file.h"
#include "manager/vornix_interface_manager.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {
namespace {

enum class TFault { LostBytes, CorruptAnswers, Silence, Unplug };
enum class TStage { Marker, Erase, Piece, SettingsPage, Verify };

const char* Name(TFault f) {
  static const char* const names[] = {"lost", "corrupt", "silence", "unplug"};
  return names[static_cast<int>(f)];
}
const char* Name(TStage s) {
  static const char* const names[] = {"marker", "erase", "piece", "settings", "verify"};
  return names[static_cast<int>(s)];
}

// The device on the line, with a fault that starts once the ESC behind it
// has reached a stage of the write and lasts until it is disarmed: from then
// on bytes to the device are lost, answers corrupted or withheld, or the
// device is gone.
class TStageFaultDevice final : public TSimDevice {
public:
  TStageFaultDevice(TSimDevicePtr inner, std::shared_ptr<TSimEsc> esc) : Inner(std::move(inner)), Esc(std::move(esc)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    if (Active && Fault == TFault::LostBytes) return;
    if (Once && Armed && !Active && Fault == TFault::LostBytes && !data.empty() && Reached()) {
      // The one byte that never arrives.
      Armed = false;
      Hit = true;
      Inner->Receive(TBytes(data.begin() + 1, data.end()), nowMs, out);
      return;
    }
    Speak(out, [&] { Inner->Receive(data, nowMs, out); });
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    Speak(out, [&] { Inner->Tick(nowMs, out); });
  }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  void SetBaudrate(int baud) override { Inner->SetBaudrate(baud); }
  void SetLines(bool dtr, bool rts) override { Inner->SetLines(dtr, rts); }
  bool Vanished() const override { return Active && Fault == TFault::Unplug; }
  bool HalfDuplex() const override { return Inner->HalfDuplex(); }

  // once: a single event (one byte lost, one answer corrupted) instead of a
  // fault that lasts.
  void Arm(TFault fault, TStage stage, bool once = false) {
    Esc->ClearJournal();
    Fault = fault;
    Stage = stage;
    Once = once;
    Armed = true;
    Active = false;
    Hit = false;
  }
  void Disarm() { Armed = Active = false; }
  bool Fired() const { return Active || Hit; }

private:
  bool Reached() const {
    const std::uint32_t settings = Esc->SettingsAddress();
    int settingsPrograms = 0;
    for (const TSimEscOp& op : Esc->Journal()) {
      if (op.Op == "program" && op.Address == settings) ++settingsPrograms;
      switch (Stage) {
      case TStage::Marker:
        if (settingsPrograms == 1) return true;
        break;
      case TStage::Erase:
        if (op.Op == "erase") return true;
        break;
      case TStage::Piece:
        if (op.Op == "program" && op.Address >= TSimEsc::kBootloaderEnd && op.Address < settings) return true;
        break;
      case TStage::SettingsPage:
        if (settingsPrograms == 2) return true;
        break;
      case TStage::Verify:
        if (op.Op == "verify") return true;
        break;
      }
    }
    return false;
  }
  template <class F> void Speak(TBytes& out, F&& speak) {
    const std::size_t before = out.size();
    speak();
    if (Once) {
      if (Fault == TFault::CorruptAnswers && Armed && out.size() > before && Reached()) {
        // One byte of one answer, in the middle of it.
        out[before + (out.size() - before) / 2] ^= 0x5A;
        Armed = false;
        Hit = true;
      }
      return;
    }
    if (Armed && !Active && Reached()) Active = true;
    if (!Active) return;
    if (Fault == TFault::CorruptAnswers) {
      for (std::size_t i = before; i < out.size(); ++i) out[i] ^= 0x5A;
    } else {
      out.resize(before);
    }
  }

  TSimDevicePtr Inner;
  std::shared_ptr<TSimEsc> Esc;
  std::atomic<bool> Armed{false}, Active{false}, Once{false}, Hit{false};
  TFault Fault = TFault::Silence;
  TStage Stage = TStage::Marker;
};

// The program's services, with the update server's permission granted and
// backups in a folder of the test's.
class TTestServices final : public TSystemManagerServices {
public:
  explicit TTestServices(std::string folder) : Folder(std::move(folder)) {}
  bool CheckForUpdate(int, std::int64_t& serverTime) override {
    serverTime = 0;
    return true;
  }
  std::string SettingsFolder() override { return Folder; }
  std::string Folder;
};

struct TKindCase {
  const char* Name;
  TESCInterfaceType Kind;
  const char* Port;
};

const TKindCase kKinds[] = {
    {"fourway", _K_Vornix32_Zyk_4wif_Intf, "sim:4way"},
    {"direct", _L_Vornix32_Zyk_Com_Intf, "sim:esc"},
    {"fc", _M_Vornix32_Zyk_CF_Intf, "sim:fc"},
};

TBytes DemoImage(int rev) { return HexRecordsToBinary(ReadHexFileRecords(TextToBytes(DemonstrationImage(0x3306, rev).HexText))); }

class FlashFaultMatrix : public ::testing::TestWithParam<TKindCase> {
protected:
  void SetUp() override {
    const TKindCase& k = GetParam();
    TSimDevicePtr inner;
    if (k.Kind == _K_Vornix32_Zyk_4wif_Intf) {
      auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = 2});
      Esc = board->Esc(1);
      inner = board;
    } else if (k.Kind == _M_Vornix32_Zyk_CF_Intf) {
      auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = 2});
      Esc = fc->Esc(1);
      inner = fc;
    } else {
      Esc = std::make_shared<TSimEsc>();
      inner = Esc;
    }
    Device = std::make_shared<TStageFaultDevice>(inner, Esc);
    Line = std::make_shared<TSimLine>(Device, TSimFaults{}, true);
    RegisterSimLine(k.Port, Line, true);
    // The ESC's own settings, which a flash must not lose.
    TVornix s;
    s.ReadSetupFromBinString(TSimEsc::DefaultSettingsSection(0x3306, "Before"));
    s.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60);
    Esc->SetFlash(Esc->SettingsAddress(), EncodeSetupSectionForFlash(s, 0x3306));
  }
  void TearDown() override { UnregisterSimPort(GetParam().Port); }

  std::unique_ptr<TVornixInterfaceManager> Connect() {
    auto services = std::make_shared<TTestServices>(Dir.Path() + "/");
    const auto port = FindSimPort(GetParam().Port);
    services->SetClock(port->NowMs, port->SleepMs);
    auto m = std::make_unique<TVornixInterfaceManager>(CreateLinkClients(), services);
    m->SetFlightCtrlClock(port->NowMs, port->SleepMs);
    m->SetExtendedWaitTimeOnFCconnect(0);
    m->SetShowSuccessMsg(false);
    m->SetESCInterfacetype(GetParam().Kind);
    m->EnumComPorts(false, false);
    m->SetPort(GetParam().Port);
    EXPECT_TRUE(m->DoConnectInterface(false));
    if (m->InterfaceMultiESCEnabled()) m->CheckMultiESC(1, m->GetMaxESCNumToCheck(), false);
    return m;
  }
  bool FlashSlot1(TVornixInterfaceManager& m) {
    m.DeSelectESCAll();
    m.SetESCSelected(1, true);
    return m.FlashSelectedESCs([](int) { return DemoImage(3280); }, true);
  }
  // The next round starts from the old firmware with the same settings.
  void StartFromTheOldFirmware(TVornix settings) {
    const TBytes oldImage = DemoImage(3270);
    Esc->SetFlash(0x2000, TBytes(oldImage.begin() + 0x2000, oldImage.begin() + Esc->SettingsAddress()));
    Esc->SetFlash(Esc->SettingsAddress(), EncodeSetupSectionForFlash(settings, 0x3306));
  }
  TVornix OnEsc() const {
    TVornix v;
    v.ReadSetupFromBinString(Esc->Flash());
    return v;
  }

  TTempDir Dir;
  std::shared_ptr<TSimEsc> Esc;
  std::shared_ptr<TStageFaultDevice> Device;
  TSimLinePtr Line;
};

TEST_P(FlashFaultMatrix, AFaultAtAnyStageLosesNothing) {
  TRecordingUser user; // yes to the restore of the backup
  const TVornix before = OnEsc();
  ASSERT_EQ(before._Eep_Name(), "Before");
  TIniFile expected;
  WriteSetupSection(expected, before, 0);

  for (TFault fault : {TFault::LostBytes, TFault::CorruptAnswers, TFault::Silence, TFault::Unplug}) {
    for (TStage stage : {TStage::Marker, TStage::Erase, TStage::Piece, TStage::SettingsPage, TStage::Verify}) {
      SCOPED_TRACE(std::string(Name(fault)) + " at " + Name(stage));
      {
        auto m = Connect();
        Device->Arm(fault, stage);
        EXPECT_FALSE(FlashSlot1(*m));
        EXPECT_TRUE(Device->Fired());
        ASSERT_FALSE(m->FlashResults().empty());
        const TSlotOpResult& r = m->FlashResults().front();
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(r.Message.find("ESC#1: Flash \"VX_SIM_ESC\" failed"), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find(m->LastFlashBackupFile()), std::string::npos) << r.Message;
        EXPECT_TRUE(Esc->BootloaderAreaIntact());
        ASSERT_FALSE(m->LastFlashBackupFile().empty());
        TIniFile backup(m->LastFlashBackupFile());
        ASSERT_TRUE(backup.Load());
        backup.EraseSection("Flash");
        EXPECT_EQ(backup.ToText(), expected.ToText());
        // The cable goes back in; the faults are gone.
        Device->Disarm();
        Line->Unplugged = false;
      }
      auto m = Connect();
      EXPECT_TRUE(FlashSlot1(*m)) << (m->FlashResults().empty() ? m->LastResultMsg() : m->FlashResults().front().Message);
      const TVornix after = OnEsc();
      EXPECT_EQ(after.FirmwareRevStr(), "32.8");
      EXPECT_EQ(after._Eep_Name(), "Before");
      EXPECT_EQ(after.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
      EXPECT_TRUE(Esc->BootloaderAreaIntact());
      StartFromTheOldFirmware(before);
    }
  }
}

// One event instead of a lasting fault: a single byte lost on its way to the
// device, or a single byte of one answer corrupted, at each stage. The link
// may get over it or give up; either way nothing is lost, and a success is
// never claimed for a flash that is not whole.
TEST_P(FlashFaultMatrix, ASingleLostByteOrCorruptAnswerEndsWellOrCleanly) {
  TRecordingUser user;
  const TVornix before = OnEsc();
  TIniFile expected;
  WriteSetupSection(expected, before, 0);
  const TBytes image = DemoImage(3280);
  const std::uint32_t settings = Esc->SettingsAddress();
  const TBytes code(image.begin() + 0x2000, image.begin() + settings);
  auto expectNewFirmwareWithOldSettings = [&] {
    const TBytes flash = Esc->Flash();
    EXPECT_TRUE(TBytes(flash.begin() + 0x2000, flash.begin() + settings) == code) << "the application is not the image's";
    const TVornix after = OnEsc();
    EXPECT_EQ(after.FirmwareRevStr(), "32.8");
    EXPECT_EQ(after._Eep_Name(), "Before");
    EXPECT_EQ(after.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
    EXPECT_TRUE(Esc->BootloaderAreaIntact());
  };

  int successes = 0, failures = 0;
  for (TFault fault : {TFault::LostBytes, TFault::CorruptAnswers}) {
    for (TStage stage : {TStage::Marker, TStage::Erase, TStage::Piece, TStage::SettingsPage, TStage::Verify}) {
      SCOPED_TRACE(std::string("one ") + Name(fault) + " at " + Name(stage));
      bool ok = false;
      {
        auto m = Connect();
        Device->Arm(fault, stage, true);
        ok = FlashSlot1(*m);
        EXPECT_TRUE(Device->Fired());
        ASSERT_FALSE(m->FlashResults().empty());
        EXPECT_EQ(m->FlashResults().front().Ok, ok);
        if (ok) {
          ++successes;
          expectNewFirmwareWithOldSettings();
        } else {
          ++failures;
          ASSERT_FALSE(m->LastFlashBackupFile().empty());
          EXPECT_NE(m->FlashResults().front().Message.find(m->LastFlashBackupFile()), std::string::npos);
          TIniFile backup(m->LastFlashBackupFile());
          ASSERT_TRUE(backup.Load());
          backup.EraseSection("Flash");
          EXPECT_EQ(backup.ToText(), expected.ToText());
          EXPECT_TRUE(Esc->BootloaderAreaIntact());
        }
        Device->Disarm();
      }
      if (!ok) {
        auto m = Connect();
        EXPECT_TRUE(FlashSlot1(*m)) << (m->FlashResults().empty() ? m->LastResultMsg() : m->FlashResults().front().Message);
        expectNewFirmwareWithOldSettings();
      }
      StartFromTheOldFirmware(before);
    }
  }
  RecordProperty("recovered", successes);
  RecordProperty("failed_cleanly", failures);
}

INSTANTIATE_TEST_SUITE_P(EachKind, FlashFaultMatrix, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKindCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vornix::test
