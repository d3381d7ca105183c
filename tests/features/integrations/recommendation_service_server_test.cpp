/*
 * Checks how recommendation batches are put together from a generated SQLite library, online
 * sources and a seeded random choice. The base fixture opens a fresh database for each test and
 * builds the service around callbacks for network type, policy and clients; a derived fixture adds
 * Deezer and Last.fm clients that both talk to one loopback stub. Where a test needs a library, it
 * is generated before the batch is asked for, and the batch's songs, source and issues are then
 * compared. The last two tests use no database and check the issue mapping and the interleaving
 * order directly.
 */
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/database_test_support.h"
#include "database/tables/artists_table.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "features/integrations/data/recommendation_service.h"
#include "api/support/server_test_support.h"
#include "integration_test_support.h"
#include "features/integrations/data/integration_json_cache.h"
#include "utils/title_match_key.h"
#include "database/tables/database_tables.h"


#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Lookup that finds no artist, for services without online sources. The co_return makes this a
// coroutine, so even the empty answer is delivered as a task.
QCoro::Task<QHash<QString, QString>> noLibraryArtists(QStringList)
{
    co_return {};
}

// Owns the database, its DAOs and the service under test. The service receives plain pointers, so
// the objects behind them have to outlive it.
struct RecommendationFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = test::openDatabase(dir.filePath(QStringLiteral("tarlo.sqlite")));
        library = std::make_unique<LibraryDao>(*db);
        cache = std::make_unique<CacheDao>(*db);
        history = std::make_unique<HistoryDao>(*db);
    }
    void TearDown() override
    {
        // The order follows the dependencies: the service goes first because it points to the
        // DAOs, then the DAOs built on the database. The close is run to its end here, before the
        // temporary directory is removed with the fixture.
        service.reset();
        library.reset();
        cache.reset();
        history.reset();
        runTask(db->close());
    }
    // artists x songs, every third song starred, each song downloaded.
    void generateLibrary(int artists, int songsPerArtist)
    {
        auto write = [artists, songsPerArtist](Connection& connection) {
            TableWriter writer(connection);
            for (int a = 0; a < artists; ++a) {
                writer.insert(unattachedTables().artistsTable(), ArtistsTableCompanion::insert(QStringLiteral("ar-%1").arg(a),
                                                                            QStringLiteral("Artist %1").arg(a)));
                for (int s = 0; s < songsPerArtist; ++s) {
                    // Both indexes are part of the id and the title, so tests can name a song
                    // directly: artist 2, song 1 is so-2-1, "Song 1 of 2".
                    const QString id = QStringLiteral("so-%1-%2").arg(a).arg(s);
                    auto song = SongsTableCompanion::insert(id, QStringLiteral("Song %1 of %2").arg(s).arg(a));
                    song.artistName = std::optional<QString>(QStringLiteral("Artist %1").arg(a));
                    song.artistId = std::optional<QString>(QStringLiteral("ar-%1").arg(a));
                    // Adding the artist index shifts the stars from artist to artist: artist 0
                    // gets songs 0 and 3, artist 1 gets song 2, artist 2 gets songs 1 and 4. With
                    // 12 artists of 5 songs that makes 20 starred songs out of 60.
                    if ((a + s) % 3 == 0) {
                        song.starred = std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
                    }
                    writer.insert(unattachedTables().songsTable(), song);
                    // The row shares the song's id, which ties the download to the song. No file
                    // is created at this path, so the services built here get a cachedFileExists
                    // that answers true.
                    writer.insert(unattachedTables().cachedTracksTable(),
                                  CachedTracksTableCompanion::insert(id, QStringLiteral("/music/") + id + ".flac", 100,
                                                                     QStringLiteral("flac"),
                                                                     QDateTime::fromSecsSinceEpoch(1000, Qt::UTC),
                                                                     CacheType::permanent, DownloadStatus::complete));
                }
            }
        };
        runTask(db->write(write));
    }
    // Builds a service without a Last.fm client and replaces the previous one, so a test can
    // change network or seed while the library and the play history stay as they are.
    void makeService(NetworkType network, std::optional<quint32> seed = 1)
    {
        RecommendationServiceInputs inputs{
            .database = db.get(),
            .library = library.get(),
            .cache = cache.get(),
            .history = history.get(),
            .subsonic = [this]() -> std::shared_ptr<SubsonicApiClient> {
                // Evaluated when the service asks, not when it is built: an api assigned after
                // makeService is still seen, and until then the service gets a null client. The
                // counter lets a test show that the server was never asked for.
                ++subsonicAsked;
                return api;
            },
            .networkType = [network] { return network; },
            .policy = [] { return test::IntegrationHarness::openPolicy(); },
            .lastFm = []() -> LastFmApiClient* { return nullptr; },
            .libraryArtistsByName = noLibraryArtists,
            .cachedFileExists = [](const CachedTracksTableData&) { return true; },
        };
        service = std::make_unique<RecommendationService>(inputs, RecommendationServiceOptions{seed});
    }
    // Runs one radio request to its end. The ids in excluded must not come back in the batch.
    RecommendationBatch radio(QSet<QString> excluded = {}, RadioFilters filters = {})
    {
        return runTask(service->personalRadioBatch(filters, CancellationToken(), excluded));
    }

    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<LibraryDao> library;
    std::unique_ptr<CacheDao> cache;
    std::unique_ptr<HistoryDao> history;
    std::shared_ptr<SubsonicApiClient> api;
    int subsonicAsked = 0;
    std::unique_ptr<RecommendationService> service;
};

