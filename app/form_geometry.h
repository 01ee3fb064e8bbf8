#pragma once

#include <QWidget>

#include "base/main_ini_file.h"

namespace vornix {

// Moves a window's place between the widget and the settings store's record.
TFormGeometry FormGeometryOf(const QWidget& form);
void ApplyFormGeometry(QWidget& form, const TFormGeometry& geometry);

// A saved place that no screen shows is moved onto the nearest screen.
void ReadFormStateSizePos(const TMainIniFile& store, QWidget& form);
void WriteFormStateSizePos(TMainIniFile& store, const QWidget& form);

} // namespace vornix
