#pragma once

#include "controllers/photo_queue.h"

#include <QObject>

#include <optional>

class MyCameraController;

// One watch's photos on their way through the analysis controller: the queue that sends them,
// what the operator hears when the road changes, and the outcome of the latest photo, which
// is the one the screen shows.
class PhotoRoad : public QObject {
    Q_OBJECT
public:
    PhotoRoad(MyCameraController& controller, PhotoQueue::Limits limits, QObject* parent = nullptr);

    PhotoQueue& queue() { return m_queue; }
    const PhotoQueue& queue() const { return m_queue; }

    // The outcome of the photo that arrived last among those that have one. A late outcome
    // of an earlier photo does not replace it.
    const std::optional<PhotoOutcome>& latest() const { return m_latest; }

    // The limits of the roads made from now on; tests shorten the pauses and waits.
    static PhotoQueue::Limits defaultLimits();
    static void setDefaultLimits(const PhotoQueue::Limits& limits);

Q_SIGNALS:
    // The latest outcome or the queue's state changed.
    void changed();
    // The service no longer accepts the sign-in.
    void signedOut();

private:
    void onPhotoFinished(const PhotoOutcome& outcome);
    void say(const QString& text, bool aboutPhoto);

    MyCameraController& m_controller;
    PhotoQueue m_queue;
    std::optional<PhotoOutcome> m_latest;
};
