/*
 * Tests the functions that read the analysis service's reply: parseJsonInteger's strict integers,
 * applyAnalysisReply's fixed order of checks, checkReplyText's UTF-8 check, JsonMembers::scan's
 * grammar and string scanning, and analysisReplyForLog's hiding of the picture text. Most checks
 * are data-driven: each _data slot fills a table, and the slot of the same name fetches one row at
 * a time with QFETCH and checks it. The Fields helper starts each field at a known value, so a row
 * can tell which fields a failing reply wrote and which it never reached.
 */
#include "core/errors.h"
#include "net/analysis_reply.h"
#include "net/json_members.h"

#include <QtTest>

using Count = std::optional<std::int64_t>;
// Registering the optional count lets it be a QTest column and a QFETCH target; a Count with no
// value means the text was not accepted as an integer.
Q_DECLARE_METATYPE(Count)

namespace {

// The starting values ("before", 1, 1, 1, "old") are what a field shows when the reply never
// reached it, so the rows can tell a partly applied reply from an untouched one.
struct Fields {
    QString result = QStringLiteral("before");
    Count numberOfFishes = 1;
    Count goodFishes = 1;
    Count badFishes = 1;
    QString image = QStringLiteral("old");
    // applyAnalysisReply writes through these references, so every member it stores before
    // throwing is visible in this object afterwards.
    AnalysisResultFields refs() { return {result, numberOfFishes, goodFishes, badFishes, image}; }
};

// Reply texts are written with ' for " to keep the tables readable.
QString j(const char* text) {
    // Every single quote becomes a double quote, so a reply that needs a real single quote cannot
    // be written with j; for example j("{'a':1}") gives {"a":1}.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// Byte version of j, for functions that take the reply as raw bytes.
QByteArray j8(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestAnalysisReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only plain JSON integers that fit in 64 bits give a value; anything else gives an empty
    // Count rather than a rounded or wrapped number.
    void integers_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<Count>("expected");
        QTest::newRow("zero") << QByteArray("0") << Count(0);
        QTest::newRow("negative") << QByteArray("-12") << Count(-12);
        // One more than 2^53, which a double cannot hold, so this row passes only if the digits
        // are read as an integer and not through a double.
        QTest::newRow("beyond double precision")
            << QByteArray("9007199254740993") << Count(9007199254740993LL);
        QTest::newRow("int64 max")
            << QByteArray("9223372036854775807") << Count(std::numeric_limits<qint64>::max());
        // One past the int64 maximum gives no value instead of wrapping to a negative number.
        QTest::newRow("int64 overflow") << QByteArray("9223372036854775808") << Count();
        // A fraction part is refused even when it is zero, as are exponents, quoted digits, null
        // and a leading zero below.
        QTest::newRow("fraction zero") << QByteArray("3.0") << Count();
        QTest::newRow("fraction") << QByteArray("2.5") << Count();
        QTest::newRow("exponent") << QByteArray("1e2") << Count();
        QTest::newRow("string") << QByteArray("\"3\"") << Count();
        QTest::newRow("null") << QByteArray("null") << Count();
        QTest::newRow("leading zero") << QByteArray("03") << Count();
        // An empty text stands for an absent member and yields no value.
        QTest::newRow("missing") << QByteArray() << Count();
        // Two hundred digits is far past int64, and must be refused, not wrapped.
        QTest::newRow("long digits") << QByteArray(200, '7') << Count();
    }
    // Comparing the optionals checks presence and value together: an empty expected Count requires
    // that no value came back.
    void integers() {
        QFETCH(QByteArray, raw);
        QFETCH(Count, expected);
        QCOMPARE(parseJsonInteger(raw), expected);
    }

    // Each row: reply text, then what is stored afterwards and whether it fails.
    void orderOfChecks_data() {
        // The error column is a fragment the description must contain; empty means the reply must
        // be accepted. The rows show members checked in a fixed order (Species, the three counts,
        // Image, then input_image_url), each stored before the next is checked, so a failure
        // leaves the earlier members written and the later ones at their starting values.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<Count>("detected");
        QTest::addColumn<Count>("good");
        QTest::addColumn<Count>("bad");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("error");

        // A null input_image_url is accepted here, as is a string result_image_url.
        const QString tail =
            (j("'Image':'aGk=','input_image_url':null,'result_image_url':'http://x/r.png'}"));
        QTest::newRow("complete")
            << j("{'Species':'sardine','Fishes detected':5,'Good fishes':3,'Bad fishes':2,") + tail
            << "sardine" << Count(5) << Count(3) << Count(2) << "aGk="
            << "";
        // A null Species stores an empty string instead of failing, and the two address members
        // may be absent.
        QTest::newRow("null species and missing addresses")
            << j("{'Species':null,'Fishes detected':0,'Good fishes':0,'Bad fishes':0,'Image':''}")
            << "" << Count(0) << Count(0) << Count(0) << ""
            << "";
        // An absent Species also overwrites "before" with an empty string.
        QTest::newRow("missing species")
            << j("{'Fishes detected':1,'Good fishes':1,'Bad fishes':0,'Image':'x'}") << ""
            << Count(1) << Count(1) << Count(0) << "x"
            << "";
        // Species is already stored when the fractional count fails, while the counts and the
        // picture keep their starting values.
        QTest::newRow("count 2.5 stops after species")
            << j("{'Species':'mackerel','Fishes detected':2.5,'Good fishes':1,'Bad fishes':1,") +
                   tail
            << "mackerel" << Count(1) << Count(1) << Count(1) << "old"
            << "Fishes detected";
        QTest::newRow("count as text") << j("{'Species':'s','Fishes detected':'2'}") << "s"
                                       << Count(1) << Count(1) << Count(1) << "old"
                                       << "Fishes detected";
        QTest::newRow("count 3.0") << j("{'Species':'s','Fishes detected':3.0}") << "s" << Count(1)
                                   << Count(1) << Count(1) << "old"
                                   << "Fishes detected";
        // -0.0 equals zero but has a fraction part, so Bad fishes fails after the first two counts
        // were stored.
        QTest::newRow("bad count after good ones")
            << j("{'Species':'s','Fishes detected':4,'Good fishes':4,'Bad fishes':-0.0}") << "s"
            << Count(4) << Count(4) << Count(1) << "old"
            << "Bad fishes";
        QTest::newRow("missing image after all counts")
            << j("{'Species':'s','Fishes detected':2,'Good fishes':1,'Bad fishes':1}") << "s"
            << Count(2) << Count(1) << Count(1) << "old"
            << "Image";
        // A null picture fails the same way as a missing one.
        QTest::newRow("null image") << j("{'Species':'s','Fishes detected':2,'Good fishes':1,"
                                         "'Bad fishes':1,'Image':null}")
                                    << "s" << Count(2) << Count(1) << Count(1) << "old"
                                    << "Image";
        // The picture "new" is stored before the numeric input address is refused.
        QTest::newRow("numeric input address after image")
            << j("{'Species':'s','Fishes detected':2,'Good fishes':1,'Bad fishes':1,"
                 "'Image':'new','input_image_url':7}")
            << "s" << Count(2) << Count(1) << Count(1) << "new"
            << "input_image_url";
        // A wrong Species type fails before anything is written, so result keeps "before".
        QTest::newRow("species as number") << j("{'Species':12,'Fishes detected':1}") << "before"
                                           << Count(1) << Count(1) << Count(1) << "old"
                                           << "Species";
        // A top-level array and plain text fail before any member is read; each row names its own
        // error text.
        QTest::newRow("array") << "[1,2]"
                               << "before" << Count(1) << Count(1) << Count(1) << "old"
                               << "not a JSON object";
        QTest::newRow("not json") << "Internal error"
                                  << "before" << Count(1) << Count(1) << Count(1) << "old"
                                  << "not JSON";
        // With repeated names the last one counts, so the invalid 1.5 is never checked and the
        // large count is kept exactly.
        QTest::newRow("duplicate key, last wins")
            << j("{'Species':'a','Species':'b','Fishes detected':1.5,'Fishes "
                 "detected':9007199254740993,'Good fishes':1,'Bad fishes':2,'Image':'i'}")
            << "b" << Count(9007199254740993LL) << Count(1) << Count(2) << "i"
            << "";
        // A name written with an escape still matches Species, escapes in values are decoded, and
        // white space around tokens is allowed.
        QTest::newRow("escaped names and white space")
            << "{ \"Sp\\u0065cies\" : \"pr\\\"awn\" ,\n\"Fishes detected\" :\t-3 , \"Good fishes\""
               ":0,\"Bad fishes\":0,\"Image\":\"{[\\\\\\\"}\"}"
            << "pr\"awn" << Count(-3) << Count(0) << Count(0) << "{[\\\"}"
            << "";
    }
    void orderOfChecks() {
        QFETCH(QString, body);
        QFETCH(QString, result);
        QFETCH(Count, detected);
        QFETCH(Count, good);
        QFETCH(Count, bad);
        QFETCH(QString, image);
        QFETCH(QString, error);

        // Each row starts from fresh starting values.
        Fields fields;
        QString raised;
        // Only AppError is caught; any other exception escapes the slot.
        try {
            applyAnalysisReply(body.toUtf8(), fields.refs());
        } catch (const AppError& e) {
            raised = e.description();
        }
        // The first check requires a failure exactly when the row expects one; the second always
        // passes on success, since every string contains the empty fragment.
        QVERIFY2(error.isEmpty() == raised.isEmpty(), qPrintable(raised));
        QVERIFY2(raised.contains(error), qPrintable(raised));
        QCOMPARE(fields.result, result);
        QCOMPARE(fields.numberOfFishes, detected);
        QCOMPARE(fields.goodFishes, good);
        QCOMPARE(fields.badFishes, bad);
        QCOMPARE(fields.image, image);
    }

    // Strict checking refuses overlong forms, encoded surrogates, code points above U+10FFFF,
    // cut-off sequences and stray bytes, not only malformed JSON.
    void utf8IsCheckedStrictly_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("two-byte letter") << QByteArray("\"\xc3\xa9\"") << true;
        QTest::newRow("four-byte symbol") << QByteArray("\"\xf0\x9f\x90\x9f\"") << true;
        QTest::newRow("lone continuation byte") << QByteArray("{\"a\":\"\xff\"}") << false;
        QTest::newRow("truncated sequence") << QByteArray("\"\xc3\"") << false;
        QTest::newRow("overlong slash") << QByteArray("\"\xc0\xaf\"") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\"\xf4\x90\x80\x80\"") << false;
    }
    void utf8IsCheckedStrictly() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        bool accepted = true;
        try {
            // The bodies are bare strings or small objects; accepted means no AppError was raised.
            checkReplyText(body);
        } catch (const AppError&) {
            accepted = false;
        }
        QCOMPARE(accepted, valid);
    }

    // A string's end, an escape or a control character is found wherever it stands in the
    // text, at every place within a run of plain characters.
    void stringRunsEndAtEveryPlace_data() {
        // Each body is {"a":"<lead><middle><tail>"} with 0 to 17 letters before the middle and
        // nine after; for instance, with two letters the escaped quote row sends
        // {"a":"AA\"zzzzzzzzz"} and expects AA"zzzzzzzzz.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("value"); // null when the text is not JSON
        for (int before = 0; before <= 17; ++before) {
            const QByteArray lead(before, 'A');
            const QByteArray tail(9, 'z');
            const QString plain = QString::fromLatin1(lead);
            // Rows are named like "tab after 3", so a failing place is easy to find.
            const auto row = [&](const char* what, const QByteArray& middle, const QString& value) {
                QTest::addRow("%s after %d", what, before)
                    << "{\"a\":\"" + lead + middle + tail + "\"}" << value;
            };
            row("escaped quote", "\\\"", plain + QLatin1Char('"') + QLatin1String(tail));
            row("escaped backslash", "\\\\", plain + QLatin1Char('\\') + QLatin1String(tail));
            row("letter in two bytes", "\xc3\xa9", plain + QChar(0xE9) + QLatin1String(tail));
            row("space and tilde", " ~", plain + QStringLiteral(" ~") + QLatin1String(tail));
            // A bare quote ends the string early, leaving zzzzzzzzz" after it, so the whole text
            // is not JSON.
            row("quote", "\"", QString());
            // A raw tab or 0x1f is a control character that JSON does not allow inside a string.
            row("tab", "\t", QString());
            row("unit separator", "\x1f", QString());
            row("bad escape", "\\x", QString());
        }
    }
    void stringRunsEndAtEveryPlace() {
        QFETCH(QByteArray, body);
        QFETCH(QString, value);
        std::optional<QString> read;
        try {
            // scan checks the whole text first; the member's text as written is then decoded, and
            // an AppError from either step leaves read empty.
            read = parseJsonString(JsonMembers::scan(body).raw(QStringLiteral("a")));
        } catch (const AppError&) {
        }
        // A null expected value marks the rows whose text must be refused; every other row expects
        // a non-empty string.
        QCOMPARE(read.has_value(), !value.isNull());
        if (read)
            QCOMPARE(*read, value);
    }

    void grammarIsChecked_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        // The full grammar is checked, nested values included; single quotes, bare words, leading
        // zeros, bare fractions, raw control characters and unknown escapes are all refused.
        QTest::newRow("nested values")
            << j8("{'a':[1,-2.5e+3,{'b':[true,false,null]}],'c':{}}") << true;
        QTest::newRow("escapes") << QByteArray(R"({"a":"\u00e9\n\/\\"})") << true;
        QTest::newRow("trailing comma") << j8("{'a':1,}") << false;
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << false;
        QTest::newRow("bare word") << j8("{'a':nul}") << false;
        QTest::newRow("leading zero") << j8("{'a':01}") << false;
        QTest::newRow("bare fraction") << j8("{'a':.5}") << false;
        QTest::newRow("control character in string") << QByteArray("{\"a\":\"x\ty\"}") << false;
        QTest::newRow("bad escape") << QByteArray(R"({"a":"\x41"})") << false;
        QTest::newRow("garbage after") << j8("{} {}") << false;
        QTest::newRow("unterminated") << j8("{'a':[1,2}") << false;
        // Six hundred nested arrays are refused as too deep, while the shallow nesting of the
        // first row passes.
        QTest::newRow("too deep") << QByteArray("{\"a\":") + QByteArray(600, '[') +
                                         QByteArray(600, ']') + "}"
                                  << false;
    }
    void grammarIsChecked() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QString raised;
        try {
            JsonMembers::scan(body);
        } catch (const AppError& e) {
            raised = e.description();
        }
        // Every grammar failure must start with the same lead text, so callers see one kind of
        // message for any malformed reply.
        QVERIFY2(raised.isEmpty() == valid, qPrintable(raised));
        if (!valid)
            QVERIFY(raised.startsWith(QStringLiteral("the reply is not JSON")));
    }

    // What the debug output shows of a reply: the picture's text gives way to its length, every
    // other byte stays as received.
    void pictureTextLeavesTheLog_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("shown");
        // The replacement for a four-character picture, quotes included, shared by several rows.
        const QByteArray four = j8("'<base64, 4 characters>'");

        QTest::newRow("picture first")
            << j8("{'Image':'QUJDRA==','Species':'sardine','Fishes detected':2}")
            << j8("{'Image':'<base64, 8 characters>','Species':'sardine','Fishes detected':2}");
        QTest::newRow("picture last, spacing kept")
            << j8("{ 'Species' : 'sardine' ,\n\t'Image' : 'QUJD' }\n")
            << j8("{ 'Species' : 'sardine' ,\n\t'Image' : ") + four + " }\n";
        // The count names all 300000 characters, so a large picture shrinks to a short line.
        const QByteArray large = QByteArray(300000, 'A');
        QTest::newRow("large picture in the middle")
            << j8("{'Species':'sardine','Image':'") + large + j8("','Bad fishes':0}")
            << j8("{'Species':'sardine','Image':'<base64, 300000 characters>','Bad fishes':0}");
        // The Species text holds the picture's name and value behind escaped quotes; only the real
        // member changes, which needs the scan to follow escapes inside strings.
        QTest::newRow("quotes, backslashes and the name inside other members")
            << j8("{'Species':'a \\'Image\\':\\'QUJD\\' \\\\','Image':'QUJD','n':'\\\\\\''}")
            << j8("{'Species':'a \\'Image\\':\\'QUJD\\' \\\\','Image':") + four +
                   j8(",'n':'\\\\\\''}");
        QTest::newRow("nested pictures are not the reply's")
            << j8("{'meta':{'Image':'QUJD'},'list':['Image','QUJD'],'Image':'QUJD'}")
            << j8("{'meta':{'Image':'QUJD'},'list':['Image','QUJD'],'Image':") + four + '}';
        QTest::newRow("every repeated picture")
            << j8("{'Image':'QUJD','Species':'s','Image':'QUJDRA=='}")
            << j8("{'Image':") + four + j8(",'Species':'s','Image':'<base64, 8 characters>'}");
        QTest::newRow("name written with an escape")
            << QByteArray(R"({"\u0049mage":"QUJD"})")
            << QByteArray(R"({"\u0049mage":)") + four + '}';
        QTest::newRow("escapes in the picture count once")
            << QByteArray(R"({"Image":"ab\/cd\u0041"})")
            << j8("{'Image':'<base64, 6 characters>'}");
        QTest::newRow("characters, not bytes")
            << QByteArray("{\"Species\":\"caf\xc3\xa9\",\"Image\":\"\xc3\xa9t\xc3\xa9\"}")
            << QByteArray("{\"Species\":\"caf\xc3\xa9\",\"Image\":\"<base64, 3 characters>\"}");
        QTest::newRow("empty picture")
            << j8("{'Image':''}") << j8("{'Image':'<base64, 0 characters>'}");

        // Shown as received.
        for (const char* body :
             {"{'Species':'sardine','Fishes detected':0}", "{'image':'QUJD'}", "{'Image':null}",
              "{'Image':12}", "{'Image':['QUJD']}", "{'Image':{'data':'QUJD'}}", "['Image','QUJD']",
              "{'Image':'QUJD'", "{'Image':'QUJD'} trailing"})
            QTest::newRow(body) << j8(body) << j8(body);
    }
    void pictureTextLeavesTheLog() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, shown);
        // The result is compared byte for byte, so spacing and every byte outside the picture must
        // be kept.
        QCOMPARE(analysisReplyForLog(body), shown);
    }
};

// QTEST_MAIN builds the application object and runs each private slot; the moc include is needed
// because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAnalysisReply)
#include "test_analysis_reply.moc"
