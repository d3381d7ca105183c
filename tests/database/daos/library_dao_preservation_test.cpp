/*
 * Checks which rows survive as provisional when the server no longer lists their album or artist,
 * and which user state is enough to retain a song. The fixture seeds one tree that is about to go
 * and one that stays; preserve() passes the first to preserveProvisionalTree, and the tests
 * compare the returned ids with the is_provisional flags in the tables. Further tests cover the
 * temporary id table used along the way and evaluate the SQL retention predicate directly, one
 * kind of state at a time.
 */
#include "database/daos/library_dao_fixture.h"

namespace tarlo {
namespace {

using test::runTask;

class LibraryDaoPreservationTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because it opens the database that the seeding below
        // writes to.
        LibraryDaoTest::SetUp();
        seedArtist(QStringLiteral("ar-gone"));
        seedArtist(QStringLiteral("ar-kept"));
        // Two separate trees: ar-gone with al-gone and songs g1 and g2, and ar-kept with al-other
        // and song o1. No song carries user state yet, so each test adds just the state it is
        // about.
        seedAlbum(QStringLiteral("al-gone"), onArtist(QStringLiteral("ar-gone")));
        seedAlbum(QStringLiteral("al-other"), onArtist(QStringLiteral("ar-kept")));
        seedTrack(QStringLiteral("g1"), QStringLiteral("al-gone"), QStringLiteral("ar-gone"));
        seedTrack(QStringLiteral("g2"), QStringLiteral("al-gone"), QStringLiteral("ar-gone"));
        seedTrack(QStringLiteral("o1"), QStringLiteral("al-other"), QStringLiteral("ar-kept"));
    }

    static AlbumsTableCompanion onArtist(const QString& artistId)
    {
        AlbumsTableCompanion change;
        change.artistId = std::optional(artistId);
        return change;
    }

    void seedTrack(const QString& id, const QString& albumId, const QString& artistId)
    {
        SongsTableCompanion change;
        change.albumId = std::optional(albumId);
        change.artistId = std::optional(artistId);
        seedSong(id, change);
    }

    // Adds only the database row of a finished permanent download; no file is created for it.
    void downloaded(const QString& songId)
    {
        sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES (?, '/x', 5, 'flac', 1, 'permanent', 'complete')"),
            {songId});
    }

    // Reads the flags back from the table, so a test sees what was written and not just what was
    // returned. The table name is joined into the text because SQL cannot bind names as
    // parameters; ordering by id keeps list comparisons stable.
    QStringList provisional(const QString& table)
    {
        return texts(QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" WHERE is_provisional = 1 ORDER BY id"));
    }

    // Names al-gone and ar-gone as the removed album and artist. The spaces around the album id
    // are deliberate input: results must hold the trimmed id.
    PreservedProvisionalTree preserve(QSet<QString> albumsWithState = {}, QStringList protectedSongs = {})
    {
        return runTask(dao_->preserveProvisionalTree(std::move(albumsWithState), {}, std::move(protectedSongs),
                                                     {QStringLiteral(" al-gone ")}, {QStringLiteral("ar-gone")}));
    }
};

