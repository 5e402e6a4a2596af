#pragma once

#include <QWidget>

class AuthController;
class FilledButton;
class IconGlyphButton;
class IconTextField;
class ProgressSpinner;
class QLabel;
class QScrollArea;
template <typename T>
class ControllerBuilder;

// The screen of the initial route "/login": e-mail address, password, a Login button that acts
// only when both are filled in, and a spinner while a login request runs. It lives as long as
// the application, beneath every other screen, and keeps its state across logouts.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal insetFraction = 0.07;
    static constexpr char32_t envelopeGlyph = 0xF0E0;
    static constexpr char32_t lockGlyph = 0xF023;
    static constexpr char32_t eyeGlyph = 0xF06E;
    static constexpr char32_t eyeSlashGlyph = 0xF070;

    explicit LoginScreen(QWidget* parent = nullptr);

    bool obscurePassword() const { return m_obscurePassword; }
    bool emailEmpty() const { return m_emailEmpty; }
    bool passwordEmpty() const { return m_passwordEmpty; }
    bool loginEnabled() const { return m_loginEnabled; }

    IconTextField* emailField() const { return m_emailField; }
    IconTextField* passwordField() const { return m_passwordField; }
    IconGlyphButton* eyeButton() const { return m_eyeButton; }
    FilledButton* loginButton() const { return m_loginButton; }
    ProgressSpinner* spinner() const { return m_spinner; }
    // The column of the form, kept current by the controller.
    QWidget* column() const { return m_column; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEmailChanged(const QString& text);
    void onPasswordChanged(const QString& text);
    void onEyeTapped();
    void onLoginTapped();
    void onReturnPressed();
    void updateLoginEnabled();
    void rebuild();
    // Shows the state and the controller's busy flag on the widgets already there.
    void build(const AuthController& controller);

    AuthController& m_controller;
    bool m_obscurePassword = true;
    bool m_emailEmpty = true;
    bool m_passwordEmpty = true;
    bool m_loginEnabled = false;
    bool m_shownBefore = false;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    IconTextField* m_emailField = nullptr;
    IconTextField* m_passwordField = nullptr;
    IconGlyphButton* m_eyeButton = nullptr;
    FilledButton* m_loginButton = nullptr;
    ProgressSpinner* m_spinner = nullptr;
    ControllerBuilder<AuthController>* m_builder = nullptr;
};
