/*
 * Drives AuthController's login and sign-in against a loopback HTTP server, using the real JSON
 * preferences file and keyring wrapped in logging stores, and the real window for banners and
 * navigation. init seeds the keyring and preferences with old values, registers the stores through
 * Facilities, points the deployment settings at the test server, opens the window, and feeds
 * banner and route signals into the same log as store writes. A test can then check the order of
 * secret writes, preference write, banner and route. Tests also check the request on the wire,
 * debug lines free of secrets and bodies, the banner text and colour, what was stored and the
 * navigation stack.
 */
#include "app/my_app.h"
#include "controllers/auth_controller.h"
#include "core/debug_output.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "credential_fixtures.h"
#include "gui/banner_presenter.h"
#include "gui/banner_widget.h"
#include "gui/navigator.h"
#include "net/login_exchange.h"
#include "platform/credential_keys.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/keychain_secret_store.h"
#include "support/app_window.h"
#include "support/closed_port.h"
#include "support/failing_preferences_store.h"
#include "support/hostile_http_server.h"
#include "support/http_test_server.h"
#include "support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>

using Secret = std::optional<QString>;
// Lets scripted replies be a QTest data column.
Q_DECLARE_METATYPE(HttpTestServer::Reply)

namespace {

// The blanks and capitals are kept: the request body and the stored email must hold this exact
// text.
const QString typedEmail = QStringLiteral(" Operator@Example.com ");
const QString typedPassword = QStringLiteral("pw-9c41e7-secret");
// What earlier runs left in the credential store.
const QString oldAccess = QStringLiteral("old-access-0a1b");
const QString oldRefresh = QStringLiteral("old-refresh-2c3d");
// Holds a key of another application, which a successful login must keep, and an older email it
// must replace; a failed attempt must leave these bytes untouched.
const QByteArray oldPreferences = R"({"other.app":"kept","zelbrin.user_email":"old@example.com"})";
// Every scripted reply body carries this, to see that no body reaches the debug output.
const QString bodyMarker = QStringLiteral("BODY-MARKER");
// What the operator is told when the attempt came to nothing.
const QString failedTitle = QStringLiteral("Failed to Login");
// The plain reasons a failed attempt can show; banner messages are compared with them exactly.
const QString unreachable = QStringLiteral("The login service cannot be reached.");
const QString unreadable = QStringLiteral("The login service sent a reply that could not be read.");
const QString badAddress =
    QStringLiteral("The login service address in the settings is not usable.");

// The reason phrase is arbitrary; an empty contentType sends no Content-Type header at all, which
// some rows need.
HttpTestServer::Reply reply(int status, const QByteArray& body,
                            const QByteArray& contentType = "application/json") {
    HttpTestServer::Reply made;
    made.status = status;
    made.reason = "Whatever";
    made.body = body;
    if (!contentType.isEmpty())
        made.headers = {{"Content-Type", contentType}};
    return made;
}

// The bytes are pasted in unescaped, so a caller wanting a control character in a token passes the
// JSON escape, such as \n, and gets the character only after decoding.
QByteArray tokenBody(const QByteArray& access, const QByteArray& refresh) {
    return R"({"note":"BODY-MARKER","token":{"access":")" + access + R"(","refresh":")" + refresh +
           R"("}})";
}

// The request body for texts that need no escaping.
QByteArray plainBody(const QString& email, const QString& password) {
    // Compared byte for byte with the captured request, so the key order and the absence of spaces
    // must match what the client sends.
    return R"({"email":")" + email.toUtf8() + R"(","password":")" + password.toUtf8() + R"("})";
}

// The real stores, with each completed write noted in a log shared with the banner and
// navigation observers, so the order of writes, banner and screen change can be seen.
class LoggingSecretStore : public SecretStore {
public:
    LoggingSecretStore(std::unique_ptr<SecretStore> inner, QStringList& log)
        : m_inner(std::move(inner))
        , m_log(log) {}
    // Reads and removals pass straight through unlogged; only completed writes reach the log.
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        auto reading = m_inner->read(key);
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        // Throws before the inner store is touched, so a failing write leaves the keyring as it
        // was.
        if (!failWrites.isEmpty())
            throw AppError(failWrites);
        auto writing = m_inner->write(key, value);
        co_await std::move(writing);
        // Logged only after the inner write finished, so the log order is the order writes
        // completed.
        m_log << QStringLiteral("secret ") + key;
    }
    QCoro::Task<bool> remove(const QString& key) override {
        auto removing = m_inner->remove(key);
        co_return co_await std::move(removing);
    }

    // When set, every write fails with this description and leaves the keyring alone.
    QString failWrites;

private:
    std::unique_ptr<SecretStore> m_inner;
    // Refers to the test object's log, which outlives every store registered in init.
    QStringList& m_log;
};

class LoggingPreferencesStore : public PreferencesStore {
public:
    LoggingPreferencesStore(std::unique_ptr<PreferencesStore> inner, QStringList& log)
        : m_inner(std::move(inner))
        , m_log(log) {}
    // Loading and reads pass through unlogged.
    QCoro::Task<> load() override {
        auto loading = m_inner->load();
        co_await std::move(loading);
    }
    std::optional<QString> get(const QString& key) const override { return m_inner->get(key); }
    QCoro::Task<bool> set(const QString& key, const QString& value) override {
        auto setting = m_inner->set(key, value);
        const bool written = co_await std::move(setting);
        // Logged once the inner set finished, whatever flag it returned; the flag is passed back
        // unchanged.
        m_log << QStringLiteral("preference ") + key;
        co_return written;
    }
    QCoro::Task<bool> remove(const QString& key) override {
        auto removing = m_inner->remove(key);
        co_return co_await std::move(removing);
    }

private:
    std::unique_ptr<PreferencesStore> m_inner;
    QStringList& m_log;
};

// One banner as seen at the moment it was shown.
struct ShownBanner {
    QString title;
    QString message;
    QColor colour;
    // The preferences file as it was when the banner appeared.
    QByteArray preferencesFile;
};

} // namespace

