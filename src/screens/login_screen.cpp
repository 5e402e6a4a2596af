/*
 * Builds the sign-in form once in the constructor and then only changes it in place. The e-mail
 * and password fields are bound to the AuthController found in the ServiceRegistry, and each text
 * change updates two emptiness flags. Those flags, together with the show-password toggle, go
 * through rebuild to the ControllerBuilder, whose callback is build. build paints the Login
 * button, the password echo, the eye glyph and the spinner from those flags and the controller's
 * isLoading. A tap on Login, or Return in either field, hands the controller's loginUser task to
 * spawn, and only when both fields are filled.
 */
#include "screens/login_screen.h"

#include "controllers/auth_controller.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "gui/controller_builder.h"
#include "utils/constants.h"
#include "utils/icon_fonts.h"
#include "widgets/filled_button.h"
#include "widgets/hint_line_edit.h"
#include "widgets/icon_glyph_button.h"
#include "widgets/icon_text_field.h"
#include "widgets/logo_picture.h"
#include "widgets/progress_spinner.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int logoHeight = 70;
constexpr int headingPixelSize = 34;
constexpr int subheadingPixelSize = 16;
constexpr int loginButtonHeight = 45;
constexpr qreal loginButtonRadius = 20.0;
constexpr int loginTextPixelSize = 15;

// Alpha 0x80 is 128 of 255, so the brand colour is about half opaque; it is used for the eye glyph
// and for the fill of a disabled Login button.
QColor primaryAtHalf() {
    QColor colour = Constants::primaryColor;
    colour.setAlpha(0x80);
    return colour;
}

// Plain text format, so characters in the text are shown as they stand and not read as markup.
QLabel* makeText(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Constants::primaryColor);
    label->setPalette(colours);
    return label;
}

} // namespace

// The AuthController is looked up once and held by reference for the screen's whole life.
LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent)
    , m_controller(ServiceRegistry::find<AuthController>()) {
    setObjectName(QStringLiteral("loginScreen"));

    // The column has no parent until m_scroll->setWidget takes it below.
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("loginColumn"));
    m_emailField =
        new IconTextField(IconFonts::glyph(envelopeGlyph), QStringLiteral("Email"), m_column);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly |
                                                  Qt::ImhNoAutoUppercase);
    m_passwordField =
        new IconTextField(IconFonts::glyph(lockGlyph), QStringLiteral("Password"), m_column);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_eyeButton = new IconGlyphButton(
        IconFonts::glyph(eyeSlashGlyph),
        IconFonts::font(IconFonts::Style::Solid, IconTextField::iconPixelSize), primaryAtHalf());
    m_eyeButton->setObjectName(QStringLiteral("eyeButton"));
    m_eyeButton->setAccessibleName(QStringLiteral("Show password"));
    m_passwordField->setTrailing(m_eyeButton);

    m_loginButton =
        new FilledButton(QStringLiteral("Login"), primaryAtHalf(), loginButtonRadius, m_column);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setFixedHeight(loginButtonHeight);
    m_loginButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont loginFont = m_loginButton->font();
    loginFont.setPixelSize(loginTextPixelSize);
    m_loginButton->setFont(loginFont);

    // The spinner stays hidden until build sees the controller's isLoading flag.
    m_spinner = new ProgressSpinner(m_column);
    m_spinner->setColor(Constants::primaryColor);
    m_spinner->hide();

    // The two stretches share the spare height equally, so the form sits vertically centred when
    // the window is taller than the column.
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new LogoPicture(logoHeight, m_column));
    column->addSpacing(50);
    column->addWidget(
        makeText(QStringLiteral("Welcome back"), headingPixelSize, QFont::Bold, m_column));
    column->addSpacing(10);
    column->addWidget(makeText(QStringLiteral("Login to your account"), subheadingPixelSize,
                               QFont::Normal, m_column));
    column->addSpacing(50);
    column->addWidget(m_emailField);
    column->addSpacing(20);
    column->addWidget(m_passwordField);
    column->addSpacing(20);
    column->addWidget(m_loginButton);
    column->addSpacing(20);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The column scrolls rather than being squeezed when the window is too short for it.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes no focus of its own, so Tab moves straight between the form's
    // controls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // With the widget resizable and the horizontal bar off, the column always has the viewport's
    // width and can only scroll vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
    m_scroll->setWidget(m_column);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_scroll);

    // Both emptiness flags start true, so Login stays off until each field has reported a text
    // change.
    m_emailField->bindTo(m_controller.emailController);
    m_passwordField->bindTo(m_controller.passwordController);
    connect(&m_controller.emailController, &TextInputModel::textChanged, this,
            &LoginScreen::onEmailChanged);
    connect(&m_controller.passwordController, &TextInputModel::textChanged, this,
            &LoginScreen::onPasswordChanged);
    connect(m_eyeButton, &QAbstractButton::clicked, this, &LoginScreen::onEyeTapped);
    connect(m_loginButton, &QAbstractButton::clicked, this, &LoginScreen::onLoginTapped);
    for (const IconTextField* field : {m_emailField, m_passwordField})
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, &LoginScreen::onReturnPressed);

    // The builder gets build as its callback; rebuild below hands every redraw to it.
    m_builder = new ControllerBuilder<AuthController>(
        m_column, [this](AuthController& controller) { build(controller); });

    // Keyboard order is e-mail, password, eye button, Login.
    setTabOrder(m_emailField->lineEdit(), m_passwordField->lineEdit());
    setTabOrder(m_passwordField->lineEdit(), m_eyeButton);
    setTabOrder(m_eyeButton, m_loginButton);
}

