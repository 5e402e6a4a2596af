#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ProgressSpinner;
class QLabel;
class UserIcon;

// The place of the user badge on the home screen. It asks for the stored e-mail address when
// it is made and shows, by the state of that request, a spinner, the error, or the UserIcon.
class UserBadge : public QWidget {
    Q_OBJECT
public:
    enum class State { Pending, Failed, Done };
    static constexpr qreal spinnerStrokeWidth = 4.0;

    explicit UserBadge(QWidget* parent = nullptr);

    State state() const { return m_state; }
    // The widget on show: a ProgressSpinner, a QLabel with the error, or a UserIcon.
    QWidget* content() const { return m_content; }

private:
    static QCoro::Task<> lookUp(QPointer<UserBadge> badge);
    void showContent(QWidget* content, State state);

    State m_state = State::Pending;
    QWidget* m_content = nullptr;
};
