// Selecting the interface kind, connecting and disconnecting, the messages
// of a failed ESC connect, lost connections and the idle tick.
#include <gmock/gmock.h>

#include "tests/manager/manager_rig.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using ManagerConnection = ManagerRig;

// Each step checks the event names as a whole ordered vector, so an extra, missing or reordered
// notification fails the test. The steps are: the first selection with no link, selecting the same
// kind again, and switching kinds while a link is open, where the OK/Cancel answer decides whether
// the old link is closed.
TEST_F(ManagerConnection, SelectingAKindRaisesTheStateEventsInOrderAndAsksBeforeDroppingAConnection) {
  TScriptedInteraction user;
  Rig.Bus.Escs[1] = Esc("Solo");
  Make(_K_Vornix32_Zyk_4wif_Intf);
  M->SetUseHidDevices(true);
  EXPECT_TRUE(M->SetESCInterfacetype(_L_Vornix32_Zyk_Com_Intf));
  EXPECT_TRUE(Rig.Direct->AllowLinker) << "HID linkers are offered with the direct link when UseHidDevices is on";
  // The stored port restored, the state update in its order, the kind and the controls.
  const std::vector<std::string> update = {"ConnectionState", "PanelVisibility", "ButtonVisibility", "PanelVisibility"};
  std::vector<std::string> expected = {"AfterEnum"};
  // The expected order is AfterEnum, then the four-entry state update, then KindChange and
  // SetupToControls.
  expected.insert(expected.end(), update.begin(), update.end());
  expected.push_back("KindChange");
  expected.push_back("SetupToControls");
  EXPECT_EQ(Events, expected);

  Events.clear();
  EXPECT_TRUE(M->SetESCInterfacetype(_L_Vornix32_Zyk_Com_Intf));
  EXPECT_TRUE(Events.empty()) << "the kind already selected changes nothing";
  // The connect below needs a port, so the ports are listed first and the first fake port is
  // picked.
  M->EnumComPorts(false, false);
  M->SetPort(Rig.Bus.Ports[0]);

  ASSERT_TRUE(M->DoConnectInterface(true));
  Events.clear();
  // The scripted user answers Cancel. The selection must then return false and leave the kind, the
  // open link and the event list exactly as they were.
  user.ExpectQuestion(TQuestionKind::qkOkCancel, "Found active interface connection, close connection?", false);
  EXPECT_FALSE(M->SetESCInterfacetype(_K_Vornix32_Zyk_4wif_Intf));
  EXPECT_EQ(M->ESCInterfaceType(), _L_Vornix32_Zyk_Com_Intf);
  EXPECT_TRUE(M->InterfaceConnected());
  EXPECT_TRUE(Events.empty());

  // With OK the direct link is closed before the 4-way interface is set up, which is why the
  // events start with the disconnect's update.
  user.ExpectQuestion(TQuestionKind::qkOkCancel, "Found active interface connection, close connection?", true);
  EXPECT_TRUE(M->SetESCInterfacetype(_K_Vornix32_Zyk_4wif_Intf));
  EXPECT_FALSE(Rig.Direct->Dev.Connected);
  EXPECT_EQ(Rig.FourWay->Mode, imVornix32_Zyk);
  // The disconnect's state update, then the new kind's.
  expected = update;
  expected.push_back("AfterEnum");
  expected.insert(expected.end(), update.begin(), update.end());
  expected.push_back("KindChange");
  expected.push_back("SetupToControls");
  EXPECT_EQ(Events, expected);
  // _InterfaceInvalid is refused, and the events are not checked after it.
  EXPECT_FALSE(M->SetESCInterfacetype(_InterfaceInvalid));
}

