#pragma once

#include <QFrame>
#include <array>
#include <string>
#include <vector>

#include "manager/music_editor_set.h"

class QComboBox;
class QPushButton;

namespace vornix {

// Picks, per ESC, which tune of a script file to load: one row per ESC with
// the file's section names.
class TfraMusicSelect : public QFrame {
  Q_OBJECT

public:
  explicit TfraMusicSelect(QWidget* parent = nullptr);

  // AMusicList: the file's sections in; after OK one name per ESC 1..8 (empty: none).
  void Init(std::vector<std::string>& AMusicList, int ESCNum, const TESCBool& AActiveESCs);
  int ModalResult() const { return FModalResult; }

  QComboBox* ComboBox(int escNum) const { return ComboBoxAr.at(static_cast<std::size_t>(escNum - 1)); }
  QWidget* Row(int escNum) const { return PanelAr.at(static_cast<std::size_t>(escNum - 1)); }

private:
  void btnOKClick();
  void btnAbortClick();
  void btnSaveScreenshotClick();
  void SetModalResult(int result);

  std::vector<std::string>* FMusicList = nullptr;
  std::array<QComboBox*, 8> ComboBoxAr{};
  std::array<QWidget*, 8> PanelAr{};
  QPushButton* btnOK = nullptr;
  QPushButton* btnAbort = nullptr;
  int FModalResult = 0;
};

// True for OK; AMusicList then holds one section name per ESC.
bool ShowMusicSelect(std::vector<std::string>& AMusicList, int ESCNum, const TESCBool& AActiveESCs, QWidget* owner = nullptr);

} // namespace vornix
