#pragma once

#include <QComboBox>
#include <QToolButton>

namespace vornix {

// A slot button that tells which mouse button pressed it and whether Shift
// was held: the selection rules differ for each.
class TESCButton : public QToolButton {
  Q_OBJECT

public:
  TESCButton(int number, QWidget* parent = nullptr);
  int Number() const { return FNumber; }

signals:
  void mouseDown(int number, bool right, bool shift);

protected:
  void mousePressEvent(QMouseEvent* event) override;

private:
  int FNumber;
};

// A list box that reports opening and closing its list, and ignores typed
// keys: a key would otherwise pick an entry (and a port) by its first letter.
// Closing is reported once the list has applied the row picked in it: the
// list closes first and sets the row afterwards.
class TDropDownComboBox : public QComboBox {
  Q_OBJECT

public:
  using QComboBox::QComboBox;
  void showPopup() override;
  void hidePopup() override;

signals:
  void dropDown();
  void closeUp();

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vornix
