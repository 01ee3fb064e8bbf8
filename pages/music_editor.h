#pragma once

#include <QFrame>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vornix {

class TMusicEditorState;

// One ESC's tab of the music editor: the script, "Music On", the general
// length and interval, undo and default, play and stop, "Analyze Script"
// and "Set GOT Music". It shows and edits a TMusicEditorState, which keeps
// the rules.
class TfraMusicEditor : public QFrame {
  Q_OBJECT

public:
  explicit TfraMusicEditor(QWidget* parent = nullptr);
  ~TfraMusicEditor() override;

  // Shows and edits the state from now on; it must outlive the frame's use.
  void Init(TMusicEditorState& state);

  QPlainTextEdit* Memo() const { return memMusicNotes; }
  QCheckBox* MusicOnBox() const { return chbMusicOn; }
  QComboBox* LengthBox() const { return cbbLength; }
  QComboBox* IntervalBox() const { return cbbInterval; }
  QLabel* LengthLabel() const { return lblLength; }
  QLabel* IntervalLabel() const { return lblInterval; }

private:
  // Shows what the state holds now.
  void UpdateConfigControls();

  void memMusicNotesChange();
  void cbbLengthChange(int index);
  void cbbIntervalChange(int index);
  void sbtnPlayClick();
  void sbtnStopClick();
  void sbtnDEFAULT_Eep_Note_ConfigClick();
  void sbtnUNDO_Eep_Note_ConfigClick();
  void actAnalyzeScriptExecute();
  void actMusicOnExecute(bool on);
  void actSetGotMusicExecute();

  TMusicEditorState* FState = nullptr;
  bool FUpdating = false;

  QPlainTextEdit* memMusicNotes = nullptr;
  QCheckBox* chbMusicOn = nullptr;
  QLabel* lblLength = nullptr;
  QComboBox* cbbLength = nullptr;
  QLabel* lblInterval = nullptr;
  QComboBox* cbbInterval = nullptr;
  QToolButton* sbtnUNDO_Eep_Note_Config = nullptr;
  QToolButton* sbtnDEFAULT_Eep_Note_Config = nullptr;
  QToolButton* sbtnPlay = nullptr;
  QToolButton* sbtnStop = nullptr;
  QPushButton* btnAnalyzeScript = nullptr;
  QPushButton* btnSetGotMusic = nullptr;
  QAction* actAnalyzeScript = nullptr;
  QAction* actMusicOn = nullptr;
  QAction* actSetGotMusic = nullptr;
};

} // namespace vornix