// The e-mail field takes the keyboard when the screen first appears; the navigator keeps that
// focus for the screen's later returns.
void LoginScreen::showEvent(QShowEvent* event) {
    if (!m_shownBefore) {
        m_shownBefore = true;
        m_emailField->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    // The margin is the same on all four sides and follows the width alone: a 400 px wide screen
    // gets qRound(400 × 0.07) = 28 px.
    const int inset = qRound(event->size().width() * insetFraction);
    layout()->setContentsMargins(inset, inset, inset, inset);
    QWidget::resizeEvent(event);
}

void LoginScreen::onEmailChanged(const QString& text) {
    m_emailEmpty = text.isEmpty();
    updateLoginEnabled();
}

void LoginScreen::onPasswordChanged(const QString& text) {
    m_passwordEmpty = text.isEmpty();
    updateLoginEnabled();
}

// Only from the two flags: what the fields hold is judged when it changes, by length alone.
void LoginScreen::updateLoginEnabled() {
    // For example, an e-mail of "a" with an empty password gives false, and the Login button is
    // drawn at half colour.
    m_loginEnabled = !m_emailEmpty && !m_passwordEmpty;
    rebuild();
}

void LoginScreen::onEyeTapped() {
    // Each tap flips the flag; the redraw switches the echo mode, the glyph and the accessible
    // name together.
    m_obscurePassword = !m_obscurePassword;
    rebuild();
}

void LoginScreen::onLoginTapped() {
    // Focus anywhere inside this screen is dropped first, even when the button is disabled and no
    // login follows.
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused))
        focused->clearFocus();
    // A disabled Login button still takes clicks, so the flag is checked here before any request
    // is started.
    if (m_loginEnabled)
        spawn(m_controller.loginUser());
}

// Return in a field stands for a tap on an enabled Login button; on a disabled one it would
// only take the focus away, which leaves a keyboard user lost.
void LoginScreen::onReturnPressed() {
    if (m_loginEnabled)
        onLoginTapped();
}

void LoginScreen::rebuild() {
    // All state changes meet here so that the widgets are redrawn in one place, build.
    m_builder->rebuild();
}

void LoginScreen::build(const AuthController& controller) {
    // Full brand colour when enabled, the half-opaque shade otherwise.
    m_loginButton->setFillColor(m_loginEnabled ? Constants::primaryColor : primaryAtHalf());
    m_passwordField->lineEdit()->setEchoMode(m_obscurePassword ? QLineEdit::Password
                                                               : QLineEdit::Normal);
    m_eyeButton->setGlyph(IconFonts::glyph(m_obscurePassword ? eyeSlashGlyph : eyeGlyph));
    m_eyeButton->setAccessibleName(m_obscurePassword ? QStringLiteral("Show password")
                                                     : QStringLiteral("Hide password"));
    // The spinner follows the controller's busy flag and not this screen's own flags.
    m_spinner->setVisible(controller.isLoading);
}