TEST_F(RecommendationFixture, EmptyLibraryIsAnEmptyShuffle)
{
    makeService(NetworkType::offline);
    // With nothing to choose from, the result is still a regular batch: no songs, source shuffle,
    // and the issue tells the caller why.
    EXPECT_EQ(radio(), (RecommendationBatch{{}, RecommendationSource::shuffle, RecommendationIssue::empty,
                                            RecommendationIssue::none}));
}

TEST_F(RecommendationFixture, OfflineRadioAsksNobody)
{
    // 24 songs, more than the 10 of a full batch, so a short batch would show songs lost on the
    // way.
    generateLibrary(6, 4);
    makeService(NetworkType::offline);
    const auto batch = radio();
    EXPECT_EQ(batch.source, RecommendationSource::localTaste);
    EXPECT_EQ(batch.songs.size(), 10);
    EXPECT_EQ(subsonicAsked, 0);
    EXPECT_EQ(toString(batch.source), QStringLiteral("RecommendationSource.localTaste"));
}

TEST_F(RecommendationFixture, SeededRunsKeepIdsKeysAndArtistsApart)
{
    generateLibrary(12, 5);
    runTask(history->recordPlay(QStringLiteral("so-1-1")));
    // The rules below have to hold for whichever songs are drawn, so one seed would prove little.
    // Each seed gets a new service on the same library, and the seed is printed on failure so that
    // the draw can be repeated.
    for (quint32 seed = 0; seed < 200; ++seed) {
        makeService(NetworkType::offline, seed);
        const auto batch = radio({QStringLiteral("so-2-2")});
        ASSERT_EQ(batch.songs.size(), 10) << seed;
        QSet<QString> ids;
        QSet<QString> keys;
        QHash<QString, int> perArtist;
        for (int i = 0; i < batch.songs.size(); ++i) {
            const Song& song = batch.songs[i];
            EXPECT_FALSE(ids.contains(song.id)) << seed;
            ids.insert(song.id);
            // Songs with different ids can still be the same track by artist and title, so the key
            // is checked apart from the id.
            const QString key = artistTitleIdentityKey(song.artist, song.title);
            EXPECT_FALSE(keys.contains(key)) << seed;
            keys.insert(key);
            EXPECT_NE(song.id, QStringLiteral("so-2-2"));
            EXPECT_NE(song.id, QStringLiteral("so-1-1")); // played lately
            if (i > 0) {
                EXPECT_NE(song.artist, batch.songs[i - 1].artist) << seed << " at " << i;
            }
            // At most two songs per artist in the first eight places. Places nine and ten are left
            // out of this check, while the rule against the same artist twice in a row covers the
            // whole batch.
            if (i < 8) {
                EXPECT_LE(++perArtist[*song.artist], 2) << seed;
            }
        }
    }
}

