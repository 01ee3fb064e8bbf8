// The direct ESC link end to end against the simulated ESC on an in-process
// line with a virtual clock: connect, settings, full image write, verify,
// faults, keep-alive.
#include <gmock/gmock.h>

#include <csignal>
#include <random>

#include "base/interrupt.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"
#include "protocols/zyk_interface.h"
#include "sim/sim_catalog.h"
#include "sim/sim_esc.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;
using ::testing::ElementsAreArray;

constexpr const char* kPort = "sim:esc-under-test";

// Passes everything to the ESC and notes whether the keep-alive timer was
// running while the host was talking: it never may.
class TWatchedEsc final : public TSimDevice {
public:
  TWatchedEsc(std::shared_ptr<TSimEsc> esc) : Esc(std::move(esc)) {}
  std::string Kind() const override { return "esc"; }
  std::string Description() const override { return "watched ESC"; }
  void Attach() override { Esc->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    if (Bootloader && Bootloader->KeepAliveRunning()) ++TimerRunningDuringExchange;
    AppendBytes(Heard, data);
    const std::size_t before = out.size();
    Esc->Receive(data, nowMs, out);
    Said.insert(Said.end(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    if (StopAfterMark) {
      const auto journal = Esc->Journal();
      if (!journal.empty() && journal.back().Op == "verify" && journal.back().Address == Esc->SettingsAddress())
        Esc->SetFault(TSimEscFault::NoAnswer);
    }
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    const std::size_t before = out.size();
    Esc->Tick(nowMs, out);
    Said.insert(Said.end(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  }
  std::int64_t NextTickMs() const override { return Esc->NextTickMs(); }
  bool Vanished() const override { return Esc->Vanished(); }
  bool HalfDuplex() const override { return Esc->HalfDuplex(); }
  std::shared_ptr<TSimEsc> Esc;
  // Every byte the ESC heard and said, in order (the line's echo is not the ESC's).
  TBytes Heard, Said;
  TBootloader* Bootloader = nullptr;
  int TimerRunningDuringExchange = 0;
  bool StopAfterMark = false;
};

TBytes Slice(const TBytes& s, std::size_t from, std::size_t n) {
  return TBytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TBytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

struct TOp {
  std::string Op;
  std::uint32_t Address;
  std::uint8_t Ack;
  bool operator==(const TOp&) const = default;
};
void PrintTo(const TOp& op, std::ostream* os) { *os << op.Op << "@" << std::hex << op.Address << ":" << int(op.Ack); }

// The erases and programs of the journal, in order.
std::vector<TOp> Writes(const TSimEsc& esc) {
  std::vector<TOp> out;
  for (const auto& e : esc.Journal())
    if (e.Op == "erase" || e.Op == "program") out.push_back({e.Op, e.Address, e.Ack});
  return out;
}

bool NothingWrittenBelowAppStart(const TSimEsc& esc) {
  for (const auto& e : esc.Journal())
    if ((e.Op == "erase" || e.Op == "program") && e.Address < 0x2000) return false;
  return esc.BootloaderAreaIntact();
}

class ZykLink : public ::testing::Test {
protected:
  // paced: the line carries bytes at the baud rate, as a real adapter does.
  void Start(TSimEscConfig config = {}, bool paced = false) {
    Esc = std::make_shared<TSimEsc>(config);
    Watched = std::make_shared<TWatchedEsc>(Esc);
    Line = std::make_shared<TSimLine>(Watched, TSimFaults{}, true);
    RegisterSimLine(kPort, Line, paced);
    Zyk = std::make_unique<TZykInterface>();
    Watched->Bootloader = &Zyk->Bootloader();
    Zyk->Bootloader().ComPort().PortSource = [] { return std::vector<TPortInfo>{{kPort, "", ""}}; };
    Zyk->EnumComPorts(false);
    Zyk->SetPort(kPort);
    Zyk->OnDeviceDataFlow = [this](bool write, bool on) { Flow += std::string(write ? "w" : "r") + (on ? "+" : "-"); };
  }
  void Connect() {
    ASSERT_TRUE(Zyk->ConnectDevice(true));
    Esc->ClearJournal();
  }
  // Connects and decodes the ESC's settings, the target of a full image write;
  // the journal starts empty after it.
  void ConnectAndReadTarget(TVornix& target) {
    Connect();
    TBytes raw;
    ASSERT_TRUE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
    ASSERT_EQ(target.ReadSetupFromBinString(raw), _SetupReadSuccess);
    Esc->ClearJournal();
  }
  ~ZykLink() override {
    Zyk.reset();
    UnregisterSimPort(kPort);
  }

  TScriptedInteraction User;
  std::shared_ptr<TSimEsc> Esc;
  std::shared_ptr<TWatchedEsc> Watched;
  TSimLinePtr Line;
  std::unique_ptr<TZykInterface> Zyk;
  std::string Flow;
};

TEST_F(ZykLink, ConnectIdentifiesThe32BitEsc) {
  Start();
  ASSERT_TRUE(Zyk->ConnectDevice(true));
  EXPECT_THAT(Zyk->Bootloader().BootstartAnswer(), ElementsAreArray({0x51, 0x56, 0x5A, 0x66, 0x33, 0x06, 0x01, 0x08, 0x30}));
  EXPECT_EQ(Zyk->MCUIdRaw(), 0x3306);
  EXPECT_EQ(Zyk->DeviceIDConnected(), 0x3306);
  EXPECT_EQ(Zyk->BootloaderRev(), 102);
  EXPECT_EQ(Zyk->DeviceBrand(), _BrandVornix32);
  EXPECT_EQ(Zyk->FlashSize(), 32768);
  EXPECT_EQ(Zyk->FlashSizeForApp(), 24576);
  EXPECT_FALSE(Zyk->Is_64k());
  EXPECT_EQ(Zyk->Bootloader().Baudrate(), 19200);
  EXPECT_EQ(Flow, "r+r-");
  // A restart finds the line kind; woken by a restart, then the boot sign.
  auto journal = Esc->Journal();
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[0].Op, "run");
  EXPECT_EQ(journal[1].Op, "run");
  EXPECT_EQ(journal[2].Op, "bootsign");
  EXPECT_TRUE(Zyk->Bootloader().KeepAliveRunning());

  ASSERT_TRUE(Zyk->DisconnectDevice());
  EXPECT_FALSE(Zyk->DeviceConnected());
  EXPECT_EQ(Esc->Journal().back().Op, "run");
  EXPECT_EQ(Esc->Journal().back().Address, 1u); // the application was started
  EXPECT_FALSE(Zyk->Bootloader().KeepAliveRunning());
}

TEST_F(ZykLink, AnEightBitEscIsRefusedWithItsMessage) {
  Start({.McuId = 0xF330});
  User.ExpectMessage(TMessageKind::mkError, "Vornix/Vornix_S 8Bit ESC found.\\n\\n" + ProductTitle() +
                                                " is only intended to be used with Vornix_32 type ESCs!");
  EXPECT_FALSE(Zyk->ConnectDevice(true));
  EXPECT_FALSE(Zyk->DeviceConnected());
  EXPECT_EQ(Zyk->DeviceBrand(), _BrandSiLabs);
  EXPECT_EQ(Zyk->MCUIdRaw(), 0xF330);
}

TEST_F(ZykLink, APortThatCannotOpenIsReported) {
  Start();
  Line->Unplugged = true;
  User.ExpectMessage(TMessageKind::mkError, "Connection to Vornix Bootloader at sim:esc-under-test failed!\\n\\nError:\"Unable "
                                            "to open port \"sim:esc-under-test\"\"\\n\\nPlease check usb/serial port settings!");
  EXPECT_FALSE(Zyk->ConnectDevice(true));
  EXPECT_EQ(Zyk->Bootloader().Status(), stDisconnected);
}

TEST_F(ZykLink, ASilentEscKeepsTheConnectWaitingUntilTheUserAborts) {
  Start();
  Esc->SetFault(TSimEscFault::Silence);
  int changes = 0;
  User.OnProgressChanged = [&](const TProgressState& s) {
    EXPECT_EQ(s.Info, "Please connect ESC and power up.");
    if (++changes == 3) AbortProgress();
  };
  EXPECT_FALSE(Zyk->ConnectDevice(true)); // aborted by the user: no message
  EXPECT_FALSE(Zyk->DeviceConnected());
  EXPECT_TRUE(Zyk->Bootloader().ConnectAborted());
  EXPECT_FALSE(ProgressShown());
}

TEST_F(ZykLink, AnAdapterRemovedWhileWaitingForTheEscEndsTheWait) {
  Start();
  Esc->SetFault(TSimEscFault::Silence);
  // Nobody presses Cancel: the wait has to end because the port is gone.
  User.OnProgressChanged = [&](const TProgressState&) { Line->Unplugged = true; };
  User.ExpectMessage(TMessageKind::mkError, std::string("USB/Com port \"") + kPort + "\" removed from System!");
  EXPECT_FALSE(Zyk->Bootloader().Connect());
  EXPECT_FALSE(Zyk->Bootloader().ConnectAborted());
  EXPECT_FALSE(ProgressShown());
}

TEST_F(ZykLink, SettingsSectionReadAndWrittenEnciphered) {
  for (std::uint16_t mcu : {0x3306, 0x4706, 0x3606}) {
    SCOPED_TRACE(mcu);
    Start({.McuId = mcu});
    Connect();
    TBytes raw;
    ASSERT_TRUE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
    ASSERT_EQ(raw.size(), 256u);
    TVornix settings;
    ASSERT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
    EXPECT_TRUE(settings.IsEnciph());
    EXPECT_EQ(settings._Eep_Name(), "SimESC");
    EXPECT_EQ(settings.MCU_DeviceID(), mcu);

    ASSERT_TRUE(settings.Set_Eep_Name("Front Left"));
    const TBytes encoded = EncodeSetupSectionForFlash(settings, Zyk->DeviceIDConnected());
    Flow.clear();
    ASSERT_TRUE(Zyk->Send_cmd_DeviceWriteVornixSetupSection(encoded, true));
    EXPECT_EQ(Flow.substr(0, 2), "w+");
    EXPECT_EQ(Flow.substr(Flow.size() - 2), "w-");
    const std::uint32_t s = mcu == 0x3306 || mcu == 0x3606 ? 0x7C00 : 0xF800;
    EXPECT_THAT(Writes(*Esc), ElementsAreArray({TOp{"program", s, 0x30}}));
    ASSERT_TRUE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
    TVornix back;
    ASSERT_EQ(back.ReadSetupFromBinString(raw), _SetupReadSuccess);
    EXPECT_EQ(back._Eep_Name(), "Front Left");
    EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
    EXPECT_EQ(Watched->TimerRunningDuringExchange, 0);
    Zyk.reset();
  }
}

TEST_F(ZykLink, OldBootloadersGetTheSettingsPageErasedFirst) {
  Start({.BootloaderRev = 101});
  Connect();
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Rev101");
  ASSERT_TRUE(Zyk->Send_cmd_DeviceWriteVornixSetupSection(section, true));
  EXPECT_THAT(Writes(*Esc), ElementsAreArray({TOp{"erase", 0x7C00, 0x30}, TOp{"program", 0x7C00, 0x30}}));
}

// A full image: random application, the settings page from the codec.
TBytes FullImage(const TSimEsc& esc, std::size_t appBytes, const std::string& name) {
  TBytes image(esc.FlashSize(), 0xFF);
  const TBytes app = RandomBytes(appBytes, 7);
  std::copy(app.begin(), app.end(), image.begin() + 0x2000);
  const TBytes section = TSimEsc::DefaultSettingsSection(esc.Config().McuId, name);
  std::copy(section.begin(), section.end(), image.begin() + esc.SettingsAddress());
  return image;
}

TEST_F(ZykLink, FullImageWriteInItsOrderLeavesTheFlashEqualToTheImage) {
  struct TCase {
    std::uint16_t Mcu;
    bool Split;
  };
  for (const TCase c : {TCase{0x3306, true}, TCase{0x4706, false}}) {
    SCOPED_TRACE(c.Mcu);
    Start({.McuId = c.Mcu});
    TVornix target;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadTarget(target));

    const TBytes image = FullImage(*Esc, 20000, "Flashed");
    ASSERT_TRUE(Zyk->Send_cmd_DeviceWriteFull(image, target, true));
    const std::uint32_t s = Esc->SettingsAddress();
    std::vector<TOp> expected = {{"program", s, 0x30}, {"erase", 0x2000, 0x30}}; // mark, erase
    if (c.Split) {
      expected.push_back({"program", 0x2000, 0x30});
      expected.push_back({"program", 0x2400, 0x30});
      for (std::uint32_t a = 0x2900; a < 0x2000 + 20000; a += 1024) expected.push_back({"program", a, 0x30});
      expected.push_back({"program", 0x2800, 0x30});
    } else {
      for (std::uint32_t a = 0x2000; a < 0x2000 + 20000; a += 1024) expected.push_back({"program", a, 0x30});
    }
    for (std::uint32_t a = s; a < s + Esc->PageSize(); a += 1024) expected.push_back({"program", a, 0x30});
    EXPECT_THAT(Writes(*Esc), ElementsAreArray(expected));

    const TBytes flash = Esc->Flash();
    EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
    EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
    EXPECT_TRUE(Zyk->Send_cmd_DeviceVerify(TBytes(image.begin() + 0x2000, image.end()), 0x2000));
    EXPECT_EQ(Watched->TimerRunningDuringExchange, 0);
    EXPECT_TRUE(Zyk->Bootloader().KeepAliveRunning());
    Zyk.reset();
  }
}

TEST_F(ZykLink, InterruptedFlashIsMarkedAndCountedOnTheNextAttempt) {
  Start();
  Connect();
  auto readSettings = [&] {
    TBytes raw;
    EXPECT_TRUE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
    TVornix v;
    EXPECT_EQ(v.ReadSetupFromBinString(raw), _SetupReadSuccess);
    return v;
  };
  // The ESC stops answering once the mark is written and verified.
  auto writeDyingAfterMark = [&](const TVornix& target) {
    Watched->StopAfterMark = true;
    const bool ok = Zyk->Send_cmd_DeviceWriteFull(FullImage(*Esc, 4096, "New"), target, true);
    Watched->StopAfterMark = false;
    Esc->SetFault(TSimEscFault::None);
    return ok;
  };

  EXPECT_FALSE(writeDyingAfterMark(readSettings()));
  const TVornix marked = readSettings();
  EXPECT_TRUE(marked.IsFlashFailed());
  EXPECT_EQ(marked.StoredFlashCounter(), 0);

  // The next attempt counts itself instead of overwriting the settings.
  EXPECT_FALSE(writeDyingAfterMark(marked));
  const TVornix counted = readSettings();
  EXPECT_TRUE(counted.IsFlashFailed());
  EXPECT_EQ(counted.StoredFlashCounter(), 1);

  // At nine the counter is left alone (10 is never written) and the flash goes ahead.
  TBytes plain = DecipherSetupSectionFromFlash(Slice(Esc->Flash(), 0x7C00, 256), 0x3306);
  plain[kSetupFlashCounterOffset] = 9;
  Esc->SetFlash(0x7C00, EncipherSetupSectionForFlash(plain, 0x3306));
  const TVornix nine = readSettings();
  EXPECT_EQ(nine.StoredFlashCounter(), 9);
  Esc->ClearJournal();
  EXPECT_TRUE(Zyk->Send_cmd_DeviceWriteFull(FullImage(*Esc, 4096, "New"), nine, true));
  EXPECT_EQ(Writes(*Esc).front(), (TOp{"erase", 0x2000, 0x30}));
  EXPECT_EQ(readSettings()._Eep_Name(), "New");
  EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
}

TEST_F(ZykLink, WritesAndErasesOutsideTheApplicationAreRefused) {
  Start();
  Connect();
  const std::string refused = "Buffer size exeeds allowed flash address\\n\\nOperation aborted";
  User.ExpectMessage(TMessageKind::mkError, refused);
  EXPECT_THROW(Zyk->Send_cmd_DeviceWrite(TBytes(16, 0), 0x1FF0), ESilentAbort);
  for (std::uint32_t a : {0x0000u, 0x1C00u, 0x8000u, 0x10000u}) {
    User.ExpectMessage(TMessageKind::mkError, refused);
    EXPECT_THROW(Zyk->Send_cmd_DevicePageErase(a), ESilentAbort) << a;
  }
  User.ExpectMessage(TMessageKind::mkError, refused);
  EXPECT_THROW(Zyk->Send_cmd_DeviceWrite(TBytes(0x402, 0), 0x8000), ESilentAbort); // last byte 0x8401
  // Last byte at 0x8400 passes the adapter's limit; the ESC itself refuses it.
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk->Send_cmd_DeviceWrite(TBytes(0x401, 0), 0x8000));
  EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
  // Every exit, also the aborts, left the keep-alive running.
  EXPECT_TRUE(Zyk->Bootloader().KeepAliveRunning());
}

TEST_F(ZykLink, WholeFlashOf64KiBIsReadWith32BitCounts) {
  Start({.McuId = 0x4706});
  Connect();
  TBytes all;
  ASSERT_TRUE(Zyk->Send_cmd_DeviceReadFlash(all, 0, 0));
  ASSERT_EQ(all.size(), 65536u);
  EXPECT_EQ(all, Esc->Flash());
  // A 64 KiB part with 2 KiB pages takes a page write up to its last byte.
  const TBytes page = RandomBytes(2048, 3);
  ASSERT_TRUE(Zyk->Send_cmd_DevicePageErase(0xF000));
  ASSERT_TRUE(Zyk->Send_cmd_DeviceWrite(page, 0xF000));
  EXPECT_TRUE(Zyk->Send_cmd_DeviceVerify(page, 0xF000));
}

TEST_F(ZykLink, VerifyFindsADifferenceAndReportsIt) {
  Start();
  Connect();
  TBytes app = RandomBytes(3000, 5);
  ASSERT_TRUE(Zyk->Send_cmd_DevicePageErase(0x2000));
  ASSERT_TRUE(Zyk->Send_cmd_DeviceWrite(app, 0x2000));
  EXPECT_TRUE(Zyk->Send_cmd_DeviceVerify(app, 0x2000));
  app[2500] ^= 1;
  User.ExpectMessage(TMessageKind::mkError, "Error verifying flash!");
  EXPECT_FALSE(Zyk->Send_cmd_DeviceVerify(app, 0x2000));
  EXPECT_FALSE(Zyk->Send_cmd_DeviceVerify(app, 0x2000, nullptr, false)); // quiet
}

// Each fault switched on after the connect, then a full image write.
TEST_F(ZykLink, EachFaultEndsInItsOwnResult) {
  struct TCase {
    TSimEscFault Fault;
    bool Succeeds;
    std::vector<std::string> Messages;
  };
  const TCase cases[] = {
      {TSimEscFault::NoAnswer, false, {"Error reading from Flash!\\n(NO_ANSWER)"}},
      {TSimEscFault::Silence, false, {"Error reading from Flash!\\n(NO_ANSWER)"}},
      {TSimEscFault::WrongCrc, false, {"Error reading from Flash!\\n(ERROR_COM_CRC)"}},
      {TSimEscFault::ShortAnswer, false, {"Error reading from Flash!\\n(ERROR_COM_READ)"}},
      {TSimEscFault::SplitAnswer, true, {}},      // collected by the follow-up reads
      {TSimEscFault::VerifyFailsOnce, true, {}},  // three good verifies make up for it
      {TSimEscFault::ProgramFailsOnce, true, {}}, // the block is sent again and checked
      // The mark is written, but its acknowledge comes too late.
      {TSimEscFault::SlowFlash, false, {"Error writing flash!", "Failed to write Flash!"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Fault));
    Start();
    TVornix target;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadTarget(target));
    Esc->SetFault(c.Fault);
    for (const auto& m : c.Messages) User.ExpectMessage(TMessageKind::mkError, m);
    const TBytes image = FullImage(*Esc, 6000, "Faulty");
    EXPECT_EQ(Zyk->Send_cmd_DeviceWriteFull(image, target, true), c.Succeeds);
    User.Verify();
    EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
    if (c.Succeeds) {
      const TBytes flash = Esc->Flash();
      EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
    }
    if (c.Fault == TSimEscFault::ProgramFailsOnce) {
      const auto w = Writes(*Esc);
      ASSERT_GE(w.size(), 2u);
      EXPECT_EQ(w[0], (TOp{"program", 0x7C00, 0xC5}));
      EXPECT_EQ(w[1], (TOp{"program", 0x7C00, 0x30}));
    }
    EXPECT_TRUE(Zyk->Bootloader().KeepAliveRunning() || !Zyk->DeviceConnected());
    Zyk.reset();
  }
}

// A real adapter sends what it was given at the baud rate. A write ends when
// its bytes have left, so the purge before the next frame finds nothing of
// them (on two wires the SET_BUFFER header awaits no answer and would be
// lost), and the answer window of a 1 KiB block (250 ms) starts after the
// block's 534 ms on the wire.
TEST_F(ZykLink, OnAPacedLineEveryBlockArrivesWholeAndInTime) {
  for (const bool oneWire : {false, true}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    Start({.OneWire = oneWire}, true);
    Zyk->SetOneWire(oneWire);
    Connect();
    ASSERT_TRUE(Zyk->Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306, "Paced"), true));
    const TBytes app = RandomBytes(2048, 4);
    ASSERT_TRUE(Zyk->Send_cmd_DevicePageErase(0x2000));
    const std::int64_t start = Line->Clock.NowMs();
    ASSERT_TRUE(Zyk->Send_cmd_DeviceWrite(app, 0x2000));
    // Two blocks of 6 + 6 + 1026 + 4 bytes out and 3 acknowledges back
    // (each 542.7 + 1.6 ms at 19200 baud) and 28 ms of programming: the
    // write takes the time of the wire and the flash (the ESC counts whole
    // milliseconds), and no answer window ran out.
    EXPECT_GE(Line->Clock.NowMs() - start, 1144);
    EXPECT_LE(Line->Clock.NowMs() - start, 1148);
    ASSERT_TRUE(Zyk->Send_cmd_DeviceVerify(app, 0x2000));
    // Each frame went once: no retries, and every acknowledge a success.
    EXPECT_THAT(Writes(*Esc), ElementsAreArray({TOp{"program", 0x7C00, 0x30}, TOp{"erase", 0x2000, 0x30},
                                                TOp{"program", 0x2000, 0x30}, TOp{"program", 0x2400, 0x30}}));
    for (const auto& e : Esc->Journal()) EXPECT_EQ(e.Ack, 0x30) << e.Op;
    Zyk.reset();
  }
}

