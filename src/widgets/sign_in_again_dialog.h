#pragma once

#include <QWidget>

class FilledButton;
class QLabel;
class QLineEdit;

// The content of the dialog that signs in again without leaving the screen: the e-mail address
// (filled in with the stored one), a password, and Sign in / Cancel. It only collects and
// reports; its owner runs the sign-in, shows a failure with showFailure() and closes it.
class SignInAgainDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int dialogWidth = 360;
    static constexpr int padding = 24;

    explicit SignInAgainDialog(const QString& email, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    FilledButton* signInButton() const { return m_signIn; }
    FilledButton* cancelButton() const { return m_cancel; }
    QLabel* failureText() const { return m_failure; }

    // While a sign-in runs the fields and Sign in are disabled and a line says so.
    void setBusy(bool busy);
    void showFailure(const QString& reason);

    QSize sizeHint() const override;

Q_SIGNALS:
    void signInRequested(const QString& email, const QString& password);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    void updateEnabled();

    QLineEdit* m_email;
    QLineEdit* m_password;
    QLabel* m_failure;
    FilledButton* m_signIn;
    FilledButton* m_cancel;
    bool m_busy = false;
};
