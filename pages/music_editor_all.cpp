/*
 * Builds the music editor frame: eight ESC tabs, each holding a TfraMusicEditor, an "All ESC
 * together" group with options, combined play, stop and analyze, and a script file manager, plus
 * screenshot, Apply and Abort. Init connects a TMusicEditorSet's callbacks to the tab widget, the
 * player and the selection dialog, then gives each visible tab its slot's state. Clicks go through
 * RunUserAction to the set, and Apply or Abort end the dialog through a modal result. Slots are
 * numbered 1 to 8 and map to array index and tab index slot - 1.
 */
#include "pages/music_editor_all.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/dialog_host.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"
#include "base/app_folders.h"
#include "base/text.h"
#include "pages/music_editor.h"
#include "pages/music_select.h"

namespace vornix {

namespace {

const char* const ScreenshotHint = "Click here to save Screenshot\n...and copy it to clipboard as well.";

void SetHint(QWidget& widget, const char* hint) { SetPlainToolTip(widget, ExpandEscapes(hint)); }

// The script name box fills its list each time it opens.
class TScriptNameBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  // Runs OnDropDown before the list opens, so the items are refilled before the person sees them.
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// The hint is optional: the file buttons get theirs later from cbbLoadSaveMusicChange, which sets
// them from the entered name.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint = nullptr) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  if (hint) SetHint(*b, hint);
  return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  SetHint(*c, hint);
  return c;
}

} // namespace

