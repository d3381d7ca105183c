// The engine's database side over a real file: the catalogue diff, the
// placeholder parents, the metadata merge and album fingerprints.

#include "library_sync_test_support.h"

#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/sync_write_fence.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_catalog_diff_analyzer.h"

namespace tarlo {
namespace {

using test::runTask;

// Gives each test a signed-in server and a fresh engine over its database and repository. No
// request can leave through the api object, because its client supplier returns an empty pointer.
// What is exercised is the database work, and the tests that run whole plans replace the fetching
// phases with stubs of their own.
class LibrarySyncEngineDatabaseTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        // The base set-up goes first: signing in and building the engine below both use what it
        // prepares, db_ and repository_ among it.
        test::SignedInServerFixture::SetUp();
        // The capabilities text starts with one member that is not the sync's own, so the metadata
        // test can check that a merge leaves it standing.
        signInServer(QStringLiteral("https://music.example.org"),
                     QStringLiteral("{\"serverFingerprint\":{\"type\":\"x\"}}"));
        api_ = std::make_unique<SubsonicLibrarySyncApi>([] { return std::shared_ptr<SubsonicApiClient>(); });
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_);
    }
    void TearDown() override
    {
        // The engine goes before the api object it was built on, and the base fixture, which holds
        // the database and the repository, is torn down last.
        engine_.reset();
        api_.reset();
        test::SignedInServerFixture::TearDown();
    }

    // An artist in the library, as the sync would have written it.
    ArtistsTableCompanion storeArtist(const QString& id)
    {
        ArtistsTableCompanion artist;
        artist.id = id;
        artist.name = QStringLiteral("Artist ") + id;
        runTask(LibraryDao(*db_).upsertArtistCompanions({artist}));
        // Handed back so that a test can stage the very same row again and expect the diff to call
        // it unchanged.
        return artist;
    }

    // Declared before the engine, so that member destruction, which runs in reverse order, would
    // also end the engine first.
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

// Every text is derived from the two ids, so equal arguments give equal albums: "al1" and "ar1"
// give "Album al1" by "Artist ar1". A test makes a difference by editing one field afterwards. The
// song count is a fixed 1, however many songs a test puts under the album, and the fingerprint
// test counts on that value.
Album albumOf(const QString& id, const QString& artistId)
{
    Album album;
    album.id = id;
    album.name = QStringLiteral("Album ") + id;
    album.artistId = artistId;
    album.artist = QStringLiteral("Artist ") + artistId;
    album.songCount = 1;
    return album;
}

// Like albumOf, equal arguments give equal songs, which is what lets a stored and a staged copy
// compare as unchanged. The album name is left unset, and the placeholder test has to cope with
// that.
Song songOf(const QString& id, const QString& albumId, const QString& artistId)
{
    Song song;
    song.id = id;
    song.title = QStringLiteral("Song ") + id;
    song.albumId = albumId;
    song.artistId = artistId;
    song.artist = QStringLiteral("Artist ") + artistId;
    song.genres = {QStringLiteral("Rock")};
    return song;
}

