/*
 * Builds the frame for one ESC's music script and binds it to a TMusicEditorState. The constructor
 * lays the widgets out in a three-row grid and routes each widget signal through RunUserAction to
 * a handler that forwards the change to the state. The frame stays disabled until Init attaches a
 * state. From then on, the state reports every change through its OnChanged callback, which calls
 * UpdateConfigControls to refresh all controls, and FUpdating stops that refresh from writing text
 * back into the state. The destructor and any second Init clear the callback, so a state is never
 * left calling into a frame that has let go of it.
 */
#include "pages/music_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/qt_text.h"
#include "app/user_action.h"
#include "base/text.h"
#include "core/music_editor_state.h"
#include "core/vornix.h"

namespace vornix {

namespace {

// Hints are kept with the stored escapes.
void SetHint(QWidget& widget, const char* hint) { SetPlainToolTip(widget, ExpandEscapes(hint)); }

// Makes a flat, auto-raised button whose icon comes from the parent's style, so parent must not be
// null.
QToolButton* MakeToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  SetHint(*b, hint);
  return b;
}

// Fills sixteen items, "0" to "15", so that an item's index equals its value. UpdateConfigControls
// sets the index straight from the state's value, and the change handlers pass the chosen index on
// as the value; picking "8" gives index 8.
QComboBox* MakeNibbleBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (int i = 0; i <= 15; ++i) box->addItem(QString::number(i));
  return box;
}

} // namespace

TfraMusicEditor::TfraMusicEditor(QWidget* parent) : QFrame(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);

  memMusicNotes = new QPlainTextEdit(this);
  memMusicNotes->setObjectName("memMusicNotes");
  memMusicNotes->setTabChangesFocus(true);
  SetPlainToolTip(*memMusicNotes, TVornix().GetParameterHint(Eep_Note_Array_ID));
  // The script memo spans all eight columns of row 0.
  grid->addWidget(memMusicNotes, 0, 0, 1, 8);

  actMusicOn = new QAction("Music On", this);
  actMusicOn->setObjectName("actMusicOn");
  actMusicOn->setCheckable(true);
  chbMusicOn = new QCheckBox("Music On", this);
  chbMusicOn->setObjectName("chbMusicOn");
  SetHint(*chbMusicOn, "Enable play Music at ESC startup");
  lblLength = new QLabel("Gen. Length", this);
  lblLength->setObjectName("lblLength");
  cbbLength = MakeNibbleBox(this, "cbbLength");
  lblInterval = new QLabel("Gen. Interval", this);
  lblInterval->setObjectName("lblInterval");
  cbbInterval = MakeNibbleBox(this, "cbbInterval");
  // Both the label and the box get the hint, so hovering either one shows it. The doubled
  // backslash keeps "\n" as an escape until SetHint expands it.
  for (QWidget* w : {static_cast<QWidget*>(lblLength), static_cast<QWidget*>(cbbLength)})
    SetHint(*w, "Scale general length for all Music Notes.\\n8 = neutral length");
  for (QWidget* w : {static_cast<QWidget*>(lblInterval), static_cast<QWidget*>(cbbInterval)})
    SetHint(*w, "Set general interval for all Music Notes.\\n0 = no pause between Notes");
  sbtnUNDO_Eep_Note_Config = MakeToolButton(this, "sbtnUNDO_Eep_Note_Config", QStyle::SP_ArrowBack, "Undo changes");
  sbtnDEFAULT_Eep_Note_Config =
      MakeToolButton(this, "sbtnDEFAULT_Eep_Note_Config", QStyle::SP_DialogResetButton, "Restore factory default value");
  grid->addWidget(chbMusicOn, 1, 0);
  grid->addWidget(lblLength, 1, 1, Qt::AlignRight);
  grid->addWidget(cbbLength, 1, 2);
  grid->addWidget(lblInterval, 1, 3, Qt::AlignRight);
  grid->addWidget(cbbInterval, 1, 4);
  grid->addWidget(sbtnUNDO_Eep_Note_Config, 1, 5);
  grid->addWidget(sbtnDEFAULT_Eep_Note_Config, 1, 6);

  sbtnPlay = MakeToolButton(this, "sbtnPlay", QStyle::SP_MediaPlay,
                            "Analyze the Music Script in the editor and playback through the speakers.");
  sbtnStop = MakeToolButton(this, "sbtnStop", QStyle::SP_MediaStop, "Stop playback through the speakers.");
  actAnalyzeScript = new QAction("Analyze Script", this);
  actAnalyzeScript->setObjectName("actAnalyzeScript");
  btnAnalyzeScript = new QPushButton("Analyze Script", this);
  btnAnalyzeScript->setObjectName("btnAnalyzeScript");
  SetHint(*btnAnalyzeScript, "Analyze the Music Script in the editor and show errors or success.");
  actSetGotMusic = new QAction("Set GOT Music", this);
  actSetGotMusic->setObjectName("actSetGotMusic");
  btnSetGotMusic = new QPushButton("Set GOT Music", this);
  btnSetGotMusic->setObjectName("btnSetGotMusic");
  SetHint(*btnSetGotMusic, "Load GOT Music as example.");
  // With autoDefault off, neither button turns into the default button and catches the Enter key.
  for (QPushButton* b : {btnAnalyzeScript, btnSetGotMusic}) b->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addWidget(sbtnPlay);
  row->addWidget(sbtnStop);
  row->addStretch(1);
  row->addWidget(btnAnalyzeScript);
  row->addWidget(btnSetGotMusic);
  grid->addLayout(row, 2, 0, 1, 8);
  // Column 7 takes all spare width, so columns 0 to 6 keep their natural size.
  grid->setColumnStretch(7, 1);

  // Every handler runs as a user action: a script error box ends it, never the loop.
  auto run = [](auto f) { return [f] { RunUserAction(f); }; };
  connect(memMusicNotes, &QPlainTextEdit::textChanged, this, run([this] { memMusicNotesChange(); }));
  connect(cbbLength, &QComboBox::activated, this, [this](int i) { RunUserAction([this, i] { cbbLengthChange(i); }); });
  connect(cbbInterval, &QComboBox::activated, this, [this](int i) { RunUserAction([this, i] { cbbIntervalChange(i); }); });
  // The box triggers the action. On a checkable action, QAction::trigger toggles the action's own
  // checked state, so the value handed on is the action's new state. UpdateConfigControls then
  // sets both the box and the action from the state, keeping them alike.
  connect(chbMusicOn, &QCheckBox::clicked, actMusicOn, &QAction::trigger);
  connect(actMusicOn, &QAction::triggered, this, [this](bool on) { RunUserAction([this, on] { actMusicOnExecute(on); }); });
  connect(sbtnPlay, &QToolButton::clicked, this, run([this] { sbtnPlayClick(); }));
  connect(sbtnStop, &QToolButton::clicked, this, run([this] { sbtnStopClick(); }));
  connect(sbtnUNDO_Eep_Note_Config, &QToolButton::clicked, this, run([this] { sbtnUNDO_Eep_Note_ConfigClick(); }));
  connect(sbtnDEFAULT_Eep_Note_Config, &QToolButton::clicked, this, run([this] { sbtnDEFAULT_Eep_Note_ConfigClick(); }));
  connect(btnAnalyzeScript, &QPushButton::clicked, actAnalyzeScript, &QAction::trigger);
  connect(actAnalyzeScript, &QAction::triggered, this, run([this] { actAnalyzeScriptExecute(); }));
  connect(btnSetGotMusic, &QPushButton::clicked, actSetGotMusic, &QAction::trigger);
  connect(actSetGotMusic, &QAction::triggered, this, run([this] { actSetGotMusicExecute(); }));
  // Disabled until Init gives the frame a state to edit.
  setEnabled(false);
}

