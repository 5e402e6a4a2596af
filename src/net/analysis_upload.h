#pragma once

#include "core/settings.h"
#include "net/analysis_reply.h"
#include "net/reply_stall_guard.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

// The model fields that go with every photo.
struct AnalysisSelection {
    QString mlModel;
    QString part;
    QString fishName;
};

// Uploads one photo to the analysis service: a POST of a multipart/form-data body holding the
// fixed device fields, the model selection and the file, streamed from disk with its exact
// length declared up front. Each call uses a connection of its own, closed when it is done.
//
// Fails with UploadError, before anything is sent, when the file is missing, not a regular file
// or unreadable, or when the token cannot be put in a header; and while sending when the
// connection fails, no byte moves either way for `stallLimit`, or the file changes size or
// becomes unreadable. A 200 reply whose body is, or says it is, larger than `maxReplyBytes` is
// aborted at once and fails with UploadError (ReplyTooLarge, the service's failure: sending
// the photo again would bring the same reply); no more than that is ever held.
QCoro::Task<AnalysisReply>
sendAnalysisUpload(QUrl url, QString accessToken, AnalysisSelection selection, QString filePath,
                   std::chrono::milliseconds stallLimit = defaultStallLimit,
                   qint64 maxReplyBytes = deploymentSettings().maxAnalysisReplyBytes);
