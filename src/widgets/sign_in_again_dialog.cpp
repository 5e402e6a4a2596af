/*
 * A dialog asking for email and password again. Return in either field or the Sign in button leads
 * to submit, which emits signInRequested only when both fields are filled and the dialog is not
 * busy. The dialog learns the outcome only through setBusy and showFailure. updateEnabled, run on
 * every text change and on each setBusy, keeps the button's enabled state and fill colour in step
 * with the fields and the busy flag. The failure label also carries the "Signing in..." notice
 * while busy.
 */
#include "widgets/sign_in_again_dialog.h"

#include "utils/constants.h"
#include "utils/theme.h"
#include "widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int titlePixelSize = 20;
constexpr int textPixelSize = 15;
constexpr int buttonPixelSize = 14;
constexpr qreal buttonRadius = 4.0;
constexpr qreal cornerRadius = 4.0;

// Keeps the widget's other font settings, replacing only size and weight.
void setPixelSize(QWidget* widget, int size, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    widget->setFont(font);
}
} // namespace

SignInAgainDialog::SignInAgainDialog(const QString& email, QWidget* parent)
    : QWidget(parent)
    , m_email(new QLineEdit(email, this))
    , m_password(new QLineEdit(this))
    , m_failure(new QLabel(this))
    , m_signIn(
          new FilledButton(QStringLiteral("Sign in"), Constants::primaryColor, buttonRadius, this))
    , m_cancel(
          new FilledButton(QStringLiteral("Cancel"), Constants::primaryColor, buttonRadius, this)) {
    setObjectName(QStringLiteral("signInAgainDialog"));

    auto* title = new QLabel(QStringLiteral("Signed out"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    setPixelSize(title, titlePixelSize, QFont::Medium);
    auto* explanation =
        new QLabel(QStringLiteral("Sign in again to send the photos that are waiting."), this);
    explanation->setWordWrap(true);
    setPixelSize(explanation, textPixelSize);

    m_email->setObjectName(QStringLiteral("signInEmail"));
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password->setObjectName(QStringLiteral("signInPassword"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    for (QLineEdit* field : {m_email, m_password})
        setPixelSize(field, textPixelSize);

    m_failure->setObjectName(QStringLiteral("signInFailure"));
    m_failure->setWordWrap(true);
    // Plain text, so a failure reason from elsewhere is never read as markup.
    m_failure->setTextFormat(Qt::PlainText);
    setPixelSize(m_failure, textPixelSize);
    QPalette failureColours = m_failure->palette();
    failureColours.setColor(QPalette::WindowText, Constants::failureRed);
    m_failure->setPalette(failureColours);
    // Hidden until there is a failure or a busy notice to show.
    m_failure->hide();

    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    for (FilledButton* button : {m_signIn, m_cancel})
        setPixelSize(button, buttonPixelSize, QFont::Medium);

    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_signIn);
    setTabOrder(m_signIn, m_cancel);
    connect(m_signIn, &QAbstractButton::clicked, this, &SignInAgainDialog::submit);
    connect(m_email, &QLineEdit::returnPressed, this, &SignInAgainDialog::submit);
    connect(m_password, &QLineEdit::returnPressed, this, &SignInAgainDialog::submit);
    // Cancel emits cancelled directly, busy or not.
    connect(m_cancel, &QAbstractButton::clicked, this, &SignInAgainDialog::cancelled);
    connect(m_email, &QLineEdit::textChanged, this, &SignInAgainDialog::updateEnabled);
    connect(m_password, &QLineEdit::textChanged, this, &SignInAgainDialog::updateEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_signIn);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    // The bottom margin is half the others.
    layout->setContentsMargins(padding, padding, padding, padding / 2);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(m_email);
    layout->addWidget(m_password);
    layout->addWidget(m_failure);
    layout->addLayout(buttons);
    // Sets the button before any text change: with an empty password it starts disabled and half
    // transparent.
    updateEnabled();
}

QSize SignInAgainDialog::sizeHint() const {
    return {dialogWidth, heightForWidth(dialogWidth)};
}

void SignInAgainDialog::setBusy(bool busy) {
    m_busy = busy;
    m_email->setEnabled(!busy);
    m_password->setEnabled(!busy);
    // Clearing busy leaves the label as it is; the "Signing in..." notice stays until showFailure
    // replaces it.
    if (busy) {
        m_failure->setText(QStringLiteral("Signing in..."));
        m_failure->show();
    }
    updateEnabled();
}

void SignInAgainDialog::showFailure(const QString& reason) {
    m_failure->setText(reason);
    m_failure->show();
    // Focus goes back to the password with all of it selected, so typing replaces it.
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void SignInAgainDialog::submit() {
    // The same test as updateEnabled, needed because Return in a field reaches here without the
    // button.
    if (m_busy || m_email->text().isEmpty() || m_password->text().isEmpty())
        return;
    Q_EMIT signInRequested(m_email->text(), m_password->text());
}

void SignInAgainDialog::updateEnabled() {
    const bool ready = !m_busy && !m_email->text().isEmpty() && !m_password->text().isEmpty();
    m_signIn->setEnabled(ready);
    QColor fill = Constants::primaryColor;
    if (!ready)
        fill.setAlpha(0x80);
    m_signIn->setFillColor(fill);
}

void SignInAgainDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The address is usually right: the password is what is missing.
    QLineEdit* first = m_email->text().isEmpty() ? m_email : m_password;
    first->setFocus(Qt::OtherFocusReason);
}

void SignInAgainDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Only the rounded shape is filled; the corners outside it stay unpainted.
    painter.fillPath(shape, myTheme().dialogBackground);
}
