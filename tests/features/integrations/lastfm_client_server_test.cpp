/*
 * Runs LastFmApiClient against a loopback HTTP server and checks what it sends, how it reads the
 * answers and what it logs. The server passes each request to the fixture's handler, which a test
 * replaces to script the replies, and keeps the requests so that they can be counted and inspected
 * afterwards. Clients made by the fixture share one JSON cache in a temporary folder, and that
 * cache takes its time from the now field, so a test ages entries by moving the field. After each
 * test the collected log lines are searched for the API key.
 */
#include "api/lastfm_api_client.h"
#include "features/integrations/data/integration_json_cache.h"
#include "integration_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

constexpr char kKey[] = "lastfm-key-0123456789abcdef";

// Writes ranks 1 to count and listeners of rank times 100, both as JSON strings, so rank 3 has
// "300". A non-empty resolved changes just the artist of the outer @attr, while the tracks keep
// artist. Names go in unescaped, so they must not contain quotes or backslashes.
QByteArray topTracksBody(const QString& artist, int count, const QString& resolved = {})
{
    QByteArray tracks;
    for (int i = 1; i <= count; ++i) {
        if (!tracks.isEmpty()) {
            tracks += ',';
        }
        // Chained arg calls fill the lowest marker left each time: first the artist in both %1
        // places, then the rank in both %2 places, then the listeners.
        tracks += QStringLiteral(R"({"name":"%1 hit %2","listeners":"%3","artist":{"name":"%1"},"@attr":{"rank":"%2"}})")
                      .arg(artist)
                      .arg(i)
                      .arg(i * 100)
                      .toUtf8();
    }
    // The two-argument arg fills both markers in one pass, so a percent sign inside the joined
    // tracks is not taken for a marker.
    return QStringLiteral(R"({"toptracks":{"track":[%1],"@attr":{"artist":"%2"}}})")
        .arg(QString::fromUtf8(tracks), resolved.isEmpty() ? artist : resolved)
        .toUtf8();
}

struct LastFmFixture : ::testing::Test {
    // The lambda looks up handler at each request rather than when the server is built, so a test
    // can assign a new handler while the server is running.
    LastFmFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
    {
    }
    // Each call gives a new client, but all of them write to the same debugLines and, unless
    // cached is false, use the same cache: what one client stored, the next can read. The client
    // gets a plain pointer to the cache and a callback holding this, so it must not outlive the
    // fixture.
    std::unique_ptr<LastFmApiClient> makeClient(const QString& key = QString::fromLatin1(kKey), bool cached = true)
    {
        return std::make_unique<LastFmApiClient>(
            harness.factory.createExternalHttpClient(
                IntegrationService::lastFm,
                LastFmApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/2.0"))))),
            key, cached ? &cache : nullptr, [this](const QString& line) { debugLines.append(line); });
    }
    // Counts over the whole test so far, adding each comparison as 0 or 1. Tests that need the
    // count of one step compare two calls. The comparison is case-sensitive, so the name must be
    // spelled as the client sends it.
    int calls(const char* method) const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.queryValue(QStringLiteral("method")) == QLatin1String(method);
        }
        return n;
    }
    // Checks the lines still held when the test ends; what a test removed with debugLines.clear()
    // is no longer among them.
    void TearDown() override
    {
        for (const QString& line : debugLines + harness.logLines) {
            EXPECT_FALSE(line.contains(QLatin1String(kKey))) << line.toStdString();
        }
    }

    // An empty object is valid JSON without the expected members, which similarTracks reports as
    // parseError, so a test that wants another outcome must set its own handler.
    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json("{}");
    };
    test::IntegrationHarness harness;
    QTemporaryDir home;
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    // Reads the folder and the time through callbacks at the moment it needs them, which is why
    // changing now is enough to expire an entry. It stands after home and now because its
    // callbacks use both, and so it is also destroyed before them.
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return now; }, [](const QString&) {}};
    QStringList debugLines;
    // Declared last so that it is destroyed first, while the handler it calls still exists.
    LoopbackHttpServer server;
};