// A null player is replaced by CreateMusicPlayer, so FPlayerAll is never null after construction.
TfraMusicEditorAll::TfraMusicEditorAll(QWidget* parent, std::unique_ptr<TMusicPlayer> player)
    : QFrame(parent), FPlayerAll(player ? std::move(player) : CreateMusicPlayer()) {
  setObjectName("Music_Editor");
  auto* column = new QVBoxLayout(this);

  pcgMusicEditors = new QTabWidget(this);
  pcgMusicEditors->setObjectName("pcgMusicEditors");
  // n is the 1-based slot and i its array index. Tabs are added in slot order, so tab index = slot
  // - 1, which pcgMusicEditorsChange relies on when it passes index + 1.
  for (int n = 1; n <= 8; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    // The sheet has no parent here; addTab reparents it to the tab widget.
    auto* sheet = new QWidget;
    sheet->setObjectName(QString("tbsESC%1").arg(n));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new TfraMusicEditor(sheet);
    editor->setObjectName(QString("fraMusicEditor%1").arg(n));
    layout->addWidget(editor);
    pcgMusicEditors->addTab(sheet, QString("ESC#%1").arg(n));
    FTabSheetAr[i] = sheet;
    FMusicEditorFrameAr[i] = editor;
  }
  column->addWidget(pcgMusicEditors, 1);

  auto* all = new QGroupBox("All ESC together", this);
  all->setObjectName("grbAllESC");
  auto* allRow = new QHBoxLayout(all);
  auto* options = new QVBoxLayout;
  chbPlaybackMinusOneOctave =
      MakeCheckBox(all, "chbPlaybackMinusOneOctave", "Play 1 Octave lower",
                   "Affects only playback through the speakers: Although the frequency is halved, usually the "
                   "simulation\\nthrough the audio system sounds more motor-like realistic, if played back one octave lower.");
  chbShowNumerator = MakeCheckBox(all, "chbShowNumerator", "Show 1/X for length",
                                  "Show or hide numerator for Note/Pause length fraction in script text.");
  chbShowSpaces = MakeCheckBox(all, "chbShowSpaces", "Show Spaces", "Show or hide between characters in script text.");
  for (QCheckBox* c : {chbPlaybackMinusOneOctave, chbShowNumerator, chbShowSpaces}) options->addWidget(c);
  allRow->addLayout(options);
  sbtnPlayMusic = new QToolButton(all);
  sbtnPlayMusic->setObjectName("sbtnPlayMusic");
  sbtnPlayMusic->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  SetHint(*sbtnPlayMusic, "Analyze the Music Scripts in the editors and playback combined Music through the speakers.");
  sbtnStopMusic = new QToolButton(all);
  sbtnStopMusic->setObjectName("sbtnStopMusic");
  sbtnStopMusic->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  SetHint(*sbtnStopMusic, "Stop playback through the speakers.");
  btnAnalyzeScript = MakeButton(all, "btnAnalyzeScript", "Analyze Script",
                                "Analyze the Music Scripts in the editors and show errors or success.");
  auto* playColumn = new QVBoxLayout;
  auto* playRow = new QHBoxLayout;
  playRow->addWidget(sbtnPlayMusic);
  playRow->addWidget(sbtnStopMusic);
  playColumn->addLayout(playRow);
  playColumn->addWidget(btnAnalyzeScript);
  allRow->addLayout(playColumn);

  auto* files = new QGroupBox("Music Script File Manager", all);
  files->setObjectName("grbMusicScriptFileManager");
  auto* filesRow = new QHBoxLayout(files);
  auto* nameBox = new TScriptNameBox(files);
  nameBox->OnDropDown = [this] { cbbLoadSaveMusicDropDown(); };
  cbbLoadSaveMusic = nameBox;
  cbbLoadSaveMusic->setObjectName("cbbLoadSaveMusic");
  // With NoInsert, typed names are never added to the list; the items come only from ScriptNames.
  cbbLoadSaveMusic->setEditable(true);
  cbbLoadSaveMusic->setInsertPolicy(QComboBox::NoInsert);
  cbbLoadSaveMusic->setMinimumContentsLength(14);
  SetHint(*cbbLoadSaveMusic,
          "Enter a name for the current Music\\nto save the Music Script as a text file,\\nor pick a file name "
          "from the drop down list to\\nload, overwrite or delete an existing Script.");
  btnLoadMusic = MakeButton(files, "btnLoadMusic", "Load");
  btnSaveMusic = MakeButton(files, "btnSaveMusic", "Save");
  btnDeleteMusic = MakeButton(files, "btnDeleteMusic", "Delete");
  filesRow->addWidget(cbbLoadSaveMusic, 1);
  for (QPushButton* b : {btnLoadMusic, btnSaveMusic, btnDeleteMusic}) filesRow->addWidget(b);
  allRow->addWidget(files, 1);
  column->addWidget(all);

  auto* bottom = new QHBoxLayout;
  QToolButton* shot = MakeScreenshotButton(this, ScreenshotHint);
  btnApplyMusic = MakeButton(this, "btnApplyMusic", "Apply Music",
                             "Save Music Script to the current ESC(s) workspace and close Music Editor.");
  btnAbort = MakeButton(this, "btnAbort", "Abort", "Close Music Editor without saving the Music Script.");
  bottom->addWidget(shot);
  bottom->addStretch(1);
  bottom->addWidget(btnApplyMusic);
  bottom->addWidget(btnAbort);
  column->addLayout(bottom);

  actPropagateMusicToAllESC = new QAction(this);
  actPropagateMusicToAllESC->setObjectName("actPropagateMusicToAllESC");
  actPropagateGenLengthToAllESC = new QAction(this);
  actPropagateGenLengthToAllESC->setObjectName("actPropagateGenLengthToAllESC");
  actPropagateGenIntervalToAllESC = new QAction(this);
  actPropagateGenIntervalToAllESC->setObjectName("actPropagateGenIntervalToAllESC");

  auto run = [](auto f) { return [f] { RunUserAction(f); }; };
  connect(btnApplyMusic, &QPushButton::clicked, this, run([this] { btnApplyMusicClick(); }));
  connect(btnAbort, &QPushButton::clicked, this, run([this] { btnAbortClick(); }));
  connect(shot, &QToolButton::clicked, this, run([this] { btnSaveScreenshotClick(); }));
  connect(sbtnPlayMusic, &QToolButton::clicked, this, run([this] { sbtnPlayMusicClick(); }));
  connect(sbtnStopMusic, &QToolButton::clicked, this, run([this] { sbtnStopMusicClick(); }));
  connect(btnAnalyzeScript, &QPushButton::clicked, this, run([this] { FEditors.AnalyzeAll(); }));
  connect(chbPlaybackMinusOneOctave, &QCheckBox::clicked, this,
          [this](bool on) { RunUserAction([this, on] { FEditors.SetPlaybackMinusOneOctave(on); }); });
  connect(chbShowNumerator, &QCheckBox::clicked, this,
          [this](bool on) { RunUserAction([this, on] { FEditors.SetShowNumeratorInScript(on); }); });
  connect(chbShowSpaces, &QCheckBox::clicked, this,
          [this](bool on) { RunUserAction([this, on] { FEditors.SetShowSpacesInScript(on); }); });
  connect(cbbLoadSaveMusic, &QComboBox::editTextChanged, this, run([this] { cbbLoadSaveMusicChange(); }));
  // Builds a click handler for a TMusicEditorSet file operation. It passes the trimmed name, so "
  // tune " becomes "tune". Afterwards it refills the list, so a saved or deleted file shows up,
  // and the button states are recomputed from it. The operation's bool result is not used.
  auto fileAction = [this](bool (TMusicEditorSet::*op)(const std::string&)) {
    return [this, op] {
      RunUserAction([this, op] {
        (FEditors.*op)(Trim(FromQString(cbbLoadSaveMusic->currentText())));
        cbbLoadSaveMusicDropDown();
      });
    };
  };
  connect(btnLoadMusic, &QPushButton::clicked, this, fileAction(&TMusicEditorSet::LoadScript));
  connect(btnSaveMusic, &QPushButton::clicked, this, fileAction(&TMusicEditorSet::SaveScript));
  connect(btnDeleteMusic, &QPushButton::clicked, this, fileAction(&TMusicEditorSet::DeleteScript));
  connect(actPropagateMusicToAllESC, &QAction::triggered, this, run([this] { FEditors.Propagate(TMusicEditorSet::ppMusic); }));
  connect(actPropagateGenLengthToAllESC, &QAction::triggered, this,
          run([this] { FEditors.Propagate(TMusicEditorSet::ppGenLength); }));
  connect(actPropagateGenIntervalToAllESC, &QAction::triggered, this,
          run([this] { FEditors.Propagate(TMusicEditorSet::ppGenInterval); }));
  // Every tab switch stops all playback before the new slot becomes active.
  connect(pcgMusicEditors, &QTabWidget::currentChanged, this, [this](int index) {
    RunUserAction([this, index] {
      pcgMusicEditorsChanging();
      pcgMusicEditorsChange(index);
    });
  });
  resize(640, 420);
}

