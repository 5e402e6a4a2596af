#pragma once

#include "widgets/highlight_button.h"

#include <QColor>

// A button drawn as a rounded, filled shape with centred text, as the login form and the
// confirmation dialog use. It always reacts to a click: whether the click does anything is up
// to its owner, which shows that by the fill colour it gives.
class FilledButton : public HighlightButton {
    Q_OBJECT
public:
    FilledButton(const QString& text, const QColor& fill, qreal radius, QWidget* parent = nullptr);

    const QColor& fillColor() const { return m_fill; }
    void setFillColor(const QColor& fill);
    qreal radius() const { return m_radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};
