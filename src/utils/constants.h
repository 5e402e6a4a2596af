#pragma once

#include <QColor>

// Brand colours, used explicitly by the screens (they are not the theme's colours).
namespace Constants {
inline const QColor primaryColor = QColor::fromRgba(0xFF16505C);
inline const QColor secondaryColor = QColor::fromRgba(0xFFE5F0EA);
inline const QColor successGreen = QColor::fromRgba(0xFF4CAF50);
inline const QColor failureRed = QColor::fromRgba(0xFFF44336);
} // namespace Constants
