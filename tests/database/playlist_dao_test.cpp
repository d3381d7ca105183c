/*
 * Runs PlaylistDao against the fixture's database and checks the rows it leaves in playlists,
 * playlist_songs and library_sync_local_mutations. Starting rows come either from plain SQL, which
 * logs no mutation, or from the DAO, whose playlist saves do log one. The tests of the server list
 * need that difference: a mutation id read from the log as a watermark separates playlists changed
 * before the list was requested from those changed afterwards. Device playlists carry an id
 * starting with "local:" and follow rules of their own for songs, names and the move to the
 * server. Expected values are read back with SQL, except for the watch tests, which wait for a
 * first value.
 */
#include "dao_test_fixture.h"

#include "database/daos/playlist_dao.h"

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class PlaylistDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, because the next line dereferences db_.
        DaoTest::SetUp();
        dao_ = std::make_unique<PlaylistDao>(*db_);
    }

    // Writes the row past the DAO, so the mutation log stays untouched and a test decides for
    // itself which playlists count as changed.
    void addPlaylist(const QString& id, bool local, const QString& name = QStringLiteral("P"))
    {
        exec(QStringLiteral("INSERT INTO playlists (id, name, is_local) VALUES (?, ?, ?)"),
             {id, name, qint64(local ? 1 : 0)});
    }
    void addEntry(const QString& playlistId, const QString& songId, qint64 order)
    {
        exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES (?, ?, ?)"),
             {playlistId, songId, order});
    }
    // Gives an empty list both for a playlist without songs and for an id that does not exist, so
    // tests of a removal check the playlists table as well.
    QStringList entries(const QString& playlistId)
    {
        return texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"),
                     {playlistId});
    }
    static PlaylistsTableCompanion serverPlaylist(const QString& id, const QString& name)
    {
        return PlaylistsTableCompanion::insert(id, name);
    }

    std::unique_ptr<PlaylistDao> dao_;
};

// Covers the three fates of a stored playlist: old is missing from the list and goes, refreshed is
// listed but was changed after the watermark and keeps its local row, and local:1 is a device
// playlist the list has no say over.
TEST_F(PlaylistDaoTest, ReplacingTheServerListKeepsPlaylistsStoredAfterTheWatermark)
{
    addSong(QStringLiteral("s1"));
    addPlaylist(QStringLiteral("old"), false);
    addEntry(QStringLiteral("old"), QStringLiteral("s1"), 0);
    addPlaylist(QStringLiteral("refreshed"), false, QStringLiteral("Local name"));
    addPlaylist(QStringLiteral("local:1"), true);
    // This mutation comes before the watermark is read, so it does not protect old from removal.
    runTask(dao_->recordPlaylistMutation(QStringLiteral("old")));
    // The log holds only old's row here, so the watermark is that row's id; the row recorded next
    // for refreshed lies above it.
    const qint64 watermark = runTask(dao_->getLatestLocalMutationId());
    // Stored by another write after the list was requested.
    runTask(dao_->recordPlaylistMutation(QStringLiteral("refreshed")));

    const QList<PlaylistsTableCompanion> list{serverPlaylist(QStringLiteral("new"), QStringLiteral("New")),
                                              serverPlaylist(QStringLiteral("refreshed"), QStringLiteral("Server"))};
    const QStringList stale =
        runTask(dao_->replaceServerPlaylists(list, {QStringLiteral("new")}, watermark));

    // Only removed playlists are reported. The device playlist is missing from the server list
    // too, but it is not stale.
    EXPECT_EQ(stale, QStringList{QStringLiteral("old")});
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM playlists ORDER BY id")),
              (QStringList{QStringLiteral("local:1"), QStringLiteral("new"), QStringLiteral("refreshed")}));
    // The list carries the name "Server" for this id. Applying it would overwrite a change newer
    // than the list.
    EXPECT_EQ(texts(QStringLiteral("SELECT name FROM playlists WHERE id = 'refreshed'")),
              QStringList{QStringLiteral("Local name")});
    EXPECT_TRUE(entries(QStringLiteral("old")).isEmpty());
    // The row for old disappears with its playlist. The test never recorded a mutation for new, so
    // that row comes from the replacement itself.
    EXPECT_EQ(texts(QStringLiteral("SELECT entity_id FROM library_sync_local_mutations ORDER BY entity_id")),
              (QStringList{QStringLiteral("new"), QStringLiteral("refreshed")}));
}

