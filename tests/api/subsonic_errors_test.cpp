/*
 * Checks how failed calls of the API client turn into typed exceptions, retry decisions and
 * delays, and pins the URL scrubbing, server fingerprint and endpoint lookups next to them. Most
 * tests are tables: a row pairs an input with its expected outcome, and the loop streams the row's
 * name or input into the assertion so that a failure points at its row. failure() builds a
 * transport failure in memory, the code under test turns it into an exception or a decision, and
 * capture() flattens what was thrown into plain values that can be compared.
 */
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/subsonic_interceptors.h"

#include <QJsonArray>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace tarlo;

namespace {

// Keeps an array root as an array, so a test can feed a reply whose top level is not an object.
// Malformed text gives a document that is neither, and so ends as a JSON null without any parse
// error being reported.
QJsonValue parse(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue();
}

// Flat copy of a caught exception. The type "none" means that nothing was thrown, and the
// optionals keep an absent value apart from a zero.
struct Raised {
    std::string type;
    QString message;
    std::optional<int> code;
    std::optional<QDateTime> retryAfter;
    std::optional<int> httpStatus;
};

// Handlers are tried in order, so the one that can also read code, retry time and HTTP status has
// to stand first; the second fills in type and message alone. An exception of another family is
// not caught here and fails the test that called it.
Raised capture(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SubsonicApiException& error) {
        return Raised{error.typeName(), error.message(), error.code(), error.retryAfter(), error.httpStatus()};
    } catch (const SubsonicException& error) {
        return Raised{error.typeName(), error.message(), std::nullopt, std::nullopt, std::nullopt};
    }
    return Raised{"none", {}, std::nullopt, std::nullopt, std::nullopt};
}

// Body and reason count only when a status is passed; without one, f.response stays empty, as for
// a connection that never got an answer. A test that reaches through f.response must therefore
// pass a status. The default URL names a read endpoint that may be retried, so a test about paths
// has to replace it.
SubsonicTransportFailure failure(TransportFailureKind kind, TransportCause cause = TransportCause::none,
                                 std::optional<int> status = std::nullopt, const QByteArray& body = {},
                                 const QString& reason = {})
{
    SubsonicTransportFailure f;
    f.kind = kind;
    f.cause = cause;
    if (status) {
        SubsonicHttpResponse response;
        response.statusCode = *status;
        response.reasonPhrase = reason;
        response.body = body;
        f.response = response;
    }
    f.request.url = QUrl("http://h/rest/getAlbum.view");
    return f;
}

} // namespace

// The status field decides first: "ok" returns quietly, "failed" picks the exception type from the
// error code, and codes without a type of their own, such as 10, become the generic one. A missing
// status and an array root end in the same message, while a status or code of the wrong JSON type
// is a format error.
TEST(UnwrapEnvelope, StatusDecidesBetweenPayloadAndTypedError)
{
    struct Case {
        const char* body;
        std::string type;
        QString message;
        std::optional<int> code;
    };
    // Numeric codes lose their fraction: 70.9 becomes 70 and still selects the not-found type. The
    // string "40" is not converted to a number, so it raises the format error instead of the auth
    // one.
    const Case cases[] = {
        {R"({"subsonic-response":{"status":"failed","error":{"code":40}}})", "SubsonicAuthException",
         "Unknown Subsonic API error.", 40},
        {R"({"subsonic-response":{"status":"failed","error":{"code":41,"message":"no"}}})",
         "SubsonicTokenAuthUnsupportedException", "no", 41},
        {R"({"subsonic-response":{"status":"failed","error":{"code":50,"message":"nope"}}})",
         "SubsonicForbiddenException", "nope", 50},
        {R"({"subsonic-response":{"status":"failed","error":{"code":70.9,"message":"gone"}}})",
         "SubsonicNotFoundException", "gone", 70},
        {R"({"subsonic-response":{"status":"failed","error":{"code":10}}})", "SubsonicGenericException",
         "Unknown Subsonic API error.", 10},
        {R"({"subsonic-response":{"status":"failed"}})", "SubsonicGenericException", "Unknown Subsonic API error.",
         std::nullopt},
        {R"({"subsonic-response":{"version":"1.16.1"}})", "SubsonicGenericException",
         "Subsonic response did not include a valid status.", std::nullopt},
        {R"([1,2])", "SubsonicGenericException", "Subsonic response did not include a valid status.", std::nullopt},
        {R"({"subsonic-response":{"status":7}})", "SubsonicResponseFormatException", {}, std::nullopt},
        {R"({"subsonic-response":{"status":"failed","error":{"code":"40"}}})", "SubsonicResponseFormatException", {},
         std::nullopt},
        {R"({"subsonic-response":{"status":"ok","version":"1.16.1"}})", "none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Raised raised = capture([&] { SubsonicApiClient::unwrapEnvelope(parse(c.body)); });
        EXPECT_EQ(raised.type, c.type) << c.body;
        // An empty expected message means the text is left unchecked, which the format error rows
        // rely on; type and code are still compared.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(raised.message, c.message) << c.body;
        }
        EXPECT_EQ(raised.code, c.code) << c.body;
    }
}

