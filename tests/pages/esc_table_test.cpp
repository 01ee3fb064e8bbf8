/*
 * Checks the ESC overview table built from a fake flash workspace. The fixture fills slots with
 * stored settings, button captions and a hint. Init then builds the grid, and the tests read
 * cells, hints, fonts and sizes back through the table's accessors. Rows() lists the parameter
 * rows in grid order, below a header row at grid row 0. After SetUpdateLocked(true),
 * UpdateWorkspace keeps the rows until the table is unlocked.
 */
#include <gtest/gtest.h>

#include <QTableWidget>

#include "app/qt_text.h"
#include "pages/esc_table.h"
#include "tests/pages/flash_fixture.h"

namespace vornix {
namespace {

using test::TFakeFlashWorkspace;

const char* const kGeneric = "VX_GENERIC_30A";

// Matches by ID, or by caption when one is given. It returns i + 1 because grid row 0 is the
// header, so Rows()[0] sits at grid row 1; with no match it returns -1.
int RowOf(const TfraESCTable& t, TVornixParameterID id, const std::string& caption = {}) {
  const auto& rows = t.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (caption.empty() ? rows[i].ID == id : rows[i].Caption == caption) return static_cast<int>(i) + 1;
  return -1;
}

// Three slots: the master, a slave with a louder beep and S.PORT (which
// only it has), and a slave equal to the master, name included.
class OverviewTest : public ::testing::Test {
protected:
  // Slot 2 comes from raw section bytes with SportCapable set, then gets a beep strength 20 above
  // its default. That beep and the S.PORT setting are what set it apart from the master.
  OverviewTest() {
    Ws.Max = 4;
    Ws.PutEsc(1, test::EscSettings(kGeneric, 3280, "front"));
    test::TSectionSpec spec;
    spec.LayoutName = kGeneric;
    spec.SportCapable = 1;
    spec.Name = "rear";
    TVornix slave;
    slave.ReadSetupFromBinString(test::TSection(spec).Bytes());
    slave.SetParameterValue(Eep_Pgm_Beep_Strength_ID, slave.GetParameterValueDefault(Eep_Pgm_Beep_Strength_ID) + 20);
    Ws.PutEsc(2, slave);
    Ws.PutEsc(3, test::EscSettings(kGeneric, 3280, "front"));
    Ws.Slots[1].Selected = true;
    Ws.Slots[1].ButtonCaption = "1";
    Ws.Slots[2].ButtonCaption = "2";
    Ws.Slots[3].ButtonCaption = "..";
    Ws.Slots[3].ButtonFontColor = 0x808080;
    Ws.Slots[2].TableHint = "ESC#2: [SLAVE]";
  }
  TFakeFlashWorkspace Ws;
  TfraESCTable Table;
};

TEST_F(OverviewTest, CellsShowEachSlotAgainstTheMaster) {
  Table.resize(700, 400);
  Table.Init(&Ws);
  // The layout row is taken by position; the caption check on Rows()[1] below (grid row 2)
  // confirms it.
  const int name = RowOf(Table, Eep_Name_ID), beep = RowOf(Table, Eep_Pgm_Beep_Strength_ID),
            sport = RowOf(Table, Eep_Pgm_SPORT_Physical_ID_ID), layout = 2;
  ASSERT_EQ(name, 1);
  ASSERT_EQ(Table.Rows()[1].Caption, ParameterCaption(Eep_ESC_Layout_ID));
  EXPECT_EQ(Table.Rows()[2].Caption, "Vornix Rev.");
  EXPECT_EQ(Table.Rows()[3].Caption, "Mode");
  // A setting that only a slave has is appended after the master's rows.
  EXPECT_EQ(sport, static_cast<int>(Table.Rows().size())) << "the slave's own setting comes last";

  struct TCell {
    int Col, Row;
    std::string Text;
    bool Bold, Highlighted;
  };
  // Column 0 holds captions and columns 1 to 4 the slots. In this data a slave's value that
  // differs from the master's is bold, and one equal to it is highlighted. The master's column and
  // the name row carry neither mark.
  const TCell cells[] = {
      {0, 0, "", false, false},
      {1, 0, "ESC#1", true, false},
      {3, 0, "..", true, false},
      {0, name, ParameterCaption(Eep_Name_ID), false, false},
      {1, name, "front", false, false},
      {3, name, "front", false, false}, // equal to the master, but names are never marked
      {1, layout, kGeneric, false, false},
      {2, layout, kGeneric, false, true},
      {2, 3, "32.8", false, true},
      {2, 4, "Multi", false, true},
      {2, beep, Ws.Stored[2].GetParameterValueDesc(Eep_Pgm_Beep_Strength_ID, Ws.Stored[2].GetParameterValue(Eep_Pgm_Beep_Strength_ID)),
       true, false},
      {3, beep, Ws.Stored[1].GetParameterValueDesc(Eep_Pgm_Beep_Strength_ID, Ws.Stored[1].GetParameterValue(Eep_Pgm_Beep_Strength_ID)),
       false, true},
      {1, sport, "", false, false},
      {3, sport, "", false, false},
      {4, layout, "", false, false}, // no ESC in slot 4
  };
  for (const TCell& c : cells) {
    SCOPED_TRACE(testing::Message() << "col " << c.Col << " row " << c.Row);
    EXPECT_EQ(Table.CellText(c.Col, c.Row), c.Text);
    EXPECT_EQ(Table.CellBold(c.Col, c.Row), c.Bold);
    EXPECT_EQ(Table.CellHighlighted(c.Col, c.Row), c.Highlighted);
  }
  // Only slot 2 has S.PORT, so only its cell has text.
  EXPECT_FALSE(Table.CellText(2, sport).empty());
  EXPECT_EQ(Table.Grid()->item(0, 1)->font().pointSize(), 10);
  EXPECT_EQ(Table.Grid()->item(0, 3)->font().pointSize(), 12);
  EXPECT_EQ(ToTColor(Table.Grid()->item(0, 3)->foreground().color()), 0x808080u);

  EXPECT_EQ(Table.CellHint(2, 0), "ESC#2: [SLAVE]");
  // A value cell's hint is the parameter's hint, a rule line, then the shown value after "Current
  // value: ".
  EXPECT_EQ(Table.CellHint(2, beep), Ws.Stored[2].GetParameterHint(Eep_Pgm_Beep_Strength_ID) +
                                         "\r\n______________________________\r\n\r\nCurrent value: " + Table.CellText(2, beep));
  EXPECT_EQ(Table.CellHint(1, sport), "") << "no such setting in slot 1";

  const int rows = static_cast<int>(Table.Rows().size());
  // The height is the header row plus one default row height per parameter row, plus a fixed 56.
  EXPECT_EQ(Table.height(), TfraESCTable::HeaderRowHeight + rows * TfraESCTable::DefaultRowHeight + 56);
  EXPECT_EQ(Table.Grid()->columnCount(), 5);
}

TEST_F(OverviewTest, WithoutEscsOnlyTheHeaderRowIn418Pixels) {
  struct TCase {
    const char* What;
    int Max;
    int Columns;
  };
  // No interface at all: no slot columns to share the width among.
  const TCase cases[] = {{"no ESC read", 4, 5}, {"no interface", 0, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeFlashWorkspace empty;
    empty.Max = c.Max;
    TfraESCTable table;
    table.resize(600, 300);
    table.Init(&empty);
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(table.Grid()->rowCount(), 1);
    EXPECT_EQ(table.Grid()->columnCount(), c.Columns);
    EXPECT_EQ(table.height(), 418);
  }
}

// Slot 1 loses its target and every stored setting is reset. While the table is locked, the old
// rows stay; once it is unlocked, the next update drops them all.
TEST_F(OverviewTest, ALockedOverviewKeepsWhatItShows) {
  Table.Init(&Ws);
  const std::size_t rows = Table.Rows().size();
  Table.SetUpdateLocked(true);
  Ws.Slots[1].TargetFound = false;
  Ws.Stored[1].Init();
  Ws.Stored[2].Init();
  Ws.Stored[3].Init();
  Table.UpdateWorkspace();
  EXPECT_EQ(Table.Rows().size(), rows);
  Table.SetUpdateLocked(false);
  Table.UpdateWorkspace();
  EXPECT_TRUE(Table.Rows().empty());
}

} // namespace
} // namespace vornix
