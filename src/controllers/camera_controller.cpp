/*
 * Runs one photo's analysis for the folder-watch screen. analysePhoto calls analyse, which reads
 * the stored access token, uploads the photo with the current model selection, and on a 200 reply
 * copies the parsed result into the controller's public fields and speaks it. Those fields are
 * shared by all attempts, so a later reply overwrites an earlier one, while each attempt returns
 * its own outcome. analyse sets outcome.kind before each step, and analysePhoto turns an escaping
 * exception into that kind, or into an upload error's own kind, plus a detail and a debug line.
 * Picture widgets come from an installed factory fed by a one-entry decode cache.
 */
#include "controllers/camera_controller.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "core/settings.h"
#include "net/analysis_reply.h"
#include "net/analysis_upload.h"
#include "net/base64.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/secret_store.h"
#include "platform/speech/speech_synthesizer.h"

#include <QByteArray>
#include <QDateTime>

MyCameraController::MyCameraController(QObject* parent)
    : ControllerBase(parent)
    , tts(Facilities::makeSpeechSynthesizer()) {}

MyCameraController::~MyCameraController() = default;

// Applied before every sentence in the order language, rate, volume, pitch; a synthesiser failure
// at any step skips the rest and reaches the caller.
QCoro::Task<> MyCameraController::applySpeechSettings() {
    co_await tts->setLanguage(QStringLiteral("en-US"));
    co_await tts->setRate(0.4);
    co_await tts->setVolume(1.0);
    co_await tts->setPitch(1.0);
}

QCoro::Task<> MyCameraController::speak(QString text) {
    co_await applySpeechSettings();
    co_await tts->speak(text);
}

QCoro::Task<> MyCameraController::announce(QString text, bool aboutPhoto) {
    co_await applySpeechSettings();
    if (aboutPhoto)
        co_await tts->speakLatest(text);
    else
        co_await tts->speak(text);
}

// The token is read again on every analysis, so a sign-in made meanwhile is used by the next
// upload.
QCoro::Task<> MyCameraController::getAccessToken() {
    const std::optional<QString> token =
        co_await Facilities::secretStore().read(CredentialKeys::accessToken);
    if (!token)
        throw AppError(QStringLiteral("no access token is stored; sign in first"));
    accessToken = *token;
}

// Only the species text is cleared; counts and picture keep their last values.
void MyCameraController::resetResult() {
    result.clear();
    notifyChanged();
}

QString MyCameraController::resultSentence(const QString& category, const QString& species,
                                           std::int64_t detected, std::int64_t good,
                                           std::int64_t bad) {
    // Example: category Fish, species sardine, 5 detected, 5 good, 0 bad gives "Fish Species
    // sardine, Number of Fish Detected 5, All Fish Good"; with 3 good and 2 bad both numbers are
    // spoken.
    const QString opening = category + QStringLiteral(" Species ") + species +
                            QStringLiteral(", Number of ") + category +
                            QStringLiteral(" Detected ") + QString::number(detected);
    // When good and bad are both 0, neither "All" branch applies and the mixed sentence speaks two
    // zeros.
    if (good > 0 && bad == 0)
        return opening + QStringLiteral(", All ") + category + QStringLiteral(" Good");
    if (bad > 0 && good == 0)
        return opening + QStringLiteral(", All ") + category + QStringLiteral(" Bad");
    return opening + QStringLiteral(", Number of Good ") + category + QLatin1Char(' ') +
           QString::number(good) + QStringLiteral(", Number of Bad ") + category +
           QLatin1Char(' ') + QString::number(bad) + QLatin1Char(' ');
}

QString MyCameraController::nothingDetectedSentence(const QString& category) {
    return QStringLiteral("No ") + category + QStringLiteral(" Detected. Please try Again!");
}

QCoro::Task<> MyCameraController::getAutoResult(QString path) {
    // The outcome is discarded; callers that need it use analysePhoto.
    QCoro::Task<AnalysisOutcome> attempt = analysePhoto(std::move(path));
    co_await std::move(attempt);
}

QCoro::Task<AnalysisOutcome> MyCameraController::analysePhoto(QString path) {
    AnalysisOutcome outcome;
    try {
        co_await analyse(path, outcome);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Rethrown only to tell an UploadError apart; any other exception keeps the kind analyse
        // set for the step that failed.
        try {
            std::rethrow_exception(error);
        } catch (const UploadError& upload) {
            outcome.kind = outcomeOfUpload(upload.kind());
        } catch (...) {
            // Whatever the step under way said a failure there means (see analyse()).
        }
        outcome.detail = describeException(error);
        debugPrint(QStringLiteral("error Message is ") + outcome.detail);
    }
    // Runs on every path, so each attempt ends with loading false, even while another attempt is
    // still running.
    loading = false;
    notifyChanged();
    co_return outcome;
}