// The order of the rules shows where two could apply. A 404 wins over a failed envelope in its
// body: code 50 in that body is ignored and the result carries code 70 with HTTP status 404. For a
// 500 with the same body the envelope wins, giving the forbidden type with code 50, and the HTTP
// status is kept beside it.
TEST(MapTransportError, FirstMatchingRuleWins)
{
    const QByteArray failedEnvelope = R"({"subsonic-response":{"status":"failed","error":{"code":50,"message":"x"}}})";
    // 1e12 does not fit a 32-bit int. The envelope still supplies the message "y", but the code
    // stays empty rather than wrapping or falling back to the HTTP status 503.
    const QByteArray hugeCode = R"({"subsonic-response":{"status":"failed","error":{"code":1e12,"message":"y"}}})";
    struct Case {
        const char* name;
        SubsonicTransportFailure failure;
        std::string type;
        QString message;
        std::optional<int> code;
        std::optional<int> httpStatus;
    };
    // Without an envelope the HTTP status doubles as the code, so an empty 500 gives 500 in both
    // fields. The reason phrase follows a colon when there is one; otherwise the message ends in a
    // full stop, as in the 502 row.
    const Case cases[] = {
        {"404 beats envelope", failure(TransportFailureKind::badResponse, TransportCause::none, 404, failedEnvelope),
         "SubsonicNotFoundException", "Requested Subsonic endpoint was not found on this server.", 70, 404},
        {"socket", failure(TransportFailureKind::connectionError, TransportCause::socket),
         "SubsonicConnectionException", "Could not reach server. Check your connection and server URL.",
         std::nullopt, std::nullopt},
        {"receive timeout", failure(TransportFailureKind::receiveTimeout), "SubsonicConnectionException",
         "Connection to server timed out.", std::nullopt, std::nullopt},
        {"write answer lost", failure(TransportFailureKind::answerLost), "SubsonicWriteOutcomeUnknownException",
         "The server did not answer; the change may or may not have been made.", std::nullopt, std::nullopt},
        {"envelope in 500", failure(TransportFailureKind::badResponse, TransportCause::none, 500, failedEnvelope),
         "SubsonicForbiddenException", "x", 50, 500},
        {"envelope code out of range in 503",
         failure(TransportFailureKind::badResponse, TransportCause::none, 503, hugeCode), "SubsonicGenericException",
         "y", std::nullopt, 503},
        {"500 empty", failure(TransportFailureKind::badResponse, TransportCause::none, 500, {}, "Internal Server Error"),
         "SubsonicGenericException", "Subsonic server returned HTTP 500: Internal Server Error", 500, 500},
        {"502 no reason", failure(TransportFailureKind::badResponse, TransportCause::none, 502),
         "SubsonicGenericException", "Subsonic server returned HTTP 502.", 502, 502},
        {"cancelled", failure(TransportFailureKind::cancel), "SubsonicConnectionException",
         "Unexpected network error while talking to Subsonic server.", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // mapTransportError hands back the exception as a pointer instead of throwing it, so it
        // has to be rethrown for capture() to see it.
        const Raised raised = capture([&] { std::rethrow_exception(SubsonicApiClient::mapTransportError(c.failure)); });
        EXPECT_EQ(raised.type, c.type) << c.name;
        EXPECT_EQ(raised.message, c.message) << c.name;
        EXPECT_EQ(raised.code, c.code) << c.name;
        EXPECT_EQ(raised.httpStatus, c.httpStatus) << c.name;
    }
}

TEST(MapTransportError, RetryAfterOfAnHttpStatusIsKept)
{
    SubsonicTransportFailure f = failure(TransportFailureKind::badResponse, TransportCause::none, 503, {}, "Busy");
    f.response->headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
    // Taken before the mapping, because the header's 5 seconds become an absolute time counted
    // from the moment of the call. The check below accepts 3500 to 6500 ms, which leaves room for
    // a slow run.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Raised raised = capture([&] { std::rethrow_exception(SubsonicApiClient::mapTransportError(f)); });
    EXPECT_EQ(raised.message, "Subsonic server returned HTTP 503: Busy");
    // ASSERT rather than EXPECT: it leaves the test before the next line can dereference an empty
    // optional.
    ASSERT_TRUE(raised.retryAfter);
    EXPECT_NEAR(before.msecsTo(*raised.retryAfter), 5000, 1500);
}

// Blanks around a number are ignored, and " 0 " is a valid value meaning now. A negative number,
// plain words and a missing header all give no time at all, which callers can tell apart from a
// zero wait.
TEST(ParseRetryAfter, SecondsOrHttpDate)
{
    const QDateTime now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    // A fixed clock makes exact comparison possible: "5" must give 03:04:10 on the same day,
    // however long the test takes.
    const auto clock = [now] { return now; };
    struct Case {
        std::optional<QString> value;
        std::optional<QDateTime> expected;
    };
    // Both date spellings name the same instant, 55 seconds after the fixed clock, and the
    // two-digit year 26 has to be read as 2026.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"5", now.addSecs(5)},
        {" 0 ", now},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"Fri, 02 Jan 2026 03:05:00 GMT", QDateTime(QDate(2026, 1, 2), QTime(3, 5, 0), QTimeZone::utc())},
        {"Friday, 02-Jan-26 03:05:00 GMT", QDateTime(QDate(2026, 1, 2), QTime(3, 5, 0), QTimeZone::utc())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseRetryAfter(c.value, clock), c.expected) << c.value.value_or("<none>").toStdString();
    }
}

