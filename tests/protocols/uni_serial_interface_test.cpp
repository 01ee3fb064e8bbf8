// The 4-way interface client end to end against the simulated interface
// board and its ESCs on an in-process line with a virtual clock.
#include <gmock/gmock.h>

#include <random>

#include "base/product.h"
#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"
#include "protocols/uni_serial_interface.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;
using ::testing::ElementsAreArray;

// Registered under this name in Start and unregistered in the fixture's destructor.
constexpr const char* kPort = "sim:4way-under-test";

// A fixed seed gives the same bytes on every run.
TBytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

class UniLink : public ::testing::Test {
protected:
  // The old client is destroyed first, so it lets go of its port before a new board and line are
  // registered under the same name. The port source lists only kPort, so enumeration and SetPort
  // find the simulated line.
  void Start(TSim4wayBoardConfig config = {}) {
    Uni.reset();
    Board = std::make_shared<TSim4wayBoard>(config);
    Line = std::make_shared<TSimLine>(Board, TSimFaults{}, true);
    RegisterSimLine(kPort, Line);
    Uni = std::make_unique<TUniSerialInterface>();
    Uni->ComPort().PortSource = [] { return std::vector<TPortInfo>{{kPort, "", ""}}; };
    Uni->EnumComPorts(false);
    Uni->SetPort(kPort);
    Uni->SetIsArduino4wayInterface(true);
    // Records each data-flow event as "w" or "r" followed by "+" or "-", in order.
    Uni->OnDeviceDataFlow = [this](bool write, bool on) { Flow += std::string(write ? "w" : "r") + (on ? "+" : "-"); };
  }
  void ConnectInterface() {
    ASSERT_TRUE(Uni->ConnectInterface(true));
    ASSERT_TRUE(Uni->SetInterfaceMode(imVornix32_Zyk, false, true));
  }
  void Connect(int channel) {
    // Channels are numbered from 1; the board's SelectedChannel counts from 0.
    ASSERT_TRUE(Uni->SetESCNum(static_cast<std::uint8_t>(channel)));
    ASSERT_TRUE(Uni->ConnectDevice(true));
  }
  ~UniLink() override {
    // The client goes first, then the port name is freed for the next test.
    Uni.reset();
    UnregisterSimPort(kPort);
  }

  TScriptedInteraction User;
  std::shared_ptr<TSim4wayBoard> Board;
  TSimLinePtr Line;
  std::unique_ptr<TUniSerialInterface> Uni;
  std::string Flow;
};

using Cmd = TSerialInterfaceCmd_ID;

// The erases and programs the ESC carried out, in order.
std::vector<std::pair<std::string, std::uint32_t>> Writes(const TSimEsc& esc) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& e : esc.Journal())
    if (e.Op == "erase" || e.Op == "program") out.emplace_back(e.Op, e.Address);
  return out;
}

// The command bytes the interface answered, in order.
std::vector<int> Commands(const TSim4wayEngine& engine) {
  std::vector<int> out;
  for (const auto& r : engine.Journal()) out.push_back(r.Cmd);
  return out;
}

TBytes FullImage(const TSimEsc& esc, std::size_t appBytes, const std::string& name) {
  // Everything outside the application and the settings section stays 0xFF. The application goes
  // at 0x2000 and must fit in the flash together with the settings section.
  TBytes image(esc.FlashSize(), 0xFF);
  const TBytes app = RandomBytes(appBytes, 7);
  std::copy(app.begin(), app.end(), image.begin() + 0x2000);
  const TBytes section = TSimEsc::DefaultSettingsSection(esc.Config().McuId, name);
  std::copy(section.begin(), section.end(), image.begin() + esc.SettingsAddress());
  return image;
}

