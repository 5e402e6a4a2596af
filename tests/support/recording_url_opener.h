#pragma once

#include "core/errors.h"
#include "platform/url_opener.h"

#include <QStringList>

// A URL opener for tests: it records every address it is given and answers as told, or fails
// with an error of its own.
class RecordingUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> open(const QString& address) override {
        opened.append(address);
        if (!failure.isEmpty())
            throw AppError(failure);
        co_return answer;
    }

    QStringList opened;
    bool answer = true;
    QString failure; // when set, every call fails with this description
};