// A retry needs three things at once: an endpoint that may be repeated, a request that has not
// disabled retries, and a failure likely to pass. Statuses 429, 503 and 530 qualify, 500 and 404
// do not. The scrobble and setRating rows use failures that are retried for reads, since a timeout
// does not tell whether the server already made the change.
TEST(RetryDecision, OnlyIdempotentReadsOnTransientFailures)
{
    struct Case {
        const char* name;
        QString path;
        TransportFailureKind kind;
        TransportCause cause;
        std::optional<int> status;
        bool disableRetry;
        QString causeMessage;
        bool retry;
    };
    // For an unknown failure with an HTTP protocol cause the message text decides: "HTTP:
    // Connection Closed early" is retried, "bad chunk" is not. The first of these rows also puts
    // /music before /rest, which must not hide the endpoint.
    const Case cases[] = {
        {"timeout on read", "/rest/getAlbum.view", TransportFailureKind::receiveTimeout, TransportCause::none, {},
         false, {}, true},
        {"503", "/rest/getAlbum.view", TransportFailureKind::badResponse, TransportCause::none, 503, false, {}, true},
        {"429", "/rest/search3.view", TransportFailureKind::badResponse, TransportCause::none, 429, false, {}, true},
        {"530", "/rest/ping.view", TransportFailureKind::badResponse, TransportCause::none, 530, false, {}, true},
        {"500", "/rest/getAlbum.view", TransportFailureKind::badResponse, TransportCause::none, 500, false, {}, false},
        {"404", "/rest/getAlbum.view", TransportFailureKind::badResponse, TransportCause::none, 404, false, {}, false},
        {"scrobble timeout", "/rest/scrobble.view", TransportFailureKind::receiveTimeout, TransportCause::none, {},
         false, {}, false},
        {"setRating 503", "/rest/setRating.view", TransportFailureKind::badResponse, TransportCause::none, 503, false,
         {}, false},
        {"disabled", "/rest/getIndexes.view", TransportFailureKind::connectionError, TransportCause::socket, {}, true,
         {}, false},
        {"cancelled", "/rest/getAlbum.view", TransportFailureKind::cancel, TransportCause::none, {}, false, {}, false},
        {"connection closed", "/music/rest/getAlbum.view", TransportFailureKind::unknown, TransportCause::httpProtocol,
         {}, false, "HTTP: Connection Closed early", true},
        {"other protocol", "/rest/getAlbum.view", TransportFailureKind::unknown, TransportCause::httpProtocol, {},
         false, "bad chunk", false},
    };
    for (const Case& c : cases) {
        SubsonicTransportFailure f = failure(c.kind, c.cause, c.status);
        // Replaces the default getAlbum URL, without which the write rows would be judged as
        // reads.
        f.request.url = QUrl("http://h" + c.path);
        f.request.disableRetry = c.disableRetry;
        f.causeMessage = c.causeMessage;
        EXPECT_EQ(SubsonicRetryInterceptor::shouldRetry(f), c.retry) << c.name;
    }
}