TfraMusicEditor::~TfraMusicEditor() {
  // Clears the callback, so a state that outlives the frame never calls into a deleted frame.
  if (FState) FState->OnChanged = nullptr;
}

void TfraMusicEditor::Init(TMusicEditorState& state) {
  // Detaches from any earlier state first, so that state stops calling this frame.
  if (FState) FState->OnChanged = nullptr;
  FState = &state;
  FState->OnChanged = [this] { UpdateConfigControls(); };
  setEnabled(true);
  UpdateConfigControls();
}

void TfraMusicEditor::UpdateConfigControls() {
  // Without a state there is nothing to show. FUpdating blocks re-entry when the setters below
  // raise signals that lead back here.
  if (!FState || FUpdating) return;
  FUpdating = true;
  const TMusicEditorState& s = *FState;
  // The text is compared first because setPlainText resets the cursor and the undo history and
  // emits textChanged. Skipping it when the text is equal keeps the caret in place while the
  // person types.
  if (memMusicNotes->toPlainText() != ToQString(s.Text())) memMusicNotes->setPlainText(ToQString(s.Text()));
  // setCurrentIndex does not emit activated, which only a choice by the user raises, so this
  // cannot loop back into cbbLengthChange.
  cbbLength->setCurrentIndex(s.Note_Len_Work());
  cbbInterval->setCurrentIndex(s.Note_Intv_Work());
  const bool on = s.MusicOn();
  chbMusicOn->setChecked(on);
  actMusicOn->setChecked(on);
  // Length and interval can be changed only while music is on.
  for (QWidget* w : {static_cast<QWidget*>(cbbLength), static_cast<QWidget*>(cbbInterval), static_cast<QWidget*>(lblLength),
                     static_cast<QWidget*>(lblInterval)})
    w->setEnabled(on);
  sbtnUNDO_Eep_Note_Config->setEnabled(s.MusicChanged());
  sbtnDEFAULT_Eep_Note_Config->setEnabled(!s.IsFactoryDefault());
  // Play needs a playable script and music on; Stop needs only a playable script.
  sbtnPlay->setEnabled(s.Playable() && on);
  sbtnStop->setEnabled(s.Playable());
  btnAnalyzeScript->setEnabled(s.TextHasData());
  actAnalyzeScript->setEnabled(s.TextHasData());
  FUpdating = false;
}

void TfraMusicEditor::memMusicNotesChange() {
  // Text set by UpdateConfigControls arrives here while FUpdating is true and is not written back.
  if (FState && !FUpdating) FState->SetText(FromQString(memMusicNotes->toPlainText()));
}

// These forwarders do no null check. They are reached through the frame's widgets, and those stay
// disabled until Init sets FState.
void TfraMusicEditor::cbbLengthChange(int index) { FState->SetLength(index); }

void TfraMusicEditor::cbbIntervalChange(int index) { FState->SetInterval(index); }

void TfraMusicEditor::sbtnPlayClick() { FState->Play(); }

void TfraMusicEditor::sbtnStopClick() { FState->DoPlayerExit(); }

void TfraMusicEditor::sbtnDEFAULT_Eep_Note_ConfigClick() { FState->SetDefault(); }

void TfraMusicEditor::sbtnUNDO_Eep_Note_ConfigClick() { FState->Undo(); }

void TfraMusicEditor::actAnalyzeScriptExecute() { FState->AnalyzeScript(true); }

void TfraMusicEditor::actMusicOnExecute(bool on) { FState->SetMusicOn(on); }

void TfraMusicEditor::actSetGotMusicExecute() { FState->SetGotMusic(); }

} // namespace vornix
