#pragma once

#include <QImage>

// The picture on the main window's caption button: 15 × 12 pixels, a taskbar with its
// notification area.
QImage TrayGlyph();
