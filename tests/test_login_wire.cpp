/*
 * Unit-tests the parts of the login exchange that can be checked one by one: JSON string escaping
 * and the request body, reading a Content-Type's charset parameter, mapping charset names onto
 * three ReplyCharset values, strict decoding, reading the access and refresh tokens, and the
 * operator-facing sentences of LoginError. The last two tests go over local sockets: one checks
 * that huge replies from a hostile server are cut off at the 1 MB cap, and the other checks the
 * exact edge of that cap. The helpers in the anonymous namespace turn thrown exceptions into
 * values, so the data-driven slots can compare outcomes with QCOMPARE.
 */
#include "core/errors.h"
#include "net/login_body.h"
#include "net/login_error.h"
#include "net/login_exchange.h"
#include "net/login_tokens.h"
#include "net/reply_charset.h"
#include "support/hostile_http_server.h"
#include "support/http_test_server.h"
#include "support/run_task.h"

#include <QtTest>

#include <chrono>
#include <optional>

using Bytes = std::optional<QByteArray>;
using Charset = std::optional<ReplyCharset>;
// Lets QTest::addColumn and QFETCH carry these std::optional types.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Charset)

namespace {
// The description of the AppError the step throws; empty when it throws none. (Kept outside
// the test class: moc cannot read a function-try inside a class body.)
QString failureOf(const std::function<void()>& step) {
    // Only AppError is caught; any other exception escapes to QtTest and fails the test.
    try {
        step();
    } catch (const AppError& error) {
        return error.description();
    }
    return {};
}

// The LoginError the step throws, if it throws one.
std::optional<LoginError> loginErrorOf(const std::function<void()>& step) {
    // Catches only LoginError and copies it into the optional.
    try {
        step();
    } catch (const LoginError& error) {
        return error;
    }
    return std::nullopt;
}

// The LoginError the exchange fails with, if it fails with one; the reply otherwise.
std::pair<std::optional<LoginError>, LoginReply> exchangeOutcome(QCoro::Task<LoginReply> task) {
    // runTask runs the coroutine to its end; a LoginError it throws is rethrown here and caught,
    // and the reply is then default-constructed.
    try {
        return {std::nullopt, runTask(std::move(task))};
    } catch (const LoginError& error) {
        return {error, {}};
    }
}
} // namespace