// Walks the whole fallback chain: the full title, the title without its bracketed part, then the
// top tracks of similar artists. The merged list is also read back from the cache and finally
// fetched again once it has expired.
TEST_F(LastFmFixture, MissingTrackFallsBackToSimplifiedTitleThenSimilarArtists)
{
    handler = [](const LoopbackHttpServer::Request& request) {
        const QString method = request.queryValue(QStringLiteral("method"));
        if (method == QLatin1String("track.getsimilar")) {
            return Response::json(R"({"error":6,"message":"Track not found"})");
        }
        // The match values come as strings, as numbers, as an array and not at all. SEED differs
        // from the requested artist just in case and must still be left out, in spite of its top
        // match of 0.99; the blank name must be dropped too.
        if (method == QLatin1String("artist.getsimilar")) {
            return Response::json(R"({"similarartists":{"artist":[)"
                                  R"({"name":"Low","match":"0.5"},{"name":"SEED","match":"0.99"},)"
                                  R"({"name":"High","match":0.9},{"name":"Mid","match":0.7},{"name":"Odd","match":[]},)"
                                  R"({"name":"Two","match":0.6},{"name":"Sixth","match":0.1},{"name":" "}]}})");
        }
        // The remaining method is the top tracks call. Two has one track fewer than the others, so
        // it drops out of the third round and the total is 5 * 3 - 1 = 14.
        const QString artist = request.queryValue(QStringLiteral("artist"));
        return Response::json(topTracksBody(artist, artist == QLatin1String("Two") ? 2 : 3));
    };
    auto client = makeClient();
    const auto result = runTask(client->similarTracks(QStringLiteral(" Seed "), QStringLiteral("Song (Live at Home)")));
    EXPECT_EQ(result.outcome, LastFmFetchOutcome::success);
    EXPECT_EQ(result.source, LastFmSimilarSource::artistSimilar);
    EXPECT_EQ(result.statusCode, 200);
    // Both titles were tried, the simplified one second.
    EXPECT_EQ(calls("track.getsimilar"), 2);
    // Requests are kept in order of arrival, so this list shows the order of the titles as well as
    // their text.
    QStringList titles;
    for (const auto& request : server.requests()) {
        if (request.queryValue(QStringLiteral("method")) == QLatin1String("track.getsimilar")) {
            titles.append(request.queryValue(QStringLiteral("track")));
            EXPECT_EQ(request.queryValue(QStringLiteral("autocorrect")), QStringLiteral("1"));
            EXPECT_EQ(request.queryValue(QStringLiteral("limit")), QStringLiteral("20"));
        }
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Song (Live at Home)"), QStringLiteral("Song")}));
    // One call for each artist kept, and none for the seed, the sixth or the blank name.
    EXPECT_EQ(calls("artist.getTopTracks"), 5);

    struct Expected {
        const char* title;
        // The artist's match times 0.6 for each round after the first: High gives 0.9, then 0.54,
        // then 0.324. Odd, whose match is an array, counts as 0.5 and comes after Low, which has
        // the same value and stands earlier in the answer.
        double match;
    };
    // Five similar artists by match (the seed and the sixth left out): first
    // tracks of each, then second tracks, then third.
    const Expected expected[] = {
        {"High hit 1", 0.9},         {"Mid hit 1", 0.7},          {"Two hit 1", 0.6},          {"Low hit 1", 0.5},
        {"Odd hit 1", 0.5},          {"High hit 2", 0.9 * 0.6},   {"Mid hit 2", 0.7 * 0.6},    {"Two hit 2", 0.6 * 0.6},
        {"Low hit 2", 0.5 * 0.6},    {"Odd hit 2", 0.5 * 0.6},    {"High hit 3", 0.9 * 0.36},  {"Mid hit 3", 0.7 * 0.36},
        {"Low hit 3", 0.5 * 0.36},   {"Odd hit 3", 0.5 * 0.36},
    };
    // An assertion that stops the test, because the loop below indexes result.tracks by the
    // expected size.
    ASSERT_EQ(result.tracks.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(result.tracks[qsizetype(i)].title, QString::fromLatin1(expected[i].title)) << i;
        ASSERT_TRUE(result.tracks[qsizetype(i)].match);
        EXPECT_NEAR(*result.tracks[qsizetype(i)].match, expected[i].match, 1e-9) << i;
    }
    EXPECT_TRUE(debugLines.contains(QStringLiteral("LastFm diagnostics: artist-level fallback tracks=14 artist=\"Seed\"")));

    // Cached for a day: the same seed asks nothing more.
    const auto requests = server.requests().size();
    // Differs from the first call in case, outer spaces and a doubled inner space, and must still
    // find the same entry. The comparison covers the whole result, so the cached copy has to bring
    // back source, status and matches too.
    EXPECT_EQ(runTask(client->similarTracks(QStringLiteral("seed"), QStringLiteral("song  (live at home)"))), result);
    EXPECT_EQ(server.requests().size(), requests);
    // Exactly 86400 seconds after the write the entry no longer counts, so the end of the lifetime
    // is exclusive.
    now = now.addSecs(86400);
    runTask(client->similarTracks(QStringLiteral("Seed"), QStringLiteral("Song (Live at Home)")));
    EXPECT_GT(server.requests().size(), requests);
}

// For each answer to the track call, checks whether the outcome is cached and for how long, to the
// second.
TEST_F(LastFmFixture, CacheLifetimesByOutcome)
{
    struct Case {
        QByteArray body;
        LastFmFetchOutcome outcome;
        std::optional<qint64> lifetime; // none: not cached
        // Can differ from outcome: error 6 is reported as apiError at first, but the cached entry
        // reads back as noResults.
        LastFmFetchOutcome cachedAs;
    };
    // The error code decides: 6 is kept for 600 seconds, while 10, a rejected key, is not kept, so
    // a corrected key would not meet an old failure. The success case sends track as a single
    // object instead of a list, which must be read as a list of one.
    const Case cases[] = {
        {R"({"similartracks":{"track":[]}})", LastFmFetchOutcome::noResults, 600, LastFmFetchOutcome::noResults},
        {R"({"error":6,"message":"nope"})", LastFmFetchOutcome::apiError, 600, LastFmFetchOutcome::noResults},
        {R"({"error":10,"message":"Invalid API key"})", LastFmFetchOutcome::apiError, std::nullopt,
         LastFmFetchOutcome::apiError},
        {R"({"similartracks":{"track":{"name":"T","match":"0.25","artist":{"name":"A"}}}})",
         LastFmFetchOutcome::success, 86400, LastFmFetchOutcome::success},
        {"{", LastFmFetchOutcome::parseError, std::nullopt, LastFmFetchOutcome::parseError},
        {"{}", LastFmFetchOutcome::parseError, std::nullopt, LastFmFetchOutcome::parseError},
    };
    int seed = 0;
    for (const auto& c : cases) {
        // No fallback artists: the outcome of the track call stands.
        handler = [&c](const LoopbackHttpServer::Request& request) {
            if (request.queryValue(QStringLiteral("method")) == QLatin1String("artist.getsimilar")) {
                return Response::json(R"({"similarartists":{"artist":[]}})");
            }
            return Response::json(c.body);
        };
        auto client = makeClient();
        // A new artist for each case gives a new cache key; otherwise an entry from an earlier
        // case could answer this one.
        const QString artist = QStringLiteral("Artist %1").arg(++seed);
        const auto first = runTask(client->similarTracks(artist, QStringLiteral("Title")));
        EXPECT_EQ(first.outcome, c.outcome) << c.body.toStdString();
        const auto before = calls("track.getsimilar");
        if (c.lifetime) {
            // One second before the end, for example at 599 of 600, the entry must still answer
            // without a request. The added second then reaches the limit, and the call after this
            // block must go to the server. Uncached cases go straight to that call.
            now = now.addSecs(*c.lifetime - 1);
            EXPECT_EQ(runTask(client->similarTracks(artist, QStringLiteral("Title"))).outcome, c.cachedAs);
            EXPECT_EQ(calls("track.getsimilar"), before) << c.body.toStdString();
            now = now.addSecs(1);
        }
        runTask(client->similarTracks(artist, QStringLiteral("Title")));
        EXPECT_EQ(calls("track.getsimilar"), before + 1) << c.body.toStdString();
    }
}

// An entry fetched with a smaller limit than the client now asks for must not answer in place of a
// full fetch.
TEST_F(LastFmFixture, ShortCachedEntryIsIgnored)
{
    // The limit of 10 is below the 20 that similarTracks requests. The entry sits under the
    // client's own key and has an hour to live, so neither a wrong key nor its age explains why it
    // is passed over.
    OrderedJson stale = OrderedJson::object();
    stale["limit"] = 10;
    stale["source"] = "track";
    stale["tracks"] = OrderedJson::array({OrderedJson{{"artist", "A"}, {"title", "T"}, {"match", 1}}});
    cache.write(LastFmApiClient::kSimilarTracksNamespace,
                LastFmApiClient::similarTracksCacheKey(QStringLiteral("Seed"), QStringLiteral("Song")), stale, 1h);
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"similartracks":{"track":[{"name":"T2","artist":{"name":"A2"}}]}})");
    };
    const auto result = runTask(makeClient()->similarTracks(QStringLiteral("Seed"), QStringLiteral("Song")));
    EXPECT_EQ(calls("track.getsimilar"), 1);
    ASSERT_EQ(result.tracks.size(), 1);
    EXPECT_EQ(result.tracks[0].title, QStringLiteral("T2"));
    // A track answer without a match leaves the field empty; the 0.5 used for an unreadable artist
    // match is not applied here.
    EXPECT_FALSE(result.tracks[0].match);
}