// The ESC does the work but answers after the client has stopped waiting.
TEST_F(ZykLink, LateAnswersFailTheirOperation) {
  struct TCase {
    const char* Op;
    std::vector<std::string> Messages;
  };
  const TCase cases[] = {
      {"erase", {}},
      {"program", {"Error writing flash!", "Failed to write Flash!"}},
      {"verify", {"Error verifying flash!"}},
  };
  for (const bool oneWire : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Op) + (oneWire ? " one wire" : " two wires"));
      Start({.OneWire = oneWire}, true);
      Zyk->SetOneWire(oneWire);
      Connect();
      Esc->SetFault(TSimEscFault::SlowFlash);
      for (const auto& m : c.Messages) User.ExpectMessage(TMessageKind::mkError, m);
      const std::string op = c.Op;
      // A page past the firmware the ESC comes with, so it is erased.
      const TBytes erased(1024, 0xFF);
      const bool ok = op == "erase"     ? Zyk->Send_cmd_DevicePageErase(0x3000)
                      : op == "program" ? Zyk->Send_cmd_DeviceWrite(erased, 0x3000)
                                        : Zyk->Send_cmd_DeviceVerify(erased, 0x3000);
      EXPECT_FALSE(ok);
      User.Verify();
      EXPECT_EQ(Zyk->Bootloader().LastACK(), NO_ANSWER);
      ASSERT_FALSE(Esc->Journal().empty());
      EXPECT_EQ(Esc->Journal().front().Op, op);
      Zyk.reset();
    }
}

