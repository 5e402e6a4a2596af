// Shows the application window at the history of past batches, or at one batch's results, over
// a record of several batches, and saves a picture of the window. Used by
// scripts/screenshot-history.sh under a virtual display to review the two screens' look. The
// record's annotated pictures are the reference service's own drawings of the sample photos;
// the preferences and the record live in a temporary folder, so nothing of the user's own is
// read or changed.
//
//   history-screenshot --view history|batch --output FILE [--size WxH] [--samples FOLDER]

#include "app/my_app.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "gui/navigator.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "record/batch_record.h"
#include "reference_service/photo_analyzer.h"
#include "reference_service/result_picture.h"
#include "screens/batch_screen.h"
#include "screens/history_screen.h"
#include "screens/home_screen.h"
#include "widgets/history_button.h"
#include "widgets/record_row_delegate.h"
#include "widgets/user_badge.h"
#include "window_capture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <opencv2/imgcodecs.hpp>

namespace {

// An AppDataFolder whose path is fixed when it is built, so everything the application keeps in
// its data folder lands in main's temporary folder.
class TemporaryAppDataFolder : public AppDataFolder {
public:
    explicit TemporaryAppDataFolder(QString path)
        : m_path(std::move(path)) {}
    QString path() override { return m_path; }

private:
    QString m_path;
};

// Writes a preferences file in the JsonPreferencesStore format: one JSON object whose single key
// is the store's prefix followed by "user_email". It returns false when the file cannot be opened
// or nothing is written, and main then exits with status 1.
bool storeEmail(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(JsonPreferencesStore::fileName)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject document;
    document.insert(QString::fromLatin1(JsonPreferencesStore::keyPrefix) +
                        QStringLiteral("user_email"),
                    QStringLiteral("operator@example.com"));
    return file.write(QJsonDocument(document).toJson()) > 0;
}

// What the reference service would answer for one sample photo: its counts and annotated
// picture.
struct SampleResult {
    int good = 0;
    int bad = 0;
    QByteArray picture;
};

// Reads the sample photo in colour, analyses it and draws the annotated result as PNG bytes. A
// missing or unreadable photo gives zero counts and no picture, which recordBatch records as
// nothing detected.
SampleResult analyseSample(const QString& path) {
    const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    if (photo.empty())
        return {};
    const PhotoAnalysis analysis = analysePhoto(photo);
    const std::vector<unsigned char> png = drawResultPicture(analysis);
    // The PNG bytes are copied into a QByteArray, so the result does not depend on the vector
    // after it goes out of scope.
    return {analysis.goodCount(), analysis.badCount(),
            QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()))};
}

// Pairs a sample file name with the species recorded for a photo taken from it.
struct Shot {
    const char* file;
    const char* species;
};

// One batch's photos, every `minutesApart` from its start: the samples in turn, with a failure
// where `failEvery` says (0: none).
void recordBatch(BatchRecord& record, const QString& folder, const ModelSelection& model,
                 const QDateTime& start, int photos, int failEvery, bool finished,
                 const QList<Shot>& shots, const QString& samples) {
    // startBatch returns the id that every outcome and the batch's end refer to.
    const qint64 batch = record.startBatch(folder, model, start);
    QDateTime at = start;
    for (int n = 0; n < photos; ++n) {
        // Gaps cycle through 47, 60, 73, 86 and 99 seconds as n mod 5 goes from 0 to 4. The first
        // three photos therefore fall at 47, 107 and 180 seconds after the start.
        at = at.addSecs(47 + 13 * (n % 5));
        RecordedOutcome outcome;
        outcome.recordedAt = at;
        // The folder part is the photo's hour and minute, and the number is 4100 plus n. With a
        // start at 07:58, photo 2 falls 180 s later, at 08:01, and is named "0801/IMG_4102.jpg".
        outcome.relativePath =
            QStringLiteral("%1/IMG_%2.jpg").arg(at.toString(QStringLiteral("HHmm"))).arg(4100 + n);
        // With failEvery 5, photos n = 4 and n = 9 of a twelve-photo batch are recorded as
        // unreachable. A failEvery of 0 skips this branch for every photo.
        if (failEvery > 0 && n % failEvery == failEvery - 1) {
            outcome.kind = QStringLiteral("unreachable");
            outcome.reason = QStringLiteral("The analysis service could not be reached.");
        } else {
            // Sample photos are used in turn, n mod the number of shots, so a list of three
            // repeats every three photos.
            const Shot& shot = shots[n % shots.size()];
            const SampleResult result =
                analyseSample(QDir(samples).filePath(QString::fromLatin1(shot.file)));
            // A photo with no good and no bad fish, such as an empty tray or an unreadable file,
            // is recorded as nothing detected, without species, counts or picture.
            if (result.good + result.bad == 0) {
                outcome.kind = QLatin1String(RecordedKind::nothingDetected);
            } else {
                outcome.kind = QLatin1String(RecordedKind::analysed);
                outcome.species = QString::fromLatin1(shot.species);
                outcome.detected = result.good + result.bad;
                outcome.good = result.good;
                outcome.bad = result.bad;
                outcome.picture = result.picture;
            }
        }
        record.recordOutcome(batch, outcome);
    }
    // Only a finished batch gets an end, 90 s after its last photo. An unfinished one stays open
    // in the record.
    if (finished)
        record.endBatch(batch, at.addSecs(90));
}

