#pragma once

#include "core/errors.h"
#include "platform/save_file_picker.h"

#include <QString>

#include <deque>
#include <optional>

// A save-file picker for tests: it answers at once from a queue of scripted answers (a path,
// a cancel or a failure), so a test never waits on a dialog, and remembers what it was offered.
// With the queue empty it answers as a cancelled dialog would.
class ScriptedSaveFilePicker : public SaveFilePicker {
public:
    struct Answer {
        std::optional<QString> path;
        QString failure; // when set, the call fails with this description
    };

    void chooseNext(const QString& path) { m_answers.push_back({path, {}}); }
    void cancelNext() { m_answers.push_back({std::nullopt, {}}); }
    void failNext(const QString& description) { m_answers.push_back({std::nullopt, description}); }

    // How often the picker was asked so far, and what it was offered the last time.
    int askCount() const { return m_asked; }
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    const QString& lastSuggestedName() const { return m_suggestedName; }
    const QString& lastFilter() const { return m_filter; }

    QCoro::Task<std::optional<QString>> pickSaveFile(QString suggestedName,
                                                     QString filter) override {
        ++m_asked;
        m_suggestedName = suggestedName;
        m_filter = filter;
        if (m_answers.empty())
            co_return std::nullopt;
        const Answer answer = m_answers.front();
        m_answers.pop_front();
        if (!answer.failure.isEmpty())
            throw AppError(answer.failure);
        co_return answer.path;
    }

private:
    std::deque<Answer> m_answers;
    int m_asked = 0;
    QString m_suggestedName;
    QString m_filter;
};
