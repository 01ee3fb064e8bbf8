#pragma once

#include <QFrame>
#include <array>
#include <memory>

#include "manager/music_editor_set.h"
#include "pages/music_player.h"

class QAction;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace vornix {

class TfraMusicEditor;

// The music editor: one tab per ESC slot, the options and the combined
// preview of all ESCs, the script files, Apply and Abort. Its work is a
// TMusicEditorSet's; the frame shows it and hands the person's clicks on.
class TfraMusicEditorAll : public QFrame {
  Q_OBJECT

public:
  // player: the preview's; none: the platform's.
  explicit TfraMusicEditorAll(QWidget* parent = nullptr, std::unique_ptr<TMusicPlayer> player = nullptr);
  ~TfraMusicEditorAll() override;

  // The music folder is created when missing.
  void Init(TMusicEditorRequest& request, const std::string& musicFolder);
  // 1 (OK): the music array holds the edited tunes; 3: nothing applied; 0: open.
  int ModalResult() const { return FModalResult; }

  TMusicEditorSet& Editors() { return FEditors; }
  TfraMusicEditor* Editor(int slot) const { return FMusicEditorFrameAr.at(static_cast<std::size_t>(slot - 1)); }
  QTabWidget* Pages() const { return pcgMusicEditors; }
  QAction* PropagateAction(TMusicEditorSet::TPropagate what) const;

private:
  void btnApplyMusicClick();
  void btnAbortClick();
  void btnSaveScreenshotClick();
  void sbtnPlayMusicClick();
  void sbtnStopMusicClick();
  void pcgMusicEditorsChange(int index);
  void pcgMusicEditorsChanging();
  void cbbLoadSaveMusicChange();
  void cbbLoadSaveMusicDropDown();
  void SetModalResult(int result);
  void AttachMenus(TfraMusicEditor& editor);
  void UpdatePropagateCaptions();

  TMusicEditorSet FEditors;
  std::unique_ptr<TMusicPlayer> FPlayerAll;
  std::array<TfraMusicEditor*, 8> FMusicEditorFrameAr{};
  std::array<QWidget*, 8> FTabSheetAr{};
  int FModalResult = 0;
  bool FInitialised = false;

  QTabWidget* pcgMusicEditors = nullptr;
  QCheckBox* chbPlaybackMinusOneOctave = nullptr;
  QCheckBox* chbShowNumerator = nullptr;
  QCheckBox* chbShowSpaces = nullptr;
  QToolButton* sbtnPlayMusic = nullptr;
  QToolButton* sbtnStopMusic = nullptr;
  QPushButton* btnAnalyzeScript = nullptr;
  QComboBox* cbbLoadSaveMusic = nullptr;
  QPushButton* btnLoadMusic = nullptr;
  QPushButton* btnSaveMusic = nullptr;
  QPushButton* btnDeleteMusic = nullptr;
  QPushButton* btnApplyMusic = nullptr;
  QPushButton* btnAbort = nullptr;
  QAction* actPropagateMusicToAllESC = nullptr;
  QAction* actPropagateGenLengthToAllESC = nullptr;
  QAction* actPropagateGenIntervalToAllESC = nullptr;
};

// Shows the music editor modally; true only when it ended with OK, the music
// array then holding the edited tunes of the tabs shown.
bool ShowMusicEditor(TMusicEditorRequest& request, QWidget* owner = nullptr);

} // namespace vornix
