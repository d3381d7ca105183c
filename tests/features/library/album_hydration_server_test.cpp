// Album hydration through the catalogue run's hydration pass against a
// loopback server: stored songs, given-up albums, incomplete-album evidence,
// priority order, and the width of the request slices.

#include "library_sync_stub_fixture.h"

#include "database/daos/library_sync_candidate_dao.h"
#include "features/library/data/album_hydration.h"
#include "features/library/data/library_sync_freshness.h"

namespace tarlo {
namespace {

using test::albumBody;
using test::Response;
using test::runTask;
using test::songJson;

// Drives the engine with stubbed answers: seed albums, call answerAlbums and build, then runPass,
// and compare the stored rows with the run's final state. The handler can be swapped between
// passes without building the engine again, because it is set on the stub server.
class AlbumHydrationTest : public test::StubbedSyncEngineFixture {
protected:
    void build()
    {
        LibrarySyncPhases phases;
        phases.hydrationPass = albumHydrationPass();
        phases.refreshHydrationState = hydrationRefreshPhase();
        buildEngine({}, false, phases);
    }
    // Answers getAlbum by id; others by endpoint.
    void answerAlbums(QHash<QString, Response> byId)
    {
        // The map is captured by value, so callers may pass a temporary. An id that is not in it
        // gets error 70, which is how a test makes an album unknown to the server: it leaves the
        // id out.
        stub_->setHandler([this, byId](const test::LoopbackHttpServer::Request& request) {
            requests_.append(request.path);
            if (request.path.endsWith(QStringLiteral("getAlbum.view"))) {
                const QString id = request.queryValue(QStringLiteral("id"));
                albumRequests_.append(id);
                return byId.value(id, Response::subsonicError(70, "not found"));
            }
            // The endpoint is the last path segment, for example getAlbum.view. One without a
            // prepared answer gets a plain success, so a test prepares only the endpoints it cares
            // about.
            return answers_.value(request.path.section(QLatin1Char('/'), -1), Response::subsonicOk());
        });
    }
    // Each call is a full execution with a fresh plan on the same engine, so two calls show what
    // the second run makes of the state the first one stored. The priority ids go to execute
    // beside the plan, not inside it.
    LibrarySyncState runPass(QSet<QString> priority = {})
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::targetedHydration;
        plan.request = test::requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::targetHydration);
        return runTask(engine_->execute(plan, {}, priority));
    }
    // The stated count of 1 equals the one listed song, so the answer counts as whole. The song id
    // follows from the album id: al-1 brings s-al-1.
    static Response complete(const QString& id)
    {
        return Response::subsonicOk(albumBody(id, {songJson(QStringLiteral("s-") + id, id)}, 1));
    }

    QStringList albumRequests_;
};

TEST_F(AlbumHydrationTest, EachOutcomeOfAnAlbumFetchIsStoredOrGivenUpForTheRun)
{
    for (const char* id : {"al-1", "al-2", "al-3", "al-4", "al-5"}) {
        seedAlbum(QString::fromLatin1(id), {}, false);
    }
    // One answer per outcome: al-1 is whole, al-2 is left out and gets error 70, al-3 gets a 503,
    // al-4 states three songs but lists none, and al-5 gets a 418.
    answerAlbums({{QStringLiteral("al-1"), complete(QStringLiteral("al-1"))},
                  {QStringLiteral("al-3"), Response::json("busy", 503, "Service Unavailable")},
                  {QStringLiteral("al-4"), Response::subsonicOk(albumBody(QStringLiteral("al-4"), {}, 3))},
                  {QStringLiteral("al-5"), Response::json("teapot", 418, "I'm a teapot")}});
    build();
    const LibrarySyncState final = runPass();
    // Failures of single albums do not fail the run; they show up in the pending count and the
    // diagnostics instead.
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsHydrated);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), QStringList{QStringLiteral("s-al-1")});
    for (const char* id : {"al-2", "al-3", "al-4", "al-5"}) {
        EXPECT_FALSE(album(QString::fromLatin1(id))->songsHydrated) << id;
    }
    // Each album is asked for once in the run, whatever its outcome.
    EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getAlbum")), 5);
    // Evidence marks an answer that arrived but was short of songs. Error answers leave none, so
    // al-2, al-3 and al-5 are absent although they are pending too.
    EXPECT_EQ(evidence().keys(), QStringList{QStringLiteral("al-4")}) << "only the incomplete album";
    EXPECT_EQ(final.pendingHydrationCount, 4);
    // The flag does not hold when albums are pending for other reasons. Three of the four here
    // failed with errors, so the verdict stays at verificationPending; the test with a lone
    // incomplete album further down shows the opposite.
    EXPECT_FALSE(final.onlyIncompleteAlbumDetails);
    EXPECT_EQ(final.freshness, LibrarySyncFreshness::verificationPending);
    const QString diagnostics =
        readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics")).value_or(QString());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("al-5"))) << diagnostics.toStdString();
}