TEST_F(ZykLink, UnpluggedAdapterEndsTheWriteWithThePortMessage) {
  Start();
  Connect();
  Line->Unplugged = true;
  User.ExpectMessage(TMessageKind::mkError, std::string("USB/Com port \"") + kPort + "\" removed from System!");
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk->Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306), true));
  EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
}

TEST_F(ZykLink, EscUnpluggedAtItsFirstFlashCommandEndsTheWriteWithThePortMessage) {
  Start();
  Connect();
  Esc->SetFault(TSimEscFault::Unplug);
  User.ExpectMessage(TMessageKind::mkError, std::string("USB/Com port \"") + kPort + "\" removed from System!");
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk->Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306), true));
  EXPECT_TRUE(Esc->Vanished());
  EXPECT_EQ(Esc->Journal().back().Op, "unplug");
  EXPECT_TRUE(NothingWrittenBelowAppStart(*Esc));
}

TEST_F(ZykLink, KeepAliveProbesWhenIdleAndReportsALostEsc) {
  Start();
  Connect();
  int lost = 0;
  Zyk->OnInterfaceConnectionLost = [&](void*) { ++lost; };
  Line->Clock.Sleep(999);
  Zyk->Bootloader().KeepAliveTick();
  EXPECT_TRUE(Esc->Journal().empty());
  Line->Clock.Sleep(1);
  Zyk->Bootloader().KeepAliveTick();
  ASSERT_EQ(Esc->Journal().size(), 1u);
  EXPECT_EQ(Esc->Journal()[0].Op, "keepalive");
  EXPECT_TRUE(Zyk->DeviceConnectionAlive());

  Esc->SetFault(TSimEscFault::Silence);
  Line->Clock.Sleep(1000);
  Zyk->Bootloader().KeepAliveTick();
  EXPECT_EQ(Zyk->Bootloader().Status(), stLostConnection);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(Zyk->Bootloader().KeepAliveRunning());
  EXPECT_EQ(Watched->TimerRunningDuringExchange, 0);
}

