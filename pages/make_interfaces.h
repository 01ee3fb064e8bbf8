#pragma once

#include <QFrame>
#include <string>
#include <vector>

#include "base/interface_kind.h"
#include "manager/interface_maker.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace vornix {

class TDropDownComboBox;
class TSerialPort;

// The "Make interfaces" page: a board, its baud rate, the firmware kind and
// one of the files found for them, written into the board through its own
// bootloader on a port of the page's own, apart from the interface
// manager's.
class TfraMakeInterfaces : public QFrame {
  Q_OBJECT

public:
  explicit TfraMakeInterfaces(QWidget* parent = nullptr);
  ~TfraMakeInterfaces() override;

  // Each time the page is entered: aPort is the main window's port, which
  // the page takes over when it lists it.
  void Init(const std::string& aPort, bool bTestPortOnEnum);
  void RefreshTexts();
  // Lists the files for the board and kind chosen; false when there are none.
  bool RefreshFirmwareFiles();
  bool MakeInterface();

  TSerialPort& ComPort() const { return FMaker.ComPort(); }
  const std::vector<std::string>& HexFilePaths() const { return FHexFilePaths; }
  const std::string& ArduHexDir() const { return FArduHexDir; }

private:
  QWidget* IndicatorRow(const char* name, const std::vector<TESCInterfaceType>& kinds);
  void FillPortList();
  void cbxComPortsDropDown();
  void cbxComPortsCloseUp();
  void ccbArduinoBoardsChange();
  void rdbtnMakeArduinoClick();
  TInterfaceFirmwareKind Kind() const;

  TInterfaceMaker FMaker; // holds FComPort
  std::string FArduHexDir;
  std::vector<std::string> FHexFilePaths;

  QGroupBox* grbMakeArduino = nullptr;
  QComboBox* ccbArduinoBoards = nullptr;
  QComboBox* ccbxArduinoBaudrates = nullptr;
  QRadioButton* rdbtnMakeArduino1Wire = nullptr;
  QRadioButton* rdbtnMakeArduino4Way = nullptr;
  QWidget* pnlIndicatorArduino1Wire = nullptr;
  QWidget* pnlIndicatorArduino4Way = nullptr;
  QComboBox* cbxArduHexFiles = nullptr;
  QPushButton* btnMakeArduinoInterface = nullptr;
  TDropDownComboBox* cbxComPorts = nullptr;
};

} // namespace vornix