// Opens the record in the given folder and fills it with five batches over three fish models.
// Three batches fall on earlier days and two on the reference day. The last batch has two photos
// and is left unfinished.
void fillRecord(const QString& folder, const QString& samples) {
    BatchRecord record(folder);
    record.open();
    const ModelSelection sardine{QStringLiteral("Fish"), QString(), QStringLiteral("FISH"),
                                 QStringLiteral("sardine")};
    const ModelSelection mackerel{QStringLiteral("Fish"), QString(), QStringLiteral("FISH"),
                                  QStringLiteral("mackerel")};
    const ModelSelection prawn{QStringLiteral("Prawn"), QString(), QStringLiteral("prawn"),
                               QStringLiteral("white prawn")};
    const QList<Shot> sardines{{"sardines_3good_1bad.jpg", "sardine"},
                               {"sardines_0good_3bad.jpg", "sardine"},
                               {"empty_tray.jpg", "sardine"}};
    const QList<Shot> mackerels{{"mackerel_2good_2bad.jpg", "mackerel"}};
    const QList<Shot> prawns{{"prawns_4good_0bad.jpg", "white prawn"}};
    const QDate day(2024, 6, 3);
    recordBatch(record, QStringLiteral("/home/operator/Pictures/quay-2/sardines"), sardine,
                QDateTime(day.addDays(-3), QTime(6, 40)), 9, 0, true, sardines, samples);
    recordBatch(record, QStringLiteral("/home/operator/Pictures/quay-4/mackerel"), mackerel,
                QDateTime(day.addDays(-2), QTime(14, 5)), 6, 4, true, mackerels, samples);
    recordBatch(record,
                QStringLiteral("/mnt/camera-share/landings/2024/june/north-boats/white-prawns/"
                               "second-shift"),
                prawn, QDateTime(day.addDays(-1), QTime(9, 30)), 8, 0, true, prawns, samples);
    recordBatch(record, QStringLiteral("/home/operator/Pictures/quay-2/sardines"), sardine,
                QDateTime(day, QTime(7, 58)), 12, 5, true, sardines, samples);
    recordBatch(record, QStringLiteral("/home/operator/Pictures/quay-4/mackerel"), mackerel,
                QDateTime(day, QTime(11, 20)), 2, 0, false, mackerels, samples);
}

} // namespace