// What the person is told when the ESC of the current slot does not connect.
TEST_F(ManagerConnection, AFailedEscConnectNamesTheMcuOrTheBootloader) {
  // Question picks between a scripted question, answered yes, and an error box. An empty Text with
  // Question false scripts nothing, so any box at all fails the case.
  const struct {
    const char* What;
    std::uint16_t Mcu;
    std::uint8_t Rev;
    TQuestionKind Kind;
    bool Question;
    const char* Text; // empty: nothing is shown
  } cases[] = {
      {"an MCU of the 32-bit shape this release does not list", 0x5506, 105, TQuestionKind::qkWarningYesNo, true,
       "ESC#1: Vornix_32 MCU with ID \"0x5506\" is not yet supported by VornixSuite32!\\n\\nPlease download the latest "
       "revsion.\\nCheck for new revsion now?"},
      {"a listed MCU whose connect failed is no unsupported one",
       0x3306,
       105,
       {},
       false,
       "ESC#1: MCU with ID \"0x3306\" seems not valid for Vornix_32"},
      {"a bootloader of another family", 0x3306, 65, {}, false, "ESC#1: Bootloader \"A\" #65 seems not valid for Vornix_32"},
      {"nothing answered", 0, 0, {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Slot 1 gets a bare fake ESC with only the MCU id and revision of the case, and the manager
    // is made again so no earlier case's slot state carries over.
    Rig.Bus.Escs[1] = TFakeEsc{c.Mcu, c.Rev, _BrandNone, false, {}, {}};
    Make(_L_Vornix32_Zyk_Com_Intf);
    TScriptedInteraction user;
    if (c.Question) user.ExpectQuestion(c.Kind, c.Text, true);
    else if (c.Text[0]) user.ExpectMessage(TMessageKind::mkError, c.Text);
    // UpdateChecks is read before the connect and the difference is compared afterwards, so only
    // checks started by this connect count. Only the yes to the unsupported-MCU question adds one.
    const int checks = Rig.Services->UpdateChecks;
    EXPECT_FALSE(M->DoConnectDevice(true, false));
    EXPECT_EQ(Rig.Services->UpdateChecks - checks, c.Question ? 1 : 0) << "Yes starts the update check";
    // Only the unsupported-MCU case sets this slot flag; a failed connect of a listed MCU or a
    // foreign bootloader leaves it false.
    EXPECT_EQ(M->ESCSlot(1).UnsupportedVornix32MCU, c.Question);
  }
}

// Slot 1 is a good ESC, slot 2 has an MCU id outside the list, slot 3 is empty and slot 4 is an
// 8-bit SiLabs part. The check still succeeds, but LastResultMsg lists only ESC#1, and the summary
// gives each other slot its own problem line.
TEST_F(ManagerConnection, ASilentScanShowsNoBoxAndItsSummaryNamesEachProblem) {
  TScriptedInteraction user; // expects nothing: any box fails the test
  Rig.Bus.Escs[1] = Esc("Good");
  Rig.Bus.Escs[2] = TFakeEsc{0x5506, 105, _BrandNone, false, {}, {}};
  Rig.Bus.Escs[4] = TFakeEsc{0xF330, 0, _BrandSiLabs, false, {}, {}};
  Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(M->DoConnectInterface(false));
  EXPECT_TRUE(M->CheckMultiESC(1, 4, false));
  EXPECT_EQ(M->LastResultMsg(), "Found Multiple ESC: ESC#1 ;");

  std::string summary;
  // The summary comes back with false while these problem slots are present.
  EXPECT_FALSE(M->GenerateMultiESCInfo(summary));
  EXPECT_THAT(summary, HasSubstr("ESC# 1 : VX_SIM_ESC - Rev. 32.7 - Multi - \"Good\"\r\n\t[MASTER]"));
  EXPECT_THAT(summary, HasSubstr("ESC# 2 : Vornix_32 MCU \"0x5506\" not yet supported."));
  EXPECT_THAT(summary, HasSubstr("ESC# 3 :  ---"));
  EXPECT_THAT(summary, HasSubstr("ESC# 4 :  Vornix/_S 8bit!"));
  // Built afresh each time, never appended to what the slot held.
  const std::string slot2 = M->ESCSlot(2).LastOpResult;
  EXPECT_FALSE(M->GenerateMultiESCInfo(summary));
  EXPECT_EQ(M->ESCSlot(2).LastOpResult, slot2);

  // The same check with its information shows the 8-bit warning, then the summary.
  user.ExpectMessage(TMessageKind::mkError,
                     "One or more Vornix/Vornix_S 8Bit ESC found.\\n\\nVornixSuite32 is only intended to be used with "
                     "Vornix_32 type ESCs!");
  // The second box must equal the silent summary word for word, so showing the information does
  // not change what is summarised.
  user.ExpectMessage(TMessageKind::mkError, summary);
  M->CheckMultiESC(1, 4, true);
}

TEST_F(ManagerConnection, ASuccessfulDisconnectReportsSuccessAndTheControllerGetsItsRebootTime) {
  TScriptedInteraction user;
  // The log session records each line as a number, a bar and the text. LogLines yields them in
  // that form for comparison.
  TLogSession log;
  FourEscs();
  Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(M->DoBtnConnect());
  EXPECT_TRUE(M->DoBtnDisconnect());
  EXPECT_FALSE(M->InterfaceConnected());
  // A second disconnect with nothing connected still returns true. It logs OK again and adds a
  // line at level 1 saying nothing was connected.
  EXPECT_TRUE(M->DoBtnDisconnect()) << "nothing connected is no failure either";
  EXPECT_THAT(LogLines(log.Tree()), ElementsAre("0|Connect to Interface/Device: OK", "0|Disconnect Interface/Device: OK",
                                                "0|Disconnect Interface/Device: OK", "1|Interface/Device not connected."));

  // On the flight-controller kind the disconnect sends the CLI exit command once. It also moves
  // the fake clock on by at least 2000 ms before it returns.
  Make(_M_Vornix32_Zyk_CF_Intf);
  ASSERT_TRUE(M->DoConnectInterface(true));
  const std::int64_t before = Rig.Services->Now;
  EXPECT_TRUE(M->DoBtnDisconnect());
  EXPECT_GE(Rig.Services->Now - before, 2000);
  EXPECT_EQ(Rig.Bus.Count("fc-disconnect exit-cli"), 1);
}

TEST_F(ManagerConnection, AConnectionLostInsideAnOperationIsHandledAfterIt) {
  TRecordingUser user;
  FourEscs();
  Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(M->DoConnectInterface(false));
  bool slotsKeptDuringTheRead = false;
  // The callback runs in the middle of the check's first read. The loss is raised there, and the
  // flag records whether slot 1 and the result text were still untouched at that moment.
  Rig.Bus.DuringRead = [&] {
    Rig.FourWay->Dev.LoseConnection();
    // The running check still owns its slots.
    slotsKeptDuringTheRead = M->ESCSlot(1).TargetFound && M->LastResultMsg() != "Connection lost.";
  };
  M->CheckMultiESC(1, 4, false);
  EXPECT_TRUE(slotsKeptDuringTheRead);
  // The check failed on its link: slot 2 was tried and found nothing.
  EXPECT_THAT(Rig.Bus.Journal, ElementsAre("connect 1", "read 1", "connect 2"));
  // After the check returns, the loss is handled once: the result text, the disconnected link, the
  // cleared slot and exactly one ConnectionLost event.
  EXPECT_EQ(M->LastResultMsg(), "Connection lost.");
  EXPECT_FALSE(M->InterfaceConnected());
  EXPECT_FALSE(M->ESCSlot(1).TargetFound);
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "ConnectionLost"), 1);
}

