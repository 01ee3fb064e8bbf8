/*
 * Tests the ESC setup page by loading a synthesized setup section into a fake workspace, binding
 * the page to it, then acting as a person would: moving scroll bars, clicking lamps, buttons and
 * labels, and typing into the name field. Each check reads back the workspace's working and stored
 * values, group visibility, grid cells, label texts, tooltips and drawn colours. The fixture's
 * scripted interaction, fake workspace and page are shared by every step of a test. Show must run
 * before any query of the page, and may run again to reload a new section into the same page.
 * Expected warnings and errors are registered after Show and before the action meant to raise
 * them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QValidator>
#include <set>

#include "app/qt_text.h"
#include "app/shape.h"
#include "pages/esc_combos.h"
#include "tests/pages/setup_workspace_fake.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TFakeWorkspace;
using test::TScriptedInteraction;
using test::TSection;
using test::TSectionSpec;

// A tooltip as it reads: the toolkit gets it as markup.
std::string ToolTipText(const QWidget& w) {
  // Tooltips are markup, so a QTextDocument turns them into plain text; "&lt;b&gt;" comes back as
  // "<b>".
  QTextDocument doc;
  doc.setHtml(w.toolTip());
  // Non-breaking spaces from the markup become ordinary spaces so the text can be compared with
  // plain string literals.
  return FromQString(doc.toPlainText().replace(QChar::Nbsp, u' '));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Only the layout revision and the matching Sub value from test::SubFor are set; every other field
// keeps the TSectionSpec default.
TSectionSpec Layout(int layout) {
  TSectionSpec spec;
  spec.Layout = layout;
  spec.Sub = test::SubFor(layout);
  return spec;
}

class SetupPageTest : public ::testing::Test {
protected:
  void Show(const TSection& section) {
    // Reloading replaces the workspace's settings, so a test can call Show several times with
    // different sections.
    FWs.Load(section);
    // An ASSERT here only leaves this helper; gtest goes on with the calling test after recording
    // the failure.
    ASSERT_EQ(FWs.Work.ReadSettingResult(), _SetupReadSuccess);
    // Init gets the workspace's address, so the page reads from and writes to FWs from here on.
    FPage.Init(&FWs);
  }
  // isHidden rather than isVisible: the page is never shown on screen, and isVisible is false for
  // every child of an unshown widget.
  bool Visible(TVornixParameterID id) const { return !FPage.Group(id).GroupBox->isHidden(); }
  QPoint Cell(TVornixParameterID id) const { return FPage.Cell(id); }
  // Reads the working settings, which the page edits; the stored copy is reached through
  // FWs.Stored.
  std::uint16_t Value(TVornixParameterID id) const { return FWs.Work.GetParameterValue(id); }
  // Moves a scroll bar as the person drags it.
  void Move(TVornixParameterID id, int position) { FPage.Group(id).scBar->setValue(position); }
  // Reads what the group's value label shows, not the parameter itself.
  std::string ValueText(TVornixParameterID id) const { return FromQString(FPage.Group(id).lbl->text()); }

  // Members are built in the order declared and destroyed in reverse, so FPage goes before the
  // workspace it points to.
  TScriptedInteraction FUser;
  TFakeWorkspace FWs;
  TfraESCCombos FPage;
};

// Whether a picture holds a colour of clearly more blue than red and green,
// as navy and blue texts are and grey ones are not.
bool DrawsBlue(const QImage& image) {
  // Every pixel is checked, and the first strongly blue one ends the scan.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Both gaps must exceed 60: navy (0,0,128) passes with 128 and 128; any grey has gaps of 0.
      if (c.blue() - c.red() > 60 && c.blue() - c.green() > 60) return true;
    }
  return false;
}

// While an operation runs the page is disabled; texts of a fixed colour
// grey out with it like every other text.
TEST_F(SetupPageTest, FixedColourTextsGreyOutWhileThePageIsDisabled) {
  Show(TSection(Layout(46)));
  // The page is given its preferred size first, so the labels have a real size to draw into.
  FPage.resize(FPage.sizeHint());
  QLabel* layout = FPage.findChild<QLabel*>("lblLayout");
  QLabel* mode = FPage.findChild<QLabel*>("lblInfoMode");
  ASSERT_EQ(mode->text(), "Multicopter");
  // grab renders each label off screen, so its colours can be read without showing a window.
  for (QLabel* label : {layout, mode}) EXPECT_TRUE(DrawsBlue(label->grab().toImage())) << label->objectName().toStdString();
  FPage.SetControlsDisabled(true);
  for (QLabel* label : {layout, mode}) EXPECT_FALSE(DrawsBlue(label->grab().toImage())) << label->objectName().toStdString();
  FPage.SetControlsDisabled(false);
  // Enabling the page again must bring the fixed colour back.
  EXPECT_TRUE(DrawsBlue(mode->grab().toImage()));
}

// A name of the full 16 characters, read from the ESC or typed, is shown
// whole: the field does not scroll part of it out of sight.
TEST_F(SetupPageTest, ANameOfSixteenCharactersIsShownWhole) {
  auto shownWhole = [&](const char* what) {
    QLineEdit* edit = FPage.NameEdit();
    edit->setCursorPosition(0);
    edit->grab();
    // Left edge of the caret at the very start of the text.
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    edit->grab(); // the field scrolls when it draws
    // Left edge of the caret after the end; if the field had scrolled to reach it, this is smaller
    // by the scroll.
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    const int width = QFontMetrics(edit->font()).horizontalAdvance(edit->text());
    // A 10 px scroll on a 120 px text would give 110 and fail; 2 px of slack is allowed for caret
    // placement.
    EXPECT_NEAR(end - start, width, 2) << what << ": the start scrolled out of sight";
    // The end caret must lie inside the field as well.
    EXPECT_LT(end, edit->width()) << what;
  };
  // Each name is 16 characters; the wide letters make the second and the typed name the hardest to
  // fit.
  for (const char* name : {"FrontLeft_Motor1", "MMMMMMMMMMMMMMMM", "Quad#2 rear left"}) {
    TSectionSpec spec = Layout(46);
    spec.Name = name;
    Show(TSection(spec));
    ASSERT_EQ(FPage.NameEdit()->text().toStdString(), name);
    shownWhole(name);
  }
  QLineEdit* edit = FPage.NameEdit();
  edit->clear();
  QTest::keyClicks(edit, "WideNameMMMMWWWW");
  // Typing writes the working name at once, without a separate confirm step.
  ASSERT_EQ(FWs.Work._Eep_Name(), "WideNameMMMMWWWW");
  shownWhole("typed");
  edit->clear();
  QTest::keyClicks(edit, "Quad");
  // A long name may be drawn smaller; after a short one the font must be back at the group's size.
  EXPECT_EQ(edit->font().pointSizeF(), FPage.NameGroup()->font().pointSizeF()) << "a short name keeps the normal size";
}

TEST_F(SetupPageTest, GroupsAreBoundByTheirNamesAndCarryTheParameter) {
  Show(TSection(Layout(46)));
  const auto& g = FPage.Group(Eep_Pgm_Min_Throttle_ID);
  ASSERT_NE(g.GroupBox, nullptr);
  // The object name is checked as it stands; it differs from the parameter's identifier.
  EXPECT_EQ(g.GroupBox->objectName(), "grb_Eep_Pgm_Ppm_Min_Throttle");
  ASSERT_TRUE(g.scBar && g.lbl && g.shp && g.btnUndo && g.btnDef);
  // The bar, the undo button and the value label each carry the parameter ID as a Qt property.
  for (QObject* c : {static_cast<QObject*>(g.scBar), static_cast<QObject*>(g.btnUndo), static_cast<QObject*>(g.lbl)})
    EXPECT_EQ(c->property("ParameterID").toInt(), Eep_Pgm_Min_Throttle_ID);
  EXPECT_EQ(g.GroupBox->title(), "Minimum Throttle");
  EXPECT_EQ(g.scBar->minimum(), 900);
  EXPECT_EQ(g.scBar->maximum(), 2100);
  // The LED group has lamps and the music group an editor instead of a bar.
  EXPECT_EQ(FPage.Group(Eep_Pgm_LED_Control_ID).scBar, nullptr);
  EXPECT_EQ(FPage.Group(Eep_Note_Config_ID).scBar, nullptr);
  // The name has no entry in the group table; it has its own edit and group.
  EXPECT_EQ(FPage.Group(Eep_Name_ID).GroupBox, nullptr);
}

TEST_F(SetupPageTest, VisibleGroupsFollowTheLayoutRevision) {
  // These groups do not exist at layout 40 and serve as that revision's hidden list.
  const std::set<TVornixParameterID> missingAt40 = {Eep_Pgm_Nondamped_Mode_ID, Eep_Pgm_Curr_Sense_Cal_ID,   Eep_Note_Config_ID,
                                                    Eep_Pgm_Sine_Mode_ID,      Eep_Pgm_Auto_Tlm_Mode_ID,    Eep_Pgm_Stall_Prot_ID,
                                                    Eep_Pgm_SBUS_Channel_ID,   Eep_Pgm_SPORT_Physical_ID_ID};
  struct TCase {
    int Layout;
    std::set<TVornixParameterID> Shown, Hidden;
  };
  const TCase cases[] = {
      {40, {Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_Volt_Prot_ID, Eep_Pgm_LED_Control_ID}, missingAt40},
      {42,
       {Eep_Pgm_Sine_Mode_ID, Eep_Pgm_Auto_Tlm_Mode_ID, Eep_Note_Config_ID, Eep_Pgm_Nondamped_Mode_ID},
       {Eep_Pgm_Stall_Prot_ID, Eep_Pgm_SBUS_Channel_ID, Eep_Pgm_Pwm_Frequency_Lo_ID}},
      {45,
       {Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_SBUS_Channel_ID, Eep_Pgm_Stall_Prot_ID},
       {Eep_Pgm_Pwm_Frequency_Lo_ID, Eep_Pgm_Pwm_Frequency_Hi_ID, Eep_Pgm_SPORT_Physical_ID_ID}},
      {46, {Eep_Pgm_Pwm_Frequency_Lo_ID, Eep_Pgm_Pwm_Frequency_Hi_ID, Eep_Pgm_Curr_Sense_Cal_ID}, {Eep_Pgm_Pwm_Frequency_ID}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Layout);
    Show(TSection(Layout(c.Layout)));
    for (auto id : c.Shown) EXPECT_TRUE(Visible(id)) << ParameterKeyName(id);
    for (auto id : c.Hidden) EXPECT_FALSE(Visible(id)) << ParameterKeyName(id);
    // The two isHidden flags add up to 1 only when exactly one of the single and the low PWM
    // frequency groups is hidden.
    EXPECT_EQ(FPage.Group(Eep_Pgm_Pwm_Frequency_ID).GroupBox->isHidden() +
                  FPage.Group(Eep_Pgm_Pwm_Frequency_Lo_ID).GroupBox->isHidden(),
              1)
        << "exactly one PWM frequency group";
  }

  // S.PORT needs its capability byte; LED control a lamp; voltage its sense byte.
  TSectionSpec spec = Layout(48);
  // Layout 48 with the S.PORT flag set, no LED lamps and no voltage sensing shows S.PORT and hides
  // LED control and voltage protection.
  spec.SportCapable = 1;
  spec.Leds = {0, 0, 0, 0};
  spec.VoltSense = 0xFF;
  Show(TSection(spec));
  EXPECT_TRUE(Visible(Eep_Pgm_SPORT_Physical_ID_ID));
  EXPECT_FALSE(Visible(Eep_Pgm_LED_Control_ID));
  EXPECT_FALSE(Visible(Eep_Pgm_Volt_Prot_ID));
}

TEST_F(SetupPageTest, GridPlacesGroupsAndClosesTheGapsOfMissingSensors) {
  Show(TSection(Layout(47)));
  // Cells of layout 47 with every sensor present; each later case checks only the cells that move.
  const std::pair<TVornixParameterID, QPoint> full[] = {
      {Eep_Name_ID, {1, 1}},
      {Eep_Pgm_Rampup_Pwr_ID, {1, 2}},
      {Eep_Pgm_Volt_Prot_ID, {1, 5}},
      {Eep_Pgm_Curr_Prot_ID, {1, 6}},
      {Eep_Pgm_Sine_Mode_ID, {1, 7}},
      {Eep_Pgm_SBUS_Channel_ID, {1, 8}},
      {Eep_Pgm_Curr_Sense_Cal_ID, {2, 6}},
      {Eep_Pgm_Auto_Tlm_Mode_ID, {2, 7}},
      {Eep_Pgm_Enable_Throttle_Cal_ID, {3, 1}},
      {Eep_Pgm_Nondamped_Mode_ID, {3, 6}},
      {Eep_Pgm_Stall_Prot_ID, {3, 7}},
      {Eep_Pgm_LED_Control_ID, {4, 1}},
      {Eep_Pgm_Pwm_Frequency_Hi_ID, {4, 6}},
      {Eep_Note_Config_ID, {4, 7}},
  };
  for (const auto& [id, cell] : full) EXPECT_EQ(Cell(id), cell) << ParameterKeyName(id);
  const QGroupBox* minThrottle = FPage.Group(Eep_Pgm_Min_Throttle_ID).GroupBox;
  // The grid pitch is 190 px across and 59 px down from an origin of 5 and InfoBarHeight + 3; this
  // box is at x 5 + 190 * 2 = 385, one row down.
  EXPECT_EQ(minThrottle->pos(), QPoint(5 + 190 * 2, TfraESCCombos::InfoBarHeight + 3 + 59));
  // Boxes are 185 by 56, leaving gaps of 5 and 3 px inside the pitch.
  EXPECT_EQ(minThrottle->size(), QSize(185, 56));

  struct TCase {
    const char* What;
    std::uint8_t Volt, Curr, Nondamped;
    std::vector<std::pair<TVornixParameterID, QPoint>> Cells;
  };
  // A sense value of 0xFF marks a missing sensor; groups after it close up, so Sine Mode moves
  // from (1, 7) to (1, 5) when both sensors are gone.
  const TCase cases[] = {
      {"no sensing, damped switchable",
       0xFF,
       0xFF,
       1,
       {{Eep_Pgm_Sine_Mode_ID, {1, 5}},
        {Eep_Pgm_Auto_Tlm_Mode_ID, {1, 6}},
        {Eep_Pgm_Stall_Prot_ID, {2, 6}},
        {Eep_Pgm_SBUS_Channel_ID, {1, 7}},
        {Eep_Pgm_SPORT_Physical_ID_ID, {2, 7}}}},
      {"no sensing, no non-damped mode", 0xFF, 0xFF, 0, {{Eep_Pgm_Sine_Mode_ID, {1, 5}}, {Eep_Pgm_SBUS_Channel_ID, {3, 6}}}},
      {"voltage only",
       54,
       0xFF,
       1,
       {{Eep_Pgm_Volt_Prot_ID, {1, 5}},
        {Eep_Pgm_Sine_Mode_ID, {1, 6}},
        {Eep_Pgm_Auto_Tlm_Mode_ID, {2, 6}},
        {Eep_Pgm_Stall_Prot_ID, {1, 7}},
        {Eep_Pgm_SBUS_Channel_ID, {2, 7}},
        {Eep_Pgm_SPORT_Physical_ID_ID, {3, 7}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSectionSpec spec = Layout(47);
    spec.VoltSense = c.Volt;
    spec.CurrSense = c.Curr;
    spec.NondampedCapable = c.Nondamped;
    // Each case reloads the whole section, so no cell carries over from the case before.
    Show(TSection(spec));
    for (const auto& [id, cell] : c.Cells) EXPECT_EQ(Cell(id), cell) << ParameterKeyName(id);
  }

  // Without PWM frequency high the music group moves up.
  Show(TSection(Layout(45)));
  // With no PWM frequency high group, music moves from (4, 7) to (4, 6).
  EXPECT_EQ(Cell(Eep_Note_Config_ID), QPoint(4, 6));
  // The page is as large as its visible groups.
  EXPECT_GE(FPage.width(), FPage.Group(Eep_Pgm_LED_Control_ID).GroupBox->geometry().right());
  EXPECT_GE(FPage.height(), FPage.Group(Eep_Pgm_SBUS_Channel_ID).GroupBox->geometry().bottom());
}

TEST_F(SetupPageTest, ThrottleRulesKeepMinimumAndMaximumApart) {
  // Throttle takes minimum, center and maximum, as the checks below bear out.
  Show(TSection(Layout(46)).Throttle(1040, 1500, 2000));
  Move(Eep_Pgm_Min_Throttle_ID, 1900);
  // The minimum is held 140 below the maximum: 2000 - 140 = 1860, and the bar and label follow.
  EXPECT_EQ(Value(Eep_Pgm_Min_Throttle_ID), 1860);
  EXPECT_EQ(FPage.Group(Eep_Pgm_Min_Throttle_ID).scBar->value(), 1860);
  EXPECT_EQ(ValueText(Eep_Pgm_Min_Throttle_ID), "1860");

  Move(Eep_Pgm_Max_Throttle_ID, 1700);
  // Now the maximum is pushed up to 1860 + 140 = 2000.
  EXPECT_EQ(Value(Eep_Pgm_Max_Throttle_ID), 2000) << "raised to minimum + 140";

  // A low maximum would take the minimum below its range: it stops at 900
  // and the maximum moves up to keep the distance.
  Show(TSection(Layout(46)).Throttle(950, 980, 1000));
  // With a maximum of 1000 the minimum would be 1000 - 140 = 860, below its range; it stops at 900
  // and the maximum goes to 900 + 140 = 1040.
  Move(Eep_Pgm_Min_Throttle_ID, 960);
  EXPECT_EQ(Value(Eep_Pgm_Min_Throttle_ID), 900);
  EXPECT_EQ(Value(Eep_Pgm_Max_Throttle_ID), 1040);
}

TEST_F(SetupPageTest, LongValueTextsAreDrawnSmallerToFitTheirField) {
  Show(TSection(Layout(46)));
  QLabel& label = *FPage.Group(Eep_Pgm_Max_Acceleration_ID).lbl;
  const QFont normal = label.parentWidget()->font();
  // True when the label's text, in its current font, is no wider than the label.
  auto fits = [&] { return label.fontMetrics().horizontalAdvance(label.text()) <= label.width(); };
  Move(Eep_Pgm_Max_Acceleration_ID, 255);
  // The widest text of this parameter must shrink to fit.
  ASSERT_EQ(ValueText(Eep_Pgm_Max_Acceleration_ID), "25.5% per millisecond");
  EXPECT_TRUE(fits());
  EXPECT_LT(label.font().pointSizeF(), normal.pointSizeF());
  Move(Eep_Pgm_Max_Acceleration_ID, 0);
  ASSERT_EQ(ValueText(Eep_Pgm_Max_Acceleration_ID), "Maximum");
  EXPECT_EQ(label.font().pointSizeF(), normal.pointSizeF()) << "a short text is back at the normal size";
}

TEST_F(SetupPageTest, CenterThrottleStaysBetweenMinimumAndMaximum) {
  TSectionSpec spec = Layout(46);
  // Put(3, 3) sets direction 3 (bidirectional), which turns the center bar on.
  Show(TSection(spec).Throttle(1040, 1500, 1960).Put(3, 3)); // bidirectional: center enabled
  Move(Eep_Pgm_Center_Throttle_ID, 2050);
  // The center stays strictly inside the pair: at most 1960 - 1 = 1959, at least 1040 + 1 = 1041.
  EXPECT_EQ(Value(Eep_Pgm_Center_Throttle_ID), 1959);
  Move(Eep_Pgm_Center_Throttle_ID, 950);
  EXPECT_EQ(Value(Eep_Pgm_Center_Throttle_ID), 1041);

  // A center read from the ESC outside the pair is reported and replaced.
  Show(TSection(spec).Throttle(1040, 2050, 1960).Put(3, 3));
  // A center of 2050 is outside 1040..1960; the next move warns, and the moved value is replaced
  // by the default 1500.
  FUser.ExpectMessage(TMessageKind::mkWarning,
                      "Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default.");
  Move(Eep_Pgm_Center_Throttle_ID, 1200);
  EXPECT_EQ(Value(Eep_Pgm_Center_Throttle_ID), 1500);
}

TEST_F(SetupPageTest, InvalidThrottlePairIsResetAndTheChangeDropped) {
  // A minimum of 1900 above a maximum of 1800 is an invalid pair.
  Show(TSection(Layout(46)).Throttle(1900, 1500, 1800));
  FUser.ExpectMessage(TMessageKind::mkWarning,
                      "Invalid Min/Max Throttle parameter value combination was found\\nParameters will be set to default.");
  // The move is dropped; both ends are reset to the defaults 1040 and 1960, and the bar shows
  // 1960, not 2050.
  Move(Eep_Pgm_Max_Throttle_ID, 2050);
  EXPECT_EQ(Value(Eep_Pgm_Min_Throttle_ID), 1040);
  EXPECT_EQ(Value(Eep_Pgm_Max_Throttle_ID), 1960);
  EXPECT_EQ(FPage.Group(Eep_Pgm_Max_Throttle_ID).scBar->value(), 1960);
}

TEST_F(SetupPageTest, PwmLowAndHighDoNotCross) {
  TSectionSpec spec = Layout(46);
  spec.PwmMin = 16;
  spec.PwmMax = 96;
  // Low frequency 24 and high 48, within limits of 16 to 96.
  Show(TSection(spec).Put(5, 24).Put(34, 48));
  Move(Eep_Pgm_Pwm_Frequency_Lo_ID, 64);
  // Low may not pass high, so 64 stops at 48.
  EXPECT_EQ(Value(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
  Move(Eep_Pgm_Pwm_Frequency_Hi_ID, 20);
  // High may not fall below low, now 48, so 20 becomes 48.
  EXPECT_EQ(Value(Eep_Pgm_Pwm_Frequency_Hi_ID), 48);

  // Low 64 above high 32 is invalid; the next move warns and resets both to the workspace's
  // defaults.
  Show(TSection(spec).Put(5, 64).Put(34, 32));
  FUser.ExpectMessage(TMessageKind::mkWarning,
                      "Invalid Low/High PWM Frequency value combination was found\\nParameters will be set to default.");
  Move(Eep_Pgm_Pwm_Frequency_Hi_ID, 90);
  EXPECT_EQ(Value(Eep_Pgm_Pwm_Frequency_Lo_ID), FWs.Work.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID));
  EXPECT_EQ(Value(Eep_Pgm_Pwm_Frequency_Hi_ID), FWs.Work.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID));
}

TEST_F(SetupPageTest, DirectionSwitchesCenterThrottleAndThrottleCalibration) {
  Show(TSection(Layout(46)));
  const auto& center = FPage.Group(Eep_Pgm_Center_Throttle_ID);
  EXPECT_FALSE(center.scBar->isEnabled());
  EXPECT_TRUE(FPage.ThrottleCalCheckBox()->isEnabled());
  // A disabled center group paints its shape in the page's window colour.
  EXPECT_EQ(center.shp->BrushColor(), ToTColor(FPage.palette().color(QPalette::Window)));

  Move(Eep_Pgm_Direction_ID, 3);
  EXPECT_EQ(ValueText(Eep_Pgm_Direction_ID), "Bidirectional 3D");
  EXPECT_TRUE(center.scBar->isEnabled());
  // Bidirectional enables the center bar and paints its shape in a fixed blue.
  EXPECT_EQ(center.shp->BrushColor(), 0x4F88FFu);
  // Throttle calibration is turned off, and the misc group's tooltip says why.
  EXPECT_FALSE(FPage.ThrottleCalCheckBox()->isEnabled());
  EXPECT_EQ(ToolTipText(*FPage.MiscGroup()), "Programming by TX is ignored when Motor Direction is set to Bidirectional.");

  // Beacon delay follows the beacon volume.
  Move(Eep_Pgm_Beacon_Strength_ID, 0);
  // A beacon volume of 0 disables the beacon delay bar.
  EXPECT_FALSE(FPage.Group(Eep_Pgm_Beacon_Delay_ID).scBar->isEnabled());
}

TEST_F(SetupPageTest, LedLampsShowAndToggleTheirBits) {
  // 0x0C shows three lamps, and only the second is lit.
  Show(TSection(Layout(46)).Put(24, 0x0C)); // red, green, blue; green on
  EXPECT_TRUE(FPage.LedLamp(1)->isVisibleTo(&FPage));
  EXPECT_TRUE(FPage.LedLamp(3)->isVisibleTo(&FPage));
  EXPECT_FALSE(FPage.LedLamp(4)->isVisibleTo(&FPage));
  EXPECT_EQ(FPage.LedLamp(1)->BrushColor(), 0x808080u);
  EXPECT_EQ(FPage.LedLabel(1)->text(), "Off");
  EXPECT_EQ(FPage.LedLamp(2)->BrushColor(), 0x00FF00u);
  EXPECT_EQ(FPage.LedLabel(2)->text(), "On");

  // Each lamp owns two bits: lighting lamp 1 adds 0x03, giving 0x0F.
  emit FPage.LedLamp(1)->clicked();
  EXPECT_EQ(Value(Eep_Pgm_LED_Control_ID), 0x0F);
  EXPECT_EQ(FPage.LedLamp(1)->BrushColor(), 0x0000FFu);
  // Clicking the second lamp's label also toggles it; clearing 0x0C leaves 0x03.
  QTest::mouseClick(FPage.LedLabel(2), Qt::LeftButton);
  EXPECT_EQ(Value(Eep_Pgm_LED_Control_ID), 0x03);
  EXPECT_EQ(FPage.LedLabel(2)->text(), "Off");

  // Undo goes back to the stored 0x0C; default then sets 0.
  FPage.Group(Eep_Pgm_LED_Control_ID).btnUndo->click();
  EXPECT_EQ(Value(Eep_Pgm_LED_Control_ID), 0x0C);
  FPage.Group(Eep_Pgm_LED_Control_ID).btnDef->click();
  EXPECT_EQ(Value(Eep_Pgm_LED_Control_ID), 0);
}

TEST_F(SetupPageTest, UndoAndDefaultFollowTheStoredSettings) {
  Show(TSection(Layout(46)).Put(4, 80)); // rampup 80, default 50
  const auto& g = FPage.Group(Eep_Pgm_Rampup_Pwr_ID);
  // Undo is off while the working value equals the stored one; default is on because 80 differs
  // from 50.
  EXPECT_FALSE(g.btnUndo->isEnabled());
  EXPECT_TRUE(g.btnDef->isEnabled());
  EXPECT_EQ(g.btnDef->toolTip(), "Restore factory default value");

  Move(Eep_Pgm_Rampup_Pwr_ID, 100);
  EXPECT_TRUE(g.btnUndo->isEnabled());
  EXPECT_EQ(g.btnUndo->toolTip(), "Undo changes");
  // Moves change only the working settings; the stored copy keeps 80.
  EXPECT_EQ(FWs.Stored.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 80) << "only the working settings change";

  g.btnUndo->click();
  EXPECT_EQ(Value(Eep_Pgm_Rampup_Pwr_ID), 80);
  EXPECT_EQ(g.scBar->value(), 80);
  EXPECT_FALSE(g.btnUndo->isEnabled());
  // A disabled undo button has no tooltip.
  EXPECT_EQ(g.btnUndo->toolTip(), "");

  g.btnDef->click();
  EXPECT_EQ(Value(Eep_Pgm_Rampup_Pwr_ID), 50);
  EXPECT_EQ(ValueText(Eep_Pgm_Rampup_Pwr_ID), "50 %");
  // Default disables itself once the value is the default.
  EXPECT_FALSE(g.btnDef->isEnabled());

  // Throttle calibration: the check box and its own undo.
  FPage.ThrottleCalCheckBox()->click();
  EXPECT_EQ(Value(Eep_Pgm_Enable_Throttle_Cal_ID), 0);
  FPage.MiscGroup()->findChild<QToolButton*>("sbtnUndo_Misc")->click();
  EXPECT_EQ(Value(Eep_Pgm_Enable_Throttle_Cal_ID), 1);
  EXPECT_TRUE(FPage.ThrottleCalCheckBox()->isChecked());
}

TEST_F(SetupPageTest, NameEditTakesSixteenPrintableCharactersAndRefusesMarkers) {
  TSectionSpec spec = Layout(46);
  spec.Name = "Front";
  Show(TSection(spec));
  QLineEdit* edit = FPage.NameEdit();
  EXPECT_EQ(edit->text(), "Front");
  EXPECT_EQ(edit->maxLength(), 16);
  QString probe = "Tab\there";
  int pos = 0;
  // The validator refuses control characters such as a tab outright.
  EXPECT_EQ(edit->validator()->validate(probe, pos), QValidator::Invalid);

  edit->selectAll();
  QTest::keyClicks(edit, "  Rear Left  ");
  // Leading and trailing spaces are dropped before the name is stored in the working settings.
  EXPECT_EQ(FWs.Work._Eep_Name(), "Rear Left");
  EXPECT_EQ(FWs.Stored._Eep_Name(), "Front");
  auto* undo = FPage.NameGroup()->findChild<QToolButton*>("sbtnUndo_Name");
  EXPECT_TRUE(undo->isEnabled());
  undo->click();
  EXPECT_EQ(FWs.Work._Eep_Name(), "Front");
  EXPECT_EQ(edit->text(), "Front");
  FPage.NameGroup()->findChild<QToolButton*>("sbtnDefault_Name")->click();
  // The default name is empty.
  EXPECT_EQ(FWs.Work._Eep_Name(), "");

  FUser.ExpectMessage(TMessageKind::mkError, "Unable to set reserved word \"**FLASH*FAILED**\"");
  // The 16th keystroke would complete the reserved word, so it is refused with an error and 15
  // characters remain.
  QTest::keyClicks(edit, "**FLASH*FAILED**");
  EXPECT_EQ(FWs.Work._Eep_Name(), "**FLASH*FAILED*");
  EXPECT_EQ(edit->text(), "**FLASH*FAILED*");
}

TEST_F(SetupPageTest, MusicGroupOpensTheEditorWithItsButtonsHidden) {
  Show(TSection(Layout(46)));
  const auto& g = FPage.Group(Eep_Note_Config_ID);
  bool hiddenWhileOpen = false;
  FWs.OnMusicEditor = [&] {
    hiddenWhileOpen = g.btnUndo->isHidden() && g.btnDef->isHidden();
    FWs.Work.SetParameterValue(Eep_Note_Config_ID, 0x35);
  };
  FPage.MusicEditorButton()->click();
  QTest::mouseClick(g.lbl, Qt::LeftButton);
  emit g.lbl->doubleClicked();
  // Undo is enabled only because the callback changed the working config.
  ASSERT_TRUE(g.btnUndo->isEnabled()) << "the config differs from the stored one";
  g.btnUndo->click();
  // The undo click also went through the editor callback, making four calls.
  EXPECT_EQ(FWs.MusicEditorCalls, 4) << "button, click and double click of the text, undo";
  EXPECT_TRUE(hiddenWhileOpen);
  // The buttons come back once the editor is closed.
  EXPECT_FALSE(g.btnUndo->isHidden());
  EXPECT_EQ(ValueText(Eep_Note_Config_ID), "Length 03 Interval 05");
}

TEST_F(SetupPageTest, InfoGroupAndTopBarDescribeTheEsc) {
  // The workspace's slot gives the ESC number shown at the top and in the tooltip.
  FWs.Slot = 3;
  TSectionSpec spec = Layout(48);
  spec.LayoutName = "VX_4IN1_<b>35A</b>";
  Show(TSection(spec));
  auto* top = FPage.findChild<QLabel*>("lblLayout");
  // Underscores become spaces for the top bar, and the plain text format shows the tags literally.
  EXPECT_EQ(top->text(), "VX 4IN1 <b>35A</b>");
  EXPECT_EQ(top->textFormat(), Qt::PlainText);
  EXPECT_EQ(FPage.findChild<QLabel*>("lblESCNum")->text(), "ESC 3");
  EXPECT_EQ(FPage.findChild<QLabel*>("lblInfoRevLabel")->text(), "Beta:");
  EXPECT_EQ(FPage.findChild<QLabel*>("lblInfoRev")->text(), "32.81");
  EXPECT_EQ(FPage.findChild<QLabel*>("lblInfoMode")->text(), "Multicopter");
  // The tooltip is markup, so the ESC's own text must arrive escaped.
  EXPECT_NE(FPage.InfoGroup()->toolTip().indexOf("&lt;b&gt;35A"), -1) << "the ESC's text is escaped, not read as markup";
  const std::string hint = ToolTipText(*FPage.InfoGroup());
  // Only the part before the first input line is compared exactly; the rest is checked by pieces.
  EXPECT_EQ(hint.substr(0, hint.find("\n       Input")),
            "Valid ESC Setup loaded for ESC# 3:\nVX_4IN1_<b>35A</b>\nwith Vornix_32 rev: 32.81\n(Eep_Layout_Rev 48)\n"
            "Vornix32 Bootloader #0");
  // An empty line becomes a paragraph break of the markup.
  EXPECT_TRUE(
      Contains(hint, "\n       Input Protocol: Unknown\n       Input Frames Good: 0 / Bad: 0\nto be used for Multicopter"))
      << hint;
  EXPECT_TRUE(
      Contains(hint, "- supports \"Damped\" mode (switchable to \"Non Damped Mode\")\n- supports \"Programmable brake force\""));
  EXPECT_TRUE(Contains(hint, "\n- supports \"Low Voltage Protection\"\n- supports \"Current Protection\""));

  // A failed read shows the invalid state.
  FWs.Work.ReadSetupFromBinString(TBytes(192, 0xFF));
  FPage.UpdateWorkspace();
  EXPECT_EQ(FPage.findChild<QLabel*>("lblInfoMode")->text(), "???");
  EXPECT_EQ(FPage.findChild<QLabel*>("lblInfoRev")->text(), "xx.x");
  EXPECT_EQ(top->text(), "Unknown ESC");
  EXPECT_EQ(ToolTipText(*FPage.InfoGroup()), "Setup data still invalid.\nPlease Read a valid ESC Setup");
}

TEST_F(SetupPageTest, FlashFailedEscCannotBeRenamed) {
  TSectionSpec spec = Layout(46);
  spec.Name = "**FLASH*FAILED**";
  Show(TSection(spec));
  // An ESC whose name is the reserved word cannot be renamed, and its setup is reported as
  // invalid.
  EXPECT_FALSE(FPage.NameGroup()->isEnabled());
  EXPECT_TRUE(Contains(ToolTipText(*FPage.InfoGroup()), "Invalid ESC Setup loaded for ESC# 1:"));
}

TEST_F(SetupPageTest, WithoutAWorkspaceThePageIsDisabledAndAnOperationDisablesIt) {
  TfraESCCombos page;
  EXPECT_FALSE(page.isEnabled());
  EXPECT_EQ(page.findChild<QLabel*>("lblInfoMode")->text(), "???");
  Show(TSection(Layout(46)));
  EXPECT_TRUE(FPage.isEnabled());
  // Disabling for an operation and enabling again switch the whole page, not single controls.
  FPage.SetControlsDisabled(true);
  EXPECT_FALSE(FPage.isEnabled());
  FPage.SetControlsDisabled(false);
  EXPECT_TRUE(FPage.isEnabled());
}

} // namespace
} // namespace vornix
