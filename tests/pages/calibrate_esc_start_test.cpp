#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>

#include "app/dialog_host.h"
#include "pages/calibrate_esc_start.h"
#include "tests/support/modal_answer.h"

namespace vornix {
namespace {

using test::TModalAnswer;

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

void TypeInto(QSpinBox* spin, const char* text) {
  QLineEdit* edit = spin->findChild<QLineEdit*>();
  Click(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

// The dialog as a person meets it: what it offers for the active outputs
// and the controller's values, and what OK or Cancel gives back.
TEST(CalibrateESCStart, OffersTheActiveOutputsAndGivesBackTheChoice) {
  struct TCase {
    const char* Name;
    std::function<void(TfraCalibrateESCStart&)> Answer;
    int Result;
    std::vector<int> Motors;
    int Min, Max;
  };
  const TCase cases[] = {
      {"OK as offered", [](TfraCalibrateESCStart& f) { Click(f.OKButton()); }, mrOk, {1, 2, 4}, 1000, 2000},
      {"one output unticked, both values changed by keys",
       [](TfraCalibrateESCStart& f) {
         Click(f.MotorBox(2));
         TypeInto(f.MaximumEdit(), "1900");
         f.MinimumEdit()->setFocus();
         QTest::keyClick(f.MinimumEdit(), Qt::Key_Up);
         QTest::keyClick(f.MinimumEdit(), Qt::Key_Up);
         QTest::keyClick(f.window(), Qt::Key_Return); // OK is the default button
       },
       mrOk,
       {1, 4},
       1020,
       1900},
      // Typed past the ends: the keystroke that leaves the range is refused
      // and what is left falls back to the last value that was in range.
      {"values past the ends",
       [](TfraCalibrateESCStart& f) {
         TypeInto(f.MinimumEdit(), "1600");
         TypeInto(f.MaximumEdit(), "2500");
         Click(f.OKButton());
       },
       mrOk,
       {1, 2, 4},
       1000,
       2000},
      {"Cancel", [](TfraCalibrateESCStart& f) { Click(f.CancelButton()); }, mrCancel, {}, 1000, 2000},
      {"closed by Escape", [](TfraCalibrateESCStart& f) { QTest::keyClick(f.window(), Qt::Key_Escape); }, mrCancel, {}, 1000, 2000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int> motors{1, 2, 4};
    int low = 1000, high = 2000;
    TModalAnswer<QDialog> answer([&](QDialog& dialog) {
      auto* frame = dialog.findChild<TfraCalibrateESCStart*>();
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(dialog.windowTitle(), "Calibrate ESC");
      for (int n = 1; n <= 8; ++n) {
        const bool active = n == 1 || n == 2 || n == 4;
        EXPECT_EQ(frame->MotorBox(n)->isEnabled(), active) << n;
        EXPECT_EQ(frame->MotorBox(n)->isChecked(), active) << n;
      }
      EXPECT_EQ(frame->MinimumEdit()->minimum(), 1000);
      EXPECT_EQ(frame->MinimumEdit()->maximum(), 1520);
      EXPECT_EQ(frame->MaximumEdit()->minimum(), 1480);
      EXPECT_EQ(frame->MaximumEdit()->maximum(), 2100);
      EXPECT_EQ(frame->MinimumEdit()->singleStep(), 10);
      // VORNIX_CALIBRATE_SCREENSHOT keeps a picture of the dialog as offered.
      if (const char* shot = std::getenv("VORNIX_CALIBRATE_SCREENSHOT"); shot && *shot && &c == &cases[0]) {
        EXPECT_TRUE(dialog.grab().save(shot, "PNG"));
      }
      c.Answer(*frame);
      // Whatever the answer, the dialog goes.
      if (dialog.isVisible()) dialog.done(mrAbort);
    });
    const int result = ShowCalibrateESCStart(motors, low, high);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(motors, c.Motors);
    EXPECT_EQ(low, c.Min);
    EXPECT_EQ(high, c.Max);
  }
}

} // namespace
} // namespace vornix
