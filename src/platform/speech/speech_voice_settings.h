#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// How the synthesiser's settings map onto Qt's speech engine, shared by the synthesiser and the
// worker thread that drives the engine.
namespace SpeechVoiceSettings {

// Our scales on Qt's: rate 0..1 (0.5 normal) on -1..1 (0 normal), pitch with 1 normal on -1..1
// (0 normal), volume 0..1 on 0..1. Values outside are clamped.
double qtRate(double rate);
double qtPitch(double pitch);
double qtVolume(double volume);

// Which of the voices to speak the language with: one of exactly that language and territory
// if there is one, preferring a voice that names the territory and is not a variant of another
// voice ("English (America)" rather than "English (Caribbean)" or "English (America)+Max").
// Nothing when no voice speaks the language.
struct VoiceInfo {
    QString name;
    QLocale locale;
};
std::optional<qsizetype> chooseVoice(const QList<VoiceInfo>& voices, const QLocale& wanted);

} // namespace SpeechVoiceSettings