// A usable Retry-After sets the delay; otherwise the backoff for the attempt does. "0" is usable
// and means no wait, whereas a negative value, junk and a date in the past all fall back to the
// 1000 ms of the first attempt.
TEST(RetryDecision, DelayFollowsRetryAfterElseBackoff)
{
    SubsonicHttpClient http(nullptr, QUrl("http://h"), "ua");
    SubsonicRetryInterceptor retry(http);
    struct Case {
        std::optional<QByteArray> header;
        qint64 minMs;
        qint64 maxMs;
    };
    // The row for 3 seconds accepts 2000 to 3000 ms, so up to a second may be lost on the way; the
    // fallback rows must be exact.
    const Case cases[] = {
        {"3", 2000, 3000}, {"-5", 1000, 1000}, {"junk", 1000, 1000}, {"0", 0, 0}, {std::nullopt, 1000, 1000},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 1000, 1000},
    };
    for (const Case& c : cases) {
        SubsonicTransportFailure f = failure(TransportFailureKind::badResponse, TransportCause::none, 503);
        if (c.header) {
            f.response->headers.append(qMakePair(QByteArray("retry-after"), *c.header));
        }
        const qint64 delay = retry.retryDelay(f, 1).count();
        EXPECT_GE(delay, c.minMs) << c.header.value_or("<none>").toStdString();
        EXPECT_LE(delay, c.maxMs) << c.header.value_or("<none>").toStdString();
    }
    // The backoff doubles with each attempt checked here: 1000 ms for the first, as in the rows
    // above, then 2000 and 4000.
    EXPECT_EQ(SubsonicRetryInterceptor::defaultBackoff(2).count(), 2000);
    EXPECT_EQ(SubsonicRetryInterceptor::defaultBackoff(3).count(), 4000);
}

