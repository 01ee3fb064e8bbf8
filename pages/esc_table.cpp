/*
 * Shows the stored settings of every checked ESC slot side by side: row 0 holds the slot headers,
 * column 0 the captions, and each other cell one slot's value. The rows are the union, by caption,
 * of the parameters valid in any successfully read slot, so a slot that lacks a parameter gets an
 * empty cell. Cells equal to the master ESC's value are highlighted, and values off their default
 * are bold. After each refill the frame's height follows the row count, and the slot columns share
 * the width left beside the captions.
 */
#include "pages/esc_table.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"
#include "base/format.h"

namespace vornix {

namespace {

// Below this the grid keeps the frame's own height; above it grows with the rows.
constexpr int kGrowFrom = 362;
constexpr int kMinHeight = 418;
constexpr int kBottomRoom = 56;
constexpr int kCaptionRoom = 7;
constexpr int kGridFrame = 4;
// Extra item data read back by the accessors at the end: whether a cell is highlighted, and its
// hint text as written.
constexpr int kHighlightRole = Qt::UserRole + 1;
constexpr int kHintRole = Qt::UserRole + 2;

// Rows 1..4 are the name, layout, revision and mode of each slot.
constexpr int kNameRow = 1;
constexpr int kLayoutRow = 2;
constexpr int kRevisionRow = 3;
constexpr int kModeRow = 4;

// Empty text does not count as a number.
bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The toolkit shows the tooltip; the text stays readable as it was made.
void SetHint(QTableWidgetItem& item, const std::string& text) {
  item.setToolTip(PlainToolTip(text));
  item.setData(kHintRole, QString::fromStdString(text));
}

// Only parameters in this range are shown bold when they are off their default.
bool ShowsDefault(TVornixParameterID id) { return id >= Eep_Pgm_Direction_ID && id <= Eep_Pgm_Pwm_Frequency_Hi_ID; }

// The text of a slot's cell, read from its settings.
std::string SlotText(const TVornix& s, TVornixParameterID id, int row) {
  // The layout, revision and mode rows ignore id, because they are added with Eep_Invalid_ID.
  switch (row) {
  case kLayoutRow: return s._Eep_ESC_Layout();
  case kRevisionRow: return s.FirmwareRevStr();
  case kModeRow: return s.GetModeString();
  default: break;
  }
  // A parameter the slot lacks gives an empty cell rather than a value.
  if (id == Eep_Invalid_ID || !s.IsParameterValid(id)) return {};
  if (id == Eep_Name_ID) return s._Eep_Name();
  if (id == Eep_Note_Array_ID) {
    std::string script;
    FormatMusicScript(s._Eep_Note_Array(), false, false, script);
    return script;
  }
  return s.GetParameterValueDesc(id, s.GetParameterValue(id));
}

} // namespace

TfraESCTable::TfraESCTable(QWidget* parent) : QFrame(parent) {
  setObjectName("fraESCTable");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  grdESCTable = new QTableWidget(this);
  grdESCTable->setObjectName("grdESCTable");
  // Row 0 and column 0 are cells of their own, drawn as fixed ones.
  grdESCTable->horizontalHeader()->hide();
  grdESCTable->verticalHeader()->hide();
  // A minimum of 1 lets rows be smaller than the header's default minimum.
  grdESCTable->verticalHeader()->setMinimumSectionSize(1);
  grdESCTable->verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
  grdESCTable->horizontalHeader()->setDefaultSectionSize(DefaultColWidth);
  grdESCTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdESCTable->setSelectionMode(QAbstractItemView::NoSelection);
  grdESCTable->setFocusPolicy(Qt::NoFocus);
  grdESCTable->setWordWrap(false);
  grdESCTable->setMouseTracking(true);
  layout->addWidget(grdESCTable);
  // Starts with no manager, so the grid is empty until Init supplies one.
  Init(nullptr);
}

void TfraESCTable::Init(const TESCSlotsView* manager) {
  FManager = manager;
  UpdateWorkspace();
}

// A slot counts only within the array's bounds and the checked count, and only if its settings
// were read successfully.
bool TfraESCTable::SlotGood(int n) const {
  return FManager && n >= TESCArray::Low() && n <= std::min(FMaxESCNumToCheck, TESCArray::High()) &&
         FManager->VornixStoredOf(n).ReadSettingResult() == _SetupReadSuccess;
}

// Rows are unique by caption, not by id: the three info rows all share Eep_Invalid_ID, and a
// parameter a second slot also has adds nothing, so the order follows the first slot that has each
// parameter.
void TfraESCTable::AddRow(TVornixParameterID id, const std::string& caption) {
  for (const TParamRec& r : FParamRecs)
    if (r.Caption == caption) return;
  FParamRecs.push_back({id, caption});
}

void TfraESCTable::AddRows(const TVornix& s) {
  AddRow(Eep_Name_ID, ParameterCaption(Eep_Name_ID));
  AddRow(Eep_Invalid_ID, ParameterCaption(Eep_ESC_Layout_ID));
  AddRow(Eep_Invalid_ID, "Vornix Rev.");
  AddRow(Eep_Invalid_ID, "Mode");
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (s.IsParameterValid(id)) AddRow(id, ParameterCaption(id));
  }
  if (s.IsParameterValid(Eep_Note_Array_ID)) AddRow(Eep_Note_Array_ID, ParameterCaption(Eep_Note_Array_ID));
}