TEST_F(LibraryDaoPreservationTest, DownloadedSongKeepsItsAlbumArtistAndEverySibling)
{
    downloaded(QStringLiteral("g1"));
    const PreservedProvisionalTree tree = preserve();
    EXPECT_EQ(tree.albumIds, QSet<QString>{QStringLiteral("al-gone")});
    EXPECT_EQ(tree.artistIds, QSet<QString>{QStringLiteral("ar-gone")});
    // Only g1 is downloaded; g2 is retained because it belongs to the same album and artist.
    EXPECT_EQ(tree.songIds, (QSet<QString>{QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_EQ(provisional(QStringLiteral("songs")), QStringList({QStringLiteral("g1"), QStringLiteral("g2")}));
    EXPECT_EQ(provisional(QStringLiteral("albums")), QStringList{QStringLiteral("al-gone")});
    EXPECT_EQ(provisional(QStringLiteral("artists")), QStringList{QStringLiteral("ar-gone")});
    // The count goes through write() because a SQLite temporary table is visible only on the
    // connection that created it. With -1 as the fallback, a missing value cannot pass for an
    // emptied table.
    auto leftOver = [](Connection& connection) {
        return connection.queryInt64(QStringLiteral("SELECT count(*) FROM temp.tarlo_preservation_ids")).value_or(-1);
    };
    EXPECT_EQ(runTask(db_->write(leftOver)), 0);
}

TEST_F(LibraryDaoPreservationTest, OwnStateKeepsTheAlbumButRetainsNoSongs)
{
    // Both albums have state of their own, but al-other is not among the removed ones, so it needs
    // no preserving and stays out of the result.
    const PreservedProvisionalTree tree = preserve({QStringLiteral("al-gone"), QStringLiteral("al-other")});
    EXPECT_EQ(tree.albumIds, QSet<QString>{QStringLiteral("al-gone")});
    EXPECT_TRUE(tree.songIds.isEmpty());
    EXPECT_EQ(provisional(QStringLiteral("albums")), QStringList{QStringLiteral("al-gone")});
    EXPECT_TRUE(provisional(QStringLiteral("songs")).isEmpty());
}

TEST_F(LibraryDaoPreservationTest, ProtectedSongOfARemovedArtistRetainsAllItsSongs)
{
    // No album is passed as removed, so albumIds stays empty. The protected g2, trimmed first,
    // keeps ar-gone, and through that artist g1 is retained too.
    const PreservedProvisionalTree tree =
        runTask(dao_->preserveProvisionalTree({}, {}, {QStringLiteral(" g2 ")}, {}, {QStringLiteral("ar-gone")}));
    EXPECT_EQ(tree.artistIds, QSet<QString>{QStringLiteral("ar-gone")});
    EXPECT_TRUE(tree.albumIds.isEmpty());
    EXPECT_EQ(tree.songIds, (QSet<QString>{QStringLiteral("g1"), QStringLiteral("g2")}));
}

TEST_F(LibraryDaoPreservationTest, NothingToKeepWritesNothing)
{
    downloaded(QStringLiteral("o1")); // its album and artist are still listed
    EXPECT_TRUE(preserve().isEmpty());
    EXPECT_TRUE(provisional(QStringLiteral("songs")).isEmpty());
    EXPECT_TRUE(provisional(QStringLiteral("albums")).isEmpty());

    recorder_->clear();
    // State alone is not enough: with no removed albums or artists there is nothing to preserve,
    // and the call must end without running a statement.
    EXPECT_TRUE(runTask(dao_->preserveProvisionalTree({QStringLiteral("al-gone")}, {}, {QStringLiteral("g1")}, {}, {}))
                    .isEmpty());
    EXPECT_EQ(recorder_->total(), 0);
}

TEST_F(LibraryDaoPreservationTest, PreservationIdsGoThroughTheTemporaryTable)
{
    QStringList many;
    for (int i = 0; i < 1201; ++i) {
        many.append(QStringLiteral("id%1").arg(i));
    }
    // Repeats the first id, so the list has 1202 entries but 1201 distinct ones. Together with the
    // single album id the table must hold 1202 rows, which shows that the repeat is stored once.
    many.append(QStringLiteral("id0"));
    // The table has to exist before ids are inserted. Clearing removes the rows but leaves the
    // table, so the last count can still be read as 0.
    runTask(dao_->ensurePreservationTable());
    runTask(dao_->insertPreservationIds({{QStringLiteral("song"), many}, {QStringLiteral("album"), {QStringLiteral("a")}}}));
    auto countOnWriter = [](Connection& connection) {
        return connection.queryInt64(QStringLiteral("SELECT count(*) FROM temp.tarlo_preservation_ids")).value_or(-1);
    };
    EXPECT_EQ(runTask(db_->write(countOnWriter)), 1202);
    runTask(dao_->clearPreservationTable());
    EXPECT_EQ(runTask(db_->write(countOnWriter)), 0);
}

// One kind of user state for the retention predicate. The name turns into the test name, and an
// empty arrange leaves the song as seeded.
struct RetentionCase {
    const char* name;
    QString songId;
    QString arrange; // SQL run before the check
    bool retained;
};

class SongRetentionPredicateTest : public test::LibraryDaoTest,
                                   public ::testing::WithParamInterface<RetentionCase> {};

TEST_P(SongRetentionPredicateTest, TellsWhetherTheSongCarriesUserState)
{
    const RetentionCase& c = GetParam();
    seedSong(c.songId);
    // All the playlists exist in each case, so only the arrange statement decides which of them
    // holds the song.
    sql(QStringLiteral("INSERT INTO playlists (id, name, is_local, read_only, owner, comment) VALUES "
                       "('local', 'L', 1, 0, NULL, NULL), ('mine', 'M', 0, 0, 'Me', NULL), "
                       "('ownerless', 'O', 0, NULL, NULL, NULL), ('theirs', 'T', 0, 0, 'them', NULL), "
                       "('readonly', 'R', 0, 1, 'me', NULL), "
                       "('imported', 'I', 0, 0, 'me', 'Auto-imported from ''Some.m3u''')"));
    if (!c.arrange.isEmpty()) {
        // The song id is the single bound value, so an arrange statement needs exactly one
        // placeholder.
        sql(c.arrange, {c.songId});
    }
    // The predicate is an SQL fragment whose alias must match the "songs x" used here. Its own
    // placeholder comes after the one for the id, so the user name "me" is bound second.
    const QString query = QStringLiteral("SELECT count(*) FROM songs x WHERE x.id = ? AND ")
        + LibraryDao::songRetentionPredicate(SongRowAlias::x);
    EXPECT_EQ(number(query, {c.songId, QStringLiteral("me")}), c.retained ? 1 : 0);
}

// Only the playlist id is filled in here; the ? stays in the text and receives the song id when
// the case runs.
QString inPlaylist(const char* playlist)
{
    return QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('%1', ?, 0)")
        .arg(QLatin1String(playlist));
}

// The cases come in near pairs that isolate one condition: a star retains song s, but not when the
// id is ext-1 or the song is external. For playlists, owner "Me" matches user "me" and a missing
// owner counts as the user's own, while another owner, read-only or auto-imported does not.
INSTANTIATE_TEST_SUITE_P(
    LibraryDaoPreservation, SongRetentionPredicateTest,
    ::testing::Values(
        RetentionCase{"plain", QStringLiteral("s"), {}, false},
        RetentionCase{"starred", QStringLiteral("s"), QStringLiteral("UPDATE songs SET starred = 1 WHERE id = ?"), true},
        RetentionCase{"rated", QStringLiteral("s"), QStringLiteral("UPDATE songs SET user_rating = 2 WHERE id = ?"),
                      true},
        RetentionCase{"starred ext- song", QStringLiteral("ext-1"),
                      QStringLiteral("UPDATE songs SET starred = 1 WHERE id = ?"), false},
        RetentionCase{"starred external song", QStringLiteral("s"),
                      QStringLiteral("UPDATE songs SET starred = 1, is_external = 1 WHERE id = ?"), false},
        RetentionCase{"local playlist", QStringLiteral("s"), inPlaylist("local"), true},
        RetentionCase{"own playlist, owner in capitals", QStringLiteral("s"), inPlaylist("mine"), true},
        RetentionCase{"playlist without owner", QStringLiteral("s"), inPlaylist("ownerless"), true},
        RetentionCase{"another user's playlist", QStringLiteral("s"), inPlaylist("theirs"), false},
        RetentionCase{"read-only playlist", QStringLiteral("s"), inPlaylist("readonly"), false},
        RetentionCase{"auto-imported playlist", QStringLiteral("s"), inPlaylist("imported"), false}),
    [](const ::testing::TestParamInfo<RetentionCase>& info) {
        // GoogleTest accepts only ASCII letters, digits and underscores in these names, and they
        // must be unique. Other characters are replaced one by one, so "starred ext- song" becomes
        // starred_ext__song.
        QString name = QString::fromLatin1(info.param.name);
        for (QChar& ch : name) {
            if (!ch.isLetterOrNumber()) {
                ch = QLatin1Char('_');
            }
        }
        return name.toStdString();
    });

} // namespace
} // namespace tarlo
