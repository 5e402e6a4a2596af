/*
 * Fixed sentences for the road's announcements, one function each, returned as string literals
 * with no state.
 */
#include "controllers/road_sentences.h"

namespace RoadSentences {

QString serviceTrouble(AnalysisOutcome::Kind kind) {
    switch (kind) {
    case AnalysisOutcome::Kind::Unreachable:
        return QStringLiteral("Analysis service unreachable. Photos will be sent when it is back.");
    case AnalysisOutcome::Kind::TimedOut:
        return QStringLiteral(
            "Analysis service not answering. Photos will be sent when it answers.");
    // Every kind other than the two above gets the general trouble sentence.
    default:
        return QStringLiteral("Analysis service in trouble. Photos will be sent again shortly.");
    }
}

QString serviceBack() {
    return QStringLiteral("Analysis service is back.");
}

QString signedOut() {
    return QStringLiteral("Signed out. Please sign in again.");
}

QString folderLost() {
    return QStringLiteral("Watched folder lost. Photos are not being analysed.");
}

QString folderBack() {
    return QStringLiteral("Watched folder is back. Photos are analysed again.");
}

QString photoFailed(AnalysisOutcome::Kind kind) {
    switch (kind) {
    case AnalysisOutcome::Kind::Refused:
        return QStringLiteral("Photo refused by the analysis service.");
    case AnalysisOutcome::Kind::Incomplete:
        return QStringLiteral("Photo incomplete. It was not analysed.");
    case AnalysisOutcome::Kind::FileUnreadable:
        return QStringLiteral("Photo could not be read. It was not analysed.");
    // Both kinds share one sentence.
    case AnalysisOutcome::Kind::ServiceFailed:
    case AnalysisOutcome::Kind::BadReply:
        return QStringLiteral("Analysis failed for this photo.");
    // Any other kind gives an empty string, which onPhotoFinished takes as nothing to say.
    default:
        return {};
    }
}

} // namespace RoadSentences