// Spaces alone count as missing for the key and the artist, and a limit of 0 gives an empty list.
// All three calls must end before anything reaches the server.
TEST_F(LastFmFixture, NothingIsSentWithoutKeyArtistOrTitle)
{
    EXPECT_EQ(runTask(makeClient(QStringLiteral("  "))->similarTracks(QStringLiteral("A"), QStringLiteral("T"))).outcome,
              LastFmFetchOutcome::notConfigured);
    EXPECT_EQ(runTask(makeClient()->similarTracks(QStringLiteral(" "), QStringLiteral("T"))).outcome,
              LastFmFetchOutcome::notConfigured);
    EXPECT_TRUE(runTask(makeClient()->getArtistTopTracks(QStringLiteral("A"), 0)).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    // The first line belongs to the call with the blank key, hence configured=false next to an
    // artist and a title that are present.
    EXPECT_EQ(debugLines.first(),
              QStringLiteral("LastFm diagnostics: request skipped configured=false artistEmpty=false trackEmpty=false limit=20"));
    EXPECT_EQ(toString(LastFmFetchOutcome::noResults), QStringLiteral("LastFmFetchOutcome.noResults"));
    EXPECT_EQ(toString(LastFmSimilarSource::artistSimilar), QStringLiteral("LastFmSimilarSource.artistSimilar"));
}

TEST_F(LastFmFixture, NetworkFailureKeepsTheKeyOutOfTheResult)
{
    // Built by hand because makeClient points at the running server, while this client needs a
    // port where nothing listens. It has no cache.
    auto client = std::make_unique<LastFmApiClient>(
        harness.factory.createExternalHttpClient(
            IntegrationService::lastFm,
            LastFmApiClient::baseOptions(QUrl(QStringLiteral("http://127.0.0.1:%1/2.0").arg(LoopbackHttpServer::closedPort())))),
        QString::fromLatin1(kKey), nullptr, [this](const QString& line) { debugLines.append(line); });
    const auto result = runTask(client->similarTracks(QStringLiteral("A"), QStringLiteral("T")));
    EXPECT_EQ(result.outcome, LastFmFetchOutcome::networkError);
    ASSERT_TRUE(result.message);
    // The key travels as a query parameter, so an error text that quoted the request URL would
    // carry it along.
    EXPECT_FALSE(result.message->contains(QLatin1String(kKey))) << result.message->toStdString();
    // A refusal by the guard is a network error too.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["lastfm"])"), true, true, true, true, true, true);
    const auto blocked = runTask(makeClient()->similarTracks(QStringLiteral("A"), QStringLiteral("T")));
    EXPECT_EQ(blocked.outcome, LastFmFetchOutcome::networkError);
    EXPECT_EQ(blocked.message, QStringLiteral("Last.fm is turned off"));
}

// Covers which top tracks are kept, and that the kept ones get new ranks without gaps.
TEST_F(LastFmFixture, TopTracksFilterAndRenumber)
{
    handler = [](const LoopbackHttpServer::Request& request) {
        const QString artist = request.queryValue(QStringLiteral("artist"));
        // The answer names The Beatles for a request for Beatles, and the list is still accepted.
        // For Wrong the answer names somebody else, and the whole list is refused although its
        // tracks carry the requested name.
        if (artist == QLatin1String("Beatles")) {
            return Response::json(topTracksBody(QStringLiteral("Beatles"), 2, QStringLiteral("The Beatles")));
        }
        if (artist == QLatin1String("Wrong")) {
            return Response::json(topTracksBody(QStringLiteral("Wrong"), 2, QStringLiteral("Somebody Else")));
        }
        // Rank 0 and the track of another artist are dropped. Four has no artist and takes the
        // requested one, and its rank of 4 becomes 2 as the second track kept. Ranks and listeners
        // are read from numbers and strings alike.
        return Response::json(R"({"toptracks":{"track":[)"
                              R"({"name":"One","artist":{"name":"Mixed"},"@attr":{"rank":1},"listeners":"12"},)"
                              R"({"name":"Zero","artist":{"name":"Mixed"},"@attr":{"rank":0}},)"
                              R"({"name":"Other","artist":{"name":"Stranger"},"@attr":{"rank":3}},)"
                              R"({"name":"Four","@attr":{"rank":"4"},"listeners":7}]}})");
    };
    auto client = makeClient();
    EXPECT_EQ(runTask(client->getArtistTopTracks(QStringLiteral("Beatles"), 3)).size(), 2);
    EXPECT_TRUE(runTask(client->getArtistTopTracks(QStringLiteral("Wrong"), 3)).isEmpty());
    const auto mixed = runTask(client->getArtistTopTracks(QStringLiteral("Mixed"), 10));
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[0], (LastFmArtistTopTrack{1, QStringLiteral("One"), QStringLiteral("Mixed"), 12}));
    EXPECT_EQ(mixed[1], (LastFmArtistTopTrack{2, QStringLiteral("Four"), QStringLiteral("Mixed"), 7}));
    // Unlike similarTracks, which sends 1, this call sends 0.
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("autocorrect")), QStringLiteral("0"));
}

