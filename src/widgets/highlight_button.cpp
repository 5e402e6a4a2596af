#include "widgets/highlight_button.h"

#include <QFocusEvent>

HighlightButton::HighlightButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

HighlightButton::Highlight HighlightButton::highlight() const {
    if (isDown())
        return Highlight::Pressed;
    if (underMouse() || (m_keyboardFocus && hasFocus()))
        return Highlight::Hover;
    return Highlight::None;
}

void HighlightButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void HighlightButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

void HighlightButton::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void HighlightButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