// The flow of a diff: rows are written to the library, a second set is staged under the server id
// and generation 1, and analyze() compares the two and records a verdict on each staged row.
TEST_F(LibrarySyncEngineDatabaseTest, DiffMarksStagedRowsChangedOrUnchanged)
{
    LibraryDao library(*db_);
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    QList<AlbumsTableCompanion> albums =
        toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {});
    runTask(library.upsertAlbumCompanions(albums, false));
    // The same set of artist ids is passed here and for the staged songs, so the conversion itself
    // adds no difference and only the edited title can.
    const QList<SongsTableCompanion> songs =
        toSongCompanions({songOf(QStringLiteral("s1"), QStringLiteral("al1"), QStringLiteral("ar1")),
                          songOf(QStringLiteral("s2"), QStringLiteral("al1"), QStringLiteral("ar1"))},
                         {QStringLiteral("ar1")});
    runTask(library.upsertSongCompanions(songs));

    // The staged generation: the artist unchanged, a new artist, the album
    // with a new name, one song unchanged and one with a new title.
    LibrarySyncCandidateDao candidates(*db_);
    // An artist the library does not have counts as changed, just like a stored row whose content
    // differs.
    ArtistsTableCompanion newArtist;
    newArtist.id = QStringLiteral("ar2");
    newArtist.name = QStringLiteral("Artist ar2");
    runTask(candidates.stageCandidateArtists(serverId_, 1, {artist, newArtist}));
    Album renamed = albumOf(QStringLiteral("al1"), QStringLiteral("ar1"));
    renamed.name = QStringLiteral("Renamed");
    runTask(candidates.stageCandidateAlbums(serverId_, 1, toAlbumCompanions({renamed}, {})));
    // Only the title differs from the stored s2, so this one field has to be enough to turn the
    // verdict.
    Song retitled = songOf(QStringLiteral("s2"), QStringLiteral("al1"), QStringLiteral("ar1"));
    retitled.title = QStringLiteral("New title");
    const QList<SongsTableCompanion> staged =
        toSongCompanions({songOf(QStringLiteral("s1"), QStringLiteral("al1"), QStringLiteral("ar1")), retitled},
                         {QStringLiteral("ar1")});
    runTask(candidates.upsertAlbumSongs(serverId_, 1, {CatalogAlbumSongs{QStringLiteral("al1"), staged}}));

    LibraryCatalogDiffAnalyzer analyzer(*db_);
    const CatalogDiffStats stats = runTask(analyzer.analyze(1, serverId_));
    EXPECT_EQ(stats.artistsChanged, 1);
    EXPECT_EQ(stats.artistsUnchanged, 1);
    EXPECT_EQ(stats.albumsChanged, 1);
    EXPECT_EQ(stats.albumsUnchanged, 0);
    EXPECT_EQ(stats.songsChanged, 1);
    EXPECT_EQ(stats.songsUnchanged, 1);
    // One page each for artists, albums and songs makes 3. The largest page is 2, as with s1 and
    // s2, which are both stored and so both compared.
    EXPECT_EQ(stats.pages, 3);
    EXPECT_EQ(stats.maxPage, 2);
    // The verdict is kept in the row itself: 0 is unchanged, 1 is changed. The inner query sorts
    // by id so that the joined text has a fixed order.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id || '=' || apply_state, ',') FROM (SELECT id, apply_state "
                                    "FROM library_sync_candidate_songs ORDER BY id)"))
                  .toString(),
              QStringLiteral("s1=0,s2=1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id || '=' || apply_state, ',') FROM (SELECT id, apply_state "
                                    "FROM library_sync_candidate_artists ORDER BY id)"))
                  .toString(),
              QStringLiteral("ar1=0,ar2=1"));
    // A second analysis finds nothing left to classify.
    EXPECT_EQ(runTask(analyzer.analyze(1, serverId_)).pages, 0);
}