TEST_F(RecommendationFixture, EverythingPlayedFallsBackToNotExcluded)
{
    generateLibrary(2, 2);
    for (const char* id : {"so-0-0", "so-0-1", "so-1-0", "so-1-1"}) {
        runTask(history->recordPlay(QString::fromLatin1(id)));
    }
    // All four songs have been played, so leaving out played songs would empty the batch. That
    // filter gives way, but the caller's exclusion does not: 4 songs less so-0-0 leave 3.
    makeService(NetworkType::offline);
    const auto batch = radio({QStringLiteral("so-0-0")});
    QStringList ids;
    for (const auto& song : batch.songs) {
        ids.append(song.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_FALSE(ids.contains(QStringLiteral("so-0-0")));
}

TEST_F(RecommendationFixture, ServerMixEndsUnsupportedAfterThreeNotFoundAnswers)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    makeService(NetworkType::wifi);
    EXPECT_EQ(runTask(service->serverMixBatch(QStringLiteral("x"), CancellationToken(), 50)).issue,
              RecommendationIssue::networkFailure); // no client yet
    // The service is not rebuilt: its subsonic callback reads api afresh on the next request.
    api = test::makeClient(server->baseUrl(),
                           SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.16.1"),
                                              SubsonicAuthType::legacyPassword});
    const auto songs = runTask(api->search3(QString(), 0, 0, 5)).songs;
    // Stops the test when the server holds no songs, because first() must not be called on an
    // empty list.
    ASSERT_FALSE(songs.isEmpty());
    const auto batch = runTask(service->serverMixBatch(songs.first().id, CancellationToken(), 50));
    EXPECT_TRUE(batch.songs.isEmpty());
    EXPECT_EQ(batch.source, RecommendationSource::server);
    EXPECT_EQ(batch.issue, RecommendationIssue::unsupported);
    // Same song and same server, but a count of 0 yields empty instead of unsupported.
    EXPECT_EQ(runTask(service->serverMixBatch(songs.first().id, CancellationToken(), 0)).issue,
              RecommendationIssue::empty);
}

