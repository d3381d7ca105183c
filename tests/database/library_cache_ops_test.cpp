/*
 * Tests the LibraryDao operations that reset, repair and annotate locally kept library data: the
 * cache reset, adopted files, local mutations, songs the server has lost, lyrics and album
 * information. A typical test sets up rows by SQL or with the fixture's helpers, finishes a DAO
 * task with runTask, and then reads the tables back. DAO objects are made afresh for the calls, so
 * what one call leaves for the next is in the database.
 */
#include "dao_test_fixture.h"

#include "database/daos/library_dao.h"
#include "database/rules/external_lyrics_cache_rules.h"

namespace tarlo {
namespace {

using test::runTask;

class LibraryCacheOpsTest : public test::DaoTest {
protected:
    // Sorted by id, so expected lists have to be written in alphabetical order, not in the order
    // of adding.
    QStringList songIds() { return texts(QStringLiteral("SELECT id FROM songs ORDER BY id")); }
};

TEST_F(LibraryCacheOpsTest, TheResetKeepsOnlySongsThatSomethingLocalStillNeeds)
{
    // One artist and album pair hangs on a song that stays, the other on a song that goes, so the
    // reset has to tell them apart.
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Kept'), ('ar2', 'Gone')"));
    exec(QStringLiteral("INSERT INTO albums (id, name, artist_id) VALUES ('al1', 'One', 'ar1'), ('al2', 'Two', 'ar2')"));
    // id, album, why it stays or goes
    addSong(QStringLiteral("history"), QStringLiteral("al1"));
    addSong(QStringLiteral("device-playlist"));
    addSong(QStringLiteral("server-playlist"), QStringLiteral("al2"));
    addSong(QStringLiteral("downloaded"));
    addSong(QStringLiteral("retained"));
    addSong(QStringLiteral("queued"));
    // Sets retained apart from downloaded: both have a permanent file, but this one is also
    // confirmed as gone from the server. That difference decides that its song row outlives the
    // reset while the other does not.
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 5, catalog_availability = 'confirmedMissing' "
                        "WHERE id = 'retained'"));
    exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('history', 1)"));
    // The two playlists differ in is_local. Membership in the local one keeps a song; membership
    // in the server's does not, and its entries are removed too.
    exec(QStringLiteral("INSERT INTO playlists (id, name, is_local) VALUES ('local:1', 'D', 1), ('srv', 'S', 0)"));
    exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES "
                        "('local:1', 'device-playlist', 0), ('srv', 'server-playlist', 0)"));
    addCachedTrack(QStringLiteral("downloaded"), QStringLiteral("permanent"));
    addCachedTrack(QStringLiteral("retained"), QStringLiteral("permanent"));
    exec(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
    exec(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, 'queued', 0)"));
    // Belongs to a song that survives, so the empty index checked below shows that the reset
    // clears it for kept songs as well.
    exec(QStringLiteral("INSERT INTO song_genre_index (song_id, genre_key, name, source) VALUES "
                        "('history', 'rock', 'Rock', 'x')"));

    runTask(LibraryDao(*db_).resetLibraryCache());

    EXPECT_EQ(songIds(), (QStringList{"device-playlist", "history", "queued", "retained"}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlist_songs WHERE playlist_id = 'srv'")), 0);
    // The song row of downloaded is gone, but the record of its file stays, so the reset does not
    // lose track of the download.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cached_tracks WHERE song_id = 'downloaded'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM song_genre_index")), 0);
    // Songs kept for history, a device playlist or the queue wait to be confirmed by the next
    // rebuild. The song retained is missing from this list and the next, because the reset does
    // not mark it as provisional or pending.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE is_provisional = 1 ORDER BY id")),
              (QStringList{"device-playlist", "history", "queued"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE catalog_availability = 'pendingRebuild' ORDER BY id")),
              (QStringList{"device-playlist", "history", "queued"}));
    // The query joins the id and the flag into one text: "al11" is al1 followed by 1. So al1 is
    // kept as provisional and al2 is gone, and the artists below read the same way.
    EXPECT_EQ(texts(QStringLiteral("SELECT id || is_provisional FROM albums")), QStringList{"al11"});
    EXPECT_EQ(texts(QStringLiteral("SELECT id || is_provisional FROM artists")), QStringList{"ar11"});
}

TEST_F(LibraryCacheOpsTest, AdoptingAFileGivesItOneSongAndFallsBackFromATakenId)
{
    addSong(QStringLiteral("taken"));
    // A cache row without a song of that id. It shows that an id can be taken by the cache alone.
    addCachedTrack(QStringLiteral("cache-only"), QStringLiteral("rolling"), QStringLiteral("/r.opus"));
    struct Case {
        const char* name;
        QString preferred;
        QString path;
        QString fallback;
        QString expected;
    };
    // The order matters, as the cases share one database. The first stores /m/a.flac under "mine";
    // the second offers the same path with two other ids and must get "mine" back, because a known
    // file is recognised by its path before any id is considered.
    const Case cases[] = {
        {"free preferred id, trimmed", " mine ", "/m/a.flac", "fallback-0", "mine"},
        {"the same file again", "other", "/m/a.flac", "fallback-x", "mine"},
        {"blank preferred id", "  ", "/m/b.flac", "fallback-1", "fallback-1"},
        {"taken by a song", "taken", "/m/c.flac", "fallback-2", "fallback-2"},
        {"taken by a cache row", "cache-only", "/m/d.flac", "fallback-3", "fallback-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MissingPermanentFile file;
        file.title = QStringLiteral("T");
        file.filePath = c.path;
        file.fileSize = 42;
        file.format = QStringLiteral("flac");
        file.preferredId = c.preferred;
        file.fallbackId = c.fallback;
        EXPECT_EQ(runTask(LibraryDao(*db_).adoptMissingPermanentFile(file)), c.expected);
    }
    // Five calls leave four songs, since the second one reused a row. Adopted songs get the same
    // state that lets the song retained outlive a reset in the test above: confirmed missing,
    // deleted on the server and backed by a permanent file.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE catalog_availability = 'confirmedMissing' "
                                   "AND server_deleted_at IS NOT NULL AND size = 42")),
              4);
    // The rolling row added at the start is of another type and does not count here.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cached_tracks WHERE cache_type = 'permanent'")), 4);

    // A taken fallback fails both inserts.
    MissingPermanentFile clash;
    clash.title = QStringLiteral("T");
    clash.filePath = QStringLiteral("/m/e.flac");
    clash.format = QStringLiteral("flac");
    clash.fallbackId = QStringLiteral("taken");
    EXPECT_ANY_THROW(runTask(LibraryDao(*db_).adoptMissingPermanentFile(clash)));
    // The failure must leave nothing behind. A cache row for this path would tie the new file to
    // the song that already owns the id.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cached_tracks WHERE file_path = '/m/e.flac'")), 0);
}

TEST_F(LibraryCacheOpsTest, LocalMutationsKeepOneRowPerEntityAndOperation)
{
    // Runs one recording in a transaction of its own. The DAO is built with tx, so its write
    // belongs to that transaction.
    const auto record = [this](const QString& operation) {
        runTask(db_->transaction([this, operation](DatabaseTransaction& tx) -> QCoro::Task<void> {
            LibraryDao library(*db_, tx);
            co_await library.recordLocalMutation(QStringLiteral("s1"), QStringLiteral("song"), operation);
        }));
    };
    record(QStringLiteral("star"));
    record(QStringLiteral("unstar"));
    record(QStringLiteral("rating"));
    // There is no row named unstar: it is filed under star, so both directions of the change share
    // one record for the entity. A rating is a separate operation and keeps its own row.
    EXPECT_EQ(texts(QStringLiteral("SELECT operation FROM library_sync_local_mutations ORDER BY operation")),
              (QStringList{"rating", "star"}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE operation = 'star' AND "
                                   "id = (SELECT max(id) FROM library_sync_local_mutations WHERE operation = 'star')")),
              1);
}

