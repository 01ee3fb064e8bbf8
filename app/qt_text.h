#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <string>

#include "log/log_tree.h"

class QLabel;
class QWidget;

namespace vornix {

// Text of the plain libraries (UTF-8, CR LF line ends) as the toolkit shows it.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// Colours are kept as 0x00BBGGRR.
QColor ToQColor(TColor colour);
TColor ToTColor(const QColor& colour);

// A fixed colour for a control's text (role WindowText or ButtonText) while
// it is enabled; disabled, it greys out as the style draws disabled text.
void SetEnabledTextColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour);

// Text that may come from an ESC, a file or the server is never read as
// markup. Labels get it with the plain-text format; tooltips are always
// markup to the toolkit, so the text is escaped into a paragraph that keeps
// its line breaks.
void SetPlainText(QLabel& label, const std::string& text);
QString PlainToolTip(const std::string& text);
void SetPlainToolTip(QWidget& widget, const std::string& text);

} // namespace vornix