// Row 0 and rows past the list give Eep_Invalid_ID.
TVornixParameterID TfraESCTable::RowID(int row) const {
  return row >= 1 && row <= static_cast<int>(FParamRecs.size()) ? FParamRecs[static_cast<std::size_t>(row - 1)].ID
                                                                 : Eep_Invalid_ID;
}

void TfraESCTable::UpdateWorkspace() {
  // The counts refresh even while FUpdateLocked is set; only the rows and cells stay as they were.
  FMaxESCNumToCheck = FManager ? std::clamp(FManager->GetMaxESCNumToCheck(), 0, TESCArray::High()) : 0;
  FMasterESC = FManager ? FManager->GetESCSelectedMasterOrFirstTarget() : 0;
  if (FUpdateLocked) return;
  FParamRecs.clear();
  for (int n = TESCArray::Low(); n <= FMaxESCNumToCheck; ++n)
    if (SlotGood(n)) AddRows(FManager->VornixStoredOf(n));
  FillCells();
  const int rows = static_cast<int>(FParamRecs.size());
  const int height = HeaderRowHeight + rows * DefaultRowHeight;
  // Below kGrowFrom the frame stays at kMinHeight; from there on it is the grid's height plus
  // kBottomRoom.
  setFixedHeight(height >= kGrowFrom ? height + kBottomRoom : kMinHeight);
  FitColumns();
}

