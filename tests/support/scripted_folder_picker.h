#pragma once

#include "core/errors.h"
#include "platform/folder_picker.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>

// A folder picker for tests: it answers at once from a queue of scripted answers (a folder,
// a cancel or a failure), so a test never waits on a dialog. With the queue empty it answers
// as a cancelled dialog would.
class ScriptedFolderPicker : public FolderPicker {
public:
    struct Answer {
        std::optional<QString> folder;
        QString failure; // when set, the call fails with this description
    };

    void chooseNext(const QString& folder) { m_answers.push_back({folder, {}}); }
    void cancelNext() { m_answers.push_back({std::nullopt, {}}); }
    void failNext(const QString& description) { m_answers.push_back({std::nullopt, description}); }

    // How often the picker was asked so far.
    int askCount() const { return m_asked; }
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    // Runs on every call, before the answer is given (a test can look at the screen while
    // the "dialog" is up).
    std::function<void()> onAsk;

    QCoro::Task<std::optional<QString>> pickFolder() override {
        ++m_asked;
        if (onAsk)
            onAsk();
        if (m_answers.empty())
            co_return std::nullopt;
        const Answer answer = m_answers.front();
        m_answers.pop_front();
        if (!answer.failure.isEmpty())
            throw AppError(answer.failure);
        co_return answer.folder;
    }

private:
    std::deque<Answer> m_answers;
    int m_asked = 0;
};
