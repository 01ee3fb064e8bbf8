#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "app/qt_text.h"
#include "app/window_controls.h"
#include "pages/esc_flash.h"
#include "tests/pages/flash_fixture.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TFakeFlashWorkspace;
using test::TFirmwareFixture;
using test::TScriptedInteraction;

const char* const kGeneric = "VX_GENERIC_30A";
// Sorts before the generic layout: the server's images for it move the
// generic layout's entries down the list.
const char* const kAlpha = "VX_ALPHA_20A";
const char* const kBetaOnly = "VX_BETA_10A";
// ESCs 1 and 3 hold 32.8, the revision their rows choose.
const char* const kSameRevisionOneAndThree =
    "ESC  1, 3 and the hex file to flash already have the same firmware revision!\\nPlease consider a VERIFY of the ESC "
    "before doing an\\nunnecessary reflashing.\\n";

std::vector<std::string> Items(const TESCFlashRec& r) {
  std::vector<std::string> items;
  for (int i = 0; i < r.FlashTo->count(); ++i) items.push_back(FromQString(r.FlashTo->itemText(i)));
  return items;
}

std::string Chosen(const TESCFlashRec& r) { return FromQString(r.FlashTo->currentText()); }

// The person opens a row's list and picks an item, as a real list does it: the list closes, then sets the row picked, and the
// box reports its closing from the event loop.
void Choose(const TESCFlashRec& r, int item) {
  r.FlashTo->showPopup();
  r.FlashTo->hidePopup();
  r.FlashTo->setCurrentIndex(item);
  QCoreApplication::processEvents();
}

// A line of the log with each piece and its colour: "#1 green".
std::vector<std::string> Pieces(const TLogTree& tree, const std::string& start) {
  std::vector<std::string> out;
  tree.ForEach([&](const TLogNode& node, int) {
    if (node.Text.rfind(start, 0) != 0 || !node.Pieces) return;
    for (const TColStrRec& p : *node.Pieces) {
      const std::string text = Trim(p.Str);
      const char* colour = p.Col == clGreen ? "green" : p.Col == clRed ? "red" : p.Col == clBlue ? "blue" : "other";
      if (text.rfind("#", 0) == 0 || text == "OK" || text == "FAILED" || text == "Skipped") out.push_back(text + " " + colour);
    }
  });
  return out;
}

bool HasLine(const TLogTree& tree, const std::string& text) {
  bool found = false;
  tree.ForEach([&](const TLogNode& node, int) { found = found || node.Text == text; });
  return found;
}

// Six slots: three ESCs of one layout (the first and third already on 32.8),
// one of a layout only the server has, one whose layout the server offers
// only a beta for, and one whose settings are erased. The generic layout
// comes in the container (32.8) and as a loose file (32.7, replacing the
// container's).
class FlashPageTest : public ::testing::Test {
protected:
  FlashPageTest() : Firmware({{kGeneric, 3270}, {kGeneric, 3280}}, {{kGeneric, 3270}}) {
    Firmware.Server->Offers[kAlpha] = {80, 85};
    Firmware.Server->Offers[kBetaOnly] = {85};
    Ws.Max = 6;
    Ws.PutEsc(1, test::EscSettings(kGeneric, 3280, "front"));
    Ws.PutEsc(2, test::EscSettings(kGeneric, 3270));
    Ws.PutEsc(3, test::EscSettings(kGeneric, 3280));
    Ws.PutEsc(4, test::EscSettings(kAlpha, 3270));
    Ws.PutEsc(5, test::EscSettings(kBetaOnly, 3280));
    Ws.PutUnknownEsc(6);
    Ws.OnUpdateMultiESCInfo = [this] { Page.UpdateWorkspace(); };
  }
  void Enter() {
    ASSERT_TRUE(Firmware.Loaded);
    Page.Init(&Ws);
  }
  const TESCFlashRec& Row(int n) const { return Page.Row(n); }

  TFirmwareFixture Firmware;
  TFakeFlashWorkspace Ws;
  TfraESCFlash Page;
};

