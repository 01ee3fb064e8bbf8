/*
 * Opens the flash assistant and the flash confirmation as modal dialogs against a firmware list
 * loaded by the fixture. A scripted button click answers each dialog. Each case pairs a call that
 * opens a dialog with the button to press, the value the call must return, and an error message
 * expected instead of a dialog, if any. An optional check of the dialog's contents runs before the
 * click. TModalAnswer catches the open dialog, and TScriptedInteraction checks any message box, so
 * every call returns and its result can be compared.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "app/qt_text.h"
#include "app/window_controls.h"
#include "pages/confirm_flash.h"
#include "pages/flash_assistant.h"
#include "tests/pages/flash_fixture.h"
#include "tests/support/modal_answer.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TFirmwareFixture;
using test::TScriptedInteraction;

const char* const kGeneric = "VX_GENERIC_30A";

std::vector<std::string> ListItems(const QListWidget& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.count(); ++i) items.push_back(FromQString(list.item(i)->text()));
  return items;
}

// Trims the text and gives "(hidden)" for an invisible label, so a hidden label is told apart from
// an empty one.
std::string Shown(const QLabel& l) { return l.isVisible() ? FromQString(l.text().trimmed()) : std::string("(hidden)"); }

// The assistant and the confirmation as a person meets them: what each shows,
// the button pressed, and what the caller gets. Where the ESC cannot be
// handled, an error box comes instead of the dialog.
TEST(FlashDialogs, WhatTheyShowAndWhatTheyAnswer) {
  // The 32.8 image also for the main mode: the two share a description.
  TFirmwareFixture firmware({{kGeneric, 3270}, {kGeneric, 3280}, {kGeneric, 3280, _MAIN}}, {});
  ASSERT_TRUE(firmware.Loaded);
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  const TVornix esc = test::EscSettings(kGeneric, 3270);
  TVornix unknown;
  // 192 bytes of 0xFF give settings the assistant reports as "UNKNOWN".
  unknown.ReadSetupFromBinString(TBytes(192, 0xFF));
  TVornix prototype = test::EscSettings(kGeneric, 3270);
  // Main revision 31 marks a wrong release kind, which the assistant refuses as a prototype.
  prototype.SetParameterValue(Eep_FW_Main_Revision_ID, 31);
  ASSERT_TRUE(prototype.IsWrongReleaseKind());

  // Opens the assistant for ESC number 2 and returns the chosen hex list index. Because v is held
  // by reference, the settings must outlive the case table.
  auto assistant = [](const TVornix& v, const std::string& prefer) {
    return [&v, prefer] { return ShowFlashAssistant(0, v, 2, prefer, "Flash Assistant"); };
  };
  // Returns 1 for Yes and 0 for No.
  auto confirm = [](std::string severe, std::string detail) {
    return [severe, detail] {
      return ShowConfirmFlash(severe, "ESC#2 and the hex file to flash already have the same firmware revision: 32.8",
                              "Do You want to flash target ESC#2 :", "VX_GENERIC_30A (Multi) Vornix Rev: 32.8", detail) ? 1 : 0;
    };
  };
  auto newest = [&](TESCMode mode) {
    return list.FindHexListIndexByFWRev(3280, TextToBytes(kGeneric), mode);
  };
  // The expected index in the first case is the multi entry, which stands after the main one. This
  // shows that the assistant picks by mode, not the first matching description.
  ASSERT_LT(newest(_MAIN), newest(_MULTI)) << "the main mode's entry stands first";

  struct TCase {
    const char* What;
    std::function<int()> Run;
    const char* Button; // none: no dialog
    int Result;
    std::string Error;
    // Runs on the open dialog before the button is clicked.
    std::function<void(QDialog&)> Look;
  };
  // Filled by two of the Look callbacks and compared after the loop.
  int confirmHeightWithDetail = 0, confirmHeightWithout = 0;
  const TCase cases[] = {
      {"one image: OK takes it without a click", assistant(esc, ""), "btnOK", newest(_MULTI), "",
       [](QDialog& d) {
         EXPECT_EQ(FromQString(d.windowTitle()), "Flash Assistant for Target ESC No 2");
         auto* a = d.findChild<TfraFlashAssistant*>();
         EXPECT_EQ(FromQString(a->RevisionCombo()->currentText()), "Latest Vornix_32 Revision");
         EXPECT_EQ(ListItems(*a->HexFileList()), std::vector<std::string>{"[Rev: 32.8] VX_GENERIC_30A"});
         EXPECT_EQ(FromQString(a->LayoutLabel()->text()), kGeneric);
         EXPECT_EQ(FromQString(a->RevLabel()->text()), "32.7");
         EXPECT_EQ(FromQString(a->TypeLabel()->text()), "MULTI");
       }},
      {"the preferred revision", assistant(esc, "32.7"), "btnOK", list.FindHexListIndexByFWRev(3270, TextToBytes(kGeneric), _MULTI),
       "",
       [](QDialog& d) {
         auto* a = d.findChild<TfraFlashAssistant*>();
         EXPECT_EQ(FromQString(a->RevisionCombo()->currentText()), "32.7");
         EXPECT_EQ(ListItems(*a->HexFileList()), std::vector<std::string>{"[Rev: 32.7] VX_GENERIC_30A"});
       }},
      {"preferred revision missing, Cancel", assistant(esc, "32.5"), "btnCancel", -1, "",
       [](QDialog& d) {
         auto* a = d.findChild<TfraFlashAssistant*>();
         std::vector<std::string> revisions;
         for (int i = 0; i < a->RevisionCombo()->count(); ++i) revisions.push_back(FromQString(a->RevisionCombo()->itemText(i)));
         // The combo lists "All", then "Latest", then each revision in ascending order. A
         // preferred revision that is missing falls back to "Latest", and Cancel returns -1.
         EXPECT_EQ(revisions, (std::vector<std::string>{"All Vornix_32 Revisions", "Latest Vornix_32 Revision", "32.7", "32.8"}));
         EXPECT_EQ(FromQString(a->RevisionCombo()->currentText()), "Latest Vornix_32 Revision");
       }},
      {"Ignore: a file instead", assistant(esc, ""), "btnIgnore", -2, "", {}},
      {"unknown ESC", assistant(unknown, ""), nullptr, -1, "Unknown ESC \"UNKNOWN\"", {}},
      {"prototype ESC", assistant(prototype, ""), nullptr, -1,
       "Unable to handle target ESC \"VX_GENERIC_30A\" pre-release Rev31.x prototype sample", {}},
      {"confirmation: Yes", confirm("", "(front.hex)"), "btnYes", 1, "",
       [&](QDialog& d) {
         auto* c = d.findChild<TfraConfirmFlash*>();
         EXPECT_EQ(Shown(*c->WarningTitle()), "W A R N I N G");
         EXPECT_EQ(Shown(*c->WarningLabel()),
                   "ESC#2 and the hex file to flash already have the same firmware revision: 32.8");
         EXPECT_EQ(Shown(*c->SevereWarningLabel()), "(hidden)");
         EXPECT_EQ(Shown(*c->InfoLabel()), "Do You want to flash target ESC#2 :");
         EXPECT_EQ(Shown(*c->FlashToLabel()), "VX_GENERIC_30A (Multi) Vornix Rev: 32.8");
         EXPECT_EQ(Shown(*c->FlashToDetailLabel()), "(front.hex)");
         EXPECT_TRUE(c->YesButton()->isVisible());
         confirmHeightWithDetail = d.height();
       }},
      {"confirmation without detail: No", confirm("", ""), "btnNo", 0, "",
       [&](QDialog& d) {
         EXPECT_EQ(Shown(*d.findChild<TfraConfirmFlash*>()->FlashToDetailLabel()), "(hidden)");
         confirmHeightWithout = d.height();
       }},
      {"a severe warning leaves only No", confirm("Choosing the wrong MCU may cause severe damages", ""), "btnNo", 0, "",
       [](QDialog& d) {
         auto* c = d.findChild<TfraConfirmFlash*>();
         EXPECT_FALSE(c->YesButton()->isVisible());
         EXPECT_TRUE(c->NoButton()->isVisible());
         EXPECT_EQ(Shown(*c->SevereWarningLabel()), "Choosing the wrong MCU may cause severe damages");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TScriptedInteraction user;
    // An expected error means the call returns -1 without any dialog.
    if (!c.Error.empty()) user.ExpectMessage(TMessageKind::mkError, c.Error);
    std::unique_ptr<test::TModalAnswer<QDialog>> answer;
    if (c.Button)
      answer = std::make_unique<test::TModalAnswer<QDialog>>([&c](QDialog& d) {
        if (c.Look) c.Look(d);
        QPushButton* b = d.findChild<QPushButton*>(c.Button);
        ASSERT_NE(b, nullptr);
        // Requiring a visible button is what lets the severe-warning case press only No.
        ASSERT_TRUE(b->isVisible());
        b->click();
      });
    EXPECT_EQ(c.Run(), c.Result);
  }
  // Hiding the detail label makes the window lower.
  EXPECT_GT(confirmHeightWithDetail, confirmHeightWithout) << "without detail the window is lower";
}

} // namespace
} // namespace vornix
