#pragma once

#include <QMainWindow>

#include "log/log_tree.h"
#include "log/message_log.h"

class QAction;
class QActionGroup;
class QMenu;
class QPrinter;
class QTextDocument;
class QTreeView;

namespace vornix {

class TLogTreeModel;

// The log window: the process-wide message log as a tree of coloured lines.
// Closing it by its close box only minimises it unless MayClose is set; the
// program closes it with CloseLogWindow.
class TfrmLogForm : public QMainWindow, private TLogObserver {
  Q_OBJECT

public:
  explicit TfrmLogForm(QWidget* parent = nullptr);
  ~TfrmLogForm() override;

  bool ShowMenu() const { return FShowMenu; }
  void SetShowMenu(bool value);
  bool StayOnTop() const { return FStayOnTop; }
  void SetStayOnTop(bool value);
  bool MayClose() const { return FMayClose; }
  void SetMayClose(bool value) { FMayClose = value; }

  void Clear();
  // Each asks for the file with a dialog; a failure is shown.
  void SaveToFile();
  void LoadFromFile();
  void Print();
  void PrintTo(QPrinter& printer);
  // Closing by program: the window goes, whatever MayClose says.
  void CloseByProgram();

  QTreeView* Tree() const { return trvLog; }
  QMenu* LogMenu() const { return FMenu; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void LogNodeAboutToBeAdded(const TLogNode* parent) override;
  void LogNodeAdded(const TLogNode& node) override;
  void LogLineAdded(const TLogNode& node) override;
  void LogNodeChanged(const TLogNode& node) override;
  void LogAboutToChange() override;
  void LogChanged() override;
  void LogProcessMessages() override;

  void BuildTreeView();
  void UpdateMenuChecks();
  void AddActions(QMenu& menu);

  TLogTreeModel* FModel;
  QTreeView* trvLog = nullptr;
  // Top-level lines shown before the tree was replaced.
  int FRowsBefore = 0;
  QMenu* FMenu;
  QMenu* FPopup;
  QAction* FStayOnTopAction;
  QAction* FSuspendAction;
  QActionGroup* FLevelGroup;
  bool FShowMenu = true;
  bool FStayOnTop = false;
  bool FMayClose = false;
  bool FCloseFunctionCalled = false;
};

// Creates the log window when needed and switches logging on; the log starts
// afresh with its header.
TfrmLogForm* OpenLogWindow(bool showMenu, bool mayClose);
// Switches logging off and closes the log window.
void CloseLogWindow();
// The log window, if open.
TfrmLogForm* LogForm();

// The log as the printed page shows it: the text layout of the rich-text
// copy with every piece in its colour.
void TransferTreeToDocument(const TLogTree& tree, QTextDocument& document);

} // namespace vornix
