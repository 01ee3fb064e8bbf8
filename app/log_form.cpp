/*
 * Shows the message log in a tree view window, with menu commands on it. TfrmLogForm registers as
 * an observer of MessageLog() and forwards each add, change and reset to its TLogTreeModel, which
 * reads the log's tree directly. TLogPieceDelegate paints each row in its coloured pieces.
 * OpenLogWindow keeps one window in a static QPointer, shows it and opens the log. CloseLogWindow
 * closes the log first, then closes and deletes the window. Saving, loading and printing go
 * through the file-dialog and export helpers. TransferTreeToDocument turns the tree into a
 * tab-indented rich text document.
 */
#include "app/log_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/event_pump.h"
#include "app/file_dialogs.h"
#include "app/log_tree_model.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"
#include "base/app_folders.h"
#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "log/log_export.h"

namespace vornix {

namespace {

// Draws a line piece by piece in its colours; a line without pieces is drawn
// as its plain text. The pieces are read from the log's own node.
class TLogPieceDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The item is first drawn with its text cleared, so only the background comes from the style.
  // The text is then drawn piece by piece, each piece starting where the previous one's advance
  // ended.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const TLogNode* node = TLogTreeModel::NodeAt(index);
    if (!node) return;
    painter->save();
    painter->setFont(opt.font);
    const QFontMetrics fm(opt.font);
    int x = opt.rect.left() + 2;
    auto draw = [&](const QColor& colour, const std::string& text) {
      const QString piece = ToQString(text);
      painter->setPen(colour);
      const QRect r(x, opt.rect.top(), opt.rect.right() - x + 1, opt.rect.height());
      // TextSingleLine keeps a piece holding a line break on one line, so rows keep their uniform
      // height.
      painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece);
      x += fm.horizontalAdvance(piece);
    };
    if (node->Pieces)
      for (const TColStrRec& piece : *node->Pieces) draw(ToQColor(piece.Col), piece.Str);
    else draw(opt.palette.color(QPalette::Text), node->Text);
    painter->restore();
  }

  // Width is measured on the whole line from NodeLineText, so horizontal scrolling reaches past
  // its end. Height is one font line plus 2 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QFontMetrics fm(opt.font);
    const TLogNode* node = TLogTreeModel::NodeAt(index);
    const QString line = node ? ToQString(NodeLineText(*node)) : QString();
    // Four blanks after the last piece.
    return {fm.horizontalAdvance(line + QStringLiteral("    ")) + 4, fm.height() + 2};
  }
};

// A reset rebuilds the view only when more rows than this were shown and fewer than half remain. A
// drop from 150000 to 70000 rebuilds; a drop from 150000 to 80000 does not.
constexpr int kRowsWorthANewView = 100000;

// Freed memory stays with the allocator unless it is handed back; after a
// large log is cleared that would keep the window as big as with the log.
void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The single log window. It reads null once deleted, so OpenLogWindow then builds a new one.
QPointer<TfrmLogForm>& TheLogForm() {
  static QPointer<TfrmLogForm> form;
  return form;
}

// Without a settings store, dialogs start in the program folder.
std::string LogFolder() {
  if (TMainIniFile* store = MainIniFile()) return store->SaveLogDir();
  return AppFolders().ProgramFolder;
}

// The folder is stored with its trailing slash: "/data/logs/Log.tlg" stores "/data/logs/". A path
// without a slash stores nothing.
void RememberLogFolder(const std::string& path) {
  TMainIniFile* store = MainIniFile();
  const auto slash = path.rfind('/');
  if (store && slash != std::string::npos) store->SetSaveLogDir(path.substr(0, slash + 1));
}

} // namespace

