/*
 * Checks how server answers are read when they vary in shape, hold invalid text or carry numbers
 * out of range. Literal JSON is turned into objects and passed to the envelope and record readers,
 * and what comes back, a value or an exception, is compared with the table row. Strict readers are
 * expected to throw a format error where lenient ones fall back to no value. The error code tests
 * send one answer down two routes, as a failed envelope and as the body of an HTTP 500, because
 * the two treat a bad code differently.
 */
#include "api/models/browse_models.h"
#include "api/response_readers.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace tarlo;

namespace {

QJsonObject object(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns one. A mistyped literal is reported here with its text, and an empty
    // object goes on to the reader.
    EXPECT_TRUE(document.isObject()) << text.constData();
    return document.object();
}

// Gives "ok" or the type and message of the error. Only the client's own exceptions are caught;
// another kind leaves the function and fails the test as an unexpected exception.
std::string outcome(const std::function<void()>& read)
{
    try {
        read();
    } catch (const SubsonicException& error) {
        return std::string(error.typeName()) + ": " + error.message().toStdString();
    }
    return "ok";
}

QStringList namesOf(const QList<Artist>& artists)
{
    QStringList names;
    for (const Artist& artist : artists) {
        names << artist.name;
    }
    return names;
}

} // namespace

TEST(ServerAnswers, IndexesInTheShapesServersSend)
{
    struct Case {
        const char* name;
        const char* envelope;
        QStringList artists; // Indexes::artists(), in order
        // Counts the index entries, with or without artists: the row with a bare "D" expects 1,
        // and shortcuts and children add nothing.
        qsizetype letters;
    };
    // A list with one element may arrive as a plain object at either level. Among the children,
    // the ones with a title and no name are left out, even the folder with isDir true, and
    // shortcuts come before children.
    const Case cases[] = {
        {"lists", R"({"indexes":{"lastModified":1,"index":[{"name":"A","artist":[{"id":"1","name":"Abba"}]},
            {"name":"B","artist":[{"id":"2","name":"Beck"},{"id":"3","name":"Bjork"}]}]}})",
         {"Abba", "Beck", "Bjork"}, 2},
        {"one artist as an object", R"({"indexes":{"index":[{"name":"A","artist":{"id":"1","name":"Abba"}},
            {"name":"B","artist":[{"id":"2","name":"Beck"}]}]}})",
         {"Abba", "Beck"}, 2},
        {"one index as an object", R"({"indexes":{"index":{"name":"C","artist":{"id":"4","name":"Cher"}}}})",
         {"Cher"}, 1},
        {"song-shaped children left out", R"({"indexes":{"index":[],"shortcut":{"id":"5","name":"Short"},
            "child":[{"id":"f1","title":"Loose track","isDir":false},{"id":"d1","title":"Folder","isDir":true},
                     {"id":"6","name":"Named"}]}})",
         {"Short", "Named"}, 0},
        {"index without artists", R"({"indexes":{"index":[{"name":"D"}]}})", {}, 1},
        {"no indexes at all", R"({})", {}, 0},
        {"indexes not an object", R"({"indexes":"x"})", {}, 0},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so the checks below can read it; if the read throws, it
        // stays empty and they fail as well.
        Indexes indexes;
        EXPECT_EQ(outcome([&] { indexes = indexesFromEnvelope(object(c.envelope)); }), "ok") << c.name;
        EXPECT_EQ(namesOf(indexes.artists()), c.artists) << c.name;
        EXPECT_EQ(indexes.indexes.size(), c.letters) << c.name;
    }
}

TEST(ServerAnswers, AlbumInfoUnderEitherKey)
{
    struct Case {
        const char* envelope;
        std::optional<QString> notes;
    };
    // albumInfo wins when both keys hold an object. An albumInfo that is a list does not count as
    // present, so the reader goes on to albumInfo2.
    const Case cases[] = {
        {R"({"albumInfo":{"notes":"From albumInfo","musicBrainzId":"mb"}})", QString("From albumInfo")},
        {R"({"albumInfo2":{"notes":"From albumInfo2"}})", QString("From albumInfo2")},
        {R"({"albumInfo":{"notes":"first"},"albumInfo2":{"notes":"second"}})", QString("first")},
        {R"({"albumInfo":[],"albumInfo2":{"notes":"second"}})", QString("second")},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(albumInfoFromEnvelope(object(c.envelope)).notes, c.notes) << c.envelope;
    }
    EXPECT_EQ(albumInfoFromEnvelope(object(R"({"albumInfo":{"musicBrainzId":"mb-1"}})")).musicBrainzId, "mb-1");
}