// The restart frame [00 00] with its CRC 00 00 tells the line kinds apart: a
// one-wire adapter gives it back before the ESC's acknowledge, two wires
// give only the acknowledge (or nothing from an ESC not powered yet).
TEST_F(ZykLink, LineKindDetectionByTheEchoOfTheRestartFrame) {
  const TBytes run = {0x00, 0x00, 0x00, 0x00};
  struct TCase {
    const char* Name;
    bool OneWireLine;
    bool Powered;
    bool Result;
    TBytes Echo; // what the host read where the echo belongs
    TBytes Said;
  } cases[] = {
      {"one wire", true, true, true, run, {0x30}},
      {"two wires", false, true, true, {0x30}, {0x30}},
      // The echo alone shows one wire; the test fails for want of an ESC.
      {"one wire, ESC off", true, false, false, run, {}},
      {"two wires, ESC off", false, false, true, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start({.OneWire = c.OneWireLine});
    if (!c.Powered) Esc->SetFault(TSimEscFault::Silence);
    Zyk->SetOneWire(!c.OneWireLine);
    if (!c.Result) User.ExpectMessage(TMessageKind::mkError, "Test of the 1-Wire connection failed.\\n");
    EXPECT_EQ(Zyk->DoAutoAdjust1Wire(), c.Result);
    EXPECT_EQ(Zyk->OneWire(), c.OneWireLine);
    EXPECT_EQ(Watched->Heard, run);
    EXPECT_EQ(Watched->Said, c.Said);
    EXPECT_EQ(Zyk->Bootloader().LastEcho(), c.Echo);
    EXPECT_FALSE(Zyk->Bootloader().ComPort().Connected()); // opened for the test alone
    Zyk.reset();
    User.Verify();
  }
}

// A person who gives up waiting for the ESC, so a connect that never ends
// fails the test instead of hanging it.
void GiveUpAfter(test::TScriptedInteraction& user, int changes) {
  user.OnProgressChanged = [changes, seen = 0](const TProgressState& s) mutable {
    if (!s.IsAborted && ++seen > changes) AbortProgress();
  };
}

TEST_F(ZykLink, ConnectFindsTheLineKindBeforeWakingTheEsc) {
  for (bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    Start({.OneWire = oneWire});
    GiveUpAfter(User, 20);
    Zyk->SetOneWire(!oneWire);
    ASSERT_TRUE(Zyk->ConnectDevice(true));
    EXPECT_EQ(Zyk->OneWire(), oneWire);
    const auto journal = Esc->Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].Op, "run");
    EXPECT_EQ(journal[1].Op, "run");
    EXPECT_EQ(journal[2].Op, "bootsign");
    Zyk.reset();
  }
}