TfraMusicEditorAll::~TfraMusicEditorAll() {
  // The tabs' frames let go of the editors' states before the states go.
  delete pcgMusicEditors;
  // Stops the preview player before the members are destroyed.
  FPlayerAll->Close();
}

void TfraMusicEditorAll::Init(TMusicEditorRequest& request, const std::string& musicFolder) {
  // The error_code overload reports a failure instead of throwing; the failure is not acted on
  // here.
  std::error_code ec;
  std::filesystem::create_directories(musicFolder, ec);
  // at() throws if the set reports a slot outside 1 to 8.
  FEditors.OnActivateSlot = [this](int slot) {
    pcgMusicEditors->setCurrentWidget(FTabSheetAr.at(static_cast<std::size_t>(slot - 1)));
  };
  FEditors.OnPlayMusic = [this](const std::string& file) { FPlayerAll->Play(file); };
  FEditors.OnStopMusic = [this] { FPlayerAll->Close(); };
  FEditors.OnSelectMusic = [this](std::vector<std::string>& list, int escNum, const TESCBool& active) {
    return ShowMusicSelect(list, escNum, active, this);
  };
  // All callbacks are set before the set's Init runs, so they are ready for any call it makes.
  FEditors.Init(request, musicFolder);
  chbPlaybackMinusOneOctave->setChecked(FEditors.PlaybackMinusOneOctave());
  chbShowNumerator->setChecked(FEditors.ShowNumeratorInScript());
  chbShowSpaces->setChecked(FEditors.ShowSpacesInScript());
  // Only visible slots get a state and menus; a hidden tab's frame stays disabled.
  for (int n = 1; n <= 8; ++n) {
    pcgMusicEditors->setTabVisible(n - 1, FEditors.Visible(n));
    if (!FEditors.Visible(n)) continue;
    TfraMusicEditor& editor = *Editor(n);
    editor.Init(FEditors.Editor(n));
    AttachMenus(editor);
  }
  // FInitialised is set before the tab switch, so a currentChanged signal from it passes the guard
  // in pcgMusicEditorsChange.
  FInitialised = true;
  pcgMusicEditors->setCurrentWidget(FTabSheetAr.at(static_cast<std::size_t>(FEditors.ActiveSlot() - 1)));
  UpdatePropagateCaptions();
  cbbLoadSaveMusicDropDown();
}

QAction* TfraMusicEditorAll::PropagateAction(TMusicEditorSet::TPropagate what) const {
  switch (what) {
  case TMusicEditorSet::ppMusic: return actPropagateMusicToAllESC;
  case TMusicEditorSet::ppGenLength: return actPropagateGenLengthToAllESC;
  case TMusicEditorSet::ppGenInterval: return actPropagateGenIntervalToAllESC;
  }
  // Reached only for a value outside the three enumerators.
  return nullptr;
}

// The same three actions are shared by every tab, and their captions follow the active slot. The
// length and interval box and label show only their propagate action as the context menu. The memo
// gets a custom menu, so that cut, copy and paste can sit next to the music propagation action.
void TfraMusicEditorAll::AttachMenus(TfraMusicEditor& editor) {
  for (QWidget* w : {static_cast<QWidget*>(editor.LengthBox()), static_cast<QWidget*>(editor.LengthLabel())}) {
    w->setContextMenuPolicy(Qt::ActionsContextMenu);
    w->addAction(actPropagateGenLengthToAllESC);
  }
  for (QWidget* w : {static_cast<QWidget*>(editor.IntervalBox()), static_cast<QWidget*>(editor.IntervalLabel())}) {
    w->setContextMenuPolicy(Qt::ActionsContextMenu);
    w->addAction(actPropagateGenIntervalToAllESC);
  }
  QPlainTextEdit* memo = editor.Memo();
  memo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(memo, &QPlainTextEdit::customContextMenuRequested, this, [this, memo](const QPoint& at) {
    // The menu lives on the stack; exec blocks until it closes, and the menu goes away when the
    // lambda returns.
    QMenu menu(memo);
    menu.addAction("Cut", memo, &QPlainTextEdit::cut)->setEnabled(memo->textCursor().hasSelection());
    menu.addAction("Copy", memo, &QPlainTextEdit::copy)->setEnabled(memo->textCursor().hasSelection());
    menu.addAction("Paste", memo, &QPlainTextEdit::paste)->setEnabled(memo->canPaste());
    menu.addSeparator();
    menu.addAction(actPropagateMusicToAllESC);
    menu.exec(memo->mapToGlobal(at));
  });
}

