#pragma once

#include "core/errors.h"

// Why an analysis upload failed without an answer from the service. What happens to the photo
// next depends on it: a service that cannot be reached, a connection that broke and a service
// that stalled are worth trying again; a file that changed while it was sent is sent again once
// it is complete; a file that is gone or unreadable is not.
class UploadError : public AppError {
public:
    enum class Kind {
        // No connection could be made (refused, host unknown, no network).
        Unreachable,
        // The connection was closed or reset before the reply was complete.
        ConnectionBroken,
        // No byte moved in either direction for the stall limit.
        Stalled,
        // The file is missing, not a regular file, or could not be read.
        FileUnreadable,
        // The file's size changed while it was being sent.
        FileChanged,
        // The request could not be made at all (an unusable address or token).
        NotSent,
        // The service's reply is larger than the limit; the same photo would bring it again.
        ReplyTooLarge,
    };

    UploadError(Kind kind, const QString& description)
        : AppError(description)
        , m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
