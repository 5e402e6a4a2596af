/*
 * Converts the synthesiser's rate, pitch and volume onto Qt's scales, and picks by score the voice
 * that best speaks a wanted locale.
 */
#include "platform/speech/speech_voice_settings.h"

#include <QStringList>

#include <algorithm>

namespace SpeechVoiceSettings {

double qtRate(double rate) {
    // A rate of 0.4 gives 2*0.4-1 = -0.2 and 0.5 gives 0; the clamp catches rates outside 0..1.
    return std::clamp(2.0 * rate - 1.0, -1.0, 1.0);
}

double qtPitch(double pitch) {
    return std::clamp(pitch - 1.0, -1.0, 1.0);
}

double qtVolume(double volume) {
    return std::clamp(volume, 0.0, 1.0);
}

std::optional<qsizetype> chooseVoice(const QList<VoiceInfo>& voices, const QLocale& wanted) {
    QStringList territoryNames;
    if (wanted.territory() != QLocale::AnyTerritory) {
        territoryNames << QLocale::territoryToString(wanted.territory())
                       << wanted.nativeTerritoryName();
        // What espeak-ng calls its voice for the United States.
        if (wanted.territory() == QLocale::UnitedStates)
            territoryNames << QStringLiteral("America");
    }

    std::optional<qsizetype> best;
    int bestScore = -1;
    // Each voice of the wanted language scores 4 for the same territory, 2 for naming it and 1 for
    // not being a variant, so for en-US "English (America)" gets 7 and "English (America)+Max" 6.
    for (qsizetype i = 0; i < voices.size(); ++i) {
        const VoiceInfo& voice = voices.at(i);
        if (voice.locale.language() != wanted.language())
            continue;
        int score = 0;
        if (voice.locale.territory() == wanted.territory())
            score += 4;
        if (std::any_of(territoryNames.begin(), territoryNames.end(), [&](const QString& name) {
                return !name.isEmpty() && voice.name.contains(name, Qt::CaseInsensitive);
            }))
            score += 2;
        // espeak-ng names the variants of a voice "Voice+Variant".
        if (!voice.name.contains(QLatin1Char('+')))
            score += 1;
        // The first match always beats -1, so best is set before a tie reads it; ties go to the
        // shorter name.
        if (score > bestScore ||
            (score == bestScore && voice.name.size() < voices.at(*best).name.size())) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

} // namespace SpeechVoiceSettings
