#pragma once

#include "widgets/highlight_button.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class Route;

// The logout control of the home screen: a small framed power-off symbol. A tap asks for
// confirmation in a dialog; "Yes" removes the stored credentials and returns to the login
// screen, "No" (or a tap beside the dialog) only closes the dialog.
class LogoutButton : public HighlightButton {
    Q_OBJECT
public:
    static constexpr char32_t powerOffGlyph = 0xF011;
    static constexpr int glyphPixelSize = 24;
    static constexpr qreal padding = 6.5;
    static constexpr qreal borderWidth = 1.0;
    static constexpr qreal cornerRadius = 10.0;
    static QColor glyphColor() { return QColor::fromRgba(0xFF0C343D); }

    explicit LogoutButton(QWidget* parent = nullptr);

    // Set by the dialog's answer: true after "Yes", false after "No".
    bool confirmed() const { return m_confirmed; }
    // The open confirmation dialog's route, if any.
    Route* dialogRoute() const { return m_dialog; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _displayDialog();
    void onYes();
    void onNo();
    // Removes the three credential entries, each removal reported on the debug output as it
    // completes; the summary line comes first. What could not be removed is shown in a red
    // banner over the login screen. Owns nothing of the control, which may be gone long before
    // the stores answer.
    static QCoro::Task<> _removeTokens();

    bool m_confirmed = false;
    QPointer<Route> m_dialog;
};