// More songs than three pages hold: every staged song gets its verdict once,
// the unchanged ones in the middle of a page included, and none is left
// unclassified.
TEST_F(LibrarySyncEngineDatabaseTest, DiffClassifiesEverySongAcrossPages)
{
    // Enough staged songs to fill two pages of the largest size and leave 100 over, so the walk
    // has to get past page ends and finish on a remainder.
    const int songCount = 2 * LibraryCatalogDiffAnalyzer::kMaxPage + 100;
    LibraryDao library(*db_);
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    runTask(library.upsertAlbumCompanions(toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {}),
                                          false));
    QList<Song> all;
    QList<Song> live;
    QStringList unchangedIds;
    for (int i = 0; i < songCount; ++i) {
        // The number is padded to four digits so that ids sort as text in the order they are made:
        // s0009 comes before s0010, whereas s9 would come after s10. The last check relies on it,
        // as it compares an ORDER BY id result with a list in creation order.
        const Song song = songOf(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("al1"),
                                 QStringLiteral("ar1"));
        all.append(song);
        // Around the end of the first page and inside the last one.
        if ((i >= LibraryCatalogDiffAnalyzer::kMaxPage - 2 && i <= LibraryCatalogDiffAnalyzer::kMaxPage + 1) ||
            i == songCount - 3) {
            // Five songs are stored: the indexes kMaxPage - 2 to kMaxPage + 1, two on either side
            // of the first page's end, and songCount - 3. The rest are only staged, so they must
            // come out as changed.
            live.append(song);
            unchangedIds.append(song.id);
        }
    }
    runTask(library.upsertSongCompanions(toSongCompanions(live, {QStringLiteral("ar1")})));
    LibrarySyncCandidateDao candidates(*db_);
    runTask(candidates.stageCandidateArtists(serverId_, 1, {artist}));
    runTask(candidates.stageCandidateAlbums(serverId_, 1,
                                            toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {})));
    runTask(candidates.upsertAlbumSongs(
        serverId_, 1, {CatalogAlbumSongs{QStringLiteral("al1"), toSongCompanions(all, {QStringLiteral("ar1")})}}));

    LibraryCatalogDiffAnalyzer analyzer(*db_);
    const CatalogDiffStats stats = runTask(analyzer.analyze(1, serverId_));
    // With five songs stored, this expects 2 * kMaxPage + 95 changed ones. Together the two
    // counters must add up to songCount, so a song counted twice or skipped shows.
    EXPECT_EQ(stats.songsChanged, songCount - unchangedIds.size());
    EXPECT_EQ(stats.songsUnchanged, unchangedIds.size());
    // NULL means not classified yet. The rows are checked as well as the counters, since a counter
    // could be right while a row was left without its verdict.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_candidate_songs WHERE apply_state IS NULL"))
                  .toString(),
              QStringLiteral("0"));
    // Names the unchanged songs one by one, so that a verdict written to a neighbouring row is
    // caught even when the totals agree.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id, ',') FROM (SELECT id FROM library_sync_candidate_songs "
                                    "WHERE apply_state = 0 ORDER BY id)"))
                  .toString(),
              unchangedIds.join(QLatin1Char(',')));
}

// Songs the library lacks need no comparison: they are marked changed in
// slices of staged rows. The generation's rows stretch over more than one
// slice, with another generation's staged in between; every one of them is
// classified, the stored song compared, and the other generation left alone.
TEST_F(LibrarySyncEngineDatabaseTest, DiffMarksSongsTheLibraryLacksChangedAndLeavesOtherGenerations)
{
    LibraryDao library(*db_);
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    runTask(library.upsertAlbumCompanions(toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {}),
                                          false));
    // The single song that exists on both sides. It is the only staged song of this test that
    // needs a real comparison.
    const Song stored = songOf(QStringLiteral("s-stored"), QStringLiteral("al1"), QStringLiteral("ar1"));
    runTask(library.upsertSongCompanions(toSongCompanions({stored}, {QStringLiteral("ar1")})));

    // Builds numbered songs under one prefix. The prefixes a, b and c keep the three batches from
    // sharing an id.
    auto songs = [](const QString& prefix, int count, const QString& albumId) {
        QList<Song> list;
        for (int i = 0; i < count; ++i) {
            list.append(songOf(prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), albumId,
                               QStringLiteral("ar1")));
        }
        return list;
    };
    const QSet<QString> known{QStringLiteral("ar1")};
    LibrarySyncCandidateDao candidates(*db_);
    runTask(candidates.stageCandidateArtists(serverId_, 1, {artist}));
    runTask(candidates.stageCandidateAlbums(serverId_, 1,
                                            toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {})));
    QList<Song> first = songs(QStringLiteral("a"), 2000, QStringLiteral("al1"));
    first.append(stored);
    runTask(candidates.upsertAlbumSongs(serverId_, 1,
                                        {CatalogAlbumSongs{QStringLiteral("al1"), toSongCompanions(first, known)}}));
    // Staged between the two batches of generation 1, so that generation's rows do not lie in one
    // unbroken run. A slice that took rows by position alone would mark these 30 too.
    runTask(candidates.upsertAlbumSongs(
        serverId_, 2,
        {CatalogAlbumSongs{QStringLiteral("al1"), toSongCompanions(songs(QStringLiteral("b"), 30, QStringLiteral("al1")),
                                                                   known)}}));
    // The album al2 is neither stored nor staged here, and its songs must still get their verdict.
    runTask(candidates.upsertAlbumSongs(
        serverId_, 1,
        {CatalogAlbumSongs{QStringLiteral("al2"), toSongCompanions(songs(QStringLiteral("c"), 600, QStringLiteral("al2")),
                                                                   known)}}));

    LibraryCatalogDiffAnalyzer analyzer(*db_);
    const CatalogDiffStats stats = runTask(analyzer.analyze(1, serverId_));
    // 2000 songs of al1 plus 600 of al2 are missing from the library. The song appended to the
    // first batch is the one unchanged.
    EXPECT_EQ(stats.songsChanged, 2600);
    EXPECT_EQ(stats.songsUnchanged, 1);
    EXPECT_EQ(stats.artistsUnchanged, 1);
    // One compared page per kind: its stored artist, album and song. A
    // lacking song left for the comparison would make more.
    EXPECT_EQ(stats.pages, 3);
    // Reads as generation:state x count. In generation 1 one row is 0 and 2600 are 1; the 30 rows
    // of generation 2 have no state. The ifnull is needed because joining NULL with || gives NULL,
    // which group_concat skips, and untouched rows would then vanish from the text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(generation || ':' || ifnull(apply_state, '-') || 'x' || n, ',') "
                                    "FROM (SELECT generation, apply_state, count(*) AS n FROM "
                                    "library_sync_candidate_songs GROUP BY generation, apply_state ORDER BY "
                                    "generation, apply_state)"))
                  .toString(),
              QStringLiteral("1:0x1,1:1x2600,2:-x30"));
    // The count above only says that one row is unchanged; this pins down that it is the stored
    // song.
    EXPECT_EQ(scalar(QStringLiteral("SELECT apply_state FROM library_sync_candidate_songs WHERE id = 's-stored'")).toString(),
              QStringLiteral("0"));
}