TEST(ServerAnswers, AdminRoleAsBoolOrText)
{
    struct Case {
        // Raw JSON text, quotes included, so that true and "true" are separate rows.
        const char* adminRole;
        bool admin;
    };
    // Text is trimmed and compared without regard to case, so " True " grants the role. Whatever
    // is neither true nor that word does not, including the number 1 and "yes".
    const Case cases[] = {
        {"true", true},       {"false", false},     {R"("true")", true}, {R"("TRUE")", true},
        {R"(" True ")", true}, {R"("false")", false}, {R"("yes")", false}, {"1", false},
        {"null", false},      {R"({})", false},
    };
    for (const Case& c : cases) {
        const QByteArray envelope = QByteArray(R"({"user":{"username":"u","adminRole":)") + c.adminRole + "}}";
        EXPECT_EQ(adminRoleOf(object(envelope)), c.admin) << c.adminRole;
    }
    // A user that is not an object, or is absent, reads as no admin and does not throw.
    EXPECT_FALSE(adminRoleOf(object(R"({"user":"x"})")));
    EXPECT_FALSE(adminRoleOf(object(R"({})")));
}

TEST(ServerAnswers, BodiesWithInvalidUtf8AreReadWithReplacementCharacters)
{
    // The accented letter stands in an ordinary literal between two raw ones, because escapes are
    // not processed inside a raw literal.
    const QByteArray good = R"({"subsonic-response":{"status":"ok","song":{"id":"s","title":"Caf)"
                            "\xc3\xa9"
                            R"("}}})";
    QByteArray bad = good;
    // In UTF-8 the byte E9 opens a three-byte character, but a quote follows it, so the sequence
    // is broken.
    bad.replace("\xc3\xa9", "\xe9"); // Latin-1 e-acute: not UTF-8

    // Confirms the premise of the test: if Qt accepted this body, the checks below would no longer
    // exercise the replacement.
    ASSERT_TRUE(QJsonDocument::fromJson(bad).isNull()); // Qt alone refuses the whole body
    const auto read = parseResponseBody(bad);
    ASSERT_TRUE(read);
    const QJsonObject envelope = SubsonicApiClient::unwrapEnvelope(*read);
    // EF BF BD is U+FFFD. Exactly one replaces the bad byte, and the quote after it still ends the
    // title.
    EXPECT_EQ(envelope.value("song").toObject().value("title").toString(), QString::fromUtf8("Caf\xef\xbf\xbd"));
    EXPECT_EQ(parseResponseBody(good)->toObject(), object(good));

    struct Case {
        const char* name;
        QByteArray body;
    };
    // Replacing bad bytes must not make broken JSON pass. The good body ends in a quote and three
    // braces, so cutting five bytes also halves the accented letter; cutting three from the bad
    // one leaves the title closed and the objects open.
    const Case notJson[] = {
        {"truncated", good.left(good.size() - 5)},
        {"truncated with a bad byte", bad.left(bad.size() - 3)},
        {"html page", "<html><body>Login</body></html>"},
        {"empty", ""},
    };
    for (const Case& c : notJson) {
        EXPECT_FALSE(parseResponseBody(c.body)) << c.name;
    }
    // JSON that is not an object is still read; the envelope rules decide.
    ASSERT_TRUE(parseResponseBody("[1,2]"));
    EXPECT_TRUE(parseResponseBody("[1,2]")->isArray());
}

TEST(ServerAnswers, NumbersOutOfRangeAreFormatErrorsOrFallBack)
{
    // Strict record readers: a format error, never a wrapped-around value.
    struct Case {
        const char* json;
        std::string expected;
    };
    // The rows sit on neighbouring doubles at the 64-bit limits. 9223372036854775808 is 2^63, one
    // past the largest value, and 9223372036854774784, 1024 less, is the nearest double below it.
    // At the lower end -2^63 fits, and the next double, 2048 further down, does not.
    const Case strict[] = {
        {R"({"id":"a","name":"N","songCount":1e308})",
         R"(SubsonicResponseFormatException: Expected a number in the integer range for "songCount".)"},
        {R"({"id":"a","name":"N","songCount":9223372036854775808})",
         R"(SubsonicResponseFormatException: Expected a number in the integer range for "songCount".)"},
        {R"({"id":"a","name":"N","songCount":-9223372036854777856})",
         R"(SubsonicResponseFormatException: Expected a number in the integer range for "songCount".)"},
        {R"({"id":"a","name":"N","songCount":-9223372036854775808})", "ok"},
        {R"({"id":"a","name":"N","songCount":9223372036854774784})", "ok"},
        {R"({"id":"a","name":"N","duration":-1e300})",
         R"(SubsonicResponseFormatException: Expected a number in the integer range for "duration".)"},
    };
    for (const Case& c : strict) {
        EXPECT_EQ(outcome([&] { Album::fromJson(object(c.json)); }), c.expected) << c.json;
    }
    // The lowest value is read exactly (a count below zero reads as absent, so a year shows it).
    EXPECT_EQ(Album::fromJson(object(R"({"id":"a","name":"N","year":-9223372036854775808})")).year,
              std::numeric_limits<qint64>::min());

    // Lenient readers: the fallback (no number).
    struct Lenient {
        const char* value;
        std::optional<qint64> expected;
    };
    // Numbers and text follow the same rule. -3e9 is too low for 32 bits but fits in 64, so it is
    // kept, and 12.9 loses its fraction.
    const Lenient lenient[] = {
        {"1e308", std::nullopt},      {"-1e308", std::nullopt},        {"9223372036854775808", std::nullopt},
        {R"("1e300")", std::nullopt}, {R"("99999999999999999999")", std::nullopt},
        {"-3e9", -3000000000LL},      {R"("-3e9")", -3000000000LL},    {"12.9", 12},
    };
    for (const Lenient& c : lenient) {
        // Wraps the value in an object, since a bare number is not a document that the helper
        // accepts.
        const QJsonObject holder = object(QByteArray(R"({"v":)") + c.value + "}");
        EXPECT_EQ(intValueOf(holder.value("v")), c.expected) << c.value;
    }
    // A count out of range is not an explicit zero, so the missing song entries are still
    // reported.
    EXPECT_EQ(outcome([] { requireExplicitDetail(object(R"({"songCount":1e308})"), "song"); }),
              "SubsonicIncompleteResponseException: Detail omitted song entries without an explicit zero count.");
    // Versions are kept as text, so a huge number is written out instead of being forced into an
    // integer.
    EXPECT_EQ(extensionFromJson(object(R"({"name":"x","versions":[1e300,2]})")).versions,
              (QStringList{"1e+300", "2"}));
}

