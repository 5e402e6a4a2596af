#include "gui/dialog_barrier.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

DialogBarrier::DialogBarrier(QWidget* content, bool dismissible, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_dismissible(dismissible) {
    setObjectName(QStringLiteral("dialogBarrier"));
    auto* layout = new QVBoxLayout(this);
    // The usual inset of a dialog from the window's edges.
    layout->setContentsMargins(40, 24, 40, 24);
    layout->addWidget(content, 0, Qt::AlignCenter);
    // Shown now rather than by the layout's deferred call, so that focus can go to the
    // content as soon as the dialog opens.
    content->show();
}

void DialogBarrier::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), dimColor());
}

bool DialogBarrier::isOnDimArea(const QPoint& position) const {
    return !m_content || !m_content->geometry().contains(position);
}

// A tap is a press and a release both on the dim area; presses on the content that the
// content ignores end here too and must not close the dialog.
void DialogBarrier::mousePressEvent(QMouseEvent* event) {
    m_pressedOnDimArea =
        event->button() == Qt::LeftButton && isOnDimArea(event->position().toPoint());
    event->accept();
}

void DialogBarrier::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_pressedOnDimArea && event->button() == Qt::LeftButton &&
                        isOnDimArea(event->position().toPoint());
    m_pressedOnDimArea = false;
    event->accept();
    if (tapped && m_dismissible)
        Q_EMIT dismissRequested();
}

void DialogBarrier::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        event->accept();
        Q_EMIT dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