namespace {

// Joins the headers as {Name: value, ...}, read as Latin-1, for the debug output.
QString headersText(const AnalysisReply& reply) {
    QStringList pairs;
    for (const auto& [name, value] : reply.headers)
        pairs << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value);
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Names are compared without regard to case; the first match wins, and an absent header gives an
// empty value.
QByteArray headerValue(const AnalysisReply& reply, const QByteArray& name) {
    for (const auto& [key, value] : reply.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

// A request not sent and a reply too large have no closer kind and count as service failures, as
// does any unlisted value.
AnalysisOutcome::Kind MyCameraController::outcomeOfUpload(UploadError::Kind kind) {
    switch (kind) {
    case UploadError::Kind::Unreachable:
        return AnalysisOutcome::Kind::Unreachable;
    case UploadError::Kind::ConnectionBroken:
        return AnalysisOutcome::Kind::ConnectionBroken;
    case UploadError::Kind::Stalled:
        return AnalysisOutcome::Kind::TimedOut;
    case UploadError::Kind::FileUnreadable:
        return AnalysisOutcome::Kind::FileUnreadable;
    case UploadError::Kind::FileChanged:
        return AnalysisOutcome::Kind::ChangedWhileSending;
    case UploadError::Kind::NotSent:
    case UploadError::Kind::ReplyTooLarge:
        break;
    }
    return AnalysisOutcome::Kind::ServiceFailed;
}

// `outcome.kind` always says what a failure at the step under way means, so the caller can
// classify any exception that escapes.
QCoro::Task<> MyCameraController::analyse(const QString& path, AnalysisOutcome& outcome) {
    debugPrint(QStringLiteral("Getting the result"));
    loading = true;
    notifyChanged();
    // Nothing stored (or nothing readable): the operator has to sign in again.
    outcome.kind = AnalysisOutcome::Kind::SignedOut;
    co_await getAccessToken();

    // Arguments are named locals, not temporaries inside the co_await expression: g++ 12
    // destroys such temporaries twice, which frees strings the controller still holds.
    outcome.kind = AnalysisOutcome::Kind::ServiceFailed;
    const AnalysisSelection selection{mlModel, part, fishName};
    QCoro::Task<AnalysisReply> upload =
        sendAnalysisUpload(deploymentSettings().analysisUrl, accessToken, selection, path,
                           deploymentSettings().stallTimeout);
    const AnalysisReply reply = co_await std::move(upload);
    // The status is kept for every reply, so a refusal's outcome carries its code.
    outcome.statusCode = reply.statusCode;

    if (reply.statusCode == 200) {
        // BadReply covers both the text check and the parsing; only after both succeed does the
        // kind become Analysed.
        outcome.kind = AnalysisOutcome::Kind::BadReply;
        checkReplyText(reply.body);
        debugPrintUtf8(analysisReplyForLog(reply.body));
        // The parsed values land in the controller's shared fields first and are copied into the
        // outcome from there.
        applyAnalysisReply(reply.body, {result, numberOfFishes, goodFishes, badFishes, image});
        outcome.kind = AnalysisOutcome::Kind::Analysed;
        outcome.species = result;
        outcome.detected = numberOfFishes;
        outcome.good = goodFishes;
        outcome.bad = badFishes;
        outcome.image = image;
        notifyChanged();
        co_await applySpeechSettings();
        // Built only now: a reply that finished meanwhile may have changed the fields.
        const QString sentence = resultSentence(category, result, numberOfFishes.value_or(0),
                                                goodFishes.value_or(0), badFishes.value_or(0));
        co_await tts->speakLatest(sentence);
    } else if (reply.statusCode == 403) {
        // A 403 is treated as nothing detected, not as a refusal; no result field changes before
        // the notification.
        outcome.kind = AnalysisOutcome::Kind::NothingDetected;
        co_await applySpeechSettings();
        const QString sentence = nothingDetectedSentence(category);
        co_await tts->speakLatest(sentence);
        notifyChanged();
    } else {
        // Any other status is classified by kindOfStatus; a Retry-After header, parsed against the
        // current UTC time, is kept in retryAfter.
        outcome.kind = AnalysisOutcome::kindOfStatus(reply.statusCode);
        outcome.retryAfter = AnalysisOutcome::parseRetryAfter(headerValue(reply, "Retry-After"),
                                                              QDateTime::currentDateTimeUtc());
        outcome.detail =
            QStringLiteral("status %1 %2").arg(reply.statusCode).arg(reply.reasonPhrase);
        debugPrint(reply.reasonPhrase);
        debugPrint(QStringLiteral("\nThe status code is : ") + QString::number(reply.statusCode));
        debugPrint(QStringLiteral("\nResponse Headers : ") + headersText(reply));
        debugPrint(QStringLiteral("\nThe Reason Phrase is : ") + reply.reasonPhrase);
        debugPrint(QStringLiteral("Res: analysis reply (status line and headers only)"));
    }
}

const QImage& MyCameraController::decodedImage(const QString& base64) const {
    // Sharing is checked first: comparing a large picture's text is not free.
    const bool cached =
        m_hasDecoded && (m_decodedFrom.isSharedWith(base64) || m_decodedFrom == base64);
    // The cache holds one entry: a different text replaces it, and a text that is not strict
    // Base64 or not a picture caches a null image, so it is not decoded again.
    if (!cached) {
        m_decodedFrom = base64;
        m_hasDecoded = true;
        const std::optional<QByteArray> bytes = decodeBase64Strict(base64);
        m_decoded = bytes ? QImage::fromData(*bytes) : QImage();
    }
    return m_decoded;
}

namespace {
MyCameraController::PictureDisplayFactory& pictureDisplayFactory() {
    static MyCameraController::PictureDisplayFactory factory;
    return factory;
}
} // namespace

void MyCameraController::setPictureDisplayFactory(PictureDisplayFactory factory) {
    pictureDisplayFactory() = std::move(factory);
}

QWidget* MyCameraController::buildImageWidget() const {
    return buildImageWidget(image);
}

QWidget* MyCameraController::buildImageWidget(const QString& base64) const {
    const PictureDisplayFactory& make = pictureDisplayFactory();
    // Reaching this before a factory is installed stops the program with qFatal.
    if (!make)
        qFatal("The picture display factory was used before it was installed");
    // An empty text asks for the no-picture display; any other text passes the decoded image,
    // maybe null, by a pointer into the cache, which the next decode of a different text replaces.
    return make(base64.isEmpty() ? nullptr : &decodedImage(base64));
}