TEST_F(AlbumHydrationTest, PriorityAlbumsAreFetchedFirst)
{
    for (const char* id : {"al-1", "al-2", "al-3"}) {
        seedAlbum(QString::fromLatin1(id), {}, false);
    }
    answerAlbums({{QStringLiteral("al-1"), complete(QStringLiteral("al-1"))},
                  {QStringLiteral("al-2"), complete(QStringLiteral("al-2"))},
                  {QStringLiteral("al-3"), complete(QStringLiteral("al-3"))}});
    build();
    // al-3 was seeded last and also sorts last, so neither insertion order nor id order would put
    // it first; the priority set has to.
    const LibrarySyncState final = runPass({QStringLiteral("al-3")});
    EXPECT_EQ(final.pendingHydrationCount, 0);
    ASSERT_FALSE(albumRequests_.isEmpty());
    EXPECT_EQ(albumRequests_.first(), QStringLiteral("al-3"));
}

TEST_F(AlbumHydrationTest, AlbumsThatStayIncompleteKeepOneEvidenceEntryAndTheFreshness)
{
    seedAlbum(QStringLiteral("al-1"), {}, false);
    answerAlbums({{QStringLiteral("al-1"), Response::subsonicOk(albumBody(QStringLiteral("al-1"), {}, 3))}});
    build();
    runPass();
    // The whole map is kept, values included, so the comparison after the second run also catches
    // an entry that was rewritten with other content.
    const QMap<QString, QString> first = evidence();
    const LibrarySyncState final = runPass();
    EXPECT_EQ(evidence(), first);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(final.pendingHydrationCount, 1);
    // The single pending album is an incomplete one, so the flag is set and freshness can be
    // current while the pending count is still 1.
    EXPECT_TRUE(final.onlyIncompleteAlbumDetails);
    EXPECT_EQ(final.freshness, LibrarySyncFreshness::current) << "incomplete albums do not hold the verdict";

    // Changed on the server and complete now: the entry goes.
    runTask(db_->write([](Connection& c) { c.execute(QStringLiteral("UPDATE albums SET name = 'B' WHERE id = 'al-1'")); }));
    answerAlbums({{QStringLiteral("al-1"), complete(QStringLiteral("al-1"))}});
    EXPECT_EQ(runPass().pendingHydrationCount, 0);
    EXPECT_TRUE(evidence().isEmpty());
}

// Some servers state a song count below the songs they list: both album
// paths (the hydration pass and the album's own run) keep every listed
// song. A count above the listed songs is a cut-short answer: the stored
// songs stay and the album waits with evidence.
TEST_F(AlbumHydrationTest, AnAlbumListingMoreSongsThanItsCountIsStoredWholeByBothAlbumPaths)
{
    QList<QByteArray> listed;
    QStringList listedIds;
    for (int i = 1; i <= 6; ++i) {
        listedIds.append(QStringLiteral("s%1").arg(i));
        listed.append(songJson(listedIds.last(), QStringLiteral("al-1")));
    }
    struct Case {
        const char* name;
        bool albumRun;
        int count;
        bool hydrated;
        QStringList songs;
        QString firstTitle;
    };
    // With a count of 1 the six listed songs exceed it and all six are stored. With a count of 7
    // one song is missing from the list, so nothing is replaced and the seeded s1 keeps its old
    // title.
    const QList<Case> cases = {
        {"hydration pass, count 1", false, 1, true, listedIds, QStringLiteral("Title s1")},
        {"album run, count 1", true, 1, true, listedIds, QStringLiteral("Title s1")},
        {"hydration pass, count 7", false, 7, false, {QStringLiteral("s1")}, QStringLiteral("Old s1")},
        {"album run, count 7", true, 7, false, {QStringLiteral("s1")}, QStringLiteral("Old s1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses al-1, so rows left by the one before would otherwise blur the outcome:
        // a hydrated album or six stored songs.
        runTask(db_->write([](Connection& conn) {
            conn.execute(QStringLiteral("DELETE FROM songs"));
            conn.execute(QStringLiteral("DELETE FROM albums"));
        }));
        seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")}, false);
        answerAlbums({{QStringLiteral("al-1"), Response::subsonicOk(albumBody(QStringLiteral("al-1"), listed, c.count))}});
        build();
        const LibrarySyncState final =
            c.albumRun ? runTarget(LibrarySyncTargetKind::album, QStringLiteral("al-1")) : runPass();
        EXPECT_EQ(album(QStringLiteral("al-1"))->songsHydrated, c.hydrated);
        EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), c.songs);
        // s1 is both seeded and listed, so its id alone proves little. The title tells whether the
        // server's row was written over the stored one.
        EXPECT_EQ(song(QStringLiteral("s1"))->title, c.firstTitle);
        EXPECT_EQ(evidence().contains(QStringLiteral("al-1")), !c.hydrated);
        EXPECT_EQ(final.pendingHydrationCount, c.hydrated ? 0 : 1);
        if (c.hydrated) {
            EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        }
    }
}