TfrmLogForm::TfrmLogForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmLogForm");
  setWindowTitle("Logged Messages");
  // Closing never deletes the window. closeEvent turns a person's close into minimising, and
  // CloseLogWindow deletes the window itself.
  setAttribute(Qt::WA_DeleteOnClose, false);

  // The model reads the log's tree directly and must exist before BuildTreeView gives it to the
  // view.
  FModel = new TLogTreeModel(MessageLog().Tree(), this);
  BuildTreeView();

  FMenu = menuBar()->addMenu("Log");
  FMenu->setObjectName("mnuLog");
  FPopup = new QMenu(this);
  FPopup->setObjectName("pmnLog");

  FStayOnTopAction = new QAction("Stay On Top", this);
  FStayOnTopAction->setObjectName("actStayOnTop");
  FStayOnTopAction->setCheckable(true);
  connect(FStayOnTopAction, &QAction::triggered, this, [this](bool on) { RunUserAction([&] { SetStayOnTop(on); }); });

  FSuspendAction = new QAction("Suspend", this);
  FSuspendAction->setObjectName("actSuspend");
  FSuspendAction->setCheckable(true);
  // The toggle follows the log's real state, not the check mark; UpdateMenuChecks then sets the
  // mark from that state.
  connect(FSuspendAction, &QAction::triggered, this, [this] {
    RunUserAction([] {
      if (LogIsOn()) SuspendLog();
      else ResumeLog();
    });
    UpdateMenuChecks();
  });

  FLevelGroup = new QActionGroup(this);
  FLevelGroup->setExclusive(true);
  // Four exclusive level actions labelled by their number. UpdateMenuChecks finds the current
  // level by turning each label back into an int.
  for (int level = 1; level <= 4; ++level) {
    auto* a = new QAction(QString::number(level), FLevelGroup);
    a->setObjectName(QStringLiteral("actLevel%1").arg(level));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [level] { MessageLog().SetDetailLevel(level); });
  }

  // The same actions go into the menu bar and the context menu, so a check shows in both. Each
  // menu gets its own Level submenu and command entries.
  AddActions(*FMenu);
  AddActions(*FPopup);
  // Checks are refreshed whenever a menu opens, since the log's state can change without these
  // actions.
  connect(FMenu, &QMenu::aboutToShow, this, [this] { UpdateMenuChecks(); });
  connect(FPopup, &QMenu::aboutToShow, this, [this] { UpdateMenuChecks(); });

  // Full screen height, at the right edge of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // A 1920-wide area gives a 768-pixel window at its right edge. Below 1200 pixels of width, the
    // 480 minimum holds.
    const int width = std::max(480, area.width() * 2 / 5);
    setGeometry(area.right() - width + 1, area.top(), width, area.height());
  }
  UpdateMenuChecks();
  // Registering last means notifications start only once the model and view exist; the destructor
  // unregisters.
  MessageLog().AddObserver(this);
}

TfrmLogForm::~TfrmLogForm() { MessageLog().RemoveObserver(this); }

// LogChanged also calls this to replace the view. The old view is deleted by takeCentralWidget's
// result, and the new view shares the same model.
void TfrmLogForm::BuildTreeView() {
  auto* view = new QTreeView(this);
  view->setObjectName("trvLog");
  view->setHeaderHidden(true);
  view->setModel(FModel);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setFocusPolicy(Qt::NoFocus);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setIndentation(19);
  view->setMouseTracking(true);
  // Uniform heights spare the view from measuring each row, which matters with hundreds of
  // thousands of lines.
  view->setUniformRowHeights(true);
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  view->setFont(font);
  view->setItemDelegate(new TLogPieceDelegate(view));
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this, view](const QPoint& at) { FPopup->popup(view->viewport()->mapToGlobal(at)); });
  delete takeCentralWidget();
  setCentralWidget(view);
  trvLog = view;
}

void TfrmLogForm::AddActions(QMenu& menu) {
  menu.addAction(FStayOnTopAction);
  menu.addAction(FSuspendAction);
  QMenu* level = menu.addMenu("Level");
  level->addActions(FLevelGroup->actions());
  menu.addSeparator();
  menu.addAction("Print", this, [this] { RunUserAction([this] { Print(); }); })->setObjectName("actPrint");
  menu.addAction("Save To File", this, [this] { RunUserAction([this] { SaveToFile(); }); })->setObjectName("actSaveToFile");
  menu.addAction("Load from File", this, [this] { RunUserAction([this] { LoadFromFile(); }); })->setObjectName("actLoadFromFile");
  menu.addAction("Clear", this, [this] { RunUserAction([this] { Clear(); }); })->setObjectName("actClear");
  menu.addSeparator();
  QAction* shot =
      menu.addAction("Save Screenshot", this, [this] { RunUserAction([this] { SaveScreenshot(this, "Logged Messages"); }); });
  shot->setObjectName("actSaveScreenshot");
  shot->setToolTip("Take a Screenshot and save to file...");
  shot->setStatusTip(shot->toolTip());
}

