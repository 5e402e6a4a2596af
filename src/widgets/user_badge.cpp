/*
 * Shows a spinner at once, then fetches the stored e-mail address in a spawned task and puts
 * either an error label or a UserIcon in the spinner's place. Each change goes through
 * showContent, which deletes the widget shown before.
 */
#include "widgets/user_badge.h"

#include "core/async.h"
#include "core/errors.h"
#include "platform/token_manager.h"
#include "widgets/progress_spinner.h"
#include "widgets/user_icon.h"

#include <QHBoxLayout>
#include <QLabel>

UserBadge::UserBadge(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("userBadge"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* spinner = new ProgressSpinner(this);
    spinner->setStrokeWidth(spinnerStrokeWidth);
    showContent(spinner, State::Pending);
    spawn(lookUp(this));
}

// The badge may be gone (its screen closed) by the time the store answers.
QCoro::Task<> UserBadge::lookUp(QPointer<UserBadge> badge) {
    std::optional<QString> email;
    QString error;
    bool failed = false;
    try {
        auto request = TokenManager::getUserEmail();
        email = co_await request;
    } catch (...) {
        failed = true;
        error = describeException(std::current_exception());
    }
    // This is checked after the await whether the request succeeded or failed, because the badge,
    // and its children with it, may have been destroyed in the meantime.
    if (!badge)
        co_return;
    if (failed) {
        auto* label = new QLabel(QStringLiteral("Error: ") + error, badge);
        label->setObjectName(QStringLiteral("userBadgeError"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        badge->showContent(label, State::Failed);
        co_return;
    }
    // When no address is stored, the icon gets an empty string.
    badge->showContent(new UserIcon(email.value_or(QString()), badge), State::Done);
}

void UserBadge::showContent(QWidget* content, State state) {
    delete m_content;
    m_content = content;
    m_state = state;
    // Inserting at index 0 keeps the content before the constructor's trailing stretch. An error
    // label gets stretch 1 so that its wrapped text can take the width.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, content, state == State::Failed ? 1 : 0,
                                                      Qt::AlignVCenter);
    content->show();
}
