/*
 * Sizes and paints the history control: the outlined frame from HighlightButton, with a clock
 * glyph and the word beside it centred together as one block.
 */
#include "widgets/history_button.h"

#include "utils/icon_fonts.h"

#include <QFontMetrics>
#include <QKeySequence>
#include <QPainter>

HistoryButton::HistoryButton(QWidget* parent)
    : HighlightButton(parent)
    , m_glyphFont(IconFonts::font(IconFonts::Style::Solid, glyphPixelSize)) {
    setObjectName(QStringLiteral("historyButton"));
    // The ampersand makes Alt+H the button's shortcut.
    setText(QStringLiteral("&History"));
    QFont textFont = font();
    textFont.setPixelSize(textPixelSize);
    textFont.setWeight(QFont::Medium);
    setFont(textFont);
    // The accessible name and tooltip leave out the ampersand; the tooltip spells Alt+H in the
    // platform's own notation.
    setAccessibleName(QStringLiteral("History"));
    setToolTip(QStringLiteral("Past batches (%1)")
                   .arg(QKeySequence(Qt::ALT | Qt::Key_H).toString(QKeySequence::NativeText)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HistoryButton::sizeHint() const {
    const QString glyph = IconFonts::glyph(clockGlyph);
    // Measured from the plain word so the ampersand in text() adds no width; a 16 wide glyph and a
    // 55 wide word give 16 + 8 + 55 + 36 = 115.
    const int content = QFontMetrics(m_glyphFont).horizontalAdvance(glyph) + glyphGap +
                        fontMetrics().horizontalAdvance(QStringLiteral("History"));
    return {content + 2 * horizontalPadding, buttonHeight};
}

QSize HistoryButton::minimumSizeHint() const {
    return sizeHint();
}

void HistoryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOutlinedFrame(painter, borderWidth, cornerRadius);

    const QString glyph = IconFonts::glyph(clockGlyph);
    const int glyphWidth = QFontMetrics(m_glyphFont).horizontalAdvance(glyph);
    const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("History"));
    // Left edge of the glyph, gap and word taken as one block, centred in the button.
    int left = (width() - glyphWidth - glyphGap - textWidth) / 2;
    painter.setPen(contentColor());
    painter.setFont(m_glyphFont);
    painter.drawText(QRect(left, 0, glyphWidth, height()), Qt::AlignCenter, glyph);
    left += glyphWidth + glyphGap;
    painter.setFont(font());
    // TextShowMnemonic turns the ampersand into an underline under the H instead of drawing it.
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignCenter | Qt::TextShowMnemonic,
                     text());
}