void TfrmLogForm::UpdateMenuChecks() {
  FStayOnTopAction->setChecked(FStayOnTop);
  FSuspendAction->setChecked(!LogIsOn());
  const int level = MessageLog().DetailLevel();
  for (QAction* a : FLevelGroup->actions()) a->setChecked(a->text().toInt() == level);
}

void TfrmLogForm::SetShowMenu(bool value) {
  FShowMenu = value;
  menuBar()->setVisible(value);
}

void TfrmLogForm::SetStayOnTop(bool value) {
  FStayOnTop = value;
  FStayOnTopAction->setChecked(value);
  // When the flag already matches, nothing changes and the window is not hidden and shown again.
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == value) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, value);
  // Changing the window's kind hides it.
  if (visible) show();
}

void TfrmLogForm::Clear() { MessageLog().Clear(); }

void TfrmLogForm::SaveToFile() {
  TFileDialogSpec request;
  request.Save = true;
  request.ObjectName = "dlgSaveLog";
  request.Title = FormatMsg("Save %s Log file", ProductName());
  request.Filters = {"Rich Text Format (*.rtf)", "Text File (*.txt)", "Log File (*.tlg)"};
  request.FilterIndex = 2;
  request.DefaultExt = "tlg";
  request.InitialDir = LogFolder();
  request.FileName = "Log";
  const auto answer = AskFileName(this, request);
  if (!answer) return;
  // The name's own extension decides; a name without one is saved as the
  // chosen filter says.
  static const TLogFileKind byFilter[] = {TLogFileKind::lfRtf, TLogFileKind::lfText, TLogFileKind::lfTlg};
  // A filter index outside 0 to 2, such as -1 from an unmatched filter, falls back to the log
  // format.
  TLogFileKind kind = answer->FilterIndex >= 0 && answer->FilterIndex < 3 ? byFilter[answer->FilterIndex] : TLogFileKind::lfTlg;
  // An extension that LogFileKindOf recognises decides the kind, whatever filter was chosen.
  if (const auto ext = LogFileKindOf(answer->Path)) kind = *ext;
  // On failure the error is shown and the folder is not remembered.
  if (!SaveLogTree(MessageLog().Tree(), answer->Path, kind)) {
    ShowError(FormatMsg("Cannot write file %s", answer->Path));
    return;
  }
  RememberLogFolder(answer->Path);
}

void TfrmLogForm::LoadFromFile() {
  TFileDialogSpec request;
  request.Save = false;
  request.ObjectName = "dlgOpenLog";
  request.Title = "Open";
  request.Filters = {"Log File (*.tlg)"};
  request.DefaultExt = "tlg";
  request.InitialDir = LogFolder();
  request.FileName = "Log.tlg";
  const auto answer = AskFileName(this, request);
  if (!answer) return;
  // The folder is remembered before loading, so it is kept whatever the load does.
  RememberLogFolder(answer->Path);
  MessageLog().LoadFromFile(answer->Path);
}

void TfrmLogForm::Print() {
  QPrinter printer;
  printer.setDocName("Log");
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  PrintTo(printer);
}

void TfrmLogForm::PrintTo(QPrinter& printer) {
  // The name is set here too, because PrintTo may be given a printer that Print did not set up.
  printer.setDocName("Log");
  QTextDocument document;
  // The printout uses the view's monospace font.
  document.setDefaultFont(trvLog->font());
  TransferTreeToDocument(MessageLog().Tree(), document);
  document.print(&printer);
}

void TfrmLogForm::CloseByProgram() {
  // The flag lets closeEvent accept this close, even for a window opened with mayClose false.
  FCloseFunctionCalled = true;
  close();
}

void TfrmLogForm::closeEvent(QCloseEvent* event) {
  if (FMayClose || FCloseFunctionCalled) {
    event->accept();
    return;
  }
  // A person's close of a window that may not close minimises it instead, and the log keeps
  // running.
  event->ignore();
  showMinimized();
}

