// upload-file URL FILE [TOKEN]
// Sends FILE to URL exactly as the application uploads a photo (Sardine model) and prints the
// reply's status code on its last line. Exits 1 when the upload fails.

#include "core/async.h"
#include "core/errors.h"
#include "net/analysis_upload.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

QCoro::Task<> run(QUrl url, QString path, QString token) {
    try {
        const AnalysisReply reply = co_await sendAnalysisUpload(
            url, token,
            AnalysisSelection{QStringLiteral("FISH"), QStringLiteral("body"),
                              QStringLiteral("sardine")},
            path);
        std::fprintf(stderr, "%d %s, %lld body bytes\n", reply.statusCode,
                     qPrintable(reply.reasonPhrase), static_cast<long long>(reply.body.size()));
        std::printf("%d\n", reply.statusCode);
        QCoreApplication::exit(0);
    } catch (const AppError& error) {
        std::fprintf(stderr, "upload-file: %s\n", qPrintable(error.description()));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: upload-file URL FILE [TOKEN]\n");
        return 2;
    }
    const QUrl url(args[1]);
    const QString path = args[2];
    const QString token = args.size() > 3 ? args[3] : QString();
    // Started from the event loop, so that exit() reaches it even when the upload fails at once.
    QTimer::singleShot(0, &app, [=] { spawn(run(url, path, token)); });
    return app.exec();
}