TVornix ReadSettings(TUniSerialInterface& uni) {
  TBytes raw;
  // EXPECT rather than ASSERT, so on a failed read the caller still gets a settings object to
  // check.
  EXPECT_TRUE(uni.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix settings;
  EXPECT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
  return settings;
}

TEST_F(UniLink, ConnectsSelectsEachChannelAndReadsAndWritesItsSettings) {
  Start({.Escs = 4});
  ConnectInterface();
  EXPECT_EQ(Uni->InterfaceName(), "m4wBoard");
  EXPECT_EQ(Uni->ProtocolVersion(), 108);
  EXPECT_EQ(Uni->InterfaceVersion(), 20006);
  // The version number 20006 is shown digit by digit as 20.0.0.6.
  EXPECT_EQ(Uni->InterfaceVersionStr(), "20.0.0.6");
  EXPECT_TRUE(Uni->SupportsMultiESC());
  EXPECT_FALSE(Uni->OneWire());
  EXPECT_TRUE(Uni->KeepAliveRunning());
  EXPECT_EQ(Uni->Baudrate(), 38400);

  for (int channel = 1; channel <= 4; ++channel) {
    SCOPED_TRACE(channel);
    Connect(channel);
    EXPECT_EQ(Board->Engine().SelectedChannel(), channel - 1);
    EXPECT_EQ(Uni->DeviceIDConnected(), 0x3306);
    EXPECT_EQ(Uni->BootloaderRev(), 102);
    TVornix settings = ReadSettings(*Uni);
    EXPECT_EQ(settings._Eep_Name(), "SimESC");
    ASSERT_TRUE(settings.Set_Eep_Name("Motor " + std::to_string(channel)));
    Flow.clear();
    // Flow is cleared first, so it must open with "w+" and close with "w-" around the settings
    // write.
    ASSERT_TRUE(Uni->Send_cmd_DeviceWriteVornixSetupSection(EncodeSetupSectionForFlash(settings, 0x3306), true));
    EXPECT_EQ(Flow.substr(0, 2), "w+");
    EXPECT_EQ(Flow.substr(Flow.size() - 2), "w-");
    EXPECT_EQ(ReadSettings(*Uni)._Eep_Name(), "Motor " + std::to_string(channel));
  }
  // Each ESC got its own settings, through its own bootloader.
  for (int channel = 1; channel <= 4; ++channel) {
    const auto esc = Board->Esc(channel);
    TVornix onEsc;
    const TBytes flash = esc->Flash();
    // The settings are read back from 0x7C00 to 0x7D00, 256 bytes, straight from each ESC's flash.
    ASSERT_EQ(onEsc.ReadSetupFromBinString(TBytes(flash.begin() + 0x7C00, flash.begin() + 0x7D00)), _SetupReadSuccess);
    EXPECT_EQ(onEsc._Eep_Name(), "Motor " + std::to_string(channel));
    // The settings write was a single program at 0x7C00, with no erase.
    EXPECT_EQ(Writes(*esc), (std::vector<std::pair<std::string, std::uint32_t>>{{"program", 0x7C00}}));
    EXPECT_TRUE(esc->BootloaderAreaIntact());
  }
}

TEST(UniSimPort, TheListedSimulatedBoardAnswersTheClient) {
  TScriptedInteraction user;
  // Registers the listed simulated ports, so "sim:4way" exists without a per-test line. The loop
  // at the end unregisters every kind and variant.
  RegisterSimPorts(true);
  TUniSerialInterface uni;
  uni.ComPort().PortSource = [] { return std::vector<TPortInfo>{{"sim:4way", "", ""}}; };
  uni.EnumComPorts(false);
  uni.SetPort("sim:4way");
  uni.SetIsArduino4wayInterface(true);
  ASSERT_TRUE(uni.ConnectInterface(true));
  ASSERT_TRUE(uni.SetInterfaceMode(imVornix32_Zyk, false, true));
  ASSERT_TRUE(uni.SetESCNum(4));
  ASSERT_TRUE(uni.ConnectDevice(true));
  EXPECT_EQ(ReadSettings(uni)._Eep_Name(), "SimESC");
  uni.DisconnectInterface();
  for (const auto* kinds : {&SimDeviceKinds(), &SimPortVariants()})
    for (const auto& kind : *kinds) UnregisterSimPort(kSimPortPrefix + kind.Kind);
}

TEST_F(UniLink, FullImageWriteAndVerifyThroughTheBoard) {
  // Two MCU ids are tried; Mcu32SplitWrite decides whether the write must also touch 0x2800.
  for (std::uint16_t mcu : {0x3306, 0x4706}) {
    SCOPED_TRACE(mcu);
    Start({.Escs = 2, .McuId = mcu});
    ConnectInterface();
    Connect(2);
    const auto esc = Board->Esc(2);
    const TVornix target = ReadSettings(*Uni);
    esc->ClearJournal();
    const TBytes image = FullImage(*esc, 5000, "Imaged");
    ASSERT_TRUE(Uni->Send_cmd_DeviceWriteFull(image, target, true));
    const TBytes flash = esc->Flash();
    // Only the range from 0x2000 on is compared; the bootloader area below it is checked
    // separately as intact.
    EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
    EXPECT_TRUE(esc->BootloaderAreaIntact());
    const auto writes = Writes(*esc);
    ASSERT_GE(writes.size(), 4u);
    // The mark, the erase of the application, the pieces, the settings page last.
    const std::uint32_t s = esc->SettingsAddress();
    EXPECT_EQ(writes[0], std::make_pair(std::string("program"), s));
    EXPECT_EQ(writes[1], std::make_pair(std::string("erase"), 0x2000u));
    EXPECT_EQ(writes[2], std::make_pair(std::string("program"), 0x2000u));
    // The last program is the final 256-byte piece of the settings page: s + PageSize - 256.
    EXPECT_EQ(writes.back().second, s + esc->PageSize() - 256);
    if (Mcu32SplitWrite(mcu)) {
      EXPECT_THAT(writes, ::testing::Contains(std::make_pair(std::string("program"), 0x2800u)));
    }
    EXPECT_TRUE(Uni->Send_cmd_DeviceVerify(TBytes(image.begin() + 0x2000, image.end()), 0x2000));
    // The first channel's ESC was never touched.
    EXPECT_TRUE(Writes(*Board->Esc(1)).empty());
  }
}

TEST_F(UniLink, EmptyOutOfRangeAndEightBitChannelsEndWithTheirMessages) {
  Start({.Escs = 4, .Empty = {2}, .EightBit = {3}});
  ConnectInterface();

  ASSERT_TRUE(Uni->SetESCNum(2));
  User.ExpectMessage(TMessageKind::mkWarning, "Serial Interface \"m4wBoard\" connected succesfully.\\n\\nConnection to "
                                              "ESC#2 failed!\\nPlease check data- und power-connections to the ESC!");
  EXPECT_FALSE(Uni->ConnectDevice(true));
  User.Verify();
  // Five attempts at the ESC that is not there.
  int inits = 0;
  // Command 0x37 is sent five times to the empty channel before ConnectDevice gives up.
  for (int c : Commands(Board->Engine())) inits += c == 0x37;
  EXPECT_EQ(inits, 5);

  ASSERT_TRUE(Uni->SetESCNum(3));
  User.ExpectMessage(TMessageKind::mkError,
                     "Vornix/Vornix_S 8Bit ESC found.\\n\\n" + ProductTitle() + " can only be used with Vornix_32 type ESCs!");
  EXPECT_FALSE(Uni->ConnectDevice(true));
  User.Verify();
  // The brand and MCU id of the 8-bit part are kept even though the connect is refused.
  EXPECT_EQ(Uni->DeviceBrand(), _BrandSiLabs);
  EXPECT_EQ(Uni->MCUIdRaw(), TSim4wayBoard::kEightBitMcu);

  // SetESCNum(5) is accepted before the connect. After the connect fails, MaxValidESCNum is 4 and
  // a second SetESCNum(5) is refused, while ESCNum still reads 5.
  ASSERT_TRUE(Uni->SetESCNum(5));
  User.ExpectMessage(TMessageKind::mkWarning,
                     "Serial Interface \"m4wBoard\" connected succesfully.\\n\\nConnection to ESC#5 failed!\\nChannel number 5 "
                     "exceeds the capabilities of the current interface!");
  EXPECT_FALSE(Uni->ConnectDevice(true));
  User.Verify();
  EXPECT_EQ(Uni->MaxValidESCNum(), 4);
  EXPECT_FALSE(Uni->SetESCNum(5));
  EXPECT_EQ(Uni->ESCNum(), 5);

  // The interface lives on: the next channel connects.
  Connect(4);
  EXPECT_TRUE(Uni->DeviceConnected());
}

TEST_F(UniLink, AConnectTellsWhatItFoundItselfNotWhatTheLastOneFound) {
  Start({.Escs = 1, .BootloaderRev = 99});
  ConnectInterface();
  ASSERT_TRUE(Uni->SetESCNum(1));
  User.ExpectMessage(TMessageKind::mkError,
                     "Unknown ESC found.\\n\\n" + ProductTitle() + " can only be used with Vornix_32 type ESCs!");
  EXPECT_FALSE(Uni->ConnectDevice(true));
  User.Verify();
  // The refused ESC's bootloader revision 99 stays readable after the failed connect.
  EXPECT_EQ(Uni->BootloaderRev(), 99);

  // The ESC has gone since.
  Board->Engine().SetChannels({nullptr});
  User.ExpectMessage(TMessageKind::mkWarning, "Serial Interface \"m4wBoard\" connected succesfully.\\n\\nConnection to "
                                              "ESC#1 failed!\\nPlease check data- und power-connections to the ESC!");
  EXPECT_FALSE(Uni->ConnectDevice(true));
  User.Verify();
  // With the channel emptied, the revision reads 0 again, so nothing from the earlier connect
  // survives.
  EXPECT_EQ(Uni->BootloaderRev(), 0);
}

TEST_F(UniLink, AMissingAnswerCostsItsHeaderTimeOutOnce) {
  Start({.Escs = 1});
  ConnectInterface();
  Connect(1);
  // The interface waits for the byte it lost and never answers the erase.
  Board->Engine().SetFault(TSim4wayFault::DropByte, 0, 1);
  const std::int64_t start = Line->Clock.NowMs();
  EXPECT_FALSE(Uni->Send_cmd_DevicePageErase(0x7C00));
  const std::int64_t spent = Line->Clock.NowMs() - start;
  EXPECT_EQ(Uni->Last_ACK(), TAckErrorCode::ACK_ERROR_COM_TIMEOUT);
  // 3500 ms for the header, then a short quiet time for what may follow.
  EXPECT_GE(spent, 3500);
  EXPECT_LT(spent, 3500 + 500);
}

TEST_F(UniLink, OutdatedProtocolOrInterfaceRevisions) {
  Start({.Profile = "old-protocol"});
  User.ExpectMessage(TMessageKind::mkError, "Connection to 4-way Interface \"m4wBoard\" succeeded.\\n\\nFound outdated protocol "
                                            "revision 106!\\n\\nPlease update the Interface to a supported revision!\\n(Protocol "
                                            "107 or higher)");
  // Protocol 106 is below the required 107, so the connect fails, the exit command 0x34 is sent
  // and the port is closed.
  EXPECT_FALSE(Uni->ConnectInterface(true));
  EXPECT_FALSE(Uni->ComPort().Connected());
  EXPECT_EQ(Commands(Board->Engine()).back(), 0x34); // told to exit

  const std::string outdated = "Connection to 4-way Interface \"m4wBoard\" succeeded.\\n\\nFound outdated interface revision "
                               "20004!\\n\\nPlease update the Interface to a supported revision!\\n(Protocol 20005 or higher)";
  for (bool abort : {true, false}) {
    Start({.Profile = "old-interface"});
    User.ExpectQuestion(TQuestionKind::qkAbortIgnore, outdated, abort);
    // Interface revision 20004 is below 20005: answering abort makes the connect fail, while
    // ignore lets it succeed.
    EXPECT_EQ(Uni->ConnectInterface(true), !abort);
    User.Verify();
  }
  // Behind a flight controller 20001 is enough.
  Start({.Profile = "old-interface"});
  // Without the Arduino flag the same 20004 interface connects with no question asked.
  Uni->SetIsArduino4wayInterface(false);
  EXPECT_TRUE(Uni->ConnectInterface(true));
}

TEST_F(UniLink, AnArduBoardWithoutAnEscIsNotAskedToConnectIt) {
  Start({.Escs = 2, .Profile = "ardu", .Empty = {1}});
  ConnectInterface();
  EXPECT_TRUE(Uni->SupportsMultiESC());
  // On this profile no keep-alive is started after the interface connects.
  EXPECT_FALSE(Uni->KeepAliveRunning());
  User.ExpectMessage(TMessageKind::mkWarning, "Serial Interface \"ARDU\" connected succesfully.\\n\\nConnection to "
                                              "ESC#1 failed!\\nPlease check data- und power-connections to the ESC!");
  Board->Engine().ClearJournal();
  EXPECT_FALSE(Uni->ConnectDevice(true));
  // Only 0x31 and 0x35 are sent, without the five 0x37 attempts seen on the other board.
  EXPECT_THAT(Commands(Board->Engine()), ElementsAreArray({0x31, 0x35}));
  User.Verify();
  Connect(2);
}

TEST_F(UniLink, TheOneWireCheckFollowsTheBoardsLine) {
  for (bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire);
    Start({.Escs = 1, .OneWire = oneWire});
    ConnectInterface();
    EXPECT_EQ(Uni->OneWire(), oneWire);
    Connect(1);
    EXPECT_EQ(ReadSettings(*Uni)._Eep_Name(), "SimESC");
  }
}

