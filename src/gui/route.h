#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

// One open route on the navigator's stack. Screens carry a name ("/", "/login",
// "/PhotoWatcher"); dialogs carry none. closed() is emitted once, at the moment the route
// leaves the stack; its widget is deleted when the closing transition has ended.
class Route : public QObject {
    Q_OBJECT
public:
    Route(QString name, bool isDialog, QObject* parent);

    const QString& name() const { return m_name; }
    bool isDialog() const { return m_isDialog; }
    // The screen, or a dialog's content; nullptr while a screen is still being made.
    QWidget* widget() const { return m_widget; }
    // True from the moment the route left the stack.
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void closed();

private:
    friend class Navigator;
    QString m_name;
    bool m_isDialog;
    bool m_closed = false;
    QPointer<QWidget> m_widget;
    // What the navigator places and animates: the screen itself, or a dialog's barrier.
    QPointer<QWidget> m_frame;
    QPointer<QVariantAnimation> m_transition;
    bool m_entering = false;
    // How far the route is from its resting place: 0 in place, 1 fully out (a screen off to
    // the right, a dialog transparent).
    qreal m_offset = 0.0;
    // Where keyboard focus was when a route above covered this one.
    QPointer<QWidget> m_savedFocus;
};
