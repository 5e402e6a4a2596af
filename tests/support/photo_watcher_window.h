#pragma once

#include "controllers/camera_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/navigator.h"
#include "platform/facilities.h"
#include "support/app_window.h"
#include "support/http_test_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_speech_synthesizer.h"
#include "support/scripted_folder_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The window as the folder-watch tests use it, opened at the home screen over preferences in a
// temporary folder, a secret store holding an access token, a scripted folder picker, the
// recording synthesiser and a loopback analysis service; with a temporary folder to watch and
// the debug output captured.
class PhotoWatcherWindow {
public:
    PhotoWatcherWindow() = default;
    PhotoWatcherWindow(const PhotoWatcherWindow&) = delete; // the synthesiser factory holds on
    PhotoWatcherWindow& operator=(const PhotoWatcherWindow&) = delete;

    // Installs the facilities and `settings`, with the analyses sent to server(), and opens the
    // window; true once it is shown with the home screen opened.
    // `beforeWindow` is given the record's folder before the window opens it (batches of an
    // earlier run).
    [[nodiscard]] bool open(DeploymentSettings settings = {},
                            const std::function<void(const QString&)>& beforeWindow = {}) {
        m_debug = std::make_unique<DebugCapture>();
        m_server = std::make_unique<HttpTestServer>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_preferencesFolder = std::make_unique<QTemporaryDir>();
        if (!m_folder->isValid() || !m_preferencesFolder->isValid())
            return false;
        installPreferencesIn(m_preferencesFolder->path()); // the home screen reads the e-mail
        auto secrets = std::make_unique<MemorySecretStore>();
        secrets->entries.insert(QStringLiteral("access_token"), QStringLiteral("token-for-tests"));
        Facilities::setSecretStore(std::move(secrets));
        auto picker = std::make_unique<ScriptedFolderPicker>();
        m_picker = picker.get();
        Facilities::setFolderPicker(std::move(picker));
        installRecordingSpeech(m_speech);
        settings.analysisUrl = m_server->url(QStringLiteral("/post/"));
        setDeploymentSettings(settings);
        if (beforeWindow)
            beforeWindow(m_preferencesFolder->path());
        if (!openAppWindow(m_window))
            return false;
        nav().openNamed(QStringLiteral("/"));
        return true;
    }

    // Sends the held replies and waits for the analysis under way, then closes the window and
    // forgets everything it used. False when an analysis was still running: none may outlive
    // the controller it belongs to.
    [[nodiscard]] bool close() {
        if (m_server)
            m_server->release();
        const bool finished =
            !m_window || QTest::qWaitFor([this] { return !controller().loading; });
        closeAppWindow(m_window);
        setDeploymentSettings(DeploymentSettings());
        m_server.reset();
        m_folder.reset();
        m_preferencesFolder.reset();
        m_debug.reset();
        return finished;
    }

    AppWindow& window() const { return *m_window; }
    Navigator& nav() const { return m_window->navigator(); }
    MyCameraController& controller() const { return ServiceRegistry::find<MyCameraController>(); }
    HttpTestServer& server() const { return *m_server; }
    ScriptedFolderPicker& picker() const { return *m_picker; }
    // The synthesiser made last: the analysis controller's.
    RecordingSpeechSynthesizer& speech() const { return *m_speech; }
    const DebugCapture& debug() const { return *m_debug; }

    // Where the batch record is kept: the application-data folder of the window's run.
    QString recordFolder() const { return m_preferencesFolder->path(); }

    // The folder to watch, and a path inside it.
    QString folder() const { return m_folder->path(); }
    QString pathOf(const QString& name) const { return m_folder->filePath(name); }

private:
    std::unique_ptr<DebugCapture> m_debug;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_preferencesFolder;
    std::unique_ptr<AppWindow> m_window;
    ScriptedFolderPicker* m_picker = nullptr;
    RecordingSpeechSynthesizer* m_speech = nullptr;
};

// Writes `content` to `path` whole, making the folders on the way. Without content, each call
// writes bytes of its own: the watch sends a content it already analysed only once.
inline void writeFile(const QString& path, QByteArray content = {}) {
    if (content.isEmpty()) {
        static int written = 0;
        content = "photo bytes " + QByteArray::number(++written) + " of " + path.toUtf8();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}
