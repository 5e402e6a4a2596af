/*
 * Keeps one application-wide MyTheme and turns it into the palette that applyMyTheme installs
 * together with the Fusion style.
 */
#include "utils/theme.h"

#include <QApplication>
#include <QStyleFactory>

// Built on the first call and shared after that.
const MyTheme& myTheme() {
    static const MyTheme theme;
    return theme;
}

QPalette MyTheme::palette() const {
    QPalette palette;
    const QColor text = QColor::fromRgba(0xDD000000);
    const QColor disabledText = QColor::fromRgba(0x61000000);
    // All three colour groups get the same roles, so an inactive window looks like an active one.
    // Only the text roles change when disabled, to disabledText.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, screenBackground);
        palette.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        palette.setColor(group, QPalette::Base, Qt::white);
        // Canvas also serves buttons and midlight, so these sit slightly apart from the white
        // Base.
        palette.setColor(group, QPalette::AlternateBase, canvas);
        palette.setColor(group, QPalette::Text, disabled ? disabledText : text);
        palette.setColor(group, QPalette::PlaceholderText, disabledText);
        palette.setColor(group, QPalette::Button, canvas);
        palette.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, primary);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, primary);
        palette.setColor(group, QPalette::LinkVisited, primary);
        palette.setColor(group, QPalette::ToolTipBase, dialogBackground);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, Qt::white);
        palette.setColor(group, QPalette::Midlight, canvas);
        palette.setColor(group, QPalette::Mid, QColor::fromRgba(0xFFBDBDBD));
        palette.setColor(group, QPalette::Dark, QColor::fromRgba(0xFF9E9E9E));
        palette.setColor(group, QPalette::Shadow, QColor::fromRgba(0xFF000000));
    }
    return palette;
}

void applyMyTheme() {
    // Fusion draws the same everywhere and takes its colours only from our palette, so a
    // system switch between light and dark mode changes nothing.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(myTheme().palette());
}
