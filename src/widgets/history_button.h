#pragma once

#include "widgets/highlight_button.h"

#include <QColor>

// The home screen's way to the history of past batches: a clock turning back and the word
// "History" in a rounded frame of the brand colour, like the logout control's. Its text
// underlines the H of Alt+H, which presses it.
class HistoryButton : public HighlightButton {
    Q_OBJECT
public:
    static constexpr char32_t clockGlyph = 0xF1DA; // Font Awesome solid "clock-rotate-left"
    static constexpr int glyphPixelSize = 16;
    static constexpr int textPixelSize = 15;
    static constexpr int buttonHeight = 39;
    static constexpr int horizontalPadding = 18;
    static constexpr int glyphGap = 8;
    static constexpr qreal borderWidth = 1.0;
    static constexpr qreal cornerRadius = 10.0;
    static QColor contentColor() { return QColor::fromRgba(0xFF0C343D); }

    explicit HistoryButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_glyphFont;
};
