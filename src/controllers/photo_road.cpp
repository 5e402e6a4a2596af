/*
 * Gives a photo queue its analysis calls through the camera controller and turns what the queue
 * reports into announcements and a changed() signal. Service trouble, recovery and sign-out are
 * said with aboutPhoto false, and final photo failures with true. The road keeps the outcome of
 * the photo that arrived last.
 */
#include "controllers/photo_road.h"

#include "controllers/camera_controller.h"
#include "controllers/road_sentences.h"
#include "core/async.h"

PhotoRoad::PhotoRoad(MyCameraController& controller, PhotoQueue::Limits limits, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_queue([&controller](QString path) { return controller.analysePhoto(std::move(path)); },
              limits, checkPhotoCompleteness, this) {
    connect(&m_queue, &PhotoQueue::photoFinished, this, &PhotoRoad::onPhotoFinished);
    connect(&m_queue, &PhotoQueue::stateChanged, this, &PhotoRoad::changed);
    // The kind only chooses the wording; see serviceTrouble.
    connect(&m_queue, &PhotoQueue::troubleStarted, this, [this](AnalysisOutcome::Kind kind) {
        say(RoadSentences::serviceTrouble(kind), false);
    });
    connect(&m_queue, &PhotoQueue::troubleEnded, this,
            [this] { say(RoadSentences::serviceBack(), false); });
    connect(&m_queue, &PhotoQueue::signedOut, this, [this] {
        say(RoadSentences::signedOut(), false);
        Q_EMIT signedOut();
    });
}

namespace {
// A function-local static shared by every road, built on first use.
PhotoQueue::Limits& limitsInForce() {
    static PhotoQueue::Limits limits;
    return limits;
}
} // namespace

PhotoQueue::Limits PhotoRoad::defaultLimits() {
    return limitsInForce();
}

void PhotoRoad::setDefaultLimits(const PhotoQueue::Limits& limits) {
    limitsInForce() = limits;
}

void PhotoRoad::onPhotoFinished(const PhotoOutcome& outcome) {
    // Successes and "nothing detected" are announced by the controller itself.
    if (!outcome.willRetry) {
        const QString sentence = RoadSentences::photoFailed(outcome.outcome.kind);
        if (!sentence.isEmpty())
            say(sentence, true);
    }
    // Example: with arrival 5 held, a late outcome for arrival 3 is still announced above but not
    // kept.
    if (m_latest && m_latest->arrival > outcome.arrival)
        return;
    m_latest = outcome;
    Q_EMIT changed();
}

void PhotoRoad::say(const QString& text, bool aboutPhoto) {
    // spawn starts the announcement without waiting for it to finish.
    spawn(m_controller.announce(text, aboutPhoto));
}