// The captions depend on the active slot, so they are refreshed after Init and after every tab
// change.
void TfraMusicEditorAll::UpdatePropagateCaptions() {
  for (auto what : {TMusicEditorSet::ppMusic, TMusicEditorSet::ppGenLength, TMusicEditorSet::ppGenInterval})
    PropagateAction(what)->setText(ToQString(FEditors.PropagateCaption(what)));
}

void TfraMusicEditorAll::SetModalResult(int result) {
  FModalResult = result;
  // mrNone leaves the dialog open; only the other results end it.
  if (result != mrNone) SetFrameModalResult(this, result);
}

void TfraMusicEditorAll::btnApplyMusicClick() {
  // Applied ends with OK. Unchanged ends with Abort, since there is nothing to apply. Failed
  // leaves the dialog open for correction.
  switch (FEditors.ApplyMusic()) {
  case TMusicEditorSet::arApplied: SetModalResult(mrOk); break;
  case TMusicEditorSet::arUnchanged: SetModalResult(mrAbort); break;
  case TMusicEditorSet::arFailed: SetModalResult(mrNone); break;
  }
}

void TfraMusicEditorAll::btnAbortClick() {
  // Playback is stopped before the dialog closes.
  FEditors.StopAll();
  SetModalResult(mrAbort);
}

void TfraMusicEditorAll::btnSaveScreenshotClick() { SaveScreenshot(window(), objectName().toStdString()); }

void TfraMusicEditorAll::sbtnPlayMusicClick() { FEditors.PlayAll(); }

void TfraMusicEditorAll::sbtnStopMusicClick() { FEditors.StopAll(); }

void TfraMusicEditorAll::pcgMusicEditorsChanging() { FEditors.StopAll(); }

void TfraMusicEditorAll::pcgMusicEditorsChange(int index) {
  // currentChanged arrives with -1 when no tab is current and during construction, before Init;
  // both are ignored.
  if (!FInitialised || index < 0) return;
  FEditors.SetActiveSlot(index + 1);
  UpdatePropagateCaptions();
}

void TfraMusicEditorAll::cbbLoadSaveMusicChange() {
  // Runs on every edit of the name. The enabled states and hints of the three buttons follow the
  // set's verdict on the trimmed name.
  const TMusicEditorSet::TFileButtons b = FEditors.FileButtons(Trim(FromQString(cbbLoadSaveMusic->currentText())));
  btnSaveMusic->setEnabled(b.SaveEnabled);
  btnLoadMusic->setEnabled(b.LoadEnabled);
  btnDeleteMusic->setEnabled(b.DeleteEnabled);
  SetPlainToolTip(*btnSaveMusic, b.SaveHint);
  SetPlainToolTip(*btnLoadMusic, b.LoadHint);
  SetPlainToolTip(*btnDeleteMusic, b.DeleteHint);
}

void TfraMusicEditorAll::cbbLoadSaveMusicDropDown() {
  // The typed text is kept across the refill.
  const QString text = cbbLoadSaveMusic->currentText();
  {
    // Blocks editTextChanged during clear, addItem and setEditText, so the button update runs
    // once, afterwards.
    const QSignalBlocker quiet(cbbLoadSaveMusic);
    cbbLoadSaveMusic->clear();
    for (const std::string& name : FEditors.ScriptNames()) cbbLoadSaveMusic->addItem(ToQString(name));
    cbbLoadSaveMusic->setEditText(text);
  }
  cbbLoadSaveMusicChange();
}

bool ShowMusicEditor(TMusicEditorRequest& request, QWidget* owner) {
  TfraMusicEditorAll frame;
  frame.Init(request, AppFolders().MusicFolder);
  // The frame lives on the stack for the dialog's lifetime. Closing the dialog stops all playback,
  // and only mrOk counts as success.
  const int result = ShowModalDlg(owner, &frame, true, {}, [&frame](QWidget*, bool&) { frame.Editors().StopAll(); });
  return result == mrOk;
}

} // namespace vornix