TEST_F(AlbumHydrationTest, ACandidateGenerationsAlbumsGetTheirSongsInTheStagingTables)
{
    constexpr qint64 kGeneration = 3;
    QList<AlbumsTableCompanion> staged;
    for (const char* id : {"al-1", "al-2"}) {
        auto change = AlbumsTableCompanion::insert(QString::fromLatin1(id), QStringLiteral("A"));
        change.songCount = std::optional<qint64>(1);
        staged.append(change);
    }
    LibrarySyncCandidateDao candidates(*db_);
    runTask(candidates.stageCandidateAlbums(serverId_, kGeneration, staged));
    ASSERT_EQ(runTask(candidates.countUnhydratedCandidateAlbums(serverId_, kGeneration)), 2);
    answerAlbums({{QStringLiteral("al-1"), complete(QStringLiteral("al-1"))},
                  {QStringLiteral("al-2"), complete(QStringLiteral("al-2"))}});
    build();
    SyncRunMetrics metrics;
    AlbumHydrationRequest request;
    // Server id and generation select the staged albums to work on. hydrateAlbums is called
    // directly here, with its own metrics and start time, and not through a planned run.
    request.candidateServerId = serverId_;
    request.catalogGeneration = kGeneration;
    request.state.startedAt = QDateTime::currentDateTime();
    const LibrarySyncState state = runTask(hydrateAlbums(*engine_, metrics, request));
    EXPECT_EQ(state.pendingHydrationCount, 0);
    EXPECT_EQ(runTask(candidates.countUnhydratedCandidateAlbums(serverId_, kGeneration)), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM library_sync_candidate_songs")).toLongLong(), 2);
    EXPECT_FALSE(song(QStringLiteral("s-al-1")).has_value()) << "the library itself is not written";
}

// The song-index fast path inside a catalogue snapshot's hydration: what it
// stores is not fetched again; when it fails, album requests take over and
// a remembered query that failed is forgotten.
TEST_F(AlbumHydrationTest, TheSongIndexFastPathHandsOverToAlbumRequests)
{
    // Static, so the lambdas below can use it without a capture.
    static constexpr qint64 kGeneration = 5;
    struct Case {
        const char* name;
        bool fails;
        QStringList albumRequests;
        std::optional<QString> storedQuery;
    };
    // When the fast path completes it marks al-1, leaving al-2 to an album request. When it fails
    // nothing is marked, so both albums are requested and the remembered query is dropped.
    const QList<Case> cases = {
        {"completes", false, {QStringLiteral("al-2")}, QStringLiteral("")},
        {"fails", true, {QStringLiteral("al-1"), QStringLiteral("al-2")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibrarySyncCandidateDao candidates(*db_);
        // Both cases stage the same generation, so the previous case's rows, already hydrated,
        // have to go first.
        runTask(candidates.deleteGeneration(serverId_, kGeneration));
        QList<AlbumsTableCompanion> staged;
        for (const char* id : {"al-1", "al-2"}) {
            auto change = AlbumsTableCompanion::insert(QString::fromLatin1(id), QStringLiteral("A"));
            change.songCount = std::optional<qint64>(1);
            staged.append(change);
        }
        runTask(candidates.stageCandidateAlbums(serverId_, kGeneration, staged));
        SyncMetadataUpdates remembered;
        remembered.append({QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery), QString()});
        SyncRunMetrics metrics;
        answerAlbums({{QStringLiteral("al-1"), complete(QStringLiteral("al-1"))},
                      {QStringLiteral("al-2"), complete(QStringLiteral("al-2"))}});
        albumRequests_.clear();

        SongIndexFastPath fastPath;
        fastPath.chooseQuery = [](std::optional<QString> given) -> QCoro::Task<std::optional<QString>> {
            co_return given;
        };
        TarloDatabase* db = db_.get();
        const qint64 server = serverId_;
        const bool fails = c.fails;
        // The failing variant throws before it marks anything. The other marks al-1 as hydrated
        // and reports it through progress, but stores no songs, so the checks below look at the
        // marks and not at song rows.
        fastPath.hydrate = [db, server, fails](AlbumHydrationProgress& progress, QString) -> QCoro::Task<void> {
            if (fails) {
                throw SubsonicGenericException(QStringLiteral("search3 failed"), 500);
            }
            const QStringList ids{QStringLiteral("al-1")};
            co_await LibrarySyncCandidateDao(*db).markCandidateAlbumsHydrated(server, kGeneration, ids);
            progress.publishProgress(ids);
        };
        LibrarySyncPhases phases;
        phases.candidateScan = [fastPath](DatabaseLibrarySyncEngine& engine,
                                          CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            AlbumHydrationRequest request;
            request.state = context.state;
            request.candidateServerId = context.server.id;
            request.catalogGeneration = kGeneration;
            request.rememberedBulkSongQuery = context.wildcardQuery;
            request.songIndexFastPath = fastPath;
            co_return co_await hydrateAlbums(engine, context.metrics, request);
        };
        buildEngine({}, false, phases);
        // The query has to be in the stored metadata before execute starts, so that the check at
        // the end can tell a kept query from a forgotten one.
        runTask(engine_->mergeSyncMetadata(remembered, metrics));
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::catalogSnapshot;
        plan.request = test::requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck);
        plan.budget = SyncExecutionBudget::forRequest(row()->capabilities, plan.kind, test::wifi(), plan.request);
        const LibrarySyncState final = runTask(engine_->execute(plan));
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(albumRequests_, c.albumRequests);
        EXPECT_EQ(runTask(candidates.countUnhydratedCandidateAlbums(serverId_, kGeneration)), 0);
        EXPECT_EQ(readSyncMetadataValue(row()->capabilities,
                                        QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery)),
                  c.storedQuery);
    }
}