TEST_F(ZykLink, NoAnswerEndsTheConnectAtItsTimeLimitWithItsMessage) {
  for (bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    Start({.OneWire = oneWire});
    Esc->SetFault(TSimEscFault::Silence);
    GiveUpAfter(User, 1000);
    Zyk->SetConnectTimeLimit(10000);
    User.ExpectMessage(TMessageKind::mkError,
                       std::string("No ESC answered at sim:esc-under-test within 10 s (") + (oneWire ? "1-Wire" : "2-Wire") +
                           " connection).\\n\\nPlease check the wiring to the ESC and its power, then connect again.");
    const std::int64_t start = Line->Clock.NowMs();
    EXPECT_FALSE(Zyk->ConnectDevice(true));
    // The limit is waited out, and not more than one attempt longer.
    EXPECT_GE(Line->Clock.NowMs() - start, 10000);
    EXPECT_LE(Line->Clock.NowMs() - start, 10000 + 3000);
    EXPECT_TRUE(Zyk->Bootloader().ConnectTimedOut());
    EXPECT_FALSE(Zyk->Bootloader().ConnectAborted());
    EXPECT_EQ(Zyk->Bootloader().Status(), stDisconnected);
    EXPECT_FALSE(Zyk->Bootloader().ComPort().Connected());
    EXPECT_FALSE(ProgressShown());
    Zyk.reset();
    User.Verify();
  }
}