void TfraESCTable::FillCells() {
  QTableWidget& g = *grdESCTable;
  const int rows = static_cast<int>(FParamRecs.size());
  g.clear();
  g.setRowCount(1 + rows);
  // One column per checked slot plus the caption column; with no manager there are no columns and
  // the fill stops here.
  g.setColumnCount(FManager ? FMaxESCNumToCheck + 1 : 0);
  if (g.columnCount() == 0) return;
  g.setRowHeight(0, HeaderRowHeight);
  const QColor fixed = palette().color(QPalette::Button);
  const QColor hot = palette().color(QPalette::Highlight).lighter(170);
  QFont normal = g.font();
  normal.setBold(false);

  for (int row = 1; row <= rows; ++row) {
    auto* caption = new QTableWidgetItem(ToQString(FParamRecs[static_cast<std::size_t>(row - 1)].Caption));
    caption->setBackground(fixed);
    g.setItem(row, 0, caption);
  }
  auto* corner = new QTableWidgetItem;
  corner->setBackground(fixed);
  g.setItem(0, 0, corner);

  // Highlighting needs a good master to compare against; otherwise no cell is highlighted.
  const bool masterGood = SlotGood(FMasterESC);
  for (int n = TESCArray::Low(); n <= FMaxESCNumToCheck; ++n) {
    const TESCrec& slot = FManager->ESCSlot(n);
    // A numeric caption such as "3" becomes "ESC#3" at 10 points; any other caption is shown as it
    // is at 12 points.
    auto* header = new QTableWidgetItem(ToQString(IsNumber(slot.ButtonCaption) ? "ESC#" + slot.ButtonCaption : slot.ButtonCaption));
    QFont bold = normal;
    bold.setBold(true);
    bold.setPointSize(IsNumber(slot.ButtonCaption) ? 10 : 12);
    header->setFont(bold);
    header->setForeground(ToQColor(slot.ButtonFontColor));
    header->setBackground(fixed);
    header->setTextAlignment(Qt::AlignCenter);
    // A header gets its hint only when there are parameter rows to describe.
    if (rows > 0) SetHint(*header, slot.TableHint);
    g.setItem(0, n, header);

    const bool good = SlotGood(n);
    const TVornix& s = FManager->VornixStoredOf(n);
    for (int row = 1; row <= rows; ++row) {
      const TVornixParameterID id = RowID(row);
      const bool valid = good && id != Eep_Invalid_ID && s.IsParameterValid(id);
      // A slot that was not read shows an empty column.
      const std::string text = good ? SlotText(s, id, row) : std::string();
      auto* cell = new QTableWidgetItem(ToQString(text));
      QFont font = normal;
      font.setBold(valid && ShowsDefault(id) && !s.IsParameterValueDefault(id));
      cell->setFont(font);
      // A non-master cell is highlighted when its text equals the master's text for that row; the
      // name row never is, while the info rows compare even though their id is invalid.
      const bool highlighted = n != FMasterESC && masterGood && row != kNameRow && (valid || row <= kModeRow) &&
                               text == SlotText(FManager->VornixStoredOf(FMasterESC), id, row);
      cell->setData(kHighlightRole, highlighted);
      if (highlighted) cell->setBackground(hot);
      // Hints go only on parameter rows: from the revision row down and only where the id is
      // valid, which leaves out revision and mode.
      if (row > kLayoutRow && valid)
        SetHint(*cell, FormatMsg("%s\\n______________________________\\n\\nCurrent value: %s", s.GetParameterHint(id), text));
      g.setItem(row, n, cell);
    }
  }
}

void TfraESCTable::FitColumns() {
  QTableWidget& g = *grdESCTable;
  if (g.columnCount() == 0) return;
  const QFontMetrics metrics(g.font());
  int widest = 0;
  for (const TParamRec& r : FParamRecs) widest = std::max(widest, metrics.horizontalAdvance(ToQString(r.Caption)));
  const int first = widest + kCaptionRoom;
  g.setColumnWidth(0, first);
  // No interface, no slot columns: nothing to share out.
  if (FMaxESCNumToCheck <= 0) return;
  // For example, a 500-pixel grid with a 100-pixel caption column and 4 slots gives (500 - 100 -
  // 4) / 4 = 99 pixels each, and never less than 1.
  const int each = std::max(1, (g.width() - first - kGridFrame) / FMaxESCNumToCheck);
  for (int n = 1; n <= FMaxESCNumToCheck; ++n) g.setColumnWidth(n, each);
}

void TfraESCTable::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FitColumns();
}

// The accessors take the column first, while the table's item() takes the row first.
std::string TfraESCTable::CellText(int col, int row) const {
  const QTableWidgetItem* item = grdESCTable->item(row, col);
  return item ? FromQString(item->text()) : std::string();
}

bool TfraESCTable::CellBold(int col, int row) const {
  const QTableWidgetItem* item = grdESCTable->item(row, col);
  return item && item->font().bold();
}

bool TfraESCTable::CellHighlighted(int col, int row) const {
  const QTableWidgetItem* item = grdESCTable->item(row, col);
  return item && item->data(kHighlightRole).toBool();
}

std::string TfraESCTable::CellHint(int col, int row) const {
  const QTableWidgetItem* item = grdESCTable->item(row, col);
  return item ? item->data(kHintRole).toString().toStdString() : std::string();
}

} // namespace vornix
