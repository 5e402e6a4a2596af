#include "widgets/highlight_button.h"

#include "utils/constants.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// Notes whether the operator's last press was a key or a pointer. Focus handed out by a screen
// or dialog as it opens is where the keyboard now acts, so it is shown when the keyboard opened
// it, and not after a click.
class LastInput : public QObject {
public:
    static bool wasKeyboard() { return tracker().m_keyboard; }

    // Watches the whole application from the first button on.
    static void watch() { tracker(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_keyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            m_keyboard = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static LastInput& tracker() {
        // Owned by the application, so a later application in the same process (tests) gets a
        // tracker of its own.
        static QPointer<LastInput> instance;
        if (!instance) {
            instance = new LastInput;
            instance->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(instance);
        }
        return *instance;
    }

    bool m_keyboard = false;
};

} // namespace

HighlightButton::HighlightButton(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    LastInput::watch();
}

HighlightButton::Highlight HighlightButton::highlight() const {
    if (isDown())
        return Highlight::Pressed;
    if (underMouse() || (m_keyboardFocus && hasFocus()))
        return Highlight::Hover;
    return Highlight::None;
}

bool HighlightButton::showsKeyboardFocus() const {
    return m_keyboardFocus && hasFocus();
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
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::MouseFocusReason:
        m_keyboardFocus = false;
        break;
    default:
        m_keyboardFocus = LastInput::wasKeyboard();
        break;
    }
    QAbstractButton::focusInEvent(event);
}

void HighlightButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// Space is the button's own key already; Return and Enter act on the focused button as well.
void HighlightButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HighlightButton::paintOutlinedFrame(QPainter& painter, qreal borderWidth,
                                         qreal cornerRadius) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = borderWidth / 2.0;
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), cornerRadius - half,
                         cornerRadius - half);
    if (highlight() != Highlight::None) {
        QColor overlay = Constants::primaryColor;
        overlay.setAlpha(highlight() == Highlight::Pressed ? 0x33 : 0x14);
        painter.fillPath(frame, overlay);
    }
    painter.setPen(QPen(Constants::primaryColor, borderWidth));
    painter.drawPath(frame);
}