TEST_F(ManagerConnection, APortPulledDuringAnOperationEndsAsALostConnection) {
  TRecordingUser user;
  FourEscs();
  Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(M->DoConnectInterface(false));
  // A port that vanishes mid-read takes the same path as a lost link, with the same text and a
  // single event.
  Rig.Bus.DuringRead = [&] { Rig.Bus.PortPresent = false; };
  M->CheckMultiESC(1, 4, false);
  EXPECT_EQ(M->LastResultMsg(), "Connection lost.");
  EXPECT_FALSE(M->InterfaceConnected());
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "ConnectionLost"), 1);
}

TEST_F(ManagerConnection, TheIdleTickKeepsAConnectedLinkAliveButNeverInsideAnOperation) {
  TScriptedInteraction user;
  Rig.Bus.Escs[1] = Esc("Solo");
  Make(_L_Vornix32_Zyk_Com_Intf);
  // With nothing connected the tick sends no keepalive.
  M->Tick();
  EXPECT_EQ(Rig.Bus.Count("keepalive"), 0) << "nothing connected";
  ASSERT_TRUE(M->DoConnectInterface(true));
  M->Tick();
  EXPECT_EQ(Rig.Bus.Count("keepalive"), 1);
  // The tick is called from inside the read's exchange. It must see the operation in progress and
  // send nothing, so the count stays at 1.
  Rig.Bus.DuringRead = [&] { M->Tick(); };
  ASSERT_TRUE(M->ReadDeviceSetupSection(false));
  EXPECT_EQ(Rig.Bus.Count("keepalive"), 1) << "the read's own exchange is not interrupted";
  // Once the read has returned, the tick sends again.
  M->Tick();
  EXPECT_EQ(Rig.Bus.Count("keepalive"), 2);
}

} // namespace
} // namespace vornix::test