TEST_F(LibraryCacheOpsTest, SuspectedMissingMarksOnlyPresentSongsAndPurgeSparesDevicePlaylists)
{
    addSong(QStringLiteral("a"));
    addSong(QStringLiteral("confirmed"));
    exec(QStringLiteral("UPDATE songs SET catalog_availability = 'confirmedMissing' WHERE id = 'confirmed'"));
    // The padded " a " means the same song as "a", and the empty id is passed over. A song already
    // confirmed as missing keeps that stronger state and is not set back to suspected.
    runTask(LibraryDao(*db_).markSongsSuspectedMissing({QStringLiteral("a"), QStringLiteral(" a "), QString(),
                                                 QStringLiteral("confirmed")}));
    EXPECT_EQ(texts(QStringLiteral("SELECT catalog_availability FROM songs ORDER BY id")),
              (QStringList{"suspectedMissing", "confirmedMissing"}));

    addSong(QStringLiteral("deleted"));
    addSong(QStringLiteral("in-device-playlist"));
    // Both songs are equally deleted on the server, so the playlist entry added below is the one
    // thing that can spare the second.
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id IN ('deleted', 'in-device-playlist')"));
    exec(QStringLiteral("INSERT INTO playlists (id, name, is_local) VALUES ('local:1', 'D', 1)"));
    exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES "
                        "('local:1', 'in-device-playlist', 0)"));
    // The first id is trimmed and its song purged. The second is spared by the device playlist, a
    // because the server has not deleted it, though it is suspected missing, and the blank id
    // matches nothing.
    for (const char* id : {" deleted ", "in-device-playlist", "a", "   "}) {
        runTask(LibraryDao(*db_).purgeServerDeletedSong(QLatin1String(id)));
    }
    EXPECT_EQ(songIds(), (QStringList{"a", "confirmed", "in-device-playlist"}));

    EXPECT_EQ(runTask(LibraryDao(*db_).getSongStarredAt(QStringLiteral("a"))), std::nullopt);
    exec(QStringLiteral("UPDATE songs SET starred = 77 WHERE id = 'a'"));
    EXPECT_EQ(runTask(LibraryDao(*db_).getSongStarredAt(QStringLiteral("a"))), QDateTime::fromSecsSinceEpoch(77, Qt::UTC));
    // An unknown song gives the same null as a song without a star, so a caller cannot tell the
    // two apart by this result.
    EXPECT_EQ(runTask(LibraryDao(*db_).getSongStarredAt(QStringLiteral("nobody"))), std::nullopt);
}