// The pieces of the login exchange that need no network: the request body, the charset rule
// for the reply and the reading of the tokens.
class TestLoginWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonStrings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        // A null QString becomes the two quote bytes.
        QTest::newRow("empty") << QString() << QByteArray(R"("")");
        QTest::newRow("spaces kept") << QStringLiteral("  a b ") << QByteArray(R"("  a b ")");
        QTest::newRow("quote and backslash")
            << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes")
            << QStringLiteral("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
        QString controls;
        for (char16_t c : {0x00, 0x01, 0x0B, 0x1F})
            controls += QChar(c);
        QTest::newRow("other control characters")
            << controls << QByteArray("\"\\u0000\\u0001\\u000b\\u001f\"");
        // The solidus and 0x7F are left as they are.
        QTest::newRow("solidus and DEL as they are")
            << QStringLiteral("a/b\x7f") << QByteArray("\"a/b\x7f\"");
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("café ✓ 🐟")
            << QByteArray("\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\x9f\"");
        // A high surrogate and a low surrogate separated by "x" are both unpaired, so neither can
        // be UTF-8 and each is escaped in lowercase hex.
        QTest::newRow("lone surrogates escaped")
            << (QString(QChar(0xD83D)) + u'x' + QChar(0xDC1F)) << QByteArray("\"\\ud83dx\\udc1f\"");
    }

    void jsonStrings() {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(jsonStringLiteral(text), json);
    }

    // Whatever the texts hold, the body is a JSON object with exactly these two members.
    void bodyIsTwoMembersInOrder() {
        // A leading space, a quote, a backslash and a newline in the e-mail, and a tab and a
        // control character in the password, all of which must come back unchanged.
        const QString email = QStringLiteral(" Op\"er\\ator@example.com\n");
        const QString password = QStringLiteral("p\u00e4ss\t\u0001word ");
        const QByteArray body = loginRequestBody(email, password);
        // QJsonObject::keys() returns its keys sorted, so member order is checked on the raw bytes
        // instead.
        QVERIFY(body.startsWith("{\"email\":"));
        QVERIFY(body.indexOf(",\"password\":") > 0);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // The body must parse as JSON without error.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.object().keys(),
                 QStringList({QStringLiteral("email"), QStringLiteral("password")}));
        QCOMPARE(document.object().value(QLatin1String("email")).toString(), email);
        QCOMPARE(document.object().value(QLatin1String("password")).toString(), password);
    }

    // charsetParameter gives the raw value bytes, or nullopt when there is no charset parameter.
    void charsetParameters_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<Bytes>("charset");
        QTest::newRow("none") << QByteArray("application/json") << Bytes();
        QTest::newRow("plain") << QByteArray("application/json; charset=utf-8") << Bytes("utf-8");
        QTest::newRow("name in capitals, no space")
            << QByteArray("application/json;CHARSET=UTF-8") << Bytes("UTF-8");
        QTest::newRow("among others")
            << QByteArray("text/plain; format=flowed; charset=latin1; delsp=yes")
            << Bytes("latin1");
        QTest::newRow("quoted") << QByteArray(R"(text/plain; charset="us-ascii")")
                                << Bytes("us-ascii");
        // Inside quotes, ";" does not split parameters and a backslash escapes the next character,
        // so "iso\-8859-1" reads as iso-8859-1.
        QTest::newRow("quoted with escape and ;")
            << QByteArray("text/plain; x=\"a;\\\"b\"; charset=\"iso\\-8859-1\"")
            << Bytes("iso-8859-1");
        // Whitespace around the name, the "=" and the value is dropped.
        QTest::newRow("spaces around")
            << QByteArray("text/plain ;  charset = utf-8  ") << Bytes("utf-8");
        QTest::newRow("parameter without value")
            << QByteArray("text/plain; flag; charset=utf-8") << Bytes("utf-8");
        // When charset appears twice, the first one wins.
        QTest::newRow("first of two")
            << QByteArray("text/plain; charset=utf-8; charset=us-ascii") << Bytes("utf-8");
        // The parameter's name must match exactly, not just end in charset.
        QTest::newRow("charset-like name") << QByteArray("text/plain; xcharset=utf-8") << Bytes();
        // A charset that is present but empty gives empty bytes, which is not the same as nullopt.
        QTest::newRow("empty value") << QByteArray("text/plain; charset=") << Bytes("");
    }

    void charsetParameters() {
        QFETCH(QByteArray, contentType);
        QFETCH(Bytes, charset);
        QCOMPARE(charsetParameter(contentType), charset);
    }

    void charsetNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Charset>("charset");
        // Case differs between rows such as "utf-8" and "UTF-8" or "l1" and "L1", yet all map to
        // the same value.
        for (const char* name : {"UTF-8", "utf-8", "utf8", "csUTF8", "Unicode-1-1-UTF-8"})
            QTest::newRow(name) << QByteArray(name) << Charset(ReplyCharset::Utf8);
        for (const char* name :
             {"ISO-8859-1", "iso_8859-1", "ISO_8859-1:1987", "iso-ir-100", "latin1", "Latin-1",
              "l1", "L1", "IBM819", "cp819", "csISOLatin1", "iso8859-1", "ISO88591"})
            QTest::newRow(name) << QByteArray(name) << Charset(ReplyCharset::Latin1);
        for (const char* name :
             {"US-ASCII", "us-ascii", "ascii", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "iso-ir-6",
              "ISO646-US", "ISO_646.irv:1991", "us", "IBM367", "cp367", "csASCII"})
            QTest::newRow(name) << QByteArray(name) << Charset(ReplyCharset::Ascii);
        // A trailing space, "latin" or an empty name match nothing; each row's name is built with
        // arg because newRow needs a distinct tag.
        for (const char* name : {"", "utf-16", "windows-1252", "utf-8 ", "x-unknown", "latin"})
            QTest::newRow(qPrintable(QStringLiteral("unknown '%1'").arg(QLatin1String(name))))
                << QByteArray(name) << Charset();
    }

    void charsetNames() {
        QFETCH(QByteArray, name);
        QFETCH(Charset, charset);
        QCOMPARE(charsetNamed(name), charset);
    }

    void bodyCharsetFromContentType_data() {
        QTest::addColumn<Bytes>("contentType");
        QTest::addColumn<ReplyCharset>("charset");
        // Latin1 is the fallback when there is no header, no charset parameter or a name that is
        // not known.
        QTest::newRow("no header") << Bytes() << ReplyCharset::Latin1;
        QTest::newRow("no parameter") << Bytes("application/json") << ReplyCharset::Latin1;
        QTest::newRow("unknown") << Bytes("application/json; charset=koi8-r")
                                 << ReplyCharset::Latin1;
        QTest::newRow("utf-8") << Bytes("application/json; charset=UTF-8") << ReplyCharset::Utf8;
        // A quoted value is unquoted before the name is matched.
        QTest::newRow("ascii") << Bytes("text/plain; charset=\"ASCII\"") << ReplyCharset::Ascii;
    }

    void bodyCharsetFromContentType() {
        QFETCH(Bytes, contentType);
        QFETCH(ReplyCharset, charset);
        QCOMPARE(replyCharset(contentType), charset);
    }

    void strictDecoding_data() {
        QTest::addColumn<ReplyCharset>("charset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");    // when decodable
        QTest::addColumn<QString>("failure"); // fragment of the error otherwise
        // Each row fills either text or failure, and the empty other column tells strictDecoding
        // which branch to take.
        const QString none;
        // One-, two-, three- and four-byte sequences in one string.
        QTest::newRow("utf-8 all lengths")
            << ReplyCharset::Utf8 << QByteArray("a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x90\x9f")
            << QStringLiteral("aé✓🐟") << none;
        // The highest code point before the surrogate range, the first after it, and U+10FFFF, the
        // highest of all.
        QTest::newRow("utf-8 limits")
            << ReplyCharset::Utf8 << QByteArray("\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf")
            << (QStringLiteral("\ud7ff\ue000") + QString::fromUcs4(U"\U0010FFFF")) << none;
        // Positions count from 1: in "ab\x80" the stray byte is byte 3 of 3.
        QTest::newRow("utf-8 lone continuation")
            << ReplyCharset::Utf8 << QByteArray("ab\x80") << none << "UTF-8 (byte 3 of 3)";
        // Overlong forms are rejected and reported at their lead byte.
        QTest::newRow("utf-8 overlong")
            << ReplyCharset::Utf8 << QByteArray("\xc0\xaf") << none << "UTF-8 (byte 1 of 2)";
        QTest::newRow("utf-8 overlong three bytes")
            << ReplyCharset::Utf8 << QByteArray("\xe0\x80\xaf") << none << "UTF-8";
        // A sequence that would encode a surrogate is rejected and reported at its lead byte, byte
        // 2 of 4 after the "x".
        QTest::newRow("utf-8 surrogate")
            << ReplyCharset::Utf8 << QByteArray("x\xed\xa0\x80") << none << "UTF-8 (byte 2 of 4)";
        QTest::newRow("utf-8 above U+10FFFF")
            << ReplyCharset::Utf8 << QByteArray("\xf4\x90\x80\x80") << none << "UTF-8";
        // A sequence cut off at the end is reported at its first byte, byte 3 of 4.
        QTest::newRow("utf-8 cut short")
            << ReplyCharset::Utf8 << QByteArray("ok\xe2\x9c") << none << "UTF-8 (byte 3 of 4)";
        QTest::newRow("utf-8 bad continuation")
            << ReplyCharset::Utf8 << QByteArray("\xe2\x28\xa1") << none << "UTF-8";
        QTest::newRow("utf-8 0xff") << ReplyCharset::Utf8 << QByteArray("\xff") << none << "UTF-8";
        // ASCII accepts every byte up to 0x7F, control characters included.
        QTest::newRow("ascii") << ReplyCharset::Ascii << QByteArray("plain \x01\x7f")
                               << QStringLiteral("plain \x01\x7f") << none;
        // "caf" is three bytes, so 0xC3 is byte 4 of 5 and the first one above 127.
        QTest::newRow("ascii above 127") << ReplyCharset::Ascii << QByteArray("caf\xc3\xa9") << none
                                         << "US-ASCII (byte 4 of 5 is above 127)";
        QByteArray everyByte;
        QString everyCharacter;
        // Every byte 0 to 255 maps one-to-one onto U+0000 to U+00FF.
        for (int b = 0; b < 256; ++b) {
            everyByte += char(b);
            everyCharacter += QChar(b);
        }
        QTest::newRow("latin1 every byte")
            << ReplyCharset::Latin1 << everyByte << everyCharacter << none;
        // Latin1 never fails; the two UTF-8 bytes of é read as two characters.
        QTest::newRow("latin1 UTF-8 é is two characters")
            << ReplyCharset::Latin1 << QByteArray("\xc3\xa9") << QStringLiteral("Ã©") << none;
    }

    void strictDecoding() {
        QFETCH(ReplyCharset, charset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QString decoded;
        // decoded is assigned only if decodeStrict returns without throwing.
        const QString error = failureOf([&] { decoded = decodeStrict(bytes, charset); });
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(decoded, text);
        } else {
            QVERIFY2(error.contains(failure), qPrintable(error));
        }
    }

    void tokens_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("access"); // empty: expect failure
        QTest::addColumn<QString>("failure");
        const QString none;
        QTest::newRow("plain") << R"({"token":{"access":"A1","refresh":"R1"}})"
                               << "A1" << none;
        // The "token" nested in "user" is ignored and the top-level one is read; extra members
        // inside the token object are tolerated.
        QTest::newRow("other members anywhere")
            << R"({"user":{"token":5},"token":{"type":"jwt","access":"A2","refresh":"R2",)"
               R"("more":[1,{}]},"z":null})"
            << "A2" << none;
        QTest::newRow("escapes decoded")
            << "{\"token\":{\"access\":\"a\\\"\\u00e9\",\"refresh\":\"r\"}}"
            << "a\"é" << none;
        // A missing, null, string or array "token" all give the same fault.
        QTest::newRow("empty object") << "{}" << none << "no \"token\" object";
        QTest::newRow("token null") << R"({"token":null})" << none << "no \"token\" object";
        QTest::newRow("token text")
            << R"({"token":"SECRETVALUE"})" << none << "no \"token\" object";
        QTest::newRow("token list")
            << R"({"token":["SECRETVALUE"]})" << none << "no \"token\" object";
        // "access" and "refresh" must each be strings; a number, null, absence or an object is
        // reported with the member's name.
        QTest::newRow("access number")
            << R"({"token":{"access":5,"refresh":"SECRETVALUE"}})" << none << "\"access\"";
        QTest::newRow("access null")
            << R"({"token":{"access":null,"refresh":"SECRETVALUE"}})" << none << "\"access\"";
        QTest::newRow("refresh missing")
            << R"({"token":{"access":"SECRETVALUE"}})" << none << "\"refresh\"";
        QTest::newRow("refresh object")
            << R"({"token":{"access":"SECRETVALUE","refresh":{}}})" << none << "\"refresh\"";
        QTest::newRow("array") << R"([{"token":{"access":"SECRETVALUE"}}])" << none
                               << "not a JSON object";
        // Anything that does not parse whole, including trailing text and an empty reply, counts
        // as not JSON.
        QTest::newRow("not JSON") << "<html>SECRETVALUE</html>" << none << "not JSON";
        QTest::newRow("cut short") << R"({"token":{"access":"SECRETVALUE")" << none << "not JSON";
        QTest::newRow("trailing text") << R"({"token":{}} SECRETVALUE)" << none << "not JSON";
        QTest::newRow("empty") << "" << none << "not JSON";
    }

    void tokens() {
        QFETCH(QString, reply);
        QFETCH(QString, access);
        QFETCH(QString, failure);
        LoginTokens tokens;
        const QString error = failureOf([&] { tokens = parseLoginTokens(reply); });
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(tokens.access, access);
            // Only the access value is compared; for refresh it is enough that it is not empty.
            QVERIFY(!tokens.refresh.isEmpty());
        } else {
            QVERIFY2(error.contains(failure), qPrintable(error));
            // The description names the fault, never what the reply said.
            QVERIFY2(!error.contains(QLatin1String("SECRETVALUE")), qPrintable(error));
            // Whatever the fault, the operator is told one thing: the reply could not be read.
            const std::optional<LoginError> thrown = loginErrorOf([&] { parseLoginTokens(reply); });
            QVERIFY(thrown);
            QCOMPARE(thrown->kind(), LoginError::Kind::BrokenReply);
            QCOMPARE(thrown->reason(),
                     QStringLiteral("The login service sent a reply that could not be read."));
        }
    }

    // Each kind of failure has its sentence for the operator; the stall limit is given in
    // seconds as the settings give it.
    void failureReasons_data() {
        // "made" is an index into the errors array built in failureReasons, so rows 7 and 8 come
        // after 4 in the listing.
        QTest::addColumn<int>("made"); // which factory
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using Kind = LoginError::Kind;
        QTest::newRow("bad address")
            << 0 << int(Kind::BadAddress)
            << QStringLiteral("The login service address in the settings is not usable.");
        QTest::newRow("unreachable") << 1 << int(Kind::Unreachable)
                                     << QStringLiteral("The login service cannot be reached.");
        // 30000 ms gives "30 s" and 2500 ms gives "2.5 s".
        QTest::newRow("timed out, whole seconds")
            << 2 << int(Kind::TimedOut)
            << QStringLiteral("The login service did not answer within 30 s.");
        QTest::newRow("timed out, a fraction")
            << 3 << int(Kind::TimedOut)
            << QStringLiteral("The login service did not answer within 2.5 s.");
        QTest::newRow("broken reply")
            << 4 << int(Kind::BrokenReply)
            << QStringLiteral("The login service sent a reply that could not be read.");
        // 1024 * 1024 bytes is shown as "1 MB"; 1000 is not a whole number of megabytes and is
        // shown in bytes.
        QTest::newRow("reply too large")
            << 7 << int(Kind::BrokenReply)
            << QStringLiteral("The login service sent a reply larger than 1 MB.");
        QTest::newRow("reply too large, not whole megabytes")
            << 8 << int(Kind::BrokenReply)
            << QStringLiteral("The login service sent a reply larger than 1000 bytes.");
        QTest::newRow("secret store")
            << 5 << int(Kind::StoreFailed)
            << QStringLiteral("The sign-in could not be saved: the system's secret store did not "
                              "take the tokens.");
        QTest::newRow("preferences")
            << 6 << int(Kind::StoreFailed)
            << QStringLiteral(
                   "The sign-in could not be saved: the preferences file could not be read.");
    }
    void failureReasons() {
        QFETCH(int, made);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const QString description = QStringLiteral("what the debug output says");
        using std::chrono::milliseconds;
        // All nine errors are built for every row and the row's index picks one.
        const LoginError errors[] = {
            LoginError::badAddress(description),
            LoginError::unreachable(description),
            LoginError::timedOut(description, milliseconds(30000)),
            LoginError::timedOut(description, milliseconds(2500)),
            LoginError::brokenReply(description),
            LoginError::secretStoreFailed(description),
            LoginError::preferencesFailed(description),
            LoginError::replyTooLarge(description, 1024 * 1024),
            LoginError::replyTooLarge(description, 1000),
        };
        const LoginError& error = errors[made];
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.reason(), reason);
        // The debug output keeps its own wording.
        QCOMPARE(error.description(), description);
    }

    // A login reply over 1 MB ends the request as soon as that is known, whatever its status,
    // and the process never holds much of it.
    void oversizedReplyIsBroken_data() {
        QTest::addColumn<int>("mode");
        using Mode = HostileHttpServer::Mode;
        // Each mode is a different way of offering a reply far over the cap, declared or not.
        QTest::newRow("endless chunked body") << int(Mode::EndlessBody);
        QTest::newRow("1 GB body streamed until close") << int(Mode::StreamedUntilClose);
        QTest::newRow("1 GB body declared") << int(Mode::StreamedBody);
        QTest::newRow("a terabyte declared") << int(Mode::HugeContentLength);
    }

    void oversizedReplyIsBroken() {
        QFETCH(int, mode);
        // The server offers 1024^3 bytes, 1 GiB, in the chosen way.
        HostileHttpServer server(HostileHttpServer::Mode(mode), qint64(1024) * 1024 * 1024);
        // Resident memory before the exchange, kept so the growth can be checked afterwards.
        const qint64 before = residentBytes();

        const auto [error, reply] =
            exchangeOutcome(sendLoginRequest(server.url(QStringLiteral("/auth/login/")), "{}"));

        QVERIFY(error);
        QCOMPARE(error->kind(), LoginError::Kind::BrokenReply);
        QCOMPARE(error->reason(),
                 QStringLiteral("The login service sent a reply larger than 1 MB."));
        QVERIFY2(error->description().contains(QLatin1String("the reply is larger than 1 MB")),
                 qPrintable(error->description()));
        // One request, and every connection closed in the end; clientClosedCount of 1 shows that
        // the client hung up.
        QCOMPARE(server.requestCount(), 1);
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(server.clientClosedCount(), 1);
        // Fewer than 64 MiB (67,108,864 bytes) of the 1 GiB left the server before the client
        // stopped.
        QVERIFY2(server.bytesSent() < 64 * 1024 * 1024,
                 qPrintable(QString::number(server.bytesSent())));
        // Passes the reply cap and the reading taken before the exchange to the shared memory
        // check.
        verifyMemoryStayedBounded(maxLoginReplyBytes, before);
    }

    // The limit is on the body's bytes, whatever the status: exactly 1 MB is the reply, one
    // byte more is refused, whether its length is declared or not.
    void replyLimitIsExact_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        // 1024 * 1024 = 1,048,576 bytes is accepted; 1,048,577 is refused.
        const qint64 limit = 1024 * 1024;
        QTest::newRow("200 declared, at the limit") << 200 << true << limit << true;
        QTest::newRow("200 declared, one byte over") << 200 << true << limit + 1 << false;
        QTest::newRow("200 until close, at the limit") << 200 << false << limit << true;
        QTest::newRow("200 until close, one byte over") << 200 << false << limit + 1 << false;
        // An error status does not exempt a reply from the cap.
        QTest::newRow("409 until close, one byte over") << 409 << false << limit + 1 << false;
        QTest::newRow("500 declared, at the limit") << 500 << true << limit << true;
    }

    void replyLimitIsExact() {
        QFETCH(int, status);
        QFETCH(bool, declared);
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        // A body of "b" bytes that is not JSON; an accepted row shows that sendLoginRequest
        // returns the raw bytes without parsing them.
        const QByteArray body(size, 'b');
        HttpTestServer server;
        HttpTestServer::Reply scripted;
        if (declared) {
            scripted = HttpTestServer::json(status, "Whatever", body);
        } else {
            // No length header and Connection: close, so the body's length is known only when the
            // server closes.
            scripted.raw = "HTTP/1.1 " + QByteArray::number(status) +
                           " Whatever\r\nContent-Type: application/json\r\n"
                           "Connection: close\r\n\r\n" +
                           body;
        }
        server.enqueue(scripted);

        const auto [error, reply] =
            exchangeOutcome(sendLoginRequest(server.url(QStringLiteral("/auth/login/")), "{}"));

        if (accepted) {
            // The error's description is printed if the exchange failed when it should not have.
            QVERIFY2(!error, error ? qPrintable(error->description()) : "");
            QCOMPARE(reply.statusCode, status);
            QCOMPARE(reply.body.size(), body.size());
            // QVERIFY rather than QCOMPARE keeps a mismatch from printing a megabyte of body.
            QVERIFY(reply.body == body);
        } else {
            QVERIFY(error);
            QCOMPARE(error->kind(), LoginError::Kind::BrokenReply);
            QVERIFY2(error->description().contains(QLatin1String("larger than 1 MB")),
                     qPrintable(error->description()));
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication with an event loop for the sockets, and no
// widgets.
QTEST_GUILESS_MAIN(TestLoginWire)
#include "test_login_wire.moc"