TEST_F(UniLink, DisconnectResetsEveryChannelUpToTheFirstRefusalAndLeaves) {
  Start({.Escs = 3});
  ConnectInterface();
  Connect(2);
  Board->Engine().ClearJournal();
  Uni->DisconnectInterface();
  std::vector<std::pair<int, int>> requests; // command, acknowledge
  for (const auto& r : Board->Engine().Journal()) requests.emplace_back(r.Cmd, r.Ack);
  // 0x35 is sent to each channel in turn. The three ESCs acknowledge with 0; the fourth channel
  // answers 8, which ends the loop, and the exit command 0x34 follows.
  EXPECT_THAT(requests, ElementsAreArray({std::pair{0x35, 0}, std::pair{0x35, 0}, std::pair{0x35, 0}, std::pair{0x35, 8},
                                          std::pair{0x34, 0}}));
  EXPECT_FALSE(Uni->InterfaceConnected());
  EXPECT_FALSE(Uni->ComPort().Connected());
  EXPECT_TRUE(Board->Engine().TakeExit());
  // Every ESC was left to restart its bootloader.
  for (int channel = 1; channel <= 3; ++channel) EXPECT_EQ(Board->Esc(channel)->Journal().back().Op, "run");
}

TEST_F(UniLink, KeepAliveProbesTheEscAndNoticesWhatIsGone) {
  Start({.Escs = 2});
  ConnectInterface();
  Connect(1);
  bool lost = false;
  Uni->OnInterfaceConnectionLost = [&](void* sender) { lost = sender == Uni.get(); };
  const auto esc = Board->Esc(1);
  esc->ClearJournal();
  // Here the ESC probe runs after 1000 ms of idle time: at 999 ms nothing reaches the ESC, and at
  // 1000 ms a keepalive does.
  Line->Clock.Sleep(999);
  Uni->KeepAliveTick();
  EXPECT_TRUE(esc->Journal().empty());
  Line->Clock.Sleep(1);
  Uni->KeepAliveTick();
  ASSERT_FALSE(esc->Journal().empty());
  EXPECT_EQ(esc->Journal().back().Op, "keepalive");

  // The ESC goes quiet: the device is gone, the interface stays.
  esc->SetFault(TSimEscFault::Silence);
  Line->Clock.Sleep(1000);
  // A silent ESC only drops the device; the interface and its keep-alive go on.
  Uni->KeepAliveTick();
  EXPECT_FALSE(Uni->DeviceConnected());
  EXPECT_TRUE(Uni->InterfaceConnected());
  EXPECT_TRUE(Uni->KeepAliveRunning());

  // The board goes: the connection is lost and the port given up.
  Line->Unplugged = true;
  Line->Clock.Sleep(1000);
  User.ExpectMessage(TMessageKind::mkError, std::string("USB/Com port \"") + kPort + "\" removed from System!");
  // With the line unplugged, the next tick reports the removed port, fires the lost callback with
  // the client as sender, and stops the keep-alive.
  Uni->KeepAliveTick();
  EXPECT_TRUE(lost);
  EXPECT_FALSE(Uni->InterfaceConnected());
  EXPECT_FALSE(Uni->KeepAliveRunning());
}

