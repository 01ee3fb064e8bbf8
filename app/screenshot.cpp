/*
 * Grabs a widget as a picture and puts it, with any dialog text, on the clipboard. It then asks
 * for a file name, proposing a dated numbered name in the remembered folder, and writes the
 * picture as PNG and the text beside it as .txt. It also builds the small button that starts this,
 * drawing the button's disk icon itself.
 */
#include "app/screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QToolButton>
#include <QWidget>

#include "app/file_dialogs.h"
#include "app/qt_text.h"
#include "base/app_folders.h"
#include "base/bytes.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "base/main_ini_file.h"
#include "base/text.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

// A floppy disk, the sign for saving: blue body, white label, grey shutter.
QIcon DiskIcon() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1B, 0x33, 0x5C), 1.5));
  p.setBrush(QColor(0x2F, 0x5F, 0xB3));
  p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 5, 16, 10));
  p.setBrush(QColor(0xC8, 0xC8, 0xC8));
  p.drawRect(QRectF(10, 20, 12, 8));
  p.setBrush(QColor(0x2F, 0x5F, 0xB3));
  p.drawRect(QRectF(17, 21.5, 3, 5));
  return QIcon(picture);
}

struct TPathParts {
  std::string Folder; // with its trailing '/', or empty
  std::string Stem;
  std::string Ext; // with its period, or empty
};

// Only '/' separates folders. Example: "a/b/x.tar.png" gives "a/b/", "x.tar" and ".png"; ".cfg"
// has its dot at 0, so the whole name is the stem.
TPathParts Split(const std::string& path) {
  TPathParts p;
  std::string name = path;
  if (const auto slash = path.rfind('/'); slash != std::string::npos) {
    p.Folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    p.Stem = name.substr(0, dot);
    p.Ext = name.substr(dot);
  } else {
    p.Stem = name;
  }
  return p;
}

// QSaveFile writes to a temporary file and replaces the target only on commit; cancelWriting
// discards a half-written picture.
bool SavePng(const QPixmap& picture, const std::string& path) {
  QSaveFile file(ToQString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!picture.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

} // namespace

// Returns a name without folder or extension: the stem, "_", the two-digit year, month and day,
// "_", then the first number from 1 to 9 whose file does not yet exist in the folder.
std::string ProposedScreenshotName(const std::string& nameHint, const std::string& folder, int year, int month, int day) {
  const TPathParts hint = Split(nameHint);
  const std::string ext = hint.Ext.empty() ? std::string(".png") : hint.Ext;
  const std::string base = hint.Stem + "_" + FormatMsg("%.2d%.2d%.2d", year - 2000, month, day) + "_";
  for (int n = 1; n <= 9; ++n) {
    const std::string candidate = base + std::to_string(n);
    if (!QFileInfo::exists(ToQString(IncludeTrailingPathDelimiter(folder) + candidate + ext))) return candidate;
  }
  // When all nine names exist, the ninth is proposed anyway.
  return base + "9";
}

QToolButton* MakeScreenshotButton(QWidget* parent, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName("btnScreenshot");
  button->setText("<");
  button->setIcon(DiskIcon());
  button->setIconSize(QSize(16, 16));
  // Icon-only style, so the "<" text is not drawn while the icon is set.
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setFixedSize(20, 20);
  button->setToolTip(hint);
  return button;
}

std::string ScreenshotNameFromText(const std::string& text) {
  // Spaces and hyphens are removed after sanitising, and the result is cut to at most 30 code
  // points.
  std::string name = SanitizeFileName(StripSpecialChars(text, true));
  std::string kept;
  for (char c : name)
    if (c != ' ' && c != '-') kept += c;
  // 30 characters, not bytes: a cut inside a UTF-8 sequence would leave a broken name.
  std::string out;
  std::size_t i = 0;
  for (int count = 0; count < 30 && i < kept.size(); ++count) {
    const std::size_t from = i;
    // NextCodePoint moves i past one whole code point, and the bytes between from and i are
    // copied.
    NextCodePoint(kept, i);
    out.append(kept, from, i - from);
  }
  return out;
}

void SaveScreenshot(QWidget* control, const std::string& nameHint, const std::string& dialogText) {
  // A hidden or zero-sized widget has nothing to grab, so nothing happens.
  if (!control || !control->isVisible() || control->size().isEmpty()) return;
  control->repaint();
  // The repaint and event pass make the grab show the current content.
  QApplication::processEvents();
  const QPixmap picture = control->grab();
  if (picture.isNull()) return;

  auto* data = new QMimeData;
  data->setImageData(picture.toImage());
  if (!dialogText.empty()) data->setText(ToQString(dialogText));
  // The clipboard takes ownership of the QMimeData.
  QApplication::clipboard()->setMimeData(data);

  TMainIniFile* store = MainIniFile();
  const TPathParts hint = Split(nameHint);
  std::string folder = hint.Folder;
  // The folder comes from the hint's path; otherwise it is the stored screenshot folder, or the
  // application's own screenshot folder when there is no store.
  if (folder.empty()) folder = store ? store->ScreenshotDir() : AppFolders().ScreenshotFolder;
  const QDate today = QDate::currentDate();

  TFileDialogSpec request;
  request.Save = true;
  request.ObjectName = "dlgSavePicture";
  request.Title = dialogText.empty() ? "Save screenshot to file..." : "Save screenshot and dialog text to file...";
  request.Filters = {"Portable Network Graphic (*.png)"};
  request.DefaultExt = "png";
  request.InitialDir = folder;
  request.FileName = ProposedScreenshotName(nameHint, folder, today.year(), today.month(), today.day());

  QWidget* window = control->window();
  // The window is lowered while the file dialog is open so it does not cover the dialog, and
  // raised afterwards.
  window->lower();
  const auto answer = AskFileName(window, request);
  window->raise();
  if (!answer) return;

  const TPathParts chosen = Split(answer->Path);
  // The folder is remembered as soon as a path is chosen, before anything is written.
  if (store && !chosen.Folder.empty()) store->SetScreenshotDir(chosen.Folder);
  // Paths of four bytes or fewer write nothing.
  if (answer->Path.size() <= 4) return;
  // The picture is written only when the chosen extension is .png; with another extension only the
  // text file is written.
  if (SameText(chosen.Ext, ".png") && !SavePng(picture, answer->Path)) ShowError(FormatMsg("Cannot write file %s", answer->Path));
  if (!dialogText.empty()) {
    // Example: "/d/Err_1.png" gives "/d/Err_1.txt".
    const std::string textPath = chosen.Folder + chosen.Stem + ".txt";
    if (!WriteFileAtomically(textPath, dialogText)) ShowError(FormatMsg("Cannot write file %s", textPath));
  }
}

} // namespace vornix