TEST(ServerAnswers, ErrorCodesOutOfRange)
{
    struct Case {
        const char* code;
        std::string envelope;  // unwrapEnvelope of a "failed" answer
        std::string transport; // the same answer as the body of an HTTP 500
    };
    // Codes must fit a 32-bit int: 2147483648 is one too many, while -2147483648 is the lowest
    // that fits. 70.5 is cut to 70, which selects the not-found exception on both routes.
    const Case cases[] = {
        {"-3e9", "SubsonicResponseFormatException: Subsonic error code is out of range.",
         "SubsonicGenericException: bad"},
        {"1e300", "SubsonicResponseFormatException: Subsonic error code is out of range.",
         "SubsonicGenericException: bad"},
        {"2147483648", "SubsonicResponseFormatException: Subsonic error code is out of range.",
         "SubsonicGenericException: bad"},
        {"-2147483648", "SubsonicGenericException: bad", "SubsonicGenericException: bad"},
        {"70.5", "SubsonicNotFoundException: bad", "SubsonicNotFoundException: bad"},
    };
    for (const Case& c : cases) {
        const QByteArray body =
            QByteArray(R"({"subsonic-response":{"status":"failed","error":{"message":"bad","code":)") + c.code + "}}}";
        EXPECT_EQ(outcome([&] { SubsonicApiClient::unwrapEnvelope(object(body)); }), c.envelope) << c.code;

        SubsonicTransportFailure failure;
        failure.kind = TransportFailureKind::badResponse;
        SubsonicHttpResponse response;
        response.statusCode = 500;
        response.body = body;
        failure.response = response;
        // Starts at -1 so that an empty code afterwards proves the handler ran and the error
        // carried none.
        std::optional<int> code = -1;
        EXPECT_EQ(outcome([&] {
                      try {
                          // The mapped error arrives as an exception pointer, so it has to be
                          // thrown again before its type and code can be seen.
                          std::rethrow_exception(SubsonicApiClient::mapTransportError(failure));
                      } catch (const SubsonicApiException& error) {
                          code = error.code();
                          // Passes the same exception on with its type intact, so that the
                          // surrounding outcome call can still name it.
                          throw;
                      }
                  }),
                  c.transport)
            << c.code;
        // On the HTTP route a code out of range is dropped and the message kept; these are the
        // rows in which the envelope route reports a format error.
        if (c.envelope.find("out of range") != std::string::npos) {
            EXPECT_EQ(code, std::nullopt) << c.code;
        }
    }

    // The unauthenticated ping keeps a whole code as text, and drops one it cannot write.
    const auto fingerprint = [](const char* code) {
        return SubsonicApiClient::readServerFingerprint(
                   object(QByteArray(R"({"version":"1.16.1","error":{"message":"bad","code":)") + code + "}}"))
            .error;
    };
    EXPECT_EQ(fingerprint("1e300"), std::nullopt);
    EXPECT_EQ(fingerprint("-1e300"), std::nullopt);
    // Written as text, the code is not bound to 32 bits, so -3e9 appears in full here although the
    // envelope reader rejects it.
    EXPECT_EQ(fingerprint("-3e9"), QString("-3000000000:bad"));
    EXPECT_EQ(fingerprint("40"), QString("40:bad"));
}
