#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The system's speech synthesiser. Every operation is asynchronous and awaited by its caller;
// a failure is an AppError with a readable description.
//
// Settings take effect for the texts spoken after them. The scales are the synthesiser's own,
// the same on every platform:
// - rate: 0 to 1, where 0.5 is the voice's normal speed (0.4 is a little slower);
// - volume: 0 to 1, where 1 is full volume;
// - pitch: 1 is the voice's normal pitch (0 lowest, 2 highest).
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;

    // Gets ready to speak ahead of the first text, where starting the synthesiser is slow.
    // Failures are left for the first text to report.
    virtual void prepare() {}

    // A BCP 47 language tag such as "en-US".
    virtual QCoro::Task<> setLanguage(const QString& bcp47) = 0;
    virtual QCoro::Task<> setRate(double rate) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> setPitch(double pitch) = 0;

    // Completes once the synthesiser has taken the text (it may still be speaking, or waiting
    // for an earlier text to end); texts are spoken in full, one after the other, in the order
    // given. Fails when the synthesiser cannot speak at all.
    virtual QCoro::Task<> speak(const QString& text) = 0;

    // Like speak(), but a text given this way that is still waiting its turn when another
    // speakLatest() text arrives is dropped, so that after a burst of results the operator
    // hears the newest one, not a backlog. The text being spoken finishes, and texts given to
    // speak() are never dropped. A dropped text's call completes normally.
    //
    // By default every text is kept, as speak() does.
    virtual QCoro::Task<> speakLatest(const QString& text) { return speak(text); }
};