// The login exchange against a loopback server, with the real preferences file, the real
// keyring (run under scripts/with-keyring.sh) and the real window for banners and navigation.
class TestAuthController : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Serves enqueued replies in order; recreated in each init, so its counts cover one test only.
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<AppWindow> m_window;
    // Found in the service registry, not owned; valid while the window is open.
    AuthController* m_auth = nullptr;
    // Non-owning pointer to the store handed to Facilities, kept so a test can set failWrites
    // after registration.
    LoggingSecretStore* m_secrets = nullptr;
    // Shared by both stores and by the banner and route observers, so the order of all effects can
    // be compared at once.
    QStringList m_log;
    QList<ShownBanner> m_banners;
    // Counts changed signals. A full login emits two, one as the busy flag goes on and one as it
    // goes off, while signIn emits none.
    int m_changes = 0;

    Navigator& nav() const { return m_window->navigator(); }
    QString preferencesPath() const {
        // The preferences file in the per-test folder, which init makes the application folder.
        return m_dir->filePath(QLatin1String(JsonPreferencesStore::fileName));
    }
    // Reads with a new keyring store, independent of whatever Facilities holds.
    static Secret keyring(const QString& key) { return runTask(KeychainSecretStore().read(key)); }
    // Gives an empty text when the file or the key is missing, since an absent JSON value converts
    // to an empty string.
    QString storedEmail() const {
        return QJsonDocument::fromJson(fileContent(preferencesPath()))
            .object()
            .value(QLatin1String("zelbrin.user_email"))
            .toString();
    }
    // Replaces every deployment setting with defaults plus this URL, so a stall limit set earlier
    // is dropped.
    void setBaseUrl(const QString& baseUrl) {
        DeploymentSettings settings;
        settings.authBaseUrl = baseUrl;
        setDeploymentSettings(settings);
    }
    QString serverBase() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
    }

    // Waits for the whole login, including banner and navigation effects the tests check right
    // after.
    void login() { runTask(m_auth->loginUser()); }

    // Nothing secret on the debug output: neither password nor tokens nor any reply body.
    static void verifyNothingSecret(const DebugCapture& debug, const QStringList& secrets) {
        for (const QString& secret : secrets) {
            // Each secret is searched across all captured lines; on failure the lines are shown
            // joined by | to find the one that holds it.
            QVERIFY2(!debug.contains(secret),
                     qPrintable(QStringLiteral("\"%1\" in: %2")
                                    .arg(secret, debug.messages().join(QLatin1Char('|')))));
        }
    }

    // One red banner that says why, and nothing of what was typed or received.
    void verifyFailureBanner(const QString& reason) {
        QCOMPARE(m_banners.size(), 1);
        QCOMPARE(m_banners[0].title, failedTitle);
        QCOMPARE(m_banners[0].message, reason);
        // The same red the outcome rows use for failures.
        QCOMPARE(m_banners[0].colour, QColor::fromRgba(0xFFF44336));
    }

    // Compares against init's seeds: old tokens still in the keyring, preferences bytes unchanged,
    // and no tokens held by the controller.
    void verifyNothingStored() {
        QCOMPARE(keyring(CredentialKeys::accessToken), Secret(oldAccess));
        QCOMPARE(keyring(CredentialKeys::refreshToken), Secret(oldRefresh));
        QCOMPARE(fileContent(preferencesPath()), oldPreferences);
        QVERIFY(m_auth->accessToken.isEmpty());
        QVERIFY(m_auth->refreshToken.isEmpty());
    }

