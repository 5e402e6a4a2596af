#include "controllers/camera_controller.h"

#include "controllers/analysis_reply.h"
#include "controllers/analysis_upload.h"
#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/facilities.h"
#include "platform/secret_store.h"
#include "platform/speech_synthesizer.h"
#include "utils/base64.h"
#include "utils/credential_keys.h"
#include "utils/settings.h"
#include "widgets/result_picture.h"

#include <QByteArray>

MyCameraController::MyCameraController(QObject* parent)
    : ControllerBase(parent)
    , tts(Facilities::makeSpeechSynthesizer()) {}

MyCameraController::~MyCameraController() = default;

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

QCoro::Task<> MyCameraController::getAccessToken() {
    const std::optional<QString> token =
        co_await Facilities::secretStore().read(CredentialKeys::accessToken);
    if (!token)
        throw AppError(QStringLiteral("no access token is stored; sign in first"));
    accessToken = *token;
}

void MyCameraController::resetResult() {
    result.clear();
    notifyChanged();
}

QString MyCameraController::resultSentence(const QString& category, const QString& species,
                                           std::int64_t detected, std::int64_t good,
                                           std::int64_t bad) {
    const QString opening = category + QStringLiteral(" Species ") + species +
                            QStringLiteral(", Number of ") + category +
                            QStringLiteral(" Detected ") + QString::number(detected);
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
    try {
        co_await analyse(path);
    } catch (...) {
        debugPrint(QStringLiteral("error Message is ") +
                   describeException(std::current_exception()));
    }
    loading = false;
    notifyChanged();
}

namespace {

QString headersText(const AnalysisReply& reply) {
    QStringList pairs;
    for (const auto& [name, value] : reply.headers)
        pairs << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value);
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

QCoro::Task<> MyCameraController::analyse(const QString& path) {
    debugPrint(QStringLiteral("Getting the result"));
    loading = true;
    notifyChanged();
    co_await getAccessToken();

    // Arguments are named locals, not temporaries inside the co_await expression: g++ 12
    // destroys such temporaries twice, which frees strings the controller still holds.
    const ModelSelection selection{mlModel, part, fishName};
    QCoro::Task<AnalysisReply> upload =
        sendAnalysisUpload(deploymentSettings().analysisUrl, accessToken, selection, path);
    const AnalysisReply reply = co_await std::move(upload);

    if (reply.statusCode == 200) {
        checkReplyText(reply.body);
        debugPrintUtf8(reply.body);
        applyAnalysisReply(reply.body, {result, numberOfFishes, goodFishes, badFishes, image});
        notifyChanged();
        co_await applySpeechSettings();
        // Built only now: a reply that finished meanwhile may have changed the fields.
        const QString sentence = resultSentence(category, result, numberOfFishes.value_or(0),
                                                goodFishes.value_or(0), badFishes.value_or(0));
        co_await tts->speak(sentence);
    } else if (reply.statusCode == 403) {
        co_await applySpeechSettings();
        const QString sentence = nothingDetectedSentence(category);
        co_await tts->speak(sentence);
        notifyChanged();
    } else {
        debugPrint(reply.reasonPhrase);
        debugPrint(QStringLiteral("\nThe status code is : ") + QString::number(reply.statusCode));
        debugPrint(QStringLiteral("\nResponse Headers : ") + headersText(reply));
        debugPrint(QStringLiteral("\nThe Reason Phrase is : ") + reply.reasonPhrase);
        debugPrint(QStringLiteral("Res: analysis reply (status line and headers only)"));
    }
}

const QImage& MyCameraController::decodedImage() const {
    // Sharing is checked first: comparing a large picture's text is not free.
    const bool cached =
        m_hasDecoded && (m_decodedFrom.isSharedWith(image) || m_decodedFrom == image);
    if (!cached) {
        m_decodedFrom = image;
        m_hasDecoded = true;
        const std::optional<QByteArray> bytes = decodeBase64Strict(image);
        m_decoded = bytes ? QImage::fromData(*bytes) : QImage();
    }
    return m_decoded;
}

QWidget* MyCameraController::buildImageWidget() const {
    if (image.isEmpty()) {
        auto* empty = new QWidget;
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new ResultPicture(decodedImage());
}
