#pragma once

#include <QColor>
#include <QPalette>

// The one look of the application, the same in light and dark system modes.
struct MyTheme {
    QColor primary = QColor::fromRgba(0xFF7A5548);
    QColor primaryLight = QColor::fromRgba(0xFFE3A282);
    QColor primaryDark = QColor::fromRgba(0xFFFFF4E6);
    QColor canvas = QColor::fromRgba(0xFFFAFAFA);
    QColor screenBackground = QColor::fromRgba(0xFFF5F3F3);
    QColor secondaryHeader = QColor::fromRgba(0xFFFDF4E7);
    QColor dialogBackground = Qt::white;
    QColor indicator = QColor::fromRgba(0xFF7A5548);
    QColor titleBarBackground = QColor::fromRgba(0xFF7A5548);

    // A complete light palette built from the entries above, so nothing is left for the
    // system's colour scheme to fill in.
    QPalette palette() const;
};

const MyTheme& myTheme();

// Applies the style and palette to the whole application.
void applyMyTheme();