// AboutToAdd and Added bracket each insertion, so the model can tell the view about new rows both
// before and after they exist.
void TfrmLogForm::LogNodeAboutToBeAdded(const TLogNode* parent) { FModel->AboutToAdd(parent); }

void TfrmLogForm::LogNodeAdded(const TLogNode&) { FModel->Added(); }

void TfrmLogForm::LogLineAdded(const TLogNode& node) {
  // The finished line is drawn whole now.
  FModel->NodeChanged(node);
  // Only top-level lines scroll the view, so lines added beneath them leave it where it is.
  if (node.Level() == 0) trvLog->scrollTo(FModel->IndexOf(node));
}

void TfrmLogForm::LogNodeChanged(const TLogNode& node) { FModel->NodeChanged(node); }

void TfrmLogForm::LogAboutToChange() {
  // The row count is kept before the reset so that LogChanged can compare the sizes.
  FRowsBefore = FModel->rowCount();
  FModel->AboutToReset();
}

void TfrmLogForm::LogChanged() {
  FModel->Reset();
  // A view keeps room for every row it has laid out, also when they go; only
  // a new one gives back what a large log took.
  if (FRowsBefore > kRowsWorthANewView && FModel->rowCount() < FRowsBefore / 2) BuildTreeView();
  // A cleared or replaced log may have held hundreds of megabytes; they go
  // back to the system, not only to the allocator.
  ReleaseFreedMemory();
}

// The log can keep the toolkit running through PumpEvents while it works on the main thread.
void TfrmLogForm::LogProcessMessages() { PumpEvents(); }

// An existing window is reused, and only its menu and close flags change. It is shown and events
// are pumped before the log opens, so it is on screen before the first lines arrive.
TfrmLogForm* OpenLogWindow(bool showMenu, bool mayClose) {
  QPointer<TfrmLogForm>& form = TheLogForm();
  if (!form) form = new TfrmLogForm;
  form->SetMayClose(mayClose);
  form->SetShowMenu(showMenu);
  form->show();
  PumpEvents();
  MessageLog().SetStyleName(QApplication::style()->name().toStdString());
  MessageLog().Open();
  return form;
}

// The log closes first. The static pointer is cleared before the window is closed and deleted, so
// LogForm returns null meanwhile.
void CloseLogWindow() {
  MessageLog().Close();
  QPointer<TfrmLogForm>& form = TheLogForm();
  if (!form) return;
  TfrmLogForm* f = form;
  form = nullptr;
  f->CloseByProgram();
  delete f;
}

TfrmLogForm* LogForm() { return TheLogForm().data(); }

// Tab stops sit at 20 and then every 15 up to 155, so a line at level 2 starts at the stop at 35.
// Each top-level line is preceded by an empty line. Lines with pieces take each piece's colour;
// the others print black.
void TransferTreeToDocument(const TLogTree& tree, QTextDocument& document) {
  document.clear();
  if (tree.Empty()) return;
  QTextOption option = document.defaultTextOption();
  QList<QTextOption::Tab> tabs;
  tabs << QTextOption::Tab(20, QTextOption::LeftTab);
  for (int i = 1; i <= 9; ++i) tabs << QTextOption::Tab(20 + 15 * i, QTextOption::LeftTab);
  option.setTabs(tabs);
  document.setDefaultTextOption(option);
  QTextCursor cursor(&document);
  QTextCharFormat format;
  bool first = true;
  tree.ForEach([&](const TLogNode& node, int level) {
    // Black is restored for each line; otherwise the last piece's colour would carry into the
    // separator and the next line.
    format.setForeground(Qt::black);
    // Lines are separated, not ended: the document's last line needs no break.
    if (!first) cursor.insertText(QStringLiteral("\n"), format);
    first = false;
    if (level == 0) cursor.insertText(QStringLiteral("\n"), format);
    else cursor.insertText(QString(level, u'\t'), format);
    if (!node.Pieces) {
      cursor.insertText(ToQString(node.Text), format);
      return;
    }
    for (const TColStrRec& piece : *node.Pieces) {
      format.setForeground(ToQColor(piece.Col));
      cursor.insertText(ToQString(piece.Str), format);
    }
  });
}

} // namespace vornix
