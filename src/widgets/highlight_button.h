#pragma once

#include <QAbstractButton>

// The common ground of this application's custom-drawn buttons: a pointing-hand cursor, a
// place in the Tab chain, and the state of the highlight to draw. Focus shows only when the
// keyboard brought it (Tab), not when a screen hands its first control the focus on opening.
class HighlightButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Highlight { None, Hover, Pressed };

    explicit HighlightButton(QWidget* parent = nullptr);

    Highlight highlight() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_keyboardFocus = false;
};