// A signal arrives while the connect waits for the ESC: the wait's Cancel
// is pressed and the action ends, leaving no connect half made.
TEST_F(ZykLink, AnInterruptInTheConnectWaitLeavesTheLinkClosed) {
  Start();
  Esc->SetFault(TSimEscFault::Silence);
  struct TClear {
    ~TClear() { ClearInterrupt(); }
  } clear;
  User.OnProgressChanged = [](const TProgressState&) { RequestInterrupt(SIGINT); };
  EXPECT_THROW(Zyk->ConnectDevice(true), EInterrupted);
  EXPECT_TRUE(Zyk->Bootloader().ConnectAborted());
  EXPECT_EQ(Zyk->Bootloader().Status(), stDisconnected);
  EXPECT_FALSE(Zyk->Bootloader().ComPort().Connected());
  EXPECT_FALSE(ProgressShown());

  ClearInterrupt();
  User.OnProgressChanged = nullptr;
  Esc->SetFault(TSimEscFault::None);
  EXPECT_TRUE(Zyk->ConnectDevice(true));
}

TEST_F(ZykLink, EraseAllClearsApplicationAndSettingsAndResetRestarts) {
  Start();
  Connect();
  ASSERT_TRUE(Zyk->Send_cmd_DevicePageErase(0x2000));
  ASSERT_TRUE(Zyk->Send_cmd_DeviceWrite(RandomBytes(2048, 9), 0x2000));
  Esc->ClearJournal();
  ASSERT_TRUE(Zyk->Send_cmd_DeviceEraseAll(false, true, true));
  EXPECT_THAT(Writes(*Esc), ElementsAreArray({TOp{"erase", 0x2000, 0x30}, TOp{"erase", 0x7C00, 0x30}}));
  const TBytes flash = Esc->Flash();
  EXPECT_TRUE(std::all_of(flash.begin() + 0x2000, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
  EXPECT_FALSE(ProgressShown());
  EXPECT_TRUE(Zyk->DeviceReset());
  EXPECT_EQ(Esc->Journal().back().Op, "run");
  EXPECT_EQ(Esc->Journal().back().Address, 0u);
}

TEST_F(ZykLink, OperationsWriteHeadedBlocksWithTheirResult) {
  test::TLogSession log(1);
  Start();
  ASSERT_TRUE(Zyk->ConnectDevice(true));
  TBytes raw;
  ASSERT_TRUE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
  Esc->SetFault(TSimEscFault::NoAnswer);
  User.ExpectMessage(TMessageKind::mkError, "Error reading from Flash!\\n(NO_ANSWER)");
  EXPECT_FALSE(Zyk->Send_cmd_DeviceReadVornixSetupSection(raw));
  const auto lines = test::LogLines(log.Tree());
  using ::testing::Contains;
  EXPECT_THAT(lines, Contains("0|Zyk Connect to ESC: OK"));
  EXPECT_THAT(lines, Contains("1|MCU ID:          $3306"));
  EXPECT_THAT(lines, Contains("1|FLASH size app:  24576"));
  EXPECT_THAT(lines, Contains("0|cmd_DeviceReadFlash: (256 Bytes) OK"));
  EXPECT_THAT(lines, Contains("0|cmd_DeviceReadFlash: (0 Bytes) FAILED"));
}

} // namespace
} // namespace vornix