TEST_F(LibrarySyncEngineDatabaseTest, PlaceholderParentsAreWrittenOnceAsProvisionalRows)
{
    SyncRunMetrics metrics;
    // Both songs share the missing album al9, but only s1 names an artist. The second artist id is
    // just blanks, and that song must still be storable.
    const QList<Song> songs = {songOf(QStringLiteral("s1"), QStringLiteral("al9"), QStringLiteral("ar9")),
                               songOf(QStringLiteral("s2"), QStringLiteral("al9"), QStringLiteral("  "))};
    const QSet<QString> known = runTask(engine_->ensureReferencedParents(std::nullopt, songs, {}, metrics));
    EXPECT_TRUE(known.contains(QStringLiteral("ar9")));
    // One missing artist and one missing album: two batches, although two songs refer to the
    // album.
    EXPECT_EQ(metrics.dbWriteBatches, 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT is_provisional FROM artists WHERE id = 'ar9'")).toString(),
              QStringLiteral("1"));
    // The songs carry no album name to borrow, so the placeholder is expected to show this fixed
    // text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM albums WHERE id = 'al9'")).toString(), QStringLiteral("Unknown Album"));
    // Songs can now reference them.
    runTask(LibraryDao(*db_).upsertSongCompanions(toSongCompanions(songs, known)));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE album_id = 'al9'")).toString(), QStringLiteral("2"));
    SyncRunMetrics again;
    // The same songs with fresh metrics and an empty set of known artists: the engine has to find
    // the placeholders in the database itself, or it would write them again.
    runTask(engine_->ensureReferencedParents(std::nullopt, songs, {}, again));
    EXPECT_EQ(again.dbWriteBatches, 0) << "rows that exist in any form are not written again";
}

