#pragma once

#include "widgets/highlight_button.h"

#include <QColor>
#include <QFont>

// A round icon button showing one icon-font glyph, with the usual hover and press highlight.
// Its default size is 48 by 48 with a 24 pixel glyph.
class IconGlyphButton : public HighlightButton {
    Q_OBJECT
public:
    static constexpr int defaultSide = 48;
    static constexpr int defaultGlyphSize = 24;

    IconGlyphButton(const QString& glyph, const QFont& font, const QColor& color,
                    QWidget* parent = nullptr);

    QString glyph() const { return text(); }
    void setGlyph(const QString& glyph) { setText(glyph); }
    const QFont& glyphFont() const { return m_font; }
    const QColor& glyphColor() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QColor m_color;
};