// Qt puts the whole request URL into its error strings, and for this API the query carries the
// user name, token and salt. The scrubbed text must lose those values yet keep host and path, so
// that the message still tells which call failed.
TEST(ScrubUrlText, QtErrorTextsLoseTheQuery)
{
    const QUrl url("http://127.0.0.1:9/rest/ping.view?u=alice&t=0123456789abcdef&s=a1b2c3d4e5f6&p=enc:41");
    const QString qtText = QStringLiteral("Error transferring ") + url.toString() + QStringLiteral(" - server replied: x");
    const QString scrubbed = scrubUrlText(qtText, url);
    EXPECT_FALSE(scrubbed.contains("alice"));
    EXPECT_FALSE(scrubbed.contains("0123456789abcdef"));
    EXPECT_FALSE(scrubbed.contains("a1b2c3d4e5f6"));
    EXPECT_TRUE(scrubbed.contains("http://127.0.0.1:9/rest/ping.view"));
    // Another URL in the text (a redirect target) loses its query too.
    EXPECT_FALSE(scrubUrlText("see http://x/y?t=secretvalue now", url).contains("secretvalue"));
}

// The first expected field joins error code and message, so 10.0 with its text becomes "10:A
// required parameter is missing." A code that is a string leaves that field empty. In the last row
// an empty version and an empty message count as absent, and openSubsonic given as the string
// "true" does not count as true.
TEST(ServerFingerprint, ReadsTheUnauthenticatedPing)
{
    struct Case {
        const char* envelope;
        ServerFingerprint expected;
    };
    const Case cases[] = {
        {R"({"type":"navidrome","serverVersion":"0.53","openSubsonic":true,"version":"1.16.1",
             "error":{"code":10,"message":"missing"}})",
         {std::nullopt, true, "0.53", "navidrome", std::nullopt}},
        {R"({"version":"1.10.2","error":{"code":10.0,"message":"A required parameter is missing."}})",
         {"10:A required parameter is missing.", false, std::nullopt, std::nullopt, "1.10.2"}},
        {R"({"version":"1.10.2","error":{"code":"a:b","message":"m"}})",
         {std::nullopt, false, std::nullopt, std::nullopt, "1.10.2"}},
        {R"({"version":"","openSubsonic":"true","error":{"code":10,"message":""}})",
         {std::nullopt, false, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        // The rows hold the inner object, without the "subsonic-response" wrapper that
        // unwrapEnvelope is given.
        EXPECT_EQ(SubsonicApiClient::readServerFingerprint(parse(c.envelope).toObject()), c.expected) << c.envelope;
    }
}

// An unsupported item type throws instead of falling back to "id", which is the key for songs.
TEST(AnnotationIdParameter, NamesTheIdKeyPerItemType)
{
    EXPECT_EQ(SubsonicApiClient::annotationIdParameter("song"), "id");
    EXPECT_EQ(SubsonicApiClient::annotationIdParameter("album"), "albumId");
    EXPECT_EQ(SubsonicApiClient::annotationIdParameter("artist"), "artistId");
    EXPECT_THROW(SubsonicApiClient::annotationIdParameter("playlist"), std::invalid_argument);
}

// Unlike the retry decision, the category needs the path to begin at /rest: getAlbum is library
// sync there but counts as other API traffic under /music.
TEST(NetworkUsage, CategoriesByExactPath)
{
    EXPECT_EQ(networkUsageCategoryForPath("/rest/search3.view"), NetworkUsageCategory::librarySync);
    EXPECT_EQ(networkUsageCategoryForPath("/rest/getLyrics.view"), NetworkUsageCategory::lyrics);
    EXPECT_EQ(networkUsageCategoryForPath("/rest/scrobble.view"), NetworkUsageCategory::scrobble);
    EXPECT_EQ(networkUsageCategoryForPath("/rest/getSimilarSongs2.view"), NetworkUsageCategory::recommendations);
    EXPECT_EQ(networkUsageCategoryForPath("/music/rest/getAlbum.view"), NetworkUsageCategory::otherApi);
    EXPECT_EQ(networkUsageCategoryKey(NetworkUsageCategory::coverArt), "cover_art");
}