private Q_SLOTS:
    void initTestCase() {
        // These tests need a running keyring; without its control variable they stop before any
        // test runs.
        QVERIFY2(!qEnvironmentVariableIsEmpty("GNOME_KEYRING_CONTROL"),
                 "run this test under scripts/with-keyring.sh");
        MyApp::configure();
        // Banner timings scaled by 0.05, so banners that wait on timers, such as the second one in
        // the two-logins test, appear within QTRY's wait.
        BannerPresenter::setTimeScaleForTests(0.05);
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_log.clear();
        m_banners.clear();
        m_changes = 0;
        // Seeds what an earlier run would have left, written through a plain keyring store so
        // these writes stay out of the log.
        runTask(KeychainSecretStore().write(CredentialKeys::accessToken, oldAccess));
        runTask(KeychainSecretStore().write(CredentialKeys::refreshToken, oldRefresh));
        writeFileContent(preferencesPath(), oldPreferences);
        // The application folder is the per-test temporary folder, so the preferences store reads
        // and writes preferencesPath().
        Facilities::setAppDataFolder(std::make_unique<FixedAppDataFolder>(m_dir->path()));
        Facilities::setPreferences(std::make_unique<LoggingPreferencesStore>(
            std::make_unique<JsonPreferencesStore>(), m_log));
        auto secrets =
            std::make_unique<LoggingSecretStore>(std::make_unique<KeychainSecretStore>(), m_log);
        // Kept before the move so tests can still reach the store Facilities now owns.
        m_secrets = secrets.get();
        Facilities::setSecretStore(std::move(secrets));

        m_server = std::make_unique<HttpTestServer>();
        // Every test starts pointed at this server; tests needing another address set it again.
        setBaseUrl(serverBase());

        QVERIFY(openAppWindow(m_window));
        // The window's own controller, so its banners and navigation land in this window.
        m_auth = &ServiceRegistry::find<AuthController>();
        // The texts every login sends unless a test changes them.
        m_auth->emailController.setText(typedEmail);
        m_auth->passwordController.setText(typedPassword);
        connect(m_auth, &ControllerBase::changed, this, [this] { ++m_changes; });
        // Each banner is recorded with the preferences file as it was right then, which shows
        // whether the email was saved before the success banner appeared.
        connect(&nav().banners(), &BannerPresenter::bannerShown, this, [this] {
            const BannerWidget* shown = nav().banners().currentWidget();
            m_banners.append({shown->title(), shown->message(), shown->background(),
                              fileContent(preferencesPath())});
            m_log << QStringLiteral("banner ") + shown->title();
        });
        // After each stack change the route now on top is logged.
        connect(&nav(), &Navigator::stackChanged, this,
                [this] { m_log << QStringLiteral("route ") + nav().currentRouteName(); });
    }

    void cleanup() {
        // The window is closed before the server and the temporary folder go away.
        closeAppWindow(m_window);
        m_server.reset();
        m_dir.reset();
    }

    // Built on its own, outside the window, to check the starting state.
    void initialValues() {
        AuthController fresh;
        QVERIFY(fresh.emailController.text().isEmpty());
        QVERIFY(fresh.passwordController.text().isEmpty());
        QVERIFY(!fresh.isLoading);
        QVERIFY(fresh.accessToken.isEmpty());
        QVERIFY(fresh.refreshToken.isEmpty());
    }

    // Each row scripts one reply and states the result: the access token the keyring ends with
    // (none: the seeds stay), the banner, whether "Login Successful!" is printed, and a fragment
    // the "Login failed:" line must contain. Rows cover charsets, undecodable bodies, malformed
    // token objects, oversized or control-laden tokens, and refusals by status.
    void outcomes_data() {
        QTest::addColumn<HttpTestServer::Reply>("serverReply");
        QTest::addColumn<Secret>("access");       // stored access token; nothing: nothing stored
        QTest::addColumn<QString>("bannerTitle"); // "": no banner
        QTest::addColumn<QString>("bannerMessage");
        QTest::addColumn<QColor>("bannerColour");
        QTest::addColumn<bool>("successLine");
        QTest::addColumn<QString>("error"); // fragment of the error line; "": none

        const QString none;
        // Colours are compared as exact ARGB values.
        const QColor green = QColor::fromRgba(0xFF4CAF50);
        const QColor red = QColor::fromRgba(0xFFF44336);
        const QString success = QStringLiteral("Login Success");
        const QString successMessage = QStringLiteral("Login Successful");
        const QString failed = QStringLiteral("Failed to Login");
        const QString conflict = QStringLiteral("Student already exist.");
        const QByteArray tokens = tokenBody("acc-1f2e3d", "ref-4a5b6c");

        // Only token.access and token.refresh are read; a token member elsewhere and extra members
        // make no difference.
        QTest::newRow("200 tokens, other members ignored")
            << reply(200,
                     R"({"user":{"id":4,"token":1},"token":{"type":"jwt","access":"acc-1f2e3d",)"
                     R"("refresh":"ref-4a5b6c"},"note":"BODY-MARKER"})")
            << Secret(QStringLiteral("acc-1f2e3d")) << success << successMessage << green << true
            << none;
        QTest::newRow("200 charset utf-8, non-ASCII token")
            << reply(200, tokenBody("acc-\xc3\xa9\xe2\x9c\x93", "ref-4a5b6c"),
                     "application/json; charset=utf-8")
            << Secret(QStringLiteral("acc-é✓")) << success << successMessage << green << true
            << none;
        // Without a charset the body is read as ISO-8859-1, like the unknown-charset row below, so
        // each byte becomes one character.
        QTest::newRow("200 no charset: UTF-8 é arrives as two characters")
            << reply(200, tokenBody("acc-\xc3\xa9", "ref-4a5b6c"))
            << Secret(QStringLiteral("acc-Ã©")) << success << successMessage << green << true
            << none;
        // With no Content-Type the non-ASCII note is read as single bytes too, but only the ASCII
        // tokens are used.
        QTest::newRow("200 no Content-Type, ASCII tokens unaffected")
            << reply(200,
                     R"({"token":{"access":"acc-1f2e3d","refresh":"ref-4a5b6c"},)"
                     "\"note\":\"BODY-MARKER caf\xc3\xa9\"}",
                     "")
            << Secret(QStringLiteral("acc-1f2e3d")) << success << successMessage << green << true
            << none;
        // The charset parameter name is matched whatever its case, its value may be quoted, and
        // this alias is read as Latin-1.
        QTest::newRow("200 latin1 alias, quoted")
            << reply(200, tokenBody("acc-\xe9", "ref-4a5b6c"),
                     R"(application/json; Charset="ISO_8859-1:1987")")
            << Secret(QStringLiteral("acc-é")) << success << successMessage << green << true
            << none;
        QTest::newRow("200 unknown charset read as ISO-8859-1")
            << reply(200, tokenBody("acc-\xc3\xa9", "ref-4a5b6c"),
                     "application/json; charset=x-unknown")
            << Secret(QStringLiteral("acc-Ã©")) << success << successMessage << green << true
            << none;

        // A byte the charset cannot hold is an error, not a replaced character: the attempt fails
        // as unreadable before the success line, and the error names the charset.
        QTest::newRow("200 us-ascii with a byte over 127")
            << reply(200, tokenBody("acc-\xc3\xa9", "ref-4a5b6c"),
                     "application/json; charset=us-ascii")
            << Secret() << failed << unreadable << red << false << "US-ASCII";
        QTest::newRow("200 invalid UTF-8")
            << reply(200, tokenBody("acc-\xc3\x28", "ref-4a5b6c"), "application/json; charset=utf8")
            << Secret() << failed << unreadable << red << false << "UTF-8";
        // Decoding comes before the status: a 409 whose body cannot be decoded gives the
        // unreadable reason, not the conflict text.
        QTest::newRow("409 undecodable: unreadable, not a refusal")
            << reply(409, "BODY-MARKER \xff", "text/plain; charset=ascii") << Secret() << failed
            << unreadable << red << false << "US-ASCII";
        QTest::newRow("500 undecodable: unreadable, not a refusal")
            << reply(500, "BODY-MARKER \xc0\xaf", "text/html; charset=UTF-8") << Secret() << failed
            << unreadable << red << false << "UTF-8";

        // From here on the body decodes and the status is 200, so the success line is printed
        // first and the parse failure follows as a second line.
        QTest::newRow("200 empty object") << reply(200, "{}") << Secret() << failed << unreadable
                                          << red << true << "no \"token\" object";
        QTest::newRow("200 token null")
            << reply(200, R"({"token":null,"note":"BODY-MARKER"})") << Secret() << failed
            << unreadable << red << true << "no \"token\" object";
        QTest::newRow("200 numeric access")
            << reply(200, R"({"token":{"access":5,"refresh":"ref-4a5b6c"},"n":"BODY-MARKER"})")
            << Secret() << failed << unreadable << red << true << "\"access\"";
        QTest::newRow("200 refresh missing")
            << reply(200, R"({"token":{"access":"acc-1f2e3d"},"n":"BODY-MARKER"})") << Secret()
            << failed << unreadable << red << true << "\"refresh\"";
        QTest::newRow("200 token list")
            << reply(200, R"({"token":["acc-1f2e3d","ref-4a5b6c"]})") << Secret() << failed
            << unreadable << red << true << "no \"token\" object";
        QTest::newRow("200 JSON array")
            << reply(200, R"([{"token":{"access":"acc-1f2e3d","refresh":"ref-4a5b6c"}}])")
            << Secret() << failed << unreadable << red << true << "not a JSON object";
        QTest::newRow("200 not JSON")
            << reply(200, "<html>BODY-MARKER acc-1f2e3d</html>", "text/html") << Secret() << failed
            << unreadable << red << true << "not JSON";
        QTest::newRow("200 empty body")
            << reply(200, "", "") << Secret() << failed << unreadable << red << true << "not JSON";

        // Tokens that could not be stored and sent back as they are: nothing is stored.
        QTest::newRow("200 access token of 100 KiB")
            << reply(200, tokenBody("acc-" + QByteArray(100 * 1024, 'a'), "ref-4a5b6c")) << Secret()
            << failed << unreadable << red << true << "longer than 65536 bytes";
        // Either token over the limit rejects the whole reply, and neither token is stored.
        QTest::newRow("200 refresh token of 100 KiB")
            << reply(200, tokenBody("acc-1f2e3d", "ref-" + QByteArray(100 * 1024, 'r'))) << Secret()
            << failed << unreadable << red << true << "longer than 65536 bytes";
        // The NUL is JSON-escaped in the body, so it is the decoded token that holds the control
        // character.
        QTest::newRow("200 access token with NUL")
            << reply(200, tokenBody("acc-1f\\u0000x", "ref-4a5b6c")) << Secret() << failed
            << unreadable << red << true << "\"access\" token contains control characters";
        QTest::newRow("200 access token with CR LF")
            << reply(200, tokenBody("acc-1f\\r\\nX-Injected: 1", "ref-4a5b6c")) << Secret()
            << failed << unreadable << red << true << "contains control characters";
        // DEL is sent raw, since JSON needs no escape for it, and it is still refused.
        QTest::newRow("200 access token with DEL")
            << reply(200, tokenBody("acc-1f\x7f", "ref-4a5b6c")) << Secret() << failed << unreadable
            << red << true << "contains control characters";
        QTest::newRow("200 access token with a tab")
            << reply(200, tokenBody("acc-1f\\t", "ref-4a5b6c")) << Secret() << failed << unreadable
            << red << true << "contains control characters";
        QTest::newRow("200 refresh token with LF")
            << reply(200, tokenBody("acc-1f2e3d", "ref-4a\\n")) << Secret() << failed << unreadable
            << red << true << "\"refresh\" token contains control characters";
        // The boundary: 4 + (65536 − 4) = 65536 bytes is accepted, so only lengths above 65536 are
        // refused.
        QTest::newRow("200 access token of exactly 64 KiB is stored")
            << reply(200, tokenBody("acc-" + QByteArray(64 * 1024 - 4, 'a'), "ref-4a5b6c"))
            << Secret(QStringLiteral("acc-") + QString(64 * 1024 - 4, QLatin1Char('a'))) << success
            << successMessage << green << true << none;

        // A 409 always shows the conflict text, whatever its body, and a refusal prints no debug
        // line.
        QTest::newRow("409 empty body")
            << reply(409, "", "") << Secret() << failed << conflict << red << false << none;
        QTest::newRow("409 not JSON") << reply(409, "<p>BODY-MARKER</p>", "text/html") << Secret()
                                      << failed << conflict << red << false << none;
        // 401 and 500 show the generic failed text as the message.
        QTest::newRow("401") << reply(401, R"({"detail":"BODY-MARKER"})") << Secret() << failed
                             << failed << red << false << none;
        QTest::newRow("500") << reply(500, "BODY-MARKER", "text/plain") << Secret() << failed
                             << failed << red << false << none;
        // Only 200 counts as success; tokens in a 201 are ignored.
        QTest::newRow("201 with tokens is still a refusal")
            << reply(201, tokens) << Secret() << failed << failed << red << false << none;
        HttpTestServer::Reply redirect = reply(302, "BODY-MARKER", "text/plain");
        redirect.headers.append(std::pair<QByteArray, QByteArray>("Location", "/elsewhere/"));
        // The Location header is not followed, so one request reaches the server and the 302
        // counts as a refusal.
        QTest::newRow("302 is not followed")
            << redirect << Secret() << failed << failed << red << false << none;
    }

    void outcomes() {
        QFETCH(HttpTestServer::Reply, serverReply);
        QFETCH(Secret, access);
        QFETCH(QString, bannerTitle);
        QFETCH(QString, bannerMessage);
        QFETCH(QColor, bannerColour);
        QFETCH(bool, successLine);
        QFETCH(QString, error);
        m_server->enqueue(serverReply);

        DebugCapture debug;
        login();

        // Exactly one request: nothing is retried or redirected.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!m_auth->isLoading);
        // Two changes: busy flag on, then off.
        QCOMPARE(m_changes, 2);

        // Lines are matched by prefix and in order: at most the success line, then at most one
        // failure line.
        QStringList expectedLines;
        if (successLine)
            expectedLines << QStringLiteral("Login Successful!");
        if (!error.isEmpty())
            expectedLines << QStringLiteral("Login failed: ");
        QCOMPARE(debug.messages().size(), expectedLines.size());
        for (qsizetype i = 0; i < expectedLines.size(); ++i)
            QVERIFY2(debug.messages()[i].startsWith(expectedLines[i]),
                     qPrintable(debug.messages()[i]));
        if (!error.isEmpty())
            QVERIFY2(debug.messages().constLast().contains(error),
                     qPrintable(debug.messages().constLast()));
        // Besides secrets and bodies, no message may contain a newline, so none spans more than
        // one line.
        verifyNothingSecret(debug, {typedPassword, bodyMarker, QStringLiteral("acc-"),
                                    QStringLiteral("ref-"), QStringLiteral("\n")});

        if (bannerTitle.isEmpty()) {
            QVERIFY(m_banners.isEmpty());
            QVERIFY(!nav().banners().hasBanners());
        } else {
            QCOMPARE(m_banners.size(), 1);
            QCOMPARE(m_banners[0].title, bannerTitle);
            QCOMPARE(m_banners[0].message, bannerMessage);
            QCOMPARE(m_banners[0].colour, bannerColour);
        }
        // One debug line per failure: a failure banner never comes with a second one.
        QCOMPARE(debug.messages().filter(QStringLiteral("Login failed")).size(),
                 error.isEmpty() ? 0 : 1);

        if (access) {
            // All three entries were written, one after the other, before the banner showed;
            // then the home screen opened above the login screen.
            QCOMPARE(m_log, QStringList({QStringLiteral("secret access_token"),
                                         QStringLiteral("secret refresh_token"),
                                         QStringLiteral("preference user_email"),
                                         QStringLiteral("banner Login Success"),
                                         QStringLiteral("route /")}));
            // The snapshot taken when the success banner appeared already holds the new email.
            QVERIFY(m_banners[0].preferencesFile.contains(typedEmail.toUtf8()));
            QCOMPARE(keyring(CredentialKeys::accessToken), access);
            QCOMPARE(keyring(CredentialKeys::refreshToken), Secret(QStringLiteral("ref-4a5b6c")));
            QCOMPARE(storedEmail(), typedEmail);
            // The other application's key survives the rewrite, and no token ever lands in the
            // preferences file.
            QVERIFY(fileContent(preferencesPath()).contains("\"other.app\":\"kept\""));
            QVERIFY(!fileContent(preferencesPath()).contains("acc-"));
            QCOMPARE(m_auth->accessToken, *access);
            QCOMPARE(m_auth->refreshToken, QStringLiteral("ref-4a5b6c"));
            // Home is pushed above the login screen, not in its place.
            QCOMPARE(nav().stackNames(),
                     QStringList({QStringLiteral("/login"), QStringLiteral("/")}));
        } else {
            // A failure writes nothing, so the log holds at most its banner and the login screen
            // stays alone.
            verifyNothingStored();
            QCOMPARE(m_log, bannerTitle.isEmpty()
                                ? QStringList()
                                : QStringList(QStringLiteral("banner ") + bannerTitle));
            QCOMPARE(nav().stackNames(), QStringList(QStringLiteral("/login")));
        }
    }

    void requestOnTheWire_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << QStringLiteral("op@example.com") << QStringLiteral("pw")
                               << QByteArray(R"({"email":"op@example.com","password":"pw"})");
        QTest::newRow("spaces and case kept")
            << QStringLiteral("  Op@Example.COM ") << QStringLiteral(" p w ")
            << QByteArray(R"({"email":"  Op@Example.COM ","password":" p w "})");
        QTest::newRow("quote, backslash, control characters")
            << QStringLiteral("a\"b\\c@x") << QStringLiteral("t\tn\nr\r\x01\x1f/")
            << QByteArray(
                   "{\"email\":\"a\\\"b\\\\c@x\",\"password\":\"t\\tn\\nr\\r\\u0001\\u001f/\"}");
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("zoë@exämple.com") << QStringLiteral("пароль🐟")
            << QByteArray("{\"email\":\"zo\xc3\xab@ex\xc3\xa4mple.com\",\"password\":"
                          "\"\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\xf0\x9f\x90\x9f\"}");
        // Null texts still give empty JSON strings.
        QTest::newRow("empty") << QString() << QString()
                               << QByteArray(R"({"email":"","password":""})");
    }

    void requestOnTheWire() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QByteArray, body);
        m_auth->emailController.setText(email);
        m_auth->passwordController.setText(password);
        // A 401 ends the attempt without storing anything or printing a line, so only the request
        // matters here.
        m_server->enqueue(reply(401, "{}"));

        DebugCapture debug;
        login();

        QCOMPARE(m_server->requests().size(), 1);
        const HttpTestServer::Request& request = m_server->requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/auth/login/"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // The length matches the exact body bytes, so the body is sent whole with a declared
        // length.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(request.body, body);
        // Nothing of ours besides the content type: no credentials in headers, no cookies.
        const QList<QByteArray> clientHeaders = {"host",       "content-type",    "content-length",
                                                 "connection", "accept-encoding", "accept-language",
                                                 "user-agent"};
        // Names are compared in lower case, since HTTP header names ignore case.
        for (const auto& [name, value] : request.headers)
            QVERIFY2(clientHeaders.contains(name.toLower()), name.constData());
        // The refusal prints nothing; its one banner is the failure banner.
        QVERIFY(debug.messages().isEmpty());
        QCOMPARE(m_banners.size(), 1);
    }

    // Each login opens a connection of its own and closes it once the reply is read, even when
    // the server would keep it open.
    void eachLoginOnItsOwnConnection() {
        // The server is asked to leave the connection open after replying; the client must still
        // close it.
        HttpTestServer::Reply keptOpen = reply(401, "{}");
        keptOpen.keepOpen = true;
        m_server->enqueue(keptOpen);
        login();
        // Waits until the client has closed the first connection.
        QTRY_COMPARE(m_server->clientClosedCount(), 1);
        login();
        // The second login opened a new connection instead of reusing the first.
        QCOMPARE(m_server->connectionCount(), 2);
        QTRY_COMPARE(m_server->clientClosedCount(), 2);
    }

    // A reply larger than the login's limit ends the attempt as soon as that is known, with a
    // red banner that says so; nothing is stored and the process never holds much of it.
    void oversizedReplyEndsTheAttempt_data() {
        QTest::addColumn<int>("mode");
        using Mode = HostileHttpServer::Mode;
        QTest::newRow("endless chunked body") << int(Mode::EndlessBody);
        QTest::newRow("1 GB body streamed until close") << int(Mode::StreamedUntilClose);
        QTest::newRow("1 GB body declared") << int(Mode::StreamedBody);
        QTest::newRow("a terabyte declared") << int(Mode::HugeContentLength);
    }

    void oversizedReplyEndsTheAttempt() {
        QFETCH(int, mode);
        // The hostile server offers 1024³ bytes, far past the 1 MB reply limit.
        HostileHttpServer server(HostileHttpServer::Mode(mode), qint64(1024) * 1024 * 1024);
        // Replaces the loopback test server's address with the hostile server's.
        setBaseUrl(server.base());

        DebugCapture debug;
        login();

        QCOMPARE(debug.messages().size(), 1);
        QVERIFY2(debug.messages()[0].startsWith(QLatin1String("Login failed: ")) &&
                     debug.messages()[0].contains(QLatin1String("the reply is larger than 1 MB")),
                 qPrintable(debug.messages()[0]));
        verifyFailureBanner(QStringLiteral("The login service sent a reply larger than 1 MB."));
        verifyNothingStored();
        QCOMPARE(nav().stackNames(), QStringList(QStringLiteral("/login")));
        QCOMPARE(server.requestCount(), 1);
        // The client drops the connection, which is what ends the server's streaming.
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(server.clientClosedCount(), 1);
        verifyMemoryStayedBounded(maxLoginReplyBytes);
    }

    // No complete reply: the attempt ends with one error line and a red banner that says why
    // in plain words; nothing is stored and the login screen stays.
    void noCompleteReply_data() {
        QTest::addColumn<QString>("baseUrl"); // "": the test server
        QTest::addColumn<HttpTestServer::Reply>("serverReply");
        QTest::addColumn<int>("stallMs"); // 0: the default stall limit
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        const QString server;
        const HttpTestServer::Reply unused;
        // "refused" is a marker, replaced in the test by a closed loopback port.
        QTest::newRow("connection refused")
            << "refused" << unused << 0 << "the server refused the connection" << unreachable;
        // A bad address fails before any connection; the test later checks the server saw none.
        QTest::newRow("not a URL")
            << "http://exa mple.com" << unused << 0 << "base URL" << badAddress;
        QTest::newRow("no host") << "http://" << unused << 0 << "base URL" << badAddress;
        QTest::newRow("not http") << "ftp://127.0.0.1" << unused << 0 << "base URL" << badAddress;

        // The header promises 500 body bytes, but the token body that follows is far shorter
        // before the server closes.
        HttpTestServer::Reply cutShort;
        cutShort.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                       "500\r\nConnection: close\r\n\r\n" +
                       tokenBody("acc-1f2e3d", "ref-4a5b6c");
        QTest::newRow("200 cut short by the server")
            << server << cutShort << 0 << "closed the connection before the reply was complete"
            << unreadable;
        HttpTestServer::Reply notHttp;
        // No status line, so no HTTP reply can be read from it.
        notHttp.raw = "BODY-MARKER is not HTTP\r\n\r\n";
        QTest::newRow("not HTTP") << server << notHttp << 0 << "no complete reply" << unreadable;
        HttpTestServer::Reply reset;
        reset.resetAfterBytes = 1;
        QTest::newRow("connection reset while sending")
            << server << reset << 0 << "no complete reply" << unreadable;
        // The reply is held, so the 300 ms stall limit runs out; the message gives it as 0.3 s.
        HttpTestServer::Reply held = reply(200, tokenBody("acc-1f2e3d", "ref-4a5b6c"));
        held.hold = true;
        QTest::newRow("no answer within the stall limit")
            << server << held << 300 << "no answer within 0.3 s"
            << QStringLiteral("The login service did not answer within 0.3 s.");
    }

    void noCompleteReply() {
        QFETCH(QString, baseUrl);
        QFETCH(HttpTestServer::Reply, serverReply);
        QFETCH(int, stallMs);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        // A port picked at run time on which nothing listens.
        if (baseUrl == QLatin1String("refused")) {
            const quint16 port = closedLoopbackPort();
            QVERIFY(port != 0);
            baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        }
        if (!baseUrl.isEmpty())
            setBaseUrl(baseUrl);
        // Applied on top of whatever setBaseUrl wrote, since that call resets the stall limit.
        if (stallMs > 0) {
            DeploymentSettings settings = deploymentSettings();
            settings.stallTimeout = std::chrono::milliseconds(stallMs);
            setDeploymentSettings(settings);
        }
        // Enqueued even for rows that never reach the server; the next init makes a new server.
        m_server->enqueue(serverReply);

        DebugCapture debug;
        login();

        QCOMPARE(debug.messages().size(), 1);
        QVERIFY2(debug.messages()[0].startsWith(QLatin1String("Login failed: ")) &&
                     debug.messages()[0].contains(error),
                 qPrintable(debug.messages()[0]));
        verifyNothingSecret(debug, {typedPassword, bodyMarker, QStringLiteral("acc-")});
        QVERIFY(!m_auth->isLoading);
        QCOMPARE(m_changes, 2);
        verifyFailureBanner(reason);
        QCOMPARE(nav().stackNames(), QStringList(QStringLiteral("/login")));
        verifyNothingStored();
        // The network stack sends a request again, on a new connection, when the connection
        // failed before any answer; every copy is the same request (as far as it arrived).
        if (baseUrl.isEmpty()) {
            QVERIFY(!m_server->requests().isEmpty());
            for (const HttpTestServer::Request& request : m_server->requests()) {
                // A resent copy may be empty when the connection broke before the body arrived.
                QVERIFY(request.body.isEmpty() ||
                        request.body == plainBody(typedEmail, typedPassword));
            }
        } else {
            // Address rows never connect to the test server.
            QCOMPARE(m_server->connectionCount(), 0);
        }
    }

    // A store that fails while the sign-in is saved ends the login there: what was saved
    // before remains, the home screen does not open, and a red banner says the sign-in could
    // not be saved.
    void storeFailureEndsTheAttempt_data() {
        QTest::addColumn<bool>("secretStoreFails");
        QTest::addColumn<Secret>("access"); // in the keyring afterwards
        QTest::addColumn<QString>("reason");
        // The failing preferences store replaces the logging one: the keyring writes before it
        // succeed and the new tokens stay, while the file keeps its old bytes.
        QTest::newRow("preferences file unreadable")
            << false << Secret(QStringLiteral("acc-1f2e3d"))
            << QStringLiteral(
                   "The sign-in could not be saved: the preferences file could not be read.");
        // The secret write fails first, so nothing after it runs: both old tokens stay and the
        // preferences are untouched.
        QTest::newRow("secret store fails")
            << true << Secret(oldAccess)
            << QStringLiteral("The sign-in could not be saved: the system's secret store did "
                              "not take the tokens.");
    }
    void storeFailureEndsTheAttempt() {
        QFETCH(bool, secretStoreFails);
        QFETCH(Secret, access);
        QFETCH(QString, reason);
        // Written again so the file's bytes are known for the comparison below.
        const QByteArray preferences = oldPreferences;
        writeFileContent(preferencesPath(), preferences);
        // Exactly one of the two stores is made to fail per row.
        if (!secretStoreFails)
            Facilities::setPreferences(std::make_unique<FailingPreferencesStore>());
        if (secretStoreFails)
            m_secrets->failWrites = QStringLiteral("the secret store is locked");
        m_server->enqueue(reply(200, tokenBody("acc-1f2e3d", "ref-4a5b6c")));

        DebugCapture debug;
        login();

        // The reply itself was good, so the success line comes first and the store failure second.
        QCOMPARE(debug.messages().size(), 2);
        QCOMPARE(debug.messages()[0], QStringLiteral("Login Successful!"));
        QVERIFY2(debug.messages()[1].startsWith(QLatin1String("Login failed: ")),
                 qPrintable(debug.messages()[1]));
        verifyNothingSecret(debug, {typedPassword, QStringLiteral("acc-"), QStringLiteral("ref-")});
        QCOMPARE(keyring(CredentialKeys::accessToken), access);
        QCOMPARE(keyring(CredentialKeys::refreshToken),
                 secretStoreFails ? Secret(oldRefresh) : Secret(QStringLiteral("ref-4a5b6c")));
        QCOMPARE(fileContent(preferencesPath()), preferences);
        verifyFailureBanner(reason);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/login"));
        QVERIFY(!m_auth->isLoading);
    }

    // The sign-in on its own, as a screen uses it to sign in again in place: it stores what a
    // login stores, in the same order, but shows no banner, opens nothing and leaves the busy
    // flag alone; a failure comes back in plain words instead of being thrown.
    void signInReportsInsteadOfShowing_data() {
        QTest::addColumn<QString>("baseUrl"); // "": the test server
        QTest::addColumn<HttpTestServer::Reply>("serverReply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("refusedStatus");
        QTest::addColumn<QStringList>("debugLines"); // the start of each
        const QString server;
        const QString failedLine = QStringLiteral("Login failed: ");
        const QString successLine = QStringLiteral("Login Successful!");
        // A successful sign-in prints only the success line.
        QTest::newRow("accepted") << server << reply(200, tokenBody("acc-1f2e3d", "ref-4a5b6c"))
                                  << true << QString() << 0 << QStringList{successLine};
        // A refusal prints nothing, reports its status in refusedStatus and gives a fixed
        // sentence; refusedStatus stays 0 when the server did not refuse.
        QTest::newRow("409") << server << reply(409, "BODY-MARKER", "text/plain") << false
                             << QStringLiteral("Student already exist.") << 409 << QStringList();
        // Here a 401 has its own sentence, while a login shows the generic failed text for it.
        QTest::newRow("401") << server << reply(401, R"({"detail":"BODY-MARKER"})") << false
                             << QStringLiteral("The e-mail address or password was not accepted.")
                             << 401 << QStringList();
        // Status 200 without tokens: the success line, then the failure, reported as unreadable.
        QTest::newRow("200 without tokens")
            << server << reply(200, R"({"note":"BODY-MARKER"})") << false << unreadable << 0
            << QStringList{successLine, failedLine};
        QTest::newRow("connection refused") << QStringLiteral("refused") << HttpTestServer::Reply()
                                            << false << unreachable << 0 << QStringList{failedLine};
    }
    void signInReportsInsteadOfShowing() {
        QFETCH(QString, baseUrl);
        QFETCH(HttpTestServer::Reply, serverReply);
        QFETCH(bool, ok);
        QFETCH(QString, failure);
        QFETCH(int, refusedStatus);
        QFETCH(QStringList, debugLines);
        if (baseUrl == QLatin1String("refused")) {
            const quint16 port = closedLoopbackPort();
            QVERIFY(port != 0);
            // Unlike the failure test above, baseUrl stays "refused", so the request body check
            // below is skipped for this row.
            setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        m_server->enqueue(serverReply);
        const QString email = QStringLiteral("again@example.com");
        const QString password = QStringLiteral("pw-again-51d0");

        DebugCapture debug;
        // The credentials come as arguments, not from the form fields.
        const SignInOutcome outcome = runTask(m_auth->signIn(email, password));

        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(outcome.refusedStatus, refusedStatus);
        QCOMPARE(debug.messages().size(), debugLines.size());
        for (qsizetype i = 0; i < debugLines.size(); ++i)
            QVERIFY2(debug.messages()[i].startsWith(debugLines[i]),
                     qPrintable(debug.messages()[i]));
        verifyNothingSecret(debug,
                            {password, bodyMarker, QStringLiteral("acc-"), QStringLiteral("ref-")});
        QVERIFY(!outcome.failure.contains(bodyMarker));
        // No changed signal: signIn never touches the busy flag.
        QCOMPARE(m_changes, 0);
        QVERIFY(!m_auth->isLoading);
        QVERIFY(m_banners.isEmpty());
        QVERIFY(!nav().banners().hasBanners());
        QCOMPARE(nav().stackNames(), QStringList(QStringLiteral("/login")));
        if (baseUrl.isEmpty())
            QCOMPARE(m_server->requests().constLast().body, plainBody(email, password));

        // Failures store nothing; the return skips the write-order checks.
        if (!ok) {
            verifyNothingStored();
            return;
        }
        // The same write order a login produces, without banner and route.
        QCOMPARE(m_log, QStringList({QStringLiteral("secret access_token"),
                                     QStringLiteral("secret refresh_token"),
                                     QStringLiteral("preference user_email")}));
        QCOMPARE(keyring(CredentialKeys::accessToken), Secret(QStringLiteral("acc-1f2e3d")));
        QCOMPARE(keyring(CredentialKeys::refreshToken), Secret(QStringLiteral("ref-4a5b6c")));
        QCOMPARE(storedEmail(), email);
        QCOMPARE(m_auth->accessToken, QStringLiteral("acc-1f2e3d"));
        QCOMPARE(m_auth->refreshToken, QStringLiteral("ref-4a5b6c"));
        // The form is not the sign-in's business.
        QCOMPARE(m_auth->emailController.text(), typedEmail);
        QCOMPARE(m_auth->passwordController.text(), typedPassword);
    }

    // The texts are taken when the login starts; edits while it runs do not reach it.
    void fieldsEditedWhileTheRequestRuns() {
        HttpTestServer::Reply held = reply(200, tokenBody("acc-1f2e3d", "ref-4a5b6c"));
        held.hold = true;
        m_server->enqueue(held);

        DebugCapture debug;
        // Starting the task runs it up to its first suspension, so the busy flag is already set
        // when it returns.
        QCoro::Task<> running = m_auth->loginUser();
        QVERIFY(m_auth->isLoading);
        QCOMPARE(m_changes, 1);
        // The server holds the request, so it went out with the old texts before the edits below.
        QTRY_COMPARE(m_server->heldCount(), 1);
        m_auth->emailController.setText(QStringLiteral("someone.else@example.com"));
        m_auth->passwordController.setText(QStringLiteral("another-password"));
        QVERIFY(m_auth->isLoading);
        // Releases the held reply; runTask then waits for the login to finish.
        m_server->release();
        runTask(std::move(running));

        QCOMPARE(m_server->requests()[0].body, plainBody(typedEmail, typedPassword));
        QCOMPARE(storedEmail(), typedEmail);
        // The edit stays in the form; the login does not reset it.
        QCOMPARE(m_auth->emailController.text(), QStringLiteral("someone.else@example.com"));
        QCOMPARE(m_banners.size(), 1);
        QCOMPARE(nav().currentRouteName(), QStringLiteral("/"));
        QVERIFY(!m_auth->isLoading);
        QCOMPARE(m_changes, 2);
        QCOMPARE(debug.messages(), QStringList(QStringLiteral("Login Successful!")));
    }

    // Two logins at once each run to their end on their own connection; the first to end clears
    // the busy flag; the second success opens no second home screen.
    void twoLoginsAtOnce() {
        // Both replies are held, so neither login can end until the test releases them.
        HttpTestServer::Reply first = reply(200, tokenBody("acc-first", "ref-first"));
        first.hold = true;
        HttpTestServer::Reply second = reply(200, tokenBody("acc-second", "ref-second"));
        second.hold = true;
        m_server->enqueue(first);
        m_server->enqueue(second);

        DebugCapture debug;
        m_auth->emailController.setText(QStringLiteral("a@example.com"));
        QCoro::Task<> loginA = m_auth->loginUser();
        m_auth->emailController.setText(QStringLiteral("b@example.com"));
        QCoro::Task<> loginB = m_auth->loginUser();
        QTRY_COMPARE(m_server->heldCount(), 2);
        QCOMPARE(m_server->connectionCount(), 2);
        // Which login's request arrived first decides which reply it gets.
        const bool aFirst = m_server->requests()[0].body.contains("a@example.com");
        QCoro::Task<>& firstToEnd = aFirst ? loginA : loginB;
        QCoro::Task<>& lastToEnd = aFirst ? loginB : loginA;
        const QString lastEmail =
            aFirst ? QStringLiteral("b@example.com") : QStringLiteral("a@example.com");

        // One reply is released; the test expects it to end the login whose request arrived first.
        m_server->releaseOne();
        QTRY_VERIFY(firstToEnd.isReady());
        QVERIFY(!lastToEnd.isReady());
        // The first login to end clears the busy flag, although the other is still running.
        QVERIFY(!m_auth->isLoading);
        QCOMPARE(nav().stackNames(), QStringList({QStringLiteral("/login"), QStringLiteral("/")}));

        m_server->release();
        // firstToEnd has already finished, so waiting on it after lastToEnd returns at once.
        runTask(std::move(lastToEnd));
        runTask(std::move(firstToEnd));

        QVERIFY(!m_auth->isLoading);
        // Four changes: two busy-on and two busy-off.
        QCOMPARE(m_changes, 4);
        // Still one home screen above the login screen: the second success opens none.
        QCOMPARE(nav().stackNames(), QStringList({QStringLiteral("/login"), QStringLiteral("/")}));
        // Both success banners, one after the other.
        QTRY_COMPARE(m_banners.size(), 2);
        QCOMPARE(m_banners[1].title, QStringLiteral("Login Success"));
        // The last to end wrote last.
        QCOMPARE(keyring(CredentialKeys::accessToken), Secret(QStringLiteral("acc-second")));
        QCOMPARE(keyring(CredentialKeys::refreshToken), Secret(QStringLiteral("ref-second")));
        // Worked out from arrival order, since the stored email is that of the login that wrote
        // last.
        QCOMPARE(storedEmail(), lastEmail);
        QCOMPARE(m_auth->accessToken, QStringLiteral("acc-second"));
        QCOMPARE(debug.messages(), QStringList({QStringLiteral("Login Successful!"),
                                                QStringLiteral("Login Successful!")}));
    }
};

QTEST_MAIN(TestAuthController)
#include "test_auth_controller.moc"
