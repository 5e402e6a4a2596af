#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// The dimmed layer that a dialog is drawn on: it covers the whole navigator, swallows every
// click meant for the screens beneath and holds the dialog's content in its centre. A tap on
// the dim area (or Escape) asks for the dialog to close when it is dismissible.
class DialogBarrier : public QWidget {
    Q_OBJECT
public:
    // Black at 54 %, the usual modal scrim.
    static QColor dimColor() { return QColor(0, 0, 0, 138); }

    DialogBarrier(QWidget* content, bool dismissible, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    bool isDismissible() const { return m_dismissible; }

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isOnDimArea(const QPoint& position) const;

    QPointer<QWidget> m_content;
    bool m_dismissible;
    bool m_pressedOnDimArea = false;
};