TEST(AlbumHydrationConcurrencyTest, RangesFollowTheNetworkAndTheWidthAdapts)
{
    struct Case {
        NetworkType network;
        bool full;
        bool playing;
        HydrationConcurrencyRange range;
    };
    // Each range gives the starting width, then the maximum. Playback narrows the ranges on Wi-Fi
    // and on other networks, for example from 8-24 to 4-8 on Wi-Fi with full set; cellular keeps a
    // start of 1.
    const QList<Case> cases = {
        {NetworkType::wifi, true, false, {8, 24}},   {NetworkType::wifi, true, true, {4, 8}},
        {NetworkType::wifi, false, false, {2, 8}},   {NetworkType::wifi, false, true, {2, 2}},
        {NetworkType::other, true, false, {4, 12}},  {NetworkType::other, true, true, {2, 4}},
        {NetworkType::other, false, false, {2, 4}},  {NetworkType::other, false, true, {2, 2}},
        {NetworkType::cellular, true, false, {1, 1}}, {NetworkType::cellular, false, false, {1, 1}},
        {NetworkType::cellular, true, true, {1, 1}}, {NetworkType::cellular, false, true, {1, 2}},
        {NetworkType::offline, true, true, {2, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hydrationConcurrencyRange(c.network, c.full, c.playing), c.range)
            << static_cast<int>(c.network) << c.full << c.playing;
    }
    AdaptiveHydrationConcurrency width({8, 24});
    width.increase(2);
    EXPECT_EQ(width.width(), 10);
    // The width is 10 by now and ten more steps of 2 would come to 30; it stops at the maximum of
    // 24.
    for (int i = 0; i < 10; ++i) {
        width.increase(2);
    }
    EXPECT_EQ(width.width(), 24);
    AdaptiveHydrationConcurrency narrow({2, 8});
    // The first number is a start and not a floor: from 2 the width can fall to 1.
    narrow.decrease();
    EXPECT_EQ(narrow.width(), 1);
    // A range of zeros still yields a width of 1, and a start above the maximum is cut down to it,
    // 8 to 4.
    EXPECT_EQ(AdaptiveHydrationConcurrency({0, 0}).width(), 1);
    EXPECT_EQ(AdaptiveHydrationConcurrency({8, 4}).width(), 4);
    // Trimming comes before the duplicate check, so " a " and "a" are one id. The blank entry is
    // dropped and first-seen order is kept.
    EXPECT_EQ(normalizeAlbumIds({QStringLiteral(" a "), QString(), QStringLiteral("b"), QStringLiteral("a")}),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
} // namespace tarlo
