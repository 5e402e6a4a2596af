/*
 * A glyph button with a fixed 48 by 48 size hint that paints a round tint behind its glyph while
 * highlighted.
 */
#include "widgets/icon_glyph_button.h"

#include <QPainter>

#include <algorithm>

IconGlyphButton::IconGlyphButton(const QString& glyph, const QFont& font, const QColor& color,
                                 QWidget* parent)
    : HighlightButton(parent)
    , m_font(font)
    , m_color(color) {
    setText(glyph);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IconGlyphButton::sizeHint() const {
    // The hint ignores the glyph and its font, so a larger font is given no more room.
    return {defaultSide, defaultSide};
}

QSize IconGlyphButton::minimumSizeHint() const {
    return sizeHint();
}

void IconGlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight is the glyph's own colour, faint on hover or keyboard focus and stronger
    // while pressed.
    int highlightAlpha = 0;
    if (highlight() == Highlight::Pressed)
        highlightAlpha = 0x30;
    else if (highlight() == Highlight::Hover)
        highlightAlpha = 0x14;
    if (highlightAlpha > 0) {
        QColor overlay = m_color;
        overlay.setAlpha(highlightAlpha);
        // The circle takes the shorter side and is centred, so a 60 by 48 button gets a 48 wide
        // circle starting at x 6.
        const int side = std::min(width(), height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
    }
    painter.setFont(m_font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