TEST_F(LibraryCacheOpsTest, StoredSyncedLyricsAreNeverReplacedByLesserFindings)
{
    const auto entry = [](const QString& source, std::optional<QString> synced, std::optional<QString> plain,
                          bool instrumental = false, qint64 failures = 0) {
        ExternalLyricsCacheTableData e;
        e.songId = QStringLiteral("s");
        e.fetchedAt = QDateTime::currentDateTimeUtc();
        e.ttlSeconds = kLyricsTtlSeconds;
        e.source = source;
        e.syncedLyrics = std::move(synced);
        e.plainLyrics = std::move(plain);
        e.instrumental = instrumental;
        e.failureCount = failures;
        return e;
    };
    runTask(LibraryDao(*db_).upsertExternalLyrics(entry(QStringLiteral("lrclibSynced"), QStringLiteral("[00:01.00]la"),
                                                 std::nullopt)));
    // The plain text arrives later but must not displace the synced one. The source is compared
    // because it has to keep describing the text that is stored.
    runTask(LibraryDao(*db_).upsertExternalLyrics(entry(QStringLiteral("lrclibPlain"), std::nullopt, QStringLiteral("la"))));
    auto row = runTask(LibraryDao(*db_).getExternalLyrics(QStringLiteral("s")));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->source, QStringLiteral("lrclibSynced"));

    exec(QStringLiteral("DELETE FROM external_lyrics_cache"));
    // Synced lyrics made of spaces count as none, so this row is not protected and the later
    // finding may still change it.
    runTask(LibraryDao(*db_).upsertExternalLyrics(entry(QStringLiteral("serverPlain"), QStringLiteral("  "),
                                                 QStringLiteral("plain"), false, 3)));
    exec(QStringLiteral("UPDATE external_lyrics_cache SET last_failed_at = 9"));
    // The result is the number of rows that had a failure to clear: one here, and zero at the end
    // of the test, when no failure is left.
    EXPECT_EQ(runTask(LibraryDao(*db_).resetLyricsFailureBackoff()), 1);
    // Carries no text, only the instrumental flag. The flag is taken over while the stored plain
    // text stays, so this is a merge and not a replacement.
    runTask(LibraryDao(*db_).upsertExternalLyrics(entry(QStringLiteral("lrclibPlain"), std::nullopt, std::nullopt, true, 0)));
    row = runTask(LibraryDao(*db_).getExternalLyrics(QStringLiteral("s")));
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->instrumental);
    EXPECT_EQ(row->plainLyrics, QStringLiteral("plain"));
    EXPECT_EQ(row->failureCount, 0);
    EXPECT_EQ(row->lastFailedAt, std::nullopt);
    EXPECT_EQ(runTask(LibraryDao(*db_).resetLyricsFailureBackoff()), 0);
    EXPECT_FALSE(runTask(LibraryDao(*db_).getExternalLyrics(QStringLiteral("other"))).has_value());
}