// Deezer and Last.fm on one loopback stub around the generated library:
// Deezer relates every artist to artists 3, 4 and 5; Last.fm names one
// library song of artist 7 and one song the library does not have.
struct OnlineLegsFixture : RecommendationFixture {
    // The stub's callback reads the two delay fields, which are declared before it and so are set
    // by the time it can be called. The service in the base class points to members of this class,
    // which are destroyed before the base; the inherited TearDown resets the service while they
    // still exist.
    OnlineLegsFixture()
        : stub([this](const test::LoopbackHttpServer::Request& request) { return answer(request); })
    {
    }
    // Tells the two services apart by path alone, since both clients use the same host and port.
    // The delays are read for each request, so a test sets them before asking for a batch.
    test::LoopbackHttpServer::Response answer(const test::LoopbackHttpServer::Request& request)
    {
        using Response = test::LoopbackHttpServer::Response;
        if (request.path == QLatin1String("/2.0")) {
            auto response = Response::json(
                R"({"similartracks":{"track":[{"name":"Nope","artist":{"name":"Nobody"}},)"
                R"({"name":"Song 0 of 7","artist":{"name":"Artist 7"}}]}})");
            response.delayMs = lastFmDelayMs;
            return response;
        }
        if (request.path == QLatin1String("/search/artist")) {
            const QString name = request.queryValue(QStringLiteral("q"));
            // The id is built from the number in the name, "Artist 7" giving 1007, which agrees
            // with the ids 1003 to 1005 in the related list.
            auto response = Response::json(QStringLiteral(R"({"data":[{"id":%1,"name":"%2"}]})")
                                               .arg(1000 + name.section(u' ', 1).toInt())
                                               .arg(name)
                                               .toUtf8());
            response.delayMs = deezerDelayMs;
            return response;
        }
        // The same list whichever artist is asked about. Its last entry has no match in the
        // library and must be dropped on the way to the batch.
        if (request.path.endsWith(QLatin1String("/related"))) {
            return Response::json(R"({"data":[{"id":1003,"name":"Artist 3"},{"id":1004,"name":"Artist 4"},)"
                                  R"({"id":1005,"name":"Artist 5"},{"id":1099,"name":"Not In Library"}]})");
        }
        // Other Deezer paths get an empty list, so they answer normally but add no songs.
        return Response::json(R"({"data":[]})");
    }
    // Wires real API clients to the stub and builds the service last, since it takes pointers to
    // the resolver and catalog made just before. The JSON cache belongs to the fixture, so a
    // second call in the same test goes on with the same cache.
    void makeOnlineService(RecommendationServiceOptions options = {})
    {
        deezer = std::make_unique<DeezerApiClient>(
            harness.factory.createExternalHttpClient(IntegrationService::deezer,
                                                     DeezerApiClient::baseOptions(stub.baseUrl().resolved(QUrl(QStringLiteral("/"))))));
        catalog = std::make_unique<DeezerCatalog>(*deezer, jsonCache);
        resolver = std::make_unique<DeezerArtistResolver>(*deezer, jsonCache, QStringLiteral("scope"));
        lastFm = std::make_unique<LastFmApiClient>(
            harness.factory.createExternalHttpClient(
                IntegrationService::lastFm, LastFmApiClient::baseOptions(stub.baseUrl().resolved(QUrl(QStringLiteral("/2.0"))))),
            QStringLiteral("lastfm-test-key"));
        RecommendationServiceInputs inputs{
            .database = db.get(),
            .library = library.get(),
            .cache = cache.get(),
            .history = history.get(),
            .subsonic = [] { return std::shared_ptr<SubsonicApiClient>(); },
            .networkType = [] { return NetworkType::wifi; },
            .policy = [] { return test::IntegrationHarness::openPolicy(); },
            .deezerResolver = resolver.get(),
            .deezerCatalog = catalog.get(),
            .lastFm = [this] { return lastFm.get(); },
            .libraryArtistsByName = [](QStringList names) -> QCoro::Task<QHash<QString, QString>> {
                QHash<QString, QString> ids;
                for (const QString& name : names) {
                    if (name.startsWith(QLatin1String("Artist "))) {
                        ids.insert(titleMatchKey(name), QStringLiteral("ar-") + name.section(u' ', 1));
                    }
                }
                co_return ids;
            },
            .cachedFileExists = [](const CachedTracksTableData&) { return true; },
        };
        // Set after the caller's options, so the seed is 7 whatever was passed in; tests choose
        // only the other options, such as the timeout.
        options.randomSeed = 7;
        service = std::make_unique<RecommendationService>(inputs, options);
    }

    int deezerDelayMs = 0;
    int lastFmDelayMs = 0;
    test::IntegrationHarness harness;
    QTemporaryDir home;
    IntegrationJsonCache jsonCache{[this] { return home.path(); }};
    test::LoopbackHttpServer stub;
    std::unique_ptr<DeezerApiClient> deezer;
    std::unique_ptr<DeezerCatalog> catalog;
    std::unique_ptr<DeezerArtistResolver> resolver;
    std::unique_ptr<LastFmApiClient> lastFm;
};

TEST_F(OnlineLegsFixture, DeezerAndLastFmFillTheExternalSongs)
{
    generateLibrary(12, 5);
    makeOnlineService();
    const auto batch = radio();
    // When both sources deliver, the batch is labelled with Deezer, and no secondary issue is
    // reported.
    EXPECT_EQ(batch.source, RecommendationSource::deezer);
    EXPECT_EQ(batch.secondaryIssue, RecommendationIssue::none);
    ASSERT_EQ(batch.songs.size(), 10);
    QSet<QString> artists;
    for (const auto& song : batch.songs) {
        artists.insert(*song.artist);
        // Last.fm suggested this title, but the library does not have it, so it cannot be played
        // and must not appear.
        EXPECT_NE(song.title, QStringLiteral("Nope"));
    }
    // With 10 places in the batch, each of the three related artists has to get at least one.
    for (const char* related : {"Artist 3", "Artist 4", "Artist 5"}) {
        EXPECT_TRUE(artists.contains(QString::fromLatin1(related))) << related;
    }
}

