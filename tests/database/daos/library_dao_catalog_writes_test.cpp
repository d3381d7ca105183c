/*
 * Exercises the library DAO's song, album and artist writes on a test database and checks the
 * stored rows. Catalogue writes (upsertSongCompanions, upsertAlbumCompanions,
 * upsertArtistCompanions, replaceAlbumSongs) take the server's view but leave local stars and
 * ratings that are still queued or newer than the snapshot. Provisional writes (upsertSongs,
 * upsertAlbums, upsertArtists, upsertProvisionalSongs) fill in rows the catalogue does not own. In
 * the tests a companion field left unset keeps the stored column, while a field set to an empty
 * optional means NULL. Each test seeds rows, adds queue or mutation entries where a guard is
 * wanted, runs the write and reads the result.
 */
#include "database/daos/library_dao_fixture.h"

#include "common/ordered_json.h"
#include "common/subsonic_exception.h"

#include <QFile>

namespace tarlo {
namespace {

using test::runTask;

class LibraryDaoCatalogWritesTest : public test::LibraryDaoTest {
protected:
    // The server's view of a starred song, as a sync writes it.
    static SongsTableCompanion serverSong(const QString& id, std::optional<QDateTime> starred,
                                          std::optional<qint64> rating = std::nullopt)
    {
        // The arguments are assigned even when empty, so a missing star goes out as an explicit
        // NULL and not as "no change".
        SongsTableCompanion change = songChange(id, QStringLiteral("Server title"));
        change.starred = starred;
        change.userRating = rating;
        return change;
    }
};

TEST_F(LibraryDaoCatalogWritesTest, QueuedUnstarSurvivesASecondSnapshotWrite)
{
    // The same server star is written three times below, so any difference in the result comes
    // from the queue and not from the input.
    const QDateTime serverStar = at(50'000);
    runTask(dao_->upsertSongCompanions({serverSong(QStringLiteral("s1"), serverStar)}));
    EXPECT_EQ(song(QStringLiteral("s1"))->starred, serverStar);

    // The user unstars locally; the change waits in the queue.
    sql(QStringLiteral("UPDATE songs SET starred = NULL WHERE id = 's1'"));
    // This queue row is what protects the NULL star. The local update alone would not: the last
    // step has the same NULL in songs but no queue row, and there the server's star comes back.
    queueStar(QStringLiteral("song"), QStringLiteral("s1"), QStringLiteral("unstar"));

    runTask(dao_->upsertSongCompanions({serverSong(QStringLiteral("s1"), serverStar)}));
    // The server still reports 50'000 here, because it has not yet heard of the unstar.
    EXPECT_EQ(song(QStringLiteral("s1"))->starred, std::nullopt);
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Server title"));

    // Once the queue is sent, the server's view counts again.
    sql(QStringLiteral("DELETE FROM star_sync_queue"));
    runTask(dao_->upsertSongCompanions({serverSong(QStringLiteral("s1"), serverStar)}));
    EXPECT_EQ(song(QStringLiteral("s1"))->starred, serverStar);
}

// Each case starts from a stored star of 9'000 and a rating of 2, then writes the server's 20'000
// and 5. A result of 9'000 or 2 therefore means the local value was kept, and 20'000 or 5 means
// the server's value was taken.
TEST_F(LibraryDaoCatalogWritesTest, GuardCasesForStarsAndRatings)
{
    const qint64 snapshot = 10'000;
    struct Case {
        const char* name;
        std::function<void(LibraryDaoCatalogWritesTest&)> local;
        // When this is empty there is no time to compare recorded mutations with, so only entries
        // in star_sync_queue can hold back a server value.
        std::optional<QDateTime> snapshotStartedAt;
        std::optional<QDateTime> expectedStar;
        std::optional<qint64> expectedRating;
    };
    const QDateTime serverStar = at(20'000);
    const QDateTime localStar = at(9'000);
    // The star and the rating are guarded separately, so most rows expect one local and one server
    // value. The comparison with the snapshot start includes the start itself: a star recorded at
    // exactly 10'000 is kept. The queued star case expects 7'777, the time in the queue row, and
    // not the 9'000 stored in songs.
    const Case cases[] = {
        {"no local change", [](auto&) {}, at(snapshot), serverStar, 5},
        {"local star at the snapshot start",
         [&](auto& t) { t.localMutation(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("star"), snapshot); },
         at(snapshot), localStar, 5},
        {"local star a second before it",
         [&](auto& t) {
             // Recorded at 9'999, before the snapshot began at 10'000, so the snapshot counts as
             // the newer word and the server's 20'000 replaces the local 9'000.
             t.localMutation(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("star"), snapshot - 1);
         },
         at(snapshot), serverStar, 5},
        {"local rating after the start",
         [&](auto& t) {
             // Recorded at 10'005, after the start, so the stored 2 stays. The star has no
             // mutation of its own and takes the server's value.
             t.localMutation(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("rating"), snapshot + 5);
         },
         at(snapshot), serverStar, 2},
        {"local rating without a snapshot start",
         [&](auto& t) {
             // The same mutation as in the case before, but the call passes no snapshot start, so
             // it guards nothing and the rating becomes 5.
             t.localMutation(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("rating"), snapshot + 5);
         },
         std::nullopt, serverStar, 5},
        {"queued rating",
         [](auto& t) {
             // A queued rating guards without any snapshot start: the stored 2 survives the
             // server's 5. The star is not queued and is overwritten.
             t.queueStar(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("rate"), 1,
                         QStringLiteral("rating"));
         },
         std::nullopt, serverStar, 2},
        {"queued star",
         [](auto& t) { t.queueStar(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("star"), 7'777); },
         std::nullopt, at(7'777), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three tables are emptied for each case, because a leftover guard would change the
        // next result. The queued rating of one case, for instance, would keep the rating at 2 in
        // the queued star case, which expects 5.
        sql(QStringLiteral("DELETE FROM songs"));
        sql(QStringLiteral("DELETE FROM star_sync_queue"));
        sql(QStringLiteral("DELETE FROM library_sync_local_mutations"));
        SongsTableCompanion stored;
        stored.starred = std::optional(localStar);
        stored.userRating = std::optional<qint64>(2);
        seedSong(QStringLiteral("s"), stored);
        c.local(*this);
        // The incoming star and rating are the same in every case; only the local state and the
        // snapshot start vary.
        runTask(dao_->upsertSongCompanions({serverSong(QStringLiteral("s"), serverStar, 5)}, c.snapshotStartedAt));
        EXPECT_EQ(song(QStringLiteral("s"))->starred, c.expectedStar);
        EXPECT_EQ(song(QStringLiteral("s"))->userRating, c.expectedRating);
    }
}

TEST_F(LibraryDaoCatalogWritesTest, ExternalIdsBecomeProvisionalExternalRows)
{
    // Either sign is enough to make a song external: the "ext-" prefix of the first id, or this
    // flag on an id that looks ordinary.
    SongsTableCompanion flagged = songChange(QStringLiteral("plain-id"));
    flagged.isExternal = true;
    runTask(dao_->upsertSongCompanions({songChange(QStringLiteral("ext-1")), flagged, songChange(QStringLiteral("c"))}));
    for (const char* id : {"ext-1", "plain-id"}) {
        SCOPED_TRACE(id);
        const auto row = song(QString::fromLatin1(id));
        // The row is dereferenced next, so a missing one has to end the test here.
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->isProvisional);
        EXPECT_TRUE(row->isExternal);
    }
    // Written in the same batch as the two external songs, which shows that the choice is made per
    // song and not per call.
    EXPECT_FALSE(song(QStringLiteral("c"))->isProvisional);

    // A canonical row under an external-looking id stays as it is.
    seedSong(QStringLiteral("ext-2"), songChange(QStringLiteral("ext-2"), QStringLiteral("Canonical")));
    // The id sends this change down the provisional path, and that path leaves an existing
    // catalogue row alone: neither the title nor the external flag changes.
    runTask(dao_->upsertSongCompanions({songChange(QStringLiteral("ext-2"), QStringLiteral("Changed"))}));
    EXPECT_EQ(song(QStringLiteral("ext-2"))->title, QStringLiteral("Canonical"));
    EXPECT_FALSE(song(QStringLiteral("ext-2"))->isExternal);

    // Albums and artists follow the same id rule as songs.
    runTask(dao_->upsertAlbumCompanions({albumChange(QStringLiteral("ext-al"))}));
    EXPECT_TRUE(album(QStringLiteral("ext-al"))->isProvisional);
    EXPECT_TRUE(album(QStringLiteral("ext-al"))->isExternal);
    // "remote-" counts as an external prefix just as "ext-" does.
    runTask(dao_->upsertArtistCompanions({artistChange(QStringLiteral("remote-ar"))}));
    EXPECT_TRUE(artist(QStringLiteral("remote-ar"))->isExternal);
}

TEST_F(LibraryDaoCatalogWritesTest, CatalogueSongWriteClearsTheServerDeletedMark)
{
    // The row starts out both marked as deleted on the server and provisional. A catalogue write
    // that names the song proves the server has it, so one write must undo both states.
    SongsTableCompanion gone;
    gone.serverDeletedAt = std::optional(at(1));
    gone.isProvisional = true;
    seedSong(QStringLiteral("s"), gone);
    runTask(dao_->upsertSongCompanions({songChange(QStringLiteral("s"))}));
    EXPECT_EQ(song(QStringLiteral("s"))->serverDeletedAt, std::nullopt);
    EXPECT_FALSE(song(QStringLiteral("s"))->isProvisional);
}

TEST_F(LibraryDaoCatalogWritesTest, AlbumCatalogueWriteKeepsSyncedAtHydrationAndCreationDate)
{
    // The stored values differ from everything the change below carries, so a column that was
    // overwritten by mistake shows up at once.
    AlbumsTableCompanion stored;
    stored.songsHydrated = true;
    stored.syncedAt = std::optional(at(100));
    stored.serverCreatedAt = std::optional(at(200));
    stored.coverArtRevision = std::optional<qint64>(3);
    seedAlbum(QStringLiteral("a"), stored);
    seedAlbum(QStringLiteral("other")); // synced_at NULL

    struct Case {
        bool preserveHydrationState;
        bool expectedHydrated;
    };
    // Before the first write: the rows it stamps keep that stamp in the next round.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The flag decides only about songs_hydrated. The name is written and the other stored columns
    // are kept in both rounds.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.preserveHydrationState);
        // Puts the album back to hydrated, so each round starts from the same state whatever the
        // round before it left behind.
        sql(QStringLiteral("UPDATE albums SET songs_hydrated = 1 WHERE id = 'a'"));
        AlbumsTableCompanion change = albumChange(QStringLiteral("a"), QStringLiteral("New name"));
        // Honoured only when the flag is off: the first round keeps the stored true, the second
        // ends with false.
        change.songsHydrated = false;
        // An explicit NULL, which still must not wipe the stored creation date of 200.
        change.serverCreatedAt = std::optional<QDateTime>();
        // A catalogue write does not take over the cover revision: the stored 3 stays and 99 is
        // ignored.
        change.coverArtRevision = std::optional<qint64>(99);
        runTask(dao_->upsertAlbumCompanions({change, albumChange(QStringLiteral("fresh"))}, c.preserveHydrationState));
        const auto row = album(QStringLiteral("a"));
        EXPECT_EQ(row->name, QStringLiteral("New name"));
        EXPECT_EQ(row->songsHydrated, c.expectedHydrated);
        // A sync time that is already there is not renewed by a later catalogue write.
        EXPECT_EQ(row->syncedAt, at(100));
        EXPECT_EQ(row->serverCreatedAt, at(200));
        EXPECT_EQ(row->coverArtRevision, std::optional<qint64>(3));
        EXPECT_GE(album(QStringLiteral("fresh"))->syncedAt.value(), before);
        // This album is not in the written list at all. It is stamped because its synced_at was
        // NULL, so the stamping reaches beyond the albums of the call.
        EXPECT_GE(album(QStringLiteral("other"))->syncedAt.value(), before);
    }
}

TEST_F(LibraryDaoCatalogWritesTest, ProvisionalWritesNeverTouchCatalogueRows)
{
    seedSong(QStringLiteral("canon"), songChange(QStringLiteral("canon"), QStringLiteral("Canon")));
    SongsTableCompanion provisional;
    provisional.isProvisional = true;
    provisional.title = QStringLiteral("Old");
    seedSong(QStringLiteral("prov"), provisional);

    // A provisional write passes over a song without an id and still writes the rest of the batch,
    // whereas a catalogue write throws.
    SongsTableCompanion noId;
    noId.title = QStringLiteral("No id");
    SongsTableCompanion canonChange = songChange(QStringLiteral("canon"), QStringLiteral("Top track"));
    // Even a star does not get through to a catalogue row on this path, so the expected value
    // further down is still NULL.
    canonChange.starred = std::optional(at(5));
    SongsTableCompanion provChange = songChange(QStringLiteral("prov"), QStringLiteral("New"));
    provChange.starred = std::optional(at(6));
    provChange.userRating = std::optional<qint64>(4);

    struct Case {
        bool preserveKnownMetadata;
        QString expectedTitle;
    };
    // The order of the two rounds matters. With the flag on, the title stays "Old"; the second
    // round then replaces it with "New". The other way round, the title would already be "New"
    // when "Old" is expected.
    for (const Case& c : {Case{true, QStringLiteral("Old")}, Case{false, QStringLiteral("New")}}) {
        SCOPED_TRACE(c.preserveKnownMetadata);
        runTask(dao_->upsertSongs({noId, canonChange, provChange, serverSong(QStringLiteral("new"), std::nullopt)},
                                  c.preserveKnownMetadata));
        EXPECT_EQ(song(QStringLiteral("canon"))->title, QStringLiteral("Canon"));
        EXPECT_EQ(song(QStringLiteral("canon"))->starred, std::nullopt);
        EXPECT_EQ(song(QStringLiteral("prov"))->title, c.expectedTitle);
        // Star and rating are written in both rounds; the flag holds back descriptive fields such
        // as the title.
        EXPECT_EQ(song(QStringLiteral("prov"))->starred, at(6));
        EXPECT_EQ(song(QStringLiteral("prov"))->userRating, std::optional<qint64>(4));
        EXPECT_TRUE(song(QStringLiteral("prov"))->isProvisional);
        EXPECT_TRUE(song(QStringLiteral("new"))->isProvisional);
    }
    // The rows are canon, prov and new. The song without an id added none, and the second round
    // updated "new" instead of inserting it again.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM songs")), 3);

    // With only the star given, the preserve branch writes only the star.
    SongsTableCompanion starOnly;
    starOnly.id = QStringLiteral("prov");
    // Set but empty, so the star is cleared. The rating is not set at all and keeps its 4.
    starOnly.starred = std::optional<QDateTime>();
    runTask(dao_->upsertSongs({starOnly}, true));
    EXPECT_EQ(song(QStringLiteral("prov"))->starred, std::nullopt);
    EXPECT_EQ(song(QStringLiteral("prov"))->userRating, std::optional<qint64>(4));
}

TEST_F(LibraryDaoCatalogWritesTest, StarredPhaseRefreshesOnlyStarsOfProvisionalAlbumsAndArtists)
{
    // Both provisional rows are sent a new name along with the star data, so the unchanged names
    // at the end prove that only the star was refreshed.
    AlbumsTableCompanion storedAlbum;
    storedAlbum.isProvisional = true;
    storedAlbum.userRating = std::optional<qint64>(3);
    seedAlbum(QStringLiteral("al"), storedAlbum);
    ArtistsTableCompanion storedArtist;
    storedArtist.isProvisional = true;
    seedArtist(QStringLiteral("ar"), storedArtist);
    // Seeded without the provisional flag, this artist belongs to the catalogue, so neither the
    // name nor the star sent for it is stored.
    seedArtist(QStringLiteral("canon"));
    // A star still waiting to be sent sets the star even though the server
    // does not report one.
    queueStar(QStringLiteral("artist"), QStringLiteral("ar"), QStringLiteral("star"), 4'444);

    AlbumsTableCompanion albumStar = albumChange(QStringLiteral("al"), QStringLiteral("Renamed"));
    albumStar.starred = std::optional(at(10));
    runTask(dao_->upsertAlbums({albumStar}, true, at(1)));
    // No star is set here. The expected 4'444 can come only from the queue entry above.
    ArtistsTableCompanion artistStar = artistChange(QStringLiteral("ar"), QStringLiteral("Renamed"));
    ArtistsTableCompanion canonStar = artistChange(QStringLiteral("canon"), QStringLiteral("Renamed"));
    canonStar.starred = std::optional(at(10));
    runTask(dao_->upsertArtists({artistStar, canonStar}, true, at(1)));

    EXPECT_EQ(album(QStringLiteral("al"))->name, QStringLiteral("Album"));
    EXPECT_EQ(album(QStringLiteral("al"))->starred, at(10));
    // The change carries no rating, and the refresh leaves the stored 3 in place.
    EXPECT_EQ(album(QStringLiteral("al"))->userRating, std::optional<qint64>(3));
    EXPECT_EQ(artist(QStringLiteral("ar"))->name, QStringLiteral("Artist"));
    EXPECT_EQ(artist(QStringLiteral("ar"))->starred, at(4'444));
    EXPECT_EQ(artist(QStringLiteral("canon"))->name, QStringLiteral("Artist"));
    EXPECT_EQ(artist(QStringLiteral("canon"))->starred, std::nullopt);
}

// The valid song comes first in the list and still must not be stored. The write is all or
// nothing, so a caller never finds half a batch after the exception.
TEST_F(LibraryDaoCatalogWritesTest, CatalogueWriteWithoutAnIdFailsWhole)
{
    SongsTableCompanion noId;
    noId.title = QStringLiteral("x");
    EXPECT_THROW(runTask(dao_->upsertSongCompanions({songChange(QStringLiteral("a")), noId})), InvalidDataException);
    EXPECT_FALSE(song(QStringLiteral("a")));
}

TEST_F(LibraryDaoCatalogWritesTest, ProvisionalSongsBringMinimalAlbumAndArtistRows)
{
    SongsTableCompanion first = songChange(QStringLiteral("s1"));
    // The padding is trimmed before the id is used, so this song belongs to the album "al" that is
    // seeded below.
    first.albumId = std::optional<QString>(QStringLiteral(" al "));
    // A blank album name counts as no name, and the album row then takes its id as the name.
    first.albumName = std::optional<QString>(QStringLiteral("  "));
    first.artistId = std::optional<QString>(QStringLiteral("ar"));
    first.artistName = std::optional<QString>(QStringLiteral("Artist A"));
    first.duration = std::optional<qint64>(100);
    SongsTableCompanion second = first;
    second.id = QStringLiteral("s2");
    second.duration = std::optional<qint64>(200);
    // Names an artist without giving an id. The name is kept on the album row, but no artist row
    // can be made from it.
    SongsTableCompanion nameOnly = songChange(QStringLiteral("s3"));
    nameOnly.albumId = std::optional<QString>(QStringLiteral("al2"));
    nameOnly.albumName = std::optional<QString>(QStringLiteral("Second"));
    nameOnly.artistName = std::optional<QString>(QStringLiteral("Nobody"));

    AlbumsTableCompanion existing;
    existing.isProvisional = true;
    // A stale count on a provisional album: the write below replaces it.
    existing.songCount = std::optional<qint64>(9);
    seedAlbum(QStringLiteral("al"), existing);

    // The second argument maps song ids to recording MBIDs; the entry for s2 ends up in that
    // song's row.
    runTask(dao_->upsertProvisionalSongs({first, second, nameOnly},
                                         {{QStringLiteral("s2"), QStringLiteral("mbid-2")}}));
    const auto al = album(QStringLiteral("al"));
    EXPECT_EQ(al->name, QStringLiteral("al"));
    // The figures come from a single song and are not added up: the count is 1 although two songs
    // name this album, and the duration is the 200 of s2, not the sum of 300.
    EXPECT_EQ(al->songCount, std::optional<qint64>(1));
    EXPECT_EQ(al->duration, std::optional<qint64>(200));
    EXPECT_EQ(al->artistId, std::optional<QString>(QStringLiteral("ar")));
    EXPECT_EQ(artist(QStringLiteral("ar"))->name, QStringLiteral("Artist A"));
    EXPECT_TRUE(artist(QStringLiteral("ar"))->isProvisional);
    const auto al2 = album(QStringLiteral("al2"));
    EXPECT_EQ(al2->artistId, std::nullopt);
    EXPECT_EQ(al2->artistName, std::optional<QString>(QStringLiteral("Nobody")));
    // Just "ar". "Nobody" came without an id and produced no row.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM artists")), 1);
    EXPECT_EQ(song(QStringLiteral("s2"))->recordingMbid, std::optional<QString>(QStringLiteral("mbid-2")));
    EXPECT_TRUE(song(QStringLiteral("s1"))->isProvisional);
}

// Starts each test with one server and the album "al", not yet hydrated and holding the songs A, B
// and C. The tests then replace that song list and check what is removed, kept and recorded.
class ReplaceAlbumSongsTest : public LibraryDaoCatalogWritesTest {
protected:
    void SetUp() override
    {
        LibraryDaoCatalogWritesTest::SetUp();
        sql(QStringLiteral("INSERT INTO server_config (url, username, api_version) VALUES ('https://m.example', "
                           "'me', '1.16.1')"));
        // The insert leaves the id to the database, so it is read back here for the ledger entries
        // that refer to it.
        serverId_ = number(QStringLiteral("SELECT id FROM server_config"));
        AlbumsTableCompanion stored;
        // A fixed old time, so that a replace which renewed synced_at by mistake would be noticed.
        stored.syncedAt = std::optional(at(100));
        seedAlbum(QStringLiteral("al"), stored);
        for (const char* id : {"A", "B", "C"}) {
            seedSong(QString::fromLatin1(id), inAlbum(QString::fromLatin1(id)));
        }
    }

    static SongsTableCompanion inAlbum(const QString& id)
    {
        SongsTableCompanion change = songChange(id, QStringLiteral("Detail ") + id);
        change.albumId = std::optional<QString>(QStringLiteral("al"));
        return change;
    }

    // Sorted, so that comparisons do not depend on the order in which rows were written.
    QStringList songIds() { return texts(QStringLiteral("SELECT id FROM songs ORDER BY id")); }

    qint64 serverId_ = 0;
};

TEST_F(ReplaceAlbumSongsTest, SongsNoLongerListedAreResolvedAndLedgered)
{
    // The star is recorded at exactly the snapshot start passed below, which still counts as
    // newer, so the server's empty star must not clear it.
    localMutation(QStringLiteral("song"), QStringLiteral("A"), QStringLiteral("star"), 10'000);
    sql(QStringLiteral("UPDATE songs SET starred = 9000 WHERE id = 'A'"));
    SongsTableCompanion a = inAlbum(QStringLiteral("A"));
    a.starred = std::optional<QDateTime>();
    // The album key is padded and still finds "al". B is absent from the new list, and that
    // absence alone removes it.
    const auto files = runTask(dao_->replaceAlbumSongs({{QStringLiteral(" al "), {a, inAlbum(QStringLiteral("C"))}}},
                                                       serverId_, at(10'000)));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(songIds(), QStringList({QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(song(QStringLiteral("A"))->starred, at(9000));
    const auto al = album(QStringLiteral("al"));
    EXPECT_TRUE(al->songsHydrated);
    // The verification time is the snapshot start given by the caller, not the time of the write.
    EXPECT_EQ(al->songsVerifiedAt, at(10'000));
    EXPECT_EQ(al->syncedAt, at(100));
    const QStringList ledger =
        texts(QStringLiteral("SELECT operation || '/' || reason || '/' || details_json FROM library_sync_operation_ledger"));
    ASSERT_EQ(ledger.size(), 1);
    // section() returns everything from the third field to the end, which is the JSON. It is
    // compared after parsing, so spacing does not matter. The one album is "al" and the one
    // removed song is B.
    EXPECT_EQ(parseOrderedJson(ledger.front().section(QLatin1Char('/'), 2)),
              parseOrderedJson(QStringLiteral("{\"albums\":1,\"removedSongs\":1}")));
    EXPECT_TRUE(ledger.front().startsWith(QStringLiteral("albumReconciliation/validatedDetail/")));
}

TEST_F(ReplaceAlbumSongsTest, NoLedgerWithoutRemovalOrServer)
{
    const QList<SongsTableCompanion> all{inAlbum(QStringLiteral("A")), inAlbum(QStringLiteral("B")),
                                         inAlbum(QStringLiteral("C"))};
    // Lists all three songs, so nothing is removed and there is nothing to record, although a
    // server is given. This call has to come first, because the next one deletes B and C.
    runTask(dao_->replaceAlbumSongs({{QStringLiteral("al"), all}}, serverId_, std::nullopt));
    // Removes two songs but names no server. The removal still happens; only the ledger entry is
    // left out.
    runTask(dao_->replaceAlbumSongs({{QStringLiteral("al"), {inAlbum(QStringLiteral("A"))}}}, std::nullopt,
                                    std::nullopt));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")), 0);
    EXPECT_EQ(songIds(), QStringList{QStringLiteral("A")});
}

TEST_F(ReplaceAlbumSongsTest, ExternalItemsRefuseTheWholeWrite)
{
    struct Case {
        const char* name;
        QList<SongsTableCompanion> songs;
        QList<AlbumsTableCompanion> metadata;
    };
    // C is a song the album really has, so only the flag can cause the refusal.
    SongsTableCompanion flagged = inAlbum(QStringLiteral("C"));
    flagged.isExternal = true;
    // The first case puts a valid song beside the external one, and the last has only valid songs
    // but an external album in the metadata. One external item anywhere must stop the whole write.
    const Case cases[] = {
        {"remote- song", {inAlbum(QStringLiteral("A")), inAlbum(QStringLiteral("remote-9"))}, {}},
        {"ext- song", {inAlbum(QStringLiteral("ext-1"))}, {}},
        {"flagged song", {flagged}, {}},
        {"ext- album metadata", {inAlbum(QStringLiteral("A"))}, {albumChange(QStringLiteral("ext-al"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, to show that a refused write does not touch the caller's output list.
        QStringList deferred{QStringLiteral("kept")};
        try {
            runTask(dao_->replaceAlbumSongs({{QStringLiteral("al"), c.songs}}, serverId_, std::nullopt, c.metadata,
                                            &deferred));
            // Reached only when no exception came. The message and the flag of the exception are
            // examined too, which is why this is a try block and not EXPECT_THROW.
            ADD_FAILURE() << "no error";
        } catch (const SubsonicIncompleteResponseException& e) {
            EXPECT_STREQ(e.what(), kExternalMembershipMessage);
            EXPECT_FALSE(e.invalidResponse());
        }
        EXPECT_EQ(songIds(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        // A successful replace would have set this to true.
        EXPECT_FALSE(album(QStringLiteral("al"))->songsHydrated);
        EXPECT_EQ(deferred, QStringList{QStringLiteral("kept")});
    }
}

TEST_F(ReplaceAlbumSongsTest, ListedAgainSongReturnsAndBlankKeysWriteNothing)
{
    sql(QStringLiteral("UPDATE songs SET server_deleted_at = 5, catalog_availability = 'confirmedMissing' "
                       "WHERE id = 'B'"));
    // Drops the statements of the set-up, so that the total below counts those of the blank key
    // call alone.
    recorder_->clear();
    // The key is blank once trimmed, so the entry is skipped before any statement runs, and B
    // keeps its deleted mark until the next call.
    EXPECT_TRUE(runTask(dao_->replaceAlbumSongs({{QStringLiteral("  "), {inAlbum(QStringLiteral("B"))}}}, serverId_,
                                                std::nullopt))
                    .isEmpty());
    EXPECT_EQ(recorder_->total(), 0);

    // Dates are stored in whole seconds, so a stamp made at 12.7 s reads back as 12. Taking off
    // one second keeps the comparison valid.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    runTask(dao_->replaceAlbumSongs({{QStringLiteral("al"), {inAlbum(QStringLiteral("A")), inAlbum(QStringLiteral("B")),
                                                             inAlbum(QStringLiteral("C"))}}},
                                    serverId_, std::nullopt));
    // Being listed again is enough to lift the mark. As no snapshot start was passed, the
    // verification time is the current time.
    EXPECT_EQ(song(QStringLiteral("B"))->serverDeletedAt, std::nullopt);
    EXPECT_GE(album(QStringLiteral("al"))->songsVerifiedAt.value(), before);
}

} // namespace
} // namespace tarlo
