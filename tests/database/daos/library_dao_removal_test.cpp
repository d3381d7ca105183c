/*
 * Checks what happens to local rows once the server has dropped a song, album or artist. A song
 * nobody refers to is deleted along with its cache and lyrics rows, while a referenced or
 * downloaded one stays, detached from its album and artist and marked as gone. Cache files are
 * never expected to be deleted by the DAO: it hands back their paths for the caller. The
 * parameterized cases share one test body, and each arranges a single reason for song "s" to be
 * kept or not.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/tables/database_tables.h"

#include <QDir>
#include <QFile>

namespace tarlo {
namespace {

using test::runTask;

class LibraryDaoRemovalTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        LibraryDaoTest::SetUp();
        seedAlbum(QStringLiteral("al"));
        seedArtist(QStringLiteral("ar"));
        // The folder exists in all the cases, which separates a file missing from a present folder
        // from a folder that is missing as well.
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("downloads")));
    }

public:
    // Public, like the helpers after it, because the case lambdas work on a fixture reference from
    // outside the class.
    void seedAlbumSong(const QString& id)
    {
        SongsTableCompanion change;
        change.albumId = std::optional<QString>(QStringLiteral("al"));
        change.artistId = std::optional<QString>(QStringLiteral("ar"));
        seedSong(id, change);
    }

    // Creates a real file of five bytes, the size that cache() records. The QFile closes when it
    // leaves scope, so the content is on disk before the path is used.
    QString writeFile(const QString& name)
    {
        const QString path = dir_.filePath(QStringLiteral("downloads/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        return path;
    }

    // Adds just the row; whether a file exists at the path is up to the case.
    void cache(const QString& songId, const QString& path, const QString& type, const QString& status)
    {
        sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES (?, ?, 5, 'flac', 1, ?, ?)"),
            {songId, path, type, status});
    }

    // Takes the rows as they stand before the call, the way the DAO expects them. A repeated id
    // gives a repeated row, and an id without a row makes value() throw.
    RetainedServerSongsResult resolve(const QStringList& ids)
    {
        QList<SongsTableData> rows;
        for (const QString& id : ids) {
            rows.append(song(id).value());
        }
        return runTask(dao_->resolveRemovedServerSongs(rows));
    }
};

struct RemovalCase {
    const char* name;
    // Sets up what keeps (or does not keep) song "s"; gives the cache file
    // path expected back, if any.
    std::function<QString(LibraryDaoRemovalTest&, const QString& dir)> arrange;
    // Whether the song row is still there afterwards.
    bool kept;
    // Whether the id appears in retainedSongIds. It differs from kept for downloads, which keep
    // the row but are not listed.
    bool listedAsRetained;
};

class RemovalCases : public LibraryDaoRemovalTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalCases, SongIsDeletedOrDetached)
{
    const RemovalCase& c = GetParam();
    seedAlbumSong(QStringLiteral("s"));
    // A dependent row with no bearing on whether the song stays; it must disappear together with a
    // deleted song.
    sql(QStringLiteral("INSERT INTO external_lyrics_cache (song_id, source, fetched_at) VALUES ('s', 'lrclib', 1)"));
    const QString expectedFile = c.arrange(*this, dir_.path());
    // The same song is passed twice, and the expected lists below name it and its file only once.
    const RetainedServerSongsResult result = resolve({QStringLiteral("s"), QStringLiteral("s")});
    const auto row = song(QStringLiteral("s"));
    EXPECT_EQ(bool(row), c.kept);
    if (row) {
        // A kept song loses its album and artist links, gains a deletion time and is marked
        // confirmedMissing. Nothing is handed back for deletion, since its file may still be
        // played.
        EXPECT_EQ(row->albumId, std::nullopt);
        EXPECT_EQ(row->artistId, std::nullopt);
        EXPECT_TRUE(row->serverDeletedAt);
        EXPECT_EQ(row->catalogAvailability, std::optional<QString>(QStringLiteral("confirmedMissing")));
        EXPECT_TRUE(result.deferredCacheFiles.isEmpty());
    } else {
        // No other song has been seeded, so counting whole tables is enough to show that the rows
        // of "s" are gone.
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM cached_tracks")), 0);
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM external_lyrics_cache")), 0);
        // The path is handed back whether or not the file exists, so the caller has to cope with
        // one that is already missing.
        EXPECT_EQ(result.deferredCacheFiles, expectedFile.isEmpty() ? QStringList() : QStringList{expectedFile});
    }
    EXPECT_EQ(result.retainedSongIds,
              c.listedAsRetained ? QStringList{QStringLiteral("s")} : QStringList());
}

// Downloads come first, then the other references. A permanent, complete download keeps the song
// unless its file is known to be gone; an unfinished or rolling one does not keep it even with the
// file present.
INSTANTIATE_TEST_SUITE_P(
    LibraryDaoRemoval, RemovalCases,
    ::testing::Values(
        RemovalCase{"referenced nowhere", [](auto&, const QString&) { return QString(); }, false, false},
        RemovalCase{"usable permanent download",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        t.cache(QStringLiteral("s"), t.writeFile(QStringLiteral("s.flac")), QStringLiteral("permanent"),
                                QStringLiteral("complete"));
                        return QString();
                    },
                    true, false},
        RemovalCase{"permanent download whose file is gone",
                    [](LibraryDaoRemovalTest& t, const QString& dir) {
                        // The downloads folder is there but the file is not, so the download
                        // counts as lost and the song is deleted.
                        const QString path = dir + QStringLiteral("/downloads/gone.flac");
                        t.cache(QStringLiteral("s"), path, QStringLiteral("permanent"), QStringLiteral("complete"));
                        return path;
                    },
                    false, false},
        RemovalCase{"permanent download on storage that is not there",
                    [](LibraryDaoRemovalTest& t, const QString& dir) {
                        // Here the folders above the file are missing too, so the file may only be
                        // out of reach for now. The song is kept, since deleting it would lose a
                        // download that could come back with its storage.
                        t.cache(QStringLiteral("s"), dir + QStringLiteral("/unmounted/Music/s.flac"),
                                QStringLiteral("permanent"), QStringLiteral("complete"));
                        return QString();
                    },
                    true, false},
        RemovalCase{"unfinished permanent download",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        // The file exists, but the status is not complete, so the song goes and
                        // the partial file is handed back.
                        const QString path = t.writeFile(QStringLiteral("part.flac"));
                        t.cache(QStringLiteral("s"), path, QStringLiteral("permanent"), QStringLiteral("downloading"));
                        return path;
                    },
                    false, false},
        RemovalCase{"rolling cache file",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        const QString path = t.writeFile(QStringLiteral("roll.mp3"));
                        t.cache(QStringLiteral("s"), path, QStringLiteral("rolling"), QStringLiteral("complete"));
                        return path;
                    },
                    false, false},
        RemovalCase{"starred",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        // The column holds 5 here and 1 in other tests; both count as starred.
                        t.sql(QStringLiteral("UPDATE songs SET starred = 5 WHERE id = 's'"));
                        return QString();
                    },
                    true, true},
        RemovalCase{"rated",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        t.sql(QStringLiteral("UPDATE songs SET user_rating = 3 WHERE id = 's'"));
                        return QString();
                    },
                    true, true},
        RemovalCase{"in a playlist",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        // The playlist is inserted before the item that refers to it.
                        t.sql(QStringLiteral("INSERT INTO playlists (id, name) VALUES ('p', 'P')"));
                        t.sql(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) "
                                             "VALUES ('p', 's', 0)"));
                        return QString();
                    },
                    true, true},
        RemovalCase{"in play history",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        t.sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('s', 1)"));
                        return QString();
                    },
                    true, true},
        RemovalCase{"only in the star queue",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        // The song's own row has no star; the waiting queue entry alone is enough
                        // to keep it, so a change not yet sent does not lose its song.
                        t.queueStar(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("star"));
                        return QString();
                    },
                    true, true},
        RemovalCase{"only a local mutation",
                    [](LibraryDaoRemovalTest& t, const QString&) {
                        t.localMutation(QStringLiteral("song"), QStringLiteral("s"), QStringLiteral("star"), 1);
                        return QString();
                    },
                    true, true}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) {
        QString name = QString::fromLatin1(info.param.name);
        // The case names contain only letters and spaces, so replacing the spaces is enough. A
        // name with a hyphen or apostrophe would need more, as GoogleTest rejects those
        // characters.
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

// A song that already has a deletion time is skipped on the strength of the row passed in, without
// a statement. Its first deletion time must survive, and it is not reported as retained again.
TEST_F(LibraryDaoRemovalTest, SongsAlreadyMarkedGoneAreLeftAlone)
{
    SongsTableCompanion gone;
    gone.serverDeletedAt = std::optional(at(77));
    gone.albumId = std::optional<QString>(QStringLiteral("al"));
    seedSong(QStringLiteral("gone"), gone);
    const QList<SongsTableData> rows{song(QStringLiteral("gone")).value()};
    // The row is read before this point, so the recording covers only the call being checked.
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->resolveRemovedServerSongs(rows)), RetainedServerSongsResult{});
    EXPECT_EQ(recorder_->total(), 0);
    EXPECT_EQ(song(QStringLiteral("gone"))->serverDeletedAt, at(77));
}

// The 250 ids are looked up as 100, 100 and 50, hence three statements. The references fall in
// different slices (r3 in the first, r120 in the second, r249 in the last) and come from the
// queue, a rating and the history, so losing a slice or one of these sources shows up.
TEST_F(LibraryDaoRemovalTest, ReferencedIdsComeFromEveryTableInSlicesOfAHundred)
{
    QStringList ids;
    auto seedMany = [](Connection& connection) {
        TableWriter writer(connection);
        for (int i = 0; i < 250; ++i) {
            writer.insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("r%1").arg(i), QStringLiteral("t")));
        }
    };
    runTask(db_->write(seedMany));
    for (int i = 0; i < 250; ++i) {
        ids.append(QStringLiteral("r%1").arg(i));
    }
    sql(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
    sql(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, 'r3', 0)"));
    sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('r249', 1)"));
    sql(QStringLiteral("UPDATE songs SET user_rating = 1 WHERE id = 'r120'"));
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->getReferencedSongIds(ids)),
              (QSet<QString>{QStringLiteral("r3"), QStringLiteral("r249"), QStringLiteral("r120")}));
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT DISTINCT s.id FROM songs s")), 3);
    EXPECT_TRUE(runTask(dao_->getReferencedSongIds({})).isEmpty());
}

TEST_F(LibraryDaoRemovalTest, DeletingAlbumsResolvesTheirSongs)
{
    seedAlbumSong(QStringLiteral("plain"));
    seedAlbumSong(QStringLiteral("liked"));
    sql(QStringLiteral("UPDATE songs SET starred = 1 WHERE id = 'liked'"));
    const QString rolling = writeFile(QStringLiteral("plain.mp3"));
    cache(QStringLiteral("plain"), rolling, QStringLiteral("rolling"), QStringLiteral("complete"));

    recorder_->clear();
    // Blank ids are filtered out first, and with nothing left the call ends without a statement.
    EXPECT_TRUE(runTask(dao_->deleteAlbums({QStringLiteral(" "), QString()})).isEmpty());
    EXPECT_EQ(recorder_->total(), 0);

    // Deleting the album first settles its songs: "plain" is deleted and its cache file returned,
    // while the starred "liked" stays without an album.
    EXPECT_EQ(runTask(dao_->deleteAlbums({QStringLiteral("al")})), QStringList{rolling});
    EXPECT_FALSE(album(QStringLiteral("al")));
    EXPECT_FALSE(song(QStringLiteral("plain")));
    EXPECT_EQ(song(QStringLiteral("liked"))->albumId, std::nullopt);
    // The file stays on disk: the caller deletes it after the commit.
    EXPECT_TRUE(QFile::exists(rolling));

    runTask(dao_->deleteArtists({QStringLiteral(" ar "), QStringLiteral("ar")}));
    EXPECT_FALSE(artist(QStringLiteral("ar")));
}

TEST_F(LibraryDaoRemovalTest, DeleteAlbumsFiltersOnTheTrimmedIdButDeletesTheGivenOne)
{
    // The stored id really begins with a space. Trimming serves only to drop blank entries; the
    // delete uses the id as given, so " spaced" is removed while "al " matches nothing and leaves
    // "al" in place.
    seedAlbum(QStringLiteral(" spaced"));
    runTask(dao_->deleteAlbums({QStringLiteral(" spaced"), QStringLiteral("al ")}));
    EXPECT_FALSE(album(QStringLiteral(" spaced")));
    EXPECT_TRUE(album(QStringLiteral("al")));
}

} // namespace
} // namespace tarlo