TEST_F(OnlineLegsFixture, ASlowDeezerLegEndsAtItsLimitAndASlowLastFmIsWaitedFor)
{
    generateLibrary(12, 5);
    // Answers far slower than the legs may wait: a busy machine cannot close the gap.
    deezerDelayMs = 20000;
    // The leg may take 100 ms and the stub needs 20 s, so Deezer drops out and the source becomes
    // Last.fm, which still answers at once here.
    makeOnlineService({.deezerLegTimeout = std::chrono::milliseconds(100)});
    EXPECT_EQ(radio().source, RecommendationSource::lastFm);

    // The Last.fm leg has no limit of its own: a slow answer that comes
    // within the Last.fm client's request limits is still used.
    lastFmDelayMs = 1500;
    makeOnlineService({.deezerLegTimeout = std::chrono::milliseconds(100)});
    const auto batch = radio();
    EXPECT_EQ(batch.source, RecommendationSource::lastFm);
    // A Deezer leg that ran out of time is not reported as an issue once Last.fm has supplied
    // songs.
    EXPECT_EQ(batch.secondaryIssue, RecommendationIssue::none);
    EXPECT_EQ(batch.songs.size(), 10);
}

TEST(RecommendationRulesTest, LastFmIssues)
{
    // One row per mapping: what the Last.fm fetch reported, and the issue expected from it.
    struct Case {
        LastFmFetchOutcome outcome;
        std::optional<qint64> code;
        std::optional<int> status;
        RecommendationIssue issue;
    };
    // The apiError rows show that the outcome alone does not decide: it leads to four different
    // issues, depending on the details. A missing configuration counts as empty, not as a failure,
    // and an unreadable answer is a networkFailure even with status 200.
    const Case cases[] = {
        {LastFmFetchOutcome::success, std::nullopt, 200, RecommendationIssue::none},
        {LastFmFetchOutcome::noResults, std::nullopt, 200, RecommendationIssue::empty},
        {LastFmFetchOutcome::notConfigured, std::nullopt, std::nullopt, RecommendationIssue::empty},
        {LastFmFetchOutcome::networkError, std::nullopt, std::nullopt, RecommendationIssue::networkFailure},
        {LastFmFetchOutcome::apiError, 6, 200, RecommendationIssue::empty},
        {LastFmFetchOutcome::apiError, 10, 403, RecommendationIssue::invalidKey},
        {LastFmFetchOutcome::apiError, 29, 429, RecommendationIssue::rateLimited},
        {LastFmFetchOutcome::apiError, 11, 500, RecommendationIssue::networkFailure},
        {LastFmFetchOutcome::parseError, std::nullopt, 200, RecommendationIssue::networkFailure},
    };
    for (const auto& c : cases) {
        LastFmTrackFetchResult result;
        result.outcome = c.outcome;
        result.errorCode = c.code;
        result.statusCode = c.status;
        EXPECT_EQ(issueFromLastFm(result), c.issue) << toString(c.outcome).toStdString();
    }
}

TEST(RecommendationRulesTest, InterleavePrefersExternalAndTasteEveryThirdRound)
{
    // The id doubles as the title, so no two songs here share an artist and title, not even e1 and
    // o2, which are both by artist A.
    const auto song = [](const char* id, const char* artist) {
        Song s;
        s.id = QString::fromLatin1(id);
        s.title = QString::fromLatin1(id);
        s.artist = QString::fromLatin1(artist);
        return s;
    };
    const QList<Song> external{song("e1", "A"), song("e2", "B"), song("e3", "C"), song("e4", "D")};
    const QList<Song> taste{song("t1", "E"), song("t2", "F")};
    const QList<Song> others{song("o1", "G"), song("o2", "A")};
    const auto out = RecommendationService::interleaveRadio({QStringLiteral("e4")}, taste, external, others);
    QStringList ids;
    for (const auto& s : out) {
        ids.append(s.id);
    }
    // Rounds 1 and 2 take e1 and e2, and round 3 is a taste round with t1. Round 4 takes e3. As e4
    // is excluded, external is then used up and round 5 falls back to t2. Taste is now empty too,
    // so o1 and o2 close the list. That o2 shares its artist with e1 does not remove it.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("t1"), QStringLiteral("e3"),
                                QStringLiteral("t2"), QStringLiteral("o1"), QStringLiteral("o2")}));
}

} // namespace
} // namespace tarlo
