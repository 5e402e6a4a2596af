#pragma once

#include <QAbstractButton>

class QPainter;

// The common ground of this application's custom-drawn buttons: a pointing-hand cursor, a
// place in the Tab chain, Space, Return and Enter to press it, and the state of the highlight
// to draw. Focus shows only when the keyboard brought it: by Tab, or by a screen or dialog that
// hands its first control the focus on opening after a key press (not after a click).
class HighlightButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Highlight { None, Hover, Pressed };

    explicit HighlightButton(QWidget* parent = nullptr);

    Highlight highlight() const;
    // Whether the button has the focus and shows it.
    bool showsKeyboardFocus() const;

protected:
    // The rounded outline in the brand colour that the logout and history controls share, with
    // the highlight as a tint inside it.
    void paintOutlinedFrame(QPainter& painter, qreal borderWidth, qreal cornerRadius) const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_keyboardFocus = false;
};
