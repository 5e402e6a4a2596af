#pragma once

#include "controllers/analysis_outcome.h"
#include "core/controller_base.h"
#include "net/upload_error.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class SpeechSynthesizer;

// Holds the model selection, uploads one photo per call to the analysis service, keeps the
// last result for the folder-watch screen and announces every outcome by speech.
class MyCameraController : public ControllerBase {
    Q_OBJECT
public:
    explicit MyCameraController(QObject* parent = nullptr);
    ~MyCameraController() override;

    // Applies the speech settings, then speaks `text`. A synthesiser failure reaches the caller.
    QCoro::Task<> speak(QString text);

    // Applies the speech settings and speaks a sentence about the photos' road. A sentence
    // about one photo (`aboutPhoto`) is dropped when a newer one about a photo arrives before
    // it is spoken; others are always spoken. A synthesiser failure reaches the caller.
    QCoro::Task<> announce(QString text, bool aboutPhoto);

    // Uploads the file, stores the reply and announces it. Never fails: every failure ends as
    // one debug line, and `loading` is false again at the end whatever happened.
    QCoro::Task<> getAutoResult(QString path);

    // What getAutoResult does, telling how the attempt ended. Never fails.
    QCoro::Task<AnalysisOutcome> analysePhoto(QString path);

    // Reads the stored access token into `accessToken`; fails when none is stored.
    QCoro::Task<> getAccessToken();

    void resetResult();

    // The result picture: a 0 by 0 box without one, otherwise a widget that takes whatever
    // room its parent gives it. The caller owns the widget. Made by the picture display
    // factory, which the window's code installs: the controller makes no widgets itself.
    QWidget* buildImageWidget() const;
    // The same for a picture other than the last stored one (a photo's own outcome).
    QWidget* buildImageWidget(const QString& base64) const;

    // Makes the display of a decoded picture (maybe a null image: the text was no picture),
    // or of no picture at all when given nullptr.
    using PictureDisplayFactory = std::function<QWidget*(const QImage* picture)>;
    static void setPictureDisplayFactory(PictureDisplayFactory factory);

    // The sentence announced for a stored result.
    static QString resultSentence(const QString& category, const QString& species,
                                  std::int64_t detected, std::int64_t good, std::int64_t bad);
    static QString nothingDetectedSentence(const QString& category);

    QString category = QStringLiteral("Fish");
    QString fishName = QStringLiteral("sardine");
    QString mlModel = QStringLiteral("FISH");
    QString part = QStringLiteral("body");
    bool loading = false;
    QString result;
    std::optional<std::int64_t> numberOfFishes;
    std::optional<std::int64_t> goodFishes;
    std::optional<std::int64_t> badFishes;
    QString image;
    QString accessToken;
    const std::unique_ptr<SpeechSynthesizer> tts;

private:
    QCoro::Task<> applySpeechSettings();
    QCoro::Task<> analyse(const QString& path, AnalysisOutcome& outcome);
    static AnalysisOutcome::Kind outcomeOfUpload(UploadError::Kind kind);
    const QImage& decodedImage(const QString& base64) const;

    // The last decoded picture and the text it came from: screens rebuild often, and a large
    // result picture should be decoded once.
    mutable QString m_decodedFrom;
    mutable QImage m_decoded;
    mutable bool m_hasDecoded = false;
};