// The capabilities column is shared by several kinds of metadata. Each step below reads the row
// back, and the steps build on one another, so their order matters.
TEST_F(LibrarySyncEngineDatabaseTest, MetadataMergeWritesOnlyChangesAndKeepsOtherMembers)
{
    SyncRunMetrics metrics;
    SyncMetadataUpdates updates;
    updates.append({QStringLiteral("libraryFreshness"), QStringLiteral("current")});
    runTask(engine_->mergeSyncMetadata(updates, metrics));
    EXPECT_EQ(metrics.dbWriteBatches, 1);
    // The new value lands inside the "tarlo" object, and the member stored at sign-in stays beside
    // it.
    EXPECT_EQ(row()->capabilities,
              QStringLiteral("{\"serverFingerprint\":{\"type\":\"x\"},\"tarlo\":{\"libraryFreshness\":\"current\"}}"));
    // The same updates and the same metrics object as before, so a second write would raise the
    // counter to 2.
    runTask(engine_->mergeSyncMetadata(updates, metrics));
    EXPECT_EQ(metrics.dbWriteBatches, 1) << "an unchanged text is not written";

    // A clean run without diagnostics removes stored ones.
    metrics.recordFailure(QStringLiteral("getAlbum"), QStringLiteral("al1"),
                          std::make_exception_ptr(SubsonicConnectionException(QStringLiteral("x"))),
                          QStringLiteral("fetchingSongs"));
    // A recorded failure is stored as two entries, the diagnostics and the time they were
    // recorded; they are written together and later removed together.
    runTask(engine_->persistFailureDiagnostics(metrics, true));
    EXPECT_TRUE(readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics")));
    EXPECT_TRUE(readSyncMetadataTime(row()->capabilities, QStringLiteral("librarySyncFailureRecordedAt")));
    SyncRunMetrics clean;
    // Metrics without failures remove the stored diagnostics only when the second argument is
    // true. With false, as here, an earlier failure stays readable.
    runTask(engine_->persistFailureDiagnostics(clean, false));
    EXPECT_TRUE(readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics")));
    runTask(engine_->persistFailureDiagnostics(clean, true));
    EXPECT_FALSE(readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics")));
    EXPECT_FALSE(readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureRecordedAt")));

    runTask(engine_->writeIncompleteAlbumEvidence({{QStringLiteral("al1"), QStringLiteral("f1")}}, clean));
    EXPECT_EQ(readIncompleteAlbumEvidence(row()->capabilities).value(QStringLiteral("al1")), QStringLiteral("f1"));
    // An empty map clears the evidence: the write replaces what was stored and does not add to it.
    runTask(engine_->writeIncompleteAlbumEvidence({}, clean));
    EXPECT_TRUE(readIncompleteAlbumEvidence(row()->capabilities).isEmpty());
}

// A fingerprint must not depend on where the album row lies. The same albums are read from the
// library and from staged generation 3, and both maps have to match exactly.
TEST_F(LibrarySyncEngineDatabaseTest, FingerprintsOfLibraryAndCandidateRowsAgree)
{
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    const QList<AlbumsTableCompanion> albums = toAlbumCompanions(
        {albumOf(QStringLiteral("al1"), QStringLiteral("ar1")), albumOf(QStringLiteral("al2"), QStringLiteral("ar1"))},
        {QStringLiteral("al1"), QStringLiteral("al2")});
    runTask(LibraryDao(*db_).upsertAlbumCompanions(albums, false));
    runTask(LibrarySyncCandidateDao(*db_).stageCandidateAlbums(serverId_, 3, albums));
    // The id "missing" exists on neither side. It is expected to be absent from the result, not
    // present with an empty value, hence the size of 2 for three ids.
    const QStringList ids{QStringLiteral("al1"), QStringLiteral("al2"), QStringLiteral("missing")};
    const QMap<QString, QString> library = runTask(engine_->albumFingerprints(ids));
    const QMap<QString, QString> staged = runTask(engine_->albumFingerprints(ids, serverId_, 3));
    EXPECT_EQ(library.size(), 2);
    EXPECT_EQ(library, staged);
    // Spelled out from the values albumOf sets: name, artist id, artist name and a song count of
    // 1. The last two inputs are unset because albumOf leaves them so.
    EXPECT_EQ(library.value(QStringLiteral("al1")),
              albumFingerprint(QStringLiteral("Album al1"), QStringLiteral("ar1"), QStringLiteral("Artist ar1"), 1,
                               std::nullopt, std::nullopt));
}

TEST_F(LibrarySyncEngineDatabaseTest, ALostLeaseLeavesTheRunAsItselfForTheCoordinator)
{
    LibrarySyncPhases phases;
    phases.indexesPhase = [](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        throw SyncLeaseLostException();
        // Never reached, but it is what makes the lambda a coroutine. Without it the exception
        // would leave the plain call itself, before there was a task to await.
        co_return context.state;
    };
    DatabaseLibrarySyncEngine engine(*api_, *db_, *repository_, LibrarySyncEngineOptions{}, phases);
    SyncExecutionPlan plan;
    // A delta plan runs the indexes phase, so the stub that throws is reached.
    plan.kind = LibrarySyncPlanKind::deltaReconcile;
    // Other exceptions from a body are turned into a failed state by execute(), as the last test
    // shows. A lost lease has to pass through with its type intact.
    EXPECT_THROW(runTask(engine.execute(plan)), SyncLeaseLostException);
    // No failure of its own: no ledger entry, no diagnostics, no sync time.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")).toLongLong(), 0);
    EXPECT_FALSE(readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics")));
    EXPECT_FALSE(row()->lastSynced.has_value());
}

// Rows the server flags as external are marked inside the run's fence: with
// the lease held by another, nothing is marked; with it held, all are.
TEST_F(LibrarySyncEngineDatabaseTest, ExternalMarksAreWrittenOnlyUnderTheLease)
{
    LibraryDao library(*db_);
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    runTask(library.upsertAlbumCompanions(toAlbumCompanions({albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))}, {}), false));
    const QString token = newSyncLeaseOwnerToken();
    // Puts the lease in the given hands. The first call inserts the row; later ones hit the
    // server_id conflict and change the owner alone. The times stay 0 throughout, so the owner is
    // the only thing that differs between the two attempts below.
    const auto holdLease = [&](const QString& owner) {
        runTask(db_->exclusive([this, owner](Connection& c) {
            executeStatement(c,
                             QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, "
                                            "started_at, heartbeat_at, expires_at) VALUES (?, ?, 'foreground', 0, 0, 0) "
                                            "ON CONFLICT (server_id) DO UPDATE SET owner_token = excluded.owner_token"),
                             {serverId_, owner});
        }));
    };
    // One fence serves both attempts. It is bound to the token, not to the state of the lease at
    // this moment, so it has to look at the row when the write happens.
    const auto fence = std::make_shared<SyncWriteFence>(serverId_, token);
    Album flagged = albumOf(QStringLiteral("al1"), QStringLiteral("ar1"));
    flagged.isExternal = true;
    Artist flaggedArtist;
    flaggedArtist.id = QStringLiteral("ar1");
    flaggedArtist.name = QStringLiteral("Artist ar1");
    flaggedArtist.isExternal = true;
    const QString marked = QStringLiteral("SELECT (SELECT is_external FROM albums WHERE id = 'al1') || '/' || "
                                          "(SELECT is_external FROM artists WHERE id = 'ar1')");

    holdLease(QStringLiteral("someone-else"));
    EXPECT_THROW(runTask(repairExplicitExternalEvidence(*engine_, fence, {flagged}, {flaggedArtist})), SyncLeaseLostException);
    // Reads album/artist. Neither may be marked, so a half-done repair would show as 1/0 or 0/1.
    EXPECT_EQ(scalar(marked).toString(), QStringLiteral("0/0"));

    holdLease(token);
    runTask(repairExplicitExternalEvidence(*engine_, fence, {flagged}, {flaggedArtist}));
    EXPECT_EQ(scalar(marked).toString(), QStringLiteral("1/1"));
}

// Follows one server row through a series of runs. Stub bodies note which one was called, and the
// row shows which sync times were stamped. The order matters: first no time is set, then
// last_synced alone, then both, and later runs are judged against those values.
TEST_F(LibrarySyncEngineDatabaseTest, CatalogueRunChoosesItsBodyAndStampsOnlyCompleteCycles)
{
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    QList<Album> waiting;
    QSet<QString> pending;
    for (int i = 0; i < 7; ++i) {
        waiting.append(albumOf(QStringLiteral("al%1").arg(i), QStringLiteral("ar1")));
        pending.insert(waiting.back().id);
    }
    // All seven ids are also passed as pending, so the albums are stored as still waiting for
    // their details.
    runTask(LibraryDao(*db_).upsertAlbumCompanions(toAlbumCompanions(waiting, pending), false));

    QStringList bodies;
    // The bodies hold this by reference. Assigning a new function below changes what the next run
    // reports, without building another engine.
    std::function<void(LibrarySyncState&)> shape = [](LibrarySyncState&) {};
    auto body = [&bodies, &shape](const char* name) {
        return [&bodies, &shape, name](DatabaseLibrarySyncEngine&,
                                       CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            bodies.append(QString::fromLatin1(name));
            // A copy of the state the engine passed in, so the shaping affects just the returned
            // state and not the context.
            LibrarySyncState state = context.state;
            shape(state);
            co_return state;
        };
    };
    LibrarySyncPhases phases;
    phases.hydrationPass = body("hydration");
    phases.indexesPhase = body("indexes");
    phases.candidateScan = body("candidates");
    // What the hydration state refresh would say of the seven albums.
    phases.refreshHydrationState = [](DatabaseLibrarySyncEngine&, LibrarySyncState state, QStringList ids,
                                      SyncRunMetrics&) -> QCoro::Task<LibrarySyncState> {
        // Seven ids in, a count of 7 out, which is the number the first run must report.
        state.pendingHydrationCount = ids.size();
        co_return state;
    };
    DatabaseLibrarySyncEngine engine(*api_, *db_, *repository_, LibrarySyncEngineOptions{}, phases);
    auto planOf = [](LibrarySyncPlanKind kind) {
        SyncExecutionPlan plan;
        plan.kind = kind;
        return plan;
    };

    // A hydration request with albums waiting and no index artists pending:
    // the hydration pass alone; it counts the albums waiting.
    LibrarySyncState final = runTask(engine.execute(planOf(LibrarySyncPlanKind::targetedHydration)));
    EXPECT_EQ(bodies, QStringList{QStringLiteral("hydration")});
    EXPECT_EQ(final.pendingHydrationCount, 7);
    EXPECT_FALSE(row()->lastSynced.has_value()) << "albums still wait and none is known incomplete";

    // Known-incomplete details count as a complete cycle: incremental stamps last_synced only.
    shape = [](LibrarySyncState& state) { state.onlyIncompleteAlbumDetails = true; };
    // The seven albums still wait, yet the run succeeds and is stamped because the body reports
    // that only known-incomplete details are left.
    final = runTask(engine.execute(planOf(LibrarySyncPlanKind::deltaReconcile)));
    EXPECT_EQ(bodies.back(), QStringLiteral("indexes"));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded);
    EXPECT_TRUE(row()->lastSynced.has_value());
    EXPECT_FALSE(row()->lastFullSynced.has_value());
    // Compared in whole seconds, so a difference in the fraction between the returned and the
    // stored time does not matter.
    EXPECT_EQ(final.lastSyncedAt->toSecsSinceEpoch(), row()->lastSynced->toSecsSinceEpoch());

    // A full repair stamps both; a staged candidate keeps the previous time.
    final = runTask(engine.execute(planOf(LibrarySyncPlanKind::fullRepair)));
    EXPECT_EQ(bodies.back(), QStringLiteral("candidates"));
    EXPECT_TRUE(row()->lastFullSynced.has_value());
    // Kept for the next run, which must leave exactly this value in the row.
    const std::optional<QDateTime> stamped = row()->lastSynced;
    // The flag that earned a stamp before is still set. The generation that is still collecting
    // has to outweigh it, since its rows are not in the library yet.
    shape = [](LibrarySyncState& state) {
        state.onlyIncompleteAlbumDetails = true;
        state.candidateGeneration = 2;
        state.candidateStatus = QStringLiteral("collecting");
    };
    final = runTask(engine.execute(planOf(LibrarySyncPlanKind::catalogSnapshot)));
    EXPECT_EQ(row()->lastSynced, stamped);
    EXPECT_EQ(final.lastSyncedAt->toSecsSinceEpoch(), stamped->toSecsSinceEpoch());

    // A body that saw the scan change ends deferred.
    shape = [](LibrarySyncState& state) { state.failureCategory = QStringLiteral("scanChanged"); };
    final = runTask(engine.execute(planOf(LibrarySyncPlanKind::deltaReconcile)));
    // Not a failure: the category scanChanged is reported as a run put off.
    EXPECT_EQ(final.status, LibrarySyncStatus::deferred);

    // With index artists still to verify, a hydration request runs the incremental body.
    SyncRunMetrics metrics;
    SyncMetadataUpdates updates;
    updates.append({QStringLiteral("libraryPendingIndexesArtistIds"), QStringLiteral("[\"x\",\"y\"]")});
    // Two artist ids with an offset of 1 leave one still to verify.
    updates.append({QStringLiteral("libraryPendingIndexesOffset"), qint64(1)});
    runTask(engine.mergeSyncMetadata(updates, metrics));
    shape = [](LibrarySyncState&) {};
    runTask(engine.execute(planOf(LibrarySyncPlanKind::targetedHydration)));
    // The same kind of request took the hydration body at the start of this test; the pending
    // artists alone change the choice.
    EXPECT_EQ(bodies.back(), QStringLiteral("indexes"));
}

// An ordinary exception ends the run with a returned state, not a throw. That state must carry
// none of the progress made before the break.
TEST_F(LibrarySyncEngineDatabaseTest, AFailedBodyEndsFromTheFirstStateWithoutItsCounters)
{
    const ArtistsTableCompanion artist = storeArtist(QStringLiteral("ar1"));
    // One waiting album and no pending index artists, so the targeted plan below takes the
    // hydration pass.
    QList<Album> waiting{albumOf(QStringLiteral("al1"), QStringLiteral("ar1"))};
    runTask(LibraryDao(*db_).upsertAlbumCompanions(toAlbumCompanions(waiting, {QStringLiteral("al1")}), false));
    auto failing = [](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        LibrarySyncState state = context.state;
        state.processed = 1;
        state.total = 4;
        // Progress of 1 out of 4 is reported before the throw. These are the numbers that must not
        // turn up in the final state.
        if (context.onProgress) {
            context.onProgress(state);
        }
        throw std::runtime_error("phase broke");
        co_return state;
    };
    LibrarySyncPhases phases;
    phases.hydrationPass = failing;
    phases.indexesPhase = failing;
    DatabaseLibrarySyncEngine engine(*api_, *db_, *repository_, LibrarySyncEngineOptions{}, phases);

    // The hydration pass and the incremental body alike: the driver's own
    // hydration counters are no more carried over than the body's.
    for (const LibrarySyncPlanKind kind : {LibrarySyncPlanKind::targetedHydration, LibrarySyncPlanKind::deltaReconcile}) {
        SyncExecutionPlan plan;
        plan.kind = kind;
        const LibrarySyncState final = runTask(engine.execute(plan));
        EXPECT_EQ(final.status, LibrarySyncStatus::failed) << syncEnumName(kind).toStdString();
        // The stage says that the run is over, and the status says how it ended, so a failed run
        // is completed too.
        EXPECT_EQ(final.stage, LibrarySyncStage::completed);
        // A fixed text: the exception's own "phase broke" does not reach the message.
        EXPECT_EQ(final.errorMessage, QStringLiteral("Metadata sync failed."));
        // Absent, not zero: a 0 would read as a run that counted and found nothing.
        EXPECT_FALSE(final.processed.has_value());
        EXPECT_FALSE(final.total.has_value());
        EXPECT_FALSE(final.hydratedAlbums.has_value()) << syncEnumName(kind).toStdString();
        EXPECT_FALSE(final.pendingHydrationCount.has_value()) << syncEnumName(kind).toStdString();
        EXPECT_FALSE(final.metadataReady) << syncEnumName(kind).toStdString();
    }
}

} // namespace
} // namespace tarlo
