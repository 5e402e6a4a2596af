/*
 * A rounded, colour-filled button whose size follows its text and whose paint lays a translucent
 * tint of the text colour over the fill while hovered, focused from the keyboard or pressed.
 */
#include "widgets/filled_button.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int horizontalPadding = 16;
constexpr int minimumButtonHeight = 36;
} // namespace

FilledButton::FilledButton(const QString& text, const QColor& fill, qreal radius, QWidget* parent)
    : HighlightButton(parent)
    , m_fill(fill)
    , m_radius(radius) {
    setText(text);
    QPalette colours = palette();
    // The text is white in every palette group, so it reads on the filled shape.
    colours.setColor(QPalette::ButtonText, Qt::white);
    setPalette(colours);
}

void FilledButton::setFillColor(const QColor& fill) {
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

QSize FilledButton::sizeHint() const {
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    // Text 60 by 17 pixels gives 92 by 36: 16 on each side, and at least 36 tall.
    return {textSize.width() + 2 * horizontalPadding,
            std::max(minimumButtonHeight, textSize.height() + 16)};
}

QSize FilledButton::minimumSizeHint() const {
    // Equal to sizeHint, so a layout never squeezes the button below its text.
    return sizeHint();
}

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, m_fill);
    // The press highlight: the text colour laid thinly over the fill.
    int overlayAlpha = 0;
    if (highlight() == Highlight::Pressed)
        overlayAlpha = 0x3D;
    else if (highlight() == Highlight::Hover)
        overlayAlpha = 0x14;
    if (overlayAlpha > 0) {
        QColor overlay = palette().color(QPalette::ButtonText);
        overlay.setAlpha(overlayAlpha);
        painter.fillPath(shape, overlay);
    }
    // The text is drawn after the tint so it keeps its full colour.
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