// Holds the endpoint table against two lists written out separately here, so changing a row's
// retry flag or category means changing the matching list too. The lists are independent: scrobble
// has a category but is not retried.
TEST(EndpointTable, RetryAndCategoryOfEveryEndpoint)
{
    // The published retry list and usage categories, as the server documentation pairs them.
    const QSet<QString> retried{"ping", "search3", "stream", "download", "getAlbum", "getAlbumInfo2",
                                "getAlbumList2", "getArtist", "getArtistInfo2", "getArtists", "getCoverArt",
                                "getIndexes", "getInstantMix", "getInternetRadioStations", "getLyrics",
                                "getLyricsBySongId", "getOpenSubsonicExtensions", "getPlaylist", "getPlaylists",
                                "getRandomSongs", "getScanStatus", "getSimilarSongs", "getSimilarSongs2",
                                "getSonicSimilarTracks", "getSong", "getStarred2"};
    const QHash<QString, NetworkUsageCategory> categories{
        {"getAlbum", NetworkUsageCategory::librarySync},       {"getArtist", NetworkUsageCategory::librarySync},
        {"getArtists", NetworkUsageCategory::librarySync},     {"getAlbumList2", NetworkUsageCategory::librarySync},
        {"getIndexes", NetworkUsageCategory::librarySync},     {"getStarred2", NetworkUsageCategory::librarySync},
        {"search3", NetworkUsageCategory::librarySync},        {"getPlaylists", NetworkUsageCategory::librarySync},
        {"getPlaylist", NetworkUsageCategory::librarySync},    {"getAlbumInfo2", NetworkUsageCategory::librarySync},
        {"getArtistInfo2", NetworkUsageCategory::librarySync}, {"getLyricsBySongId", NetworkUsageCategory::lyrics},
        {"getLyrics", NetworkUsageCategory::lyrics},           {"scrobble", NetworkUsageCategory::scrobble},
        {"getRandomSongs", NetworkUsageCategory::recommendations},
        {"getSimilarSongs", NetworkUsageCategory::recommendations},
        {"getSimilarSongs2", NetworkUsageCategory::recommendations},
        {"getSonicSimilarTracks", NetworkUsageCategory::recommendations},
    };
    // The loop visits table rows only, so a name in the retried list with no row would go
    // unnoticed. Comparing this count with the size of the list catches that.
    int retriedRows = 0;
    for (const SubsonicEndpointInfo& info : subsonicEndpoints()) {
        const QString name = QString::fromLatin1(info.name);
        const QString path = subsonicEndpointPath(info.endpoint);
        EXPECT_EQ(path, "/rest/" + name + ".view");
        // Compares addresses, not contents: the lookup has to return the very row being visited,
        // so both functions must work on the same stored table.
        EXPECT_EQ(subsonicEndpointBySegment(QString(name + ".view")), &info) << info.name;

        // 503 is a status that allows a retry, which leaves the endpoint as the only thing that
        // can change the answer. The /music prefix shows that a server below a sub-path is treated
        // alike.
        SubsonicTransportFailure f = failure(TransportFailureKind::badResponse, TransportCause::none, 503);
        f.request.url = QUrl("http://h/music" + path);
        EXPECT_EQ(SubsonicRetryInterceptor::shouldRetry(f), retried.contains(name)) << info.name;
        retriedRows += info.retry ? 1 : 0;

        // Endpoints missing from the hash, such as ping or stream, are expected to fall under
        // otherApi.
        EXPECT_EQ(networkUsageCategoryForPath(path), categories.value(name, NetworkUsageCategory::otherApi))
            << info.name;
        EXPECT_EQ(networkUsageCategoryForPath("/music" + path), NetworkUsageCategory::otherApi) << info.name;
    }
    EXPECT_EQ(retriedRows, retried.size());
    // Lookups match the whole segment and its case, so "getalbum.view" finds nothing, and a
    // trailing "/x" takes a path out of its category.
    EXPECT_EQ(subsonicEndpointBySegment(u"getUnknown.view"), nullptr);
    EXPECT_EQ(subsonicEndpointBySegment(u"getalbum.view"), nullptr);
    EXPECT_EQ(networkUsageCategoryForPath("/rest/getAlbum.view/x"), NetworkUsageCategory::otherApi);
}
