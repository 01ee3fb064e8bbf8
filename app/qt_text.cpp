/*
 * Helpers that turn strings and colours into the toolkit's forms and back, and that put text on
 * labels and tooltips so it is never read as markup.
 */
#include "app/qt_text.h"

#include <QLabel>
#include <QTextDocument>

namespace vornix {

QString ToQString(const std::string& text) {
  QString s = QString::fromStdString(text);
  // Only CR LF pairs become LF; a lone CR is kept.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

std::string FromQString(const QString& text) { return text.toStdString(); }

// Example: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
QColor ToQColor(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

TColor ToTColor(const QColor& colour) {
  return static_cast<TColor>(colour.red()) | static_cast<TColor>(colour.green()) << 8 | static_cast<TColor>(colour.blue()) << 16;
}

void SetEnabledTextColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = widget.palette();
  // Only the Active and Inactive groups change; the Disabled group keeps the style's colour.
  p.setColor(QPalette::Active, role, colour);
  p.setColor(QPalette::Inactive, role, colour);
  widget.setPalette(p);
}

void SetPlainText(QLabel& label, const std::string& text) {
  label.setTextFormat(Qt::PlainText);
  label.setText(ToQString(text));
}

QString PlainToolTip(const std::string& text) {
  // Empty text gives an empty tooltip, which Qt does not show at all.
  if (text.empty()) return {};
  return Qt::convertFromPlainText(ToQString(text), Qt::WhiteSpacePre);
}

void SetPlainToolTip(QWidget& widget, const std::string& text) { widget.setToolTip(PlainToolTip(text)); }

} // namespace vornix