TEST_F(UniLink, ASingleEscBoardAsksForThePowerUpWhileItConnects) {
  Start({.Escs = 1, .Profile = "single"});
  ConnectInterface();
  EXPECT_FALSE(Uni->SupportsMultiESC());
  // This profile does not support multiple ESCs, so the device is connected without first calling
  // SetESCNum.
  ASSERT_TRUE(Uni->ConnectDevice(true));
  ASSERT_FALSE(User.ProgressStates.empty());
  EXPECT_EQ(User.ProgressStates.front().Info, "Please connect ESC in the next 15 seconds and power up (cycle power)");
  EXPECT_EQ(User.ProgressEvents.back(), "close");
}

// Each fault of the board hits the first request of a settings read.
TEST_F(UniLink, EachFaultSwitchEndsWithThePartsTexts) {
  struct TCase {
    TSim4wayFault Fault;
    int Count;
    bool Succeeds;
  };
  // The read survives a single hit of any fault and up to three ACK errors, but fails with eight
  // CRC errors or two WrongCommand or GarbleAnswer hits.
  const TCase cases[] = {
      {TSim4wayFault::DropByte, 1, true},          {TSim4wayFault::GarbleByte, 1, true},
      {TSim4wayFault::GarbleAnswer, 1, true},      {TSim4wayFault::WrongCommand, 1, true},
      {TSim4wayFault::AckUnknownError, 3, true},   {TSim4wayFault::AckInvalidCrc, 3, true},
      {TSim4wayFault::AckInvalidPackage, 3, true}, {TSim4wayFault::LongDelay, 1, true},
      {TSim4wayFault::AckInvalidCrc, 8, false},    {TSim4wayFault::WrongCommand, 2, false},
      {TSim4wayFault::GarbleAnswer, 2, false},
  };
  for (const TCase& c : cases) {
    // fault * 100 + count names both fields of the failing case in the trace.
    SCOPED_TRACE(static_cast<int>(c.Fault) * 100 + c.Count);
    Start({.Escs = 1});
    ConnectInterface();
    Connect(1);
    Board->Engine().SetFault(c.Fault, 0, c.Count);
    if (!c.Succeeds) User.ExpectMessage(TMessageKind::mkError, "Failed to read Flash!");
    TBytes raw;
    EXPECT_EQ(Uni->Send_cmd_DeviceReadFlash(raw, 0x7C00, 512), c.Succeeds);
    User.Verify();
    // The fault has been reset to None, which shows it was actually triggered during the read.
    EXPECT_EQ(Board->Engine().Fault(), TSim4wayFault::None); // it struck
    if (c.Succeeds) {
      const TBytes flash = Board->Esc(1)->Flash();
      // 512 bytes from 0x7C00 end at 0x7E00.
      EXPECT_EQ(raw, TBytes(flash.begin() + 0x7C00, flash.begin() + 0x7E00));
    }
    // The link is in step again for what follows.
    EXPECT_EQ(ReadSettings(*Uni)._Eep_Name(), "SimESC");
  }
}

} // namespace
} // namespace vornix