TEST_F(FlashPageTest, EachRowOffersItsLayoutsRevisionsWithTheNewestReleaseChosen) {
  Enter();
  EXPECT_EQ(Page.MaxESCNumToCheck(), 6);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(!Row(n).Panel->isHidden(), n <= 6) << n;
  EXPECT_EQ(FromQString(Row(1).CurrentESC->text()), "VX_GENERIC_30A Rev 32.8");
  EXPECT_EQ(Page.RowColour(1), 0x000000u);

  struct TCase {
    int Row;
    std::vector<std::string> Items;
    std::string Chosen;
    bool Checked;
  };
  const TCase cases[] = {
      {1, {"32.8", "32.7 (ext. file)"}, "32.8", true},
      {2, {"32.8", "32.7 (ext. file)"}, "32.8", true},
      {4, {"32.85 (Test ver.) (sv)", "32.8 (sv)"}, "32.8 (sv)", true},
      // Only a beta from the server: nothing is chosen for the person.
      {5, {"32.85 (Test ver.) (sv)"}, "", false},
      {6, {}, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    const TESCFlashRec& r = Row(c.Row);
    EXPECT_EQ(Items(r), c.Items);
    EXPECT_EQ(Chosen(r), c.Chosen);
    EXPECT_EQ(r.CheckFlash->isChecked(), c.Checked);
    EXPECT_EQ(r.CheckFlash->isEnabled(), c.Checked);
    EXPECT_EQ(r.CheckKeepSettings->isChecked(), c.Checked);
  }
  EXPECT_EQ(FromQString(Row(6).CurrentESC->text()), "UNKNOWN ESC");
  EXPECT_EQ(Page.RowColour(6), 0x0000FFu);
  EXPECT_TRUE(Page.FlashButton()->isEnabled());

  // Choosing the beta enables and checks the row, its settings kept.
  Choose(Row(5), 0);
  EXPECT_TRUE(Row(5).CheckFlash->isEnabled());
  EXPECT_TRUE(Row(5).CheckFlash->isChecked());
  EXPECT_TRUE(Row(5).CheckKeepSettings->isChecked());

  // No connection, no run.
  Ws.Connected = false;
  Page.UpdateActions();
  EXPECT_FALSE(Page.FlashButton()->isEnabled());
  EXPECT_FALSE(Page.VerifyButton()->isEnabled());
}

// A revision chosen in the first checked row goes to the later rows of the
// same layout; a choice in another row stays in that row.
TEST_F(FlashPageTest, TheFirstCheckedRowsRevisionGoesToTheRowsOfItsLayout) {
  Enter();
  Choose(Row(1), 1);
  EXPECT_EQ(Chosen(Row(1)), "32.7 (ext. file)");
  EXPECT_EQ(Chosen(Row(2)), "32.7 (ext. file)");
  EXPECT_EQ(Chosen(Row(3)), "32.7 (ext. file)");
  EXPECT_EQ(Chosen(Row(4)), "32.8 (sv)") << "another layout";

  Choose(Row(2), 0);
  EXPECT_EQ(Chosen(Row(2)), "32.8");
  EXPECT_EQ(Chosen(Row(3)), "32.7 (ext. file)");
  EXPECT_EQ(Chosen(Row(1)), "32.7 (ext. file)");
}

// The server published a beta while the rows were filled (its answers are
// slow): the later rows of a layout offer one item more than the first. The
// coupling copies the revision, not the place in the list.
TEST(FlashPageCoupling, CopiesTheRevisionEvenWhereTheListsDiffer) {
  TFirmwareFixture firmware({{kGeneric, 3260}, {kGeneric, 3270}}, {});
  ASSERT_TRUE(firmware.Loaded);
  // The first lookup finds nothing; by the second the throttle has passed
  // and the beta is there.
  struct TWorkspace final : test::TFakeFlashWorkspace {
    TFirmwareFixture* F = nullptr;
    int Lookups = 0;
    void AddServerFirmware(const std::string& layout, TESCMode mode) override {
      if (Lookups++ == 1) {
        F->NowMs += 11000;
        F->Server->Offers[kGeneric] = {85};
      }
      TFakeFlashWorkspace::AddServerFirmware(layout, mode);
    }
  } ws;
  ws.F = &firmware;
  for (int n = 1; n <= 3; ++n) ws.PutEsc(n, test::EscSettings(kGeneric, 3270));
  TfraESCFlash page;
  ws.OnUpdateMultiESCInfo = [&] { page.UpdateWorkspace(); };
  page.Init(&ws);
  ASSERT_EQ(Items(page.Row(1)), (std::vector<std::string>{"32.7", "32.6"}));
  ASSERT_EQ(Items(page.Row(3)), (std::vector<std::string>{"32.85 (Test ver.) (sv)", "32.7", "32.6"}));
  EXPECT_EQ(Chosen(page.Row(3)), "32.7");

  Choose(page.Row(1), 1);
  EXPECT_EQ(Chosen(page.Row(2)), "32.6");
  EXPECT_EQ(Chosen(page.Row(3)), "32.6");
}

TEST_F(FlashPageTest, AnEscAlreadyOnTheChosenRevisionIsAskedAbout) {
  struct TCase {
    bool Abort;
    std::vector<std::string> Journal;
  };
  const TCase cases[] = {
      {true, {}},
      {false,
       {"prepare", "disable", "read 1", "flash 1 VX_GENERIC_30A/32.8 keep", "read 2", "flash 2 VX_GENERIC_30A/32.8 keep", "read 3",
        "flash 3 VX_GENERIC_30A/32.8 keep", "read 4", "flash 4 VX_ALPHA_20A/32.8 keep", "finish ok", "enable"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Abort);
    Enter();
    Ws.Journal.clear();
    TScriptedInteraction user;
    user.ExpectQuestion(TQuestionKind::qkAbortIgnore, kSameRevisionOneAndThree, c.Abort);
    Page.FlashSelectedESC();
    EXPECT_EQ(Ws.Journal, c.Journal);
  }
  EXPECT_EQ(Page.RowColour(4), 0x008000u) << "done";
  EXPECT_EQ(Page.RowColour(5), 0x000000u) << "untouched: no revision chosen";
}

// The run stops at the first ESC that fails, its flash or the read of its
// settings: the run's line gets #1 in green and #2 in red and FAILED, ESC#3
// is not touched, and Finish reports the failure.
TEST_F(FlashPageTest, TheRunEndsAtTheFirstFailureAndSaysSo) {
  struct TCase {
    const char* What;
    bool ReadFails;
    std::vector<std::string> Journal;
  };
  const TCase cases[] = {
      {"flash fails", false,
       {"prepare", "disable", "read 1", "flash 1 VX_GENERIC_30A/32.8 keep", "read 2", "flash 2 VX_GENERIC_30A/32.8 keep",
        "finish failed", "enable"}},
      {"read fails", true,
       {"prepare", "disable", "read 1", "flash 1 VX_GENERIC_30A/32.8 keep", "read 2", "read failed 2", "finish failed", "enable"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Enter();
    Ws.Journal.clear();
    Ws.FlashFails = c.ReadFails ? std::set<int>{} : std::set<int>{2};
    Ws.ReadFails = c.ReadFails ? std::set<int>{2} : std::set<int>{};
    TScriptedInteraction user;
    user.ExpectQuestion(TQuestionKind::qkAbortIgnore, kSameRevisionOneAndThree, false);
    test::TLogSession log;
    Page.FlashSelectedESC();
    EXPECT_EQ(Ws.Journal, c.Journal);
    EXPECT_EQ(Pieces(log.Tree(), "Flash Vornix"), (std::vector<std::string>{"#1 green", "#2 red", "FAILED red"}));
    EXPECT_TRUE(HasLine(log.Tree(), "Flash ESC#1 OK"));
    EXPECT_TRUE(HasLine(log.Tree(), "Flash ESC#2 FAILED"));
    EXPECT_FALSE(HasLine(log.Tree(), "Flash ESC#3 OK"));
    EXPECT_EQ(Page.RowColour(1), 0x008000u);
    EXPECT_EQ(Page.RowColour(2), 0x0000FFu);
    EXPECT_EQ(Page.RowColour(3), 0x000000u) << "not touched";
    EXPECT_FALSE(Page.IsFlashInProgress);
    EXPECT_TRUE(Page.FlashButton()->isEnabled());
  }
}

// The rows are filled in slot order; the alpha layout's server answer comes
// after the generic row was filled and moves the generic entries down the
// list. Each ESC still gets the image its row shows.
TEST_F(FlashPageTest, AServerAnswerThatResortsTheListSendsNoOtherImage) {
  Enter();
  ASSERT_EQ(FirmwareHexFiles().GetDescription(0), "[Rev: 32.85] VX_ALPHA_20A ~sv") << "the list was re-sorted";
  Ws.Journal.clear();
  TScriptedInteraction user;
  user.ExpectQuestion(TQuestionKind::qkAbortIgnore, kSameRevisionOneAndThree, false);
  Page.FlashSelectedESC();
  EXPECT_EQ(test::TFakeFlashWorkspace::RevisionOf(Ws.Images[1]), "VX_GENERIC_30A/32.8");
  EXPECT_EQ(test::TFakeFlashWorkspace::RevisionOf(Ws.Images[2]), "VX_GENERIC_30A/32.8");
  EXPECT_EQ(test::TFakeFlashWorkspace::RevisionOf(Ws.Images[4]), "VX_ALPHA_20A/32.8");
}

// A verification compares each ESC with the image of the revision it
// reports, whatever its row shows; an ESC whose settings were restored
// with the row's image.
TEST_F(FlashPageTest, AVerificationUsesTheRevisionTheEscReports) {
  Enter();
  Choose(Row(1), 1); // 32.7 on every generic row
  Ws.Journal.clear();
  TScriptedInteraction user;
  Page.VerifySelectedESC();
  EXPECT_EQ(Ws.Journal, (std::vector<std::string>{"verify prepare", "disable", "read 1", "verify 1 VX_GENERIC_30A/32.8", "read 2",
                                                  "verify 2 VX_GENERIC_30A/32.7", "read 3", "verify 3 VX_GENERIC_30A/32.8",
                                                  "read 4", "verify 4 none", "verify finish failed", "enable"}))
      << "ESC#4's 32.7 has no image: its verification fails";
}

} // namespace
} // namespace vornix