// Checks the view name and prepares a temporary data folder holding the preferences and,
// optionally, a record. It points the facilities at that folder and builds the window on the home
// route. The ready check then navigates to the wanted screen before the picture is taken.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of the history of past batches or of one batch."));
    parser.addHelpOption();
    const QCommandLineOption view(QStringLiteral("view"), QStringLiteral("history or batch."),
                                  QStringLiteral("name"), QStringLiteral("history"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("file"),
                                    QStringLiteral("build/screenshots/history.png"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Window size, WxH."),
                                  QStringLiteral("size"));
    const QCommandLineOption samples(QStringLiteral("samples"),
                                     QStringLiteral("Folder of the sample photos."),
                                     QStringLiteral("folder"), QStringLiteral("samples"));
    const QCommandLineOption empty(QStringLiteral("empty"),
                                   QStringLiteral("Leave the record empty (history)."));
    const QCommandLineOption notKept(QStringLiteral("not-kept"),
                                     QStringLiteral("A file that is no database in the record's "
                                                    "place (history)."));
    parser.addOptions({view, output, size, samples, empty, notKept});
    parser.process(application);
    const QString which = parser.value(view);
    // An unknown view ends the program with status 2 before any folder or file is created.
    if (which != QLatin1String("history") && which != QLatin1String("batch")) {
        std::fprintf(stderr, "unknown view: %s\n", qPrintable(which));
        return 2;
    }

    // QTemporaryDir removes its folder when main returns, together with the preferences and the
    // record written into it.
    QTemporaryDir dataFolder;
    if (!dataFolder.isValid() || !storeEmail(dataFolder.path())) {
        std::fprintf(stderr, "could not prepare the preferences\n");
        return 1;
    }
    // --not-kept fills record.sqlite with 100 lines of plain text, so the record's file is not a
    // database. This option wins over --empty. With neither option set, the record is filled from
    // the samples.
    if (parser.isSet(notKept)) {
        QFile garbage(QDir(dataFolder.path()).filePath(QStringLiteral("record.sqlite")));
        if (!garbage.open(QIODevice::WriteOnly) ||
            garbage.write(QByteArray("no database, just text\n").repeated(100)) <= 0) {
            std::fprintf(stderr, "could not write the file in the record's place\n");
            return 1;
        }
    } else if (!parser.isSet(empty)) {
        fillRecord(dataFolder.path(), parser.value(samples));
    }
    // The facilities are pointed at the temporary folder only after its files are written, and
    // before configure and build read them.
    Facilities::setAppDataFolder(std::make_unique<TemporaryAppDataFolder>(dataFolder.path()));
    Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
    // The batches are from June 2024: the start-up tidying must keep them.
    DeploymentSettings settings;
    // 36500 days is about a hundred years, so the tidying at start-up removes none of the recorded
    // batches.
    settings.recordKeepDays = 36500;
    setDeploymentSettings(settings);

    MyApp::configure();
    auto window = MyApp::build();
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        if (parts.size() == 2)
            window->resize(parts[0].toInt(), parts[1].toInt());
    }
    window->show();
    Navigator& navigator = window->navigator();
    navigator.openNamed(QStringLiteral("/"));

    // Each step waits for the screen to settle: no transition running.
    std::function<bool()> ready = [&] {
        if (navigator.isAnimating())
            return false;
        QWidget* top = navigator.topRoute() ? navigator.topRoute()->widget() : nullptr;
        if (auto* home = qobject_cast<HomeScreen*>(top)) {
            // The history button is clicked only once the badge has left Pending. The check
            // returns false either way, so later calls look again at whichever screen is on top.
            if (home->badge()->state() != UserBadge::State::Pending)
                home->historyButton()->click();
            return false;
        }
        if (auto* history = qobject_cast<HistoryScreen*>(top)) {
            if (which == QLatin1String("history")) {
                return true;
            }
            // The second newest: the morning's sardines, with failures among them.
            QListView& list = history->list();
            // Selects row 1 and emits clicked for it, which opens that batch; the next calls then
            // find the batch screen on top.
            list.setCurrentIndex(list.model()->index(1, 0));
            Q_EMIT list.clicked(list.currentIndex());
            return false;
        }
        if (auto* batch = qobject_cast<BatchScreen*>(top)) {
            // A photo with its picture and counts, below the newest.
            QListView& list = batch->outcomeList();
            // Starts at row 1, so the newest photo is never chosen, and selects the first row
            // whose details contain "detected ·". If no row matches, the selection stays as it
            // was, and the screen still counts as ready.
            for (int row = 1; row < list.model()->rowCount(); ++row) {
                const QModelIndex index = list.model()->index(row, 0);
                if (index.data(RecordRowDelegate::DetailsRole)
                        .toString()
                        .contains(QStringLiteral("detected ·"))) {
                    list.setCurrentIndex(index);
                    break;
                }
            }
            return true;
        }
        return false;
    };

    const QString path = parser.value(output);
    const int status =
        captureWindowWhenReady(*window, path, ready, 400, "the screen never settled");

    // Tears down as the banner tool does: the window first, then the registered services, then the
    // facilities.
    window.reset();
    ServiceRegistry::clear();
    Facilities::clear();
    return status;
}