// What each answer of the top tracks call writes to the debug log.
TEST_F(LastFmFixture, TopTracksDebugLinesByAnswer)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString line; // empty: no line at all
    };
    const QString artist = QStringLiteral("artist=\"A\"");
    // Three results that all give an empty list are told apart in the log: an error or empty body
    // is reported, a missing member is passed over silently, and a present but empty list is
    // logged as 0 tracks.
    const Case cases[] = {
        {"empty body", "", QStringLiteral("LastFm getArtistTopTracks: api error or empty payload for ") + artist},
        {"error member", R"({"error":6,"message":"no"})",
         QStringLiteral("LastFm getArtistTopTracks: api error or empty payload for ") + artist},
        {"empty object", "{}", {}},
        {"no track member", R"({"toptracks":{"@attr":{"artist":"A"}}})", {}},
        {"empty track list", R"({"toptracks":{"track":[]}})",
         QStringLiteral("LastFm getArtistTopTracks: fetched 0 tracks for ") + artist},
    };
    for (const Case& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return Response::json(c.body); };
        // Clearing before each call lets the comparison below demand exactly one line, or none.
        debugLines.clear();
        EXPECT_TRUE(runTask(makeClient()->getArtistTopTracks(QStringLiteral("A"), 3)).isEmpty()) << c.name;
        EXPECT_EQ(debugLines, c.line.isEmpty() ? QStringList{} : QStringList{c.line}) << c.name;
    }

    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{\"toptracks\":"); };
    debugLines.clear();
    EXPECT_TRUE(runTask(makeClient()->getArtistTopTracks(QStringLiteral("A"), 3)).isEmpty());
    ASSERT_EQ(debugLines.size(), 1);
    // The parser's own wording is not fixed here: the test pins the prefix, asks for some text
    // after it and rules out one generic phrase.
    const QString prefix = QStringLiteral("LastFm getArtistTopTracks: parse error for ") + artist + QStringLiteral(": ");
    EXPECT_TRUE(debugLines[0].startsWith(prefix)) << debugLines[0].toStdString();
    EXPECT_GT(debugLines[0].size(), prefix.size()) << "the parser's error follows";
    EXPECT_NE(debugLines[0], prefix + QStringLiteral("malformed JSON"));
}