// The row says when it was written, not when the caller's copy was read: a
// failure record written from a day-old row is stamped with the time of writing.
TEST_F(LibraryCacheOpsTest, LyricsRowsAreStampedWhenWritten)
{
    ExternalLyricsCacheTableData e;
    e.songId = QStringLiteral("s");
    e.source = QStringLiteral("serverPlain");
    e.plainLyrics = QStringLiteral("la");
    // Lies far in the past, so a row that kept the caller's time would miss the lower bound.
    e.fetchedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    e.ttlSeconds = kLyricsTtlSeconds;
    e.failureCount = 1;
    // The two readings enclose the write. Everything is compared in whole seconds and the bounds
    // are inclusive, because the write often falls within the same second as both.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    runTask(LibraryDao(*db_).upsertExternalLyrics(e));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const auto row = runTask(LibraryDao(*db_).getExternalLyrics(QStringLiteral("s")));
    ASSERT_TRUE(row.has_value());
    EXPECT_GE(row->fetchedAt.toSecsSinceEpoch(), before);
    EXPECT_LE(row->fetchedAt.toSecsSinceEpoch(), after);
    EXPECT_EQ(row->failureCount, 1);
}

TEST_F(LibraryCacheOpsTest, AlbumInformationIsReplacedWhole)
{
    AlbumInfoCacheTableData info;
    info.albumId = QStringLiteral("al");
    info.notes = QStringLiteral("first");
    info.largeImageUrl = QStringLiteral("https://img.example/l.jpg");
    info.fetchedAt = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    runTask(LibraryDao(*db_).upsertAlbumInfoCache(info));
    // Leaves the image address unset. Unlike lyrics, album information is not merged, so the
    // address from the first write must disappear.
    AlbumInfoCacheTableData notesOnly;
    notesOnly.albumId = QStringLiteral("al");
    notesOnly.notes = QStringLiteral("second");
    notesOnly.fetchedAt = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    runTask(LibraryDao(*db_).upsertAlbumInfoCache(notesOnly));
    const auto row = runTask(LibraryDao(*db_).getAlbumInfoCache(QStringLiteral("al")));
    ASSERT_TRUE(row.has_value());
    // Comparing the whole row would reveal a leftover field. It also shows that the caller's
    // fetchedAt of 200 is stored as given, whereas lyrics rows are stamped on writing.
    EXPECT_EQ(*row, notesOnly);
    EXPECT_FALSE(runTask(LibraryDao(*db_).getAlbumInfoCache(QStringLiteral("none"))).has_value());
}

} // namespace
} // namespace tarlo
