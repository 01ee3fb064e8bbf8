#pragma once

#include <QFrame>
#include <string>
#include <vector>

#include "core/vornix_parameters.h"
#include "manager/esc_slots_view.h"

class QTableWidget;

namespace vornix {

// One row of the overview: the setting it shows (Eep_Invalid_ID for the
// layout, revision and mode rows) and its caption, which makes it unique.
struct TParamRec {
  TVornixParameterID ID = Eep_Invalid_ID;
  std::string Caption;
};

// The ESC overview: the settings of every slot of the interface side by
// side, one column per slot and one row per setting any slot has. Values off
// their default are bold; a slave's value equal to the master's is
// highlighted. Read-only.
class TfraESCTable : public QFrame {
  Q_OBJECT

public:
  static constexpr int DefaultRowHeight = 18;
  static constexpr int HeaderRowHeight = 24;
  static constexpr int DefaultColWidth = 80;

  explicit TfraESCTable(QWidget* parent = nullptr);

  void Init(const TESCSlotsView* manager);
  // Rebuilds the rows from the slots' settings, unless updates are locked.
  void UpdateWorkspace();
  bool UpdateLocked() const { return FUpdateLocked; }
  void SetUpdateLocked(bool locked) { FUpdateLocked = locked; }

  const std::vector<TParamRec>& Rows() const { return FParamRecs; }
  QTableWidget* Grid() const { return grdESCTable; }
  // What a cell shows (row 0 is the header row, column 0 the captions).
  std::string CellText(int col, int row) const;
  bool CellBold(int col, int row) const;
  bool CellHighlighted(int col, int row) const;
  std::string CellHint(int col, int row) const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  bool SlotGood(int n) const;
  void AddRows(const TVornix& s);
  void AddRow(TVornixParameterID id, const std::string& caption);
  // Text, font and tooltip of every cell, from the rows and the slots.
  void FillCells();
  void FitColumns();
  TVornixParameterID RowID(int row) const;

  const TESCSlotsView* FManager = nullptr;
  std::vector<TParamRec> FParamRecs;
  int FMaxESCNumToCheck = 0;
  int FMasterESC = 0;
  bool FUpdateLocked = false;
  QTableWidget* grdESCTable = nullptr;
};

} // namespace vornix