TEST_F(LastFmFixture, KeyCheckTable)
{
    struct Case {
        Response response;
        LastFmApiKeyValidationResult expected;
    };
    // The status is weighed before the body: an empty 429 is reported as rate limiting and not as
    // an empty response, and the unreadable 502 as unavailable. An error code sent as the string
    // "26" is read as a number, and a refusal without a message gets a standard one.
    const Case cases[] = {
        {Response::json(R"({"artists":{"artist":[]}})"), {true, std::nullopt, std::nullopt, 200}},
        {Response::json(R"({"error":10,"message":"Invalid API key"})"), {false, QStringLiteral("Invalid API key"), 10, 200}},
        {Response::json(R"({"error":"26"})", 403, "Forbidden"), {false, QStringLiteral("Last.fm rejected this key."), 26, 403}},
        {Response::json("", 429, "Too Many"),
         {false, QStringLiteral("Last.fm is rate limiting validation. Try again later."), std::nullopt, 429}},
        {Response::json("oops", 502, "Bad Gateway"),
         {false, QStringLiteral("Last.fm is unavailable. Check your connection and try again."), std::nullopt, 502}},
        {Response::json(""), {false, QStringLiteral("Last.fm returned an empty response."), std::nullopt, 200}},
        {Response::json("{\"a\":"), {false, QStringLiteral("Last.fm returned an unreadable response."), std::nullopt, 200}},
    };
    // The check is the user's own: it runs while Last.fm is off, the master on.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["lastfm"])"), true, true, true, true, true, true);
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return c.response; };
        EXPECT_EQ(runTask(makeClient()->validateApiKey()), c.expected) << c.response.body.toStdString();
    }
    const auto& last = server.requests().last();
    EXPECT_EQ(last.queryValue(QStringLiteral("method")), QStringLiteral("chart.getTopArtists"));
    EXPECT_EQ(last.queryValue(QStringLiteral("api_key")), QString::fromLatin1(kKey));
    // Without a key there is no answer to report, so both the error code and the status stay
    // empty.
    EXPECT_EQ(runTask(makeClient(QString())->validateApiKey()),
              (LastFmApiKeyValidationResult{false, QStringLiteral("Enter a Last.fm API key."), std::nullopt, std::nullopt}));
}

} // namespace
} // namespace tarlo