// An empty list is taken as a real answer meaning that the server has no playlists, not as missing
// data. Playlist a has a logged mutation at the watermark and b has none at all, and both go.
TEST_F(PlaylistDaoTest, AnEmptyServerListRemovesEveryServerPlaylistAndNoDevicePlaylist)
{
    addSong(QStringLiteral("s1"));
    addPlaylist(QStringLiteral("a"), false);
    addPlaylist(QStringLiteral("b"), false);
    addEntry(QStringLiteral("b"), QStringLiteral("s1"), 0);
    addPlaylist(QStringLiteral("local:x"), true);
    addEntry(QStringLiteral("local:x"), QStringLiteral("s1"), 0);
    runTask(dao_->recordPlaylistMutation(QStringLiteral("a")));
    const qint64 watermark = runTask(dao_->getLatestLocalMutationId());

    const QStringList stale = runTask(dao_->replaceServerPlaylists({}, {}, watermark));

    EXPECT_EQ(stale, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM playlists")), QStringList{QStringLiteral("local:x")});
    // The device playlist shares song s1 with b, so this also shows that clearing b's entries
    // leaves other entries of the same song in place.
    EXPECT_EQ(entries(QStringLiteral("local:x")), QStringList{QStringLiteral("s1")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations")), 0);
}

TEST_F(PlaylistDaoTest, DeletingAServerPlaylistTakesItsEntriesAndMutationRowAlong)
{
    addSong(QStringLiteral("s1"));
    // The song list is empty because s1 is already stored; only the playlist and its entry are
    // new.
    runTask(dao_->savePlaylistWithSongs(serverPlaylist(QStringLiteral("gone"), QStringLiteral("Gone")), {},
                                        {PlaylistSongsTableCompanion::insert(QStringLiteral("gone"), QStringLiteral("s1"), 0)}));
    runTask(dao_->savePlaylistWithSongs(serverPlaylist(QStringLiteral("kept"), QStringLiteral("Kept")), {}, {}));

    runTask(dao_->deletePlaylist(QStringLiteral("gone")));

    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM playlists")), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(entries(QStringLiteral("gone")).isEmpty());
    // Neither save was followed by an explicit recordPlaylistMutation, so the row for kept shows
    // that saving logs one, and the missing row for gone shows that deleting takes it back out.
    EXPECT_EQ(texts(QStringLiteral("SELECT entity_id FROM library_sync_local_mutations")),
              QStringList{QStringLiteral("kept")});
}

TEST_F(PlaylistDaoTest, DevicePlaylistSongsFollowTheRequestAndSkipUnknownIds)
{
    // The third argument is the duration and the fourth the cover. Song b has duration 0, so it
    // adds to the song count but not to the total duration.
    addSong(QStringLiteral("a"), std::nullopt, 100, QStringLiteral("cover-a"));
    addSong(QStringLiteral("b"), std::nullopt, 0, QStringLiteral("cover-b"));
    const QString id = runTask(dao_->createDevicePlaylist(QStringLiteral("Mine"), {}));
    ASSERT_TRUE(id.startsWith(QStringLiteral("local:")));
    // The prefix "local:" takes 6 characters, which leaves 36 for the generated part.
    EXPECT_EQ(id.size(), 6 + 36);

    struct Case {
        QStringList songIds;
        int missing;
        QStringList entries;
        qint64 songCount;
        qint64 duration;
        std::optional<QString> coverArt;
    };
    // The cases run on one playlist, so each call must replace what the last one stored. In the
    // first, x is unknown and counts as the 1 missing id, while a counts twice: 3 songs and 100 +
    // 0 + 100 = 200. The cover comes from the first song that was found, so the second case skips
    // x and takes cover-b. An empty request clears the entries, the totals and the cover.
    const Case cases[] = {
        {{"a", "b", "a", "x"}, 1, {"a", "b", "a"}, 3, 200, QStringLiteral("cover-a")},
        {{"x", "b"}, 1, {"b"}, 1, 0, QStringLiteral("cover-b")},
        {{}, 0, {}, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.songIds.join(u',').toStdString());
        EXPECT_EQ(runTask(dao_->setDevicePlaylistSongs(id, c.songIds)), c.missing);
        EXPECT_EQ(entries(id), c.entries);
        EXPECT_EQ(count(QStringLiteral("SELECT song_count FROM playlists WHERE id = ?"), {id}), c.songCount);
        EXPECT_EQ(count(QStringLiteral("SELECT duration FROM playlists WHERE id = ?"), {id}), c.duration);
        // IS also matches NULL against NULL. With = the last case would compare NULL to NULL,
        // match no row and count 0.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ? AND cover_art IS ?"),
                        {id, c.coverArt ? SqlValue(*c.coverArt) : SqlValue()}),
                  1);
    }
}

TEST_F(PlaylistDaoTest, ManySongIdsAreLookedUpInSlices)
{
    // A single write job stores all 1201 songs, s0000 to s1200, instead of paying for one write
    // per song.
    runTask(db_->write([](Connection& c) {
        for (int i = 0; i < 1201; ++i) {
            Statement insert = c.prepare(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 't')"));
            insert.bindText(1, QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')));
            insert.run();
        }
    }));
    QStringList ids;
    // The ids are requested in descending order. Zero padding makes text order equal to number
    // order, so a result in the order of the table or of the ids would come out reversed and fail
    // the comparison.
    for (int i = 1200; i >= 0; --i) {
        ids.append(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')));
    }
    const QString id = runTask(dao_->createDevicePlaylist(QStringLiteral("Big"), ids));
    EXPECT_EQ(entries(id), ids);
}

// The two calls refuse differently: setting songs throws, while renaming reports 0 changed rows,
// the same for a server playlist as for an unknown id.
TEST_F(PlaylistDaoTest, OnlyDevicePlaylistsTakeSongsOrNewNames)
{
    addSong(QStringLiteral("a"));
    addPlaylist(QStringLiteral("server"), false, QStringLiteral("Server"));
    addEntry(QStringLiteral("server"), QStringLiteral("a"), 0);
    try {
        runTask(dao_->setDevicePlaylistSongs(QStringLiteral("server"), {}));
        // Reached only if the call did not throw; without it the test would pass silently in that
        // case.
        ADD_FAILURE() << "a server playlist took device songs";
    } catch (const PlaylistStateException& error) {
        EXPECT_STREQ(error.what(), kDevicePlaylistMissingMessage);
    }
    // The refused request was for an empty list, so a surviving entry proves that the check comes
    // before the old entries are deleted.
    EXPECT_EQ(entries(QStringLiteral("server")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(runTask(dao_->renameLocalPlaylist(QStringLiteral("server"), QStringLiteral("New"))), 0);
    EXPECT_EQ(runTask(dao_->renameLocalPlaylist(QStringLiteral("none"), QStringLiteral("New"))), 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT name FROM playlists")), QStringList{QStringLiteral("Server")});
}

// The move receives the name and song ids the device playlist had when the move began. If the
// stored playlist still matches them it is deleted, otherwise it stays so that the later change is
// not lost. The server copy is written in both cases.
TEST_F(PlaylistDaoTest, MovingADevicePlaylistToTheServerKeepsItOnlyWhenItChanged)
{
    addSong(QStringLiteral("a"));
    addSong(QStringLiteral("b"));
    struct Case {
        const char* name;
        QString renameTo;
        bool kept;
    };
    // A default QString is empty, which the loop reads as no rename.
    const Case cases[] = {{"unchanged", {}, false}, {"renamed meanwhile", QStringLiteral("Other"), true}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString device = runTask(dao_->createDevicePlaylist(QStringLiteral("Mix"), {"a", "b"}));
        if (!c.renameTo.isEmpty()) {
            runTask(dao_->renameLocalPlaylist(device, c.renameTo));
        }
        // Both cases share one database, so each needs its own server id: srv1, then srv2.
        const QString serverId = QStringLiteral("srv%1").arg(++serial);
        // The order b, a belongs to the server copy. The trailing "Mix" and a, b are the expected
        // device state; in the second case the stored name is already "Other", so the comparison
        // fails and the call returns true.
        const bool kept = runTask(dao_->moveDevicePlaylistToServer(device, serverPlaylist(serverId, QStringLiteral("Mix")),
                                                                    {"b", "a"}, {}, QStringLiteral("Mix"), {"a", "b"}));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {device}), c.kept ? 1 : 0);
        EXPECT_EQ(entries(serverId), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE entity_id = ?"),
                        {serverId}),
                  1);
    }
}

TEST_F(PlaylistDaoTest, ServerSongsAreStoredInsideThePlaylistTransaction)
{
    int writes = 0;
    // The DAO calls this to store songs during a playlist save. The counter is captured by
    // reference, so it has to outlive the saves that use the writer.
    SongCompanionWriter writer = [&writes](DatabaseTransaction& tx, QList<SongsTableCompanion> songs,
                                           std::optional<QDateTime>) -> QCoro::Task<void> {
        ++writes;
        // The job owns a copy of the songs, and as a local of the coroutine it stays alive until
        // the awaited write has finished.
        auto job = [songs](Connection& c) {
            for (const auto& song : songs) {
                Statement insert = c.prepare(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"));
                insert.bindText(1, song.id.value());
                insert.bindText(2, song.title.value());
                insert.run();
            }
        };
        // Writing through tx makes the songs part of the playlist's transaction. Stored any other
        // way, n2 would survive the failed save below.
        co_await tx.write(job);
    };
    PlaylistDao dao(*db_, writer);
    const QList<SongsTableCompanion> songs{SongsTableCompanion::insert(QStringLiteral("n1"), QStringLiteral("N1"))};
    const QList<PlaylistSongsTableCompanion> good{
        PlaylistSongsTableCompanion::insert(QStringLiteral("p"), QStringLiteral("n1"), 0)};
    runTask(dao.savePlaylistWithSongs(serverPlaylist(QStringLiteral("p"), QStringLiteral("P")), songs, good));
    EXPECT_EQ(entries(QStringLiteral("p")), QStringList{QStringLiteral("n1")});

    // An entry whose song the writer did not store fails the whole save.
    const QList<SongsTableCompanion> more{SongsTableCompanion::insert(QStringLiteral("n2"), QStringLiteral("N2"))};
    // The first entry is valid and the second names a song stored nowhere, so the failure comes
    // after the writer has already inserted n2.
    const QList<PlaylistSongsTableCompanion> bad{
        PlaylistSongsTableCompanion::insert(QStringLiteral("q"), QStringLiteral("n2"), 0),
        PlaylistSongsTableCompanion::insert(QStringLiteral("q"), QStringLiteral("missing"), 1)};
    EXPECT_ANY_THROW(runTask(dao.savePlaylistWithSongs(serverPlaylist(QStringLiteral("q"), QStringLiteral("Q")), more, bad)));
    // The writer ran once per save. The count of 2 shows that n2 really was written, so its
    // absence below is the work of the rollback.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'n2'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = 'q'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE entity_id = 'q'")), 0);
}

TEST_F(PlaylistDaoTest, WatchesOrderNamesAndCollectDeviceCoverArt)
{
    addPlaylist(QStringLiteral("1"), false, QStringLiteral("beta"));
    addPlaylist(QStringLiteral("2"), false, QStringLiteral("Alpha"));
    addPlaylist(QStringLiteral("3"), false, QStringLiteral("Zeta"));
    auto names = dao_->watchPlaylists();
    // A watch has no value until its first query has finished, so the test waits before reading
    // it.
    ASSERT_TRUE(waitUntil([&] { return names->value().has_value(); }));
    QStringList order;
    for (const auto& row : *names->value()) {
        order.append(row.name);
    }
    // The order ignores case. By character code "Zeta" would come before "beta", since capitals
    // sort before small letters.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Zeta")}));

    for (int i = 0; i < 6; ++i) {
        // The remainder gives c5 the same cover as c0, art0.
        addSong(QStringLiteral("c%1").arg(i), std::nullopt, 0, QStringLiteral("art%1").arg(i % 5));
    }
    addSong(QStringLiteral("plain"));
    // The expected covers follow from this order: plain has none, c1 counts once although it is
    // listed twice, then come art0, art2 and art3. That makes four, and art4 from c4 is left out.
    const QString device = runTask(dao_->createDevicePlaylist(
        QStringLiteral("D"), {"plain", "c1", "c1", "c0", "c2", "c3", "c4", "c5"}));
    // Gives a server playlist a song with a cover, so its absence from the map shows that only
    // device playlists are collected.
    addEntry(QStringLiteral("1"), QStringLiteral("c0"), 0);
    auto covers = dao_->watchDevicePlaylistCoverArtIds();
    ASSERT_TRUE(waitUntil([&] { return covers->value().has_value(); }));
    const PlaylistCoverArtMap expected{
        {device, {QStringLiteral("art1"), QStringLiteral("art0"), QStringLiteral("art2"), QStringLiteral("art3")}}};
    EXPECT_EQ(*covers->value(), expected);

    auto songs = dao_->watchPlaylistSongs(device);
    ASSERT_TRUE(waitUntil([&] { return songs->value().has_value(); }));
    // Duplicates stay separate rows here, unlike in the cover list. The size is asserted first
    // because at() must not be called past the end.
    ASSERT_EQ(songs->value()->size(), 8);
    EXPECT_EQ(songs->value()->at(1).id, QStringLiteral("c1"));
    EXPECT_EQ(songs->value()->at(2).id, QStringLiteral("c1"));
}

} // namespace
} // namespace tarlo
