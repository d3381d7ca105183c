// The targeted album run against a loopback server: the album's songs are
// replaced in one transaction, incomplete details keep the stored songs and
// leave evidence, external albums stay external, and the song identity
// step counts and rolls back with the write.

#include "library_sync_stub_fixture.h"

#include <algorithm>

namespace tarlo {
namespace {

using test::albumBody;
using test::FakeSession;
using test::Response;
using test::runTask;
using test::songJson;

class LibraryAlbumSyncTest : public test::StubbedSyncEngineFixture {
protected:
    // Call buildEngine() first, since the run uses the engine it made. The answer can be set
    // before or after that, as long as it is there before the run starts.
    LibrarySyncState syncTarget(const QString& id) { return runTarget(LibrarySyncTargetKind::album, id); }
};

TEST_F(LibraryAlbumSyncTest, DetailReplacesTheAlbumsSongsAndMarksItHydrated)
{
    // The stored album differs from the answer in both directions: "gone" is missing on the
    // server, and s2 is missing here. The last argument seeds the album as not yet hydrated, so
    // the flag checked at the end must come from this run.
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1"), QStringLiteral("gone")}, false);
    answer_ = Response::subsonicOk(
        albumBody(QStringLiteral("al-1"), {songJson("s1", "al-1"), songJson("s2", "al-1")}, 2));
    buildEngine();
    const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(final.processed, 1);
    EXPECT_EQ(final.pendingHydrationCount, 0);
    EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getAlbum")), 1);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Title s1"));
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsHydrated);
    // The album's artist had no row: written as a catalogue artist.
    const std::optional<ArtistsTableData> artist = runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-1")));
    ASSERT_TRUE(artist.has_value());
    EXPECT_FALSE(artist->isProvisional);
    // The list is compared as a whole, so the artist row checked above was made from the album
    // detail without a request of its own.
    EXPECT_EQ(requests_, QStringList{QStringLiteral("/rest/getAlbum.view")});
}

TEST_F(LibraryAlbumSyncTest, IncompleteAndContradictingDetailsKeepTheStoredSongs)
{
    // hydrated is the state the album is seeded with, and evidence says whether its id must be
    // noted afterwards. In the table evidence is left when the answer is for the right album and
    // that album was still waiting for songs; a hydrated album or a foreign id leaves none.
    struct Case {
        const char* name;
        QByteArray body;
        bool hydrated;
        LibrarySyncStatus status;
        QString message;
        bool evidence;
    };
    // The last argument of albumBody is the track count the server claims. Twelve claimed tracks
    // with an empty list contradict each other, while no count at all cannot confirm that an empty
    // list is complete.
    const QList<Case> cases = {
        {"count without entries, album waiting for songs", albumBody(QStringLiteral("al-1"), {}, 12), false,
         LibrarySyncStatus::partial, QStringLiteral("Album detail track count is incomplete."), true},
        {"count without entries, hydrated album", albumBody(QStringLiteral("al-1"), {}, 12), true,
         LibrarySyncStatus::partial, QStringLiteral("Album detail track count is incomplete."), false},
        {"other album id", albumBody(QStringLiteral("al-9"), {songJson("s1", "al-9")}, 1), false,
         LibrarySyncStatus::partial, QStringLiteral("Album detail identity does not match the request."), false},
        {"no songs and no count while songs are stored", albumBody(QStringLiteral("al-1"), {}, std::nullopt), false,
         LibrarySyncStatus::partial,
         QStringLiteral("Album details were incomplete; existing tracks were preserved."), true},
        {"only external songs, no count", albumBody(QStringLiteral("al-1"), {songJson("x1", "ext-al", true)},
                                                    std::nullopt),
         true, LibrarySyncStatus::partial,
         QStringLiteral("Album details were incomplete; existing tracks were preserved."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so both tables are emptied before the album is seeded
        // again. Otherwise the hydration flag or the songs of one case would leak into the next.
        runTask(db_->write([](Connection& conn) {
            conn.execute(QStringLiteral("DELETE FROM songs"));
            conn.execute(QStringLiteral("DELETE FROM albums"));
        }));
        seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1"), QStringLiteral("s2")}, c.hydrated);
        answer_ = Response::subsonicOk(c.body);
        buildEngine();
        const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
        EXPECT_EQ(final.status, c.status);
        EXPECT_EQ(final.errorMessage, c.message);
        // The album counts as pending even where it was hydrated before, because this run could
        // not confirm its songs.
        EXPECT_EQ(final.pendingHydrationCount, 1);
        EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
        // x1 occurs in the last case alone: an answer that is turned down must not write even the
        // songs it does contain.
        EXPECT_FALSE(song(QStringLiteral("x1")).has_value());
        EXPECT_EQ(evidence().contains(QStringLiteral("al-1")), c.evidence);
    }
}

TEST_F(LibraryAlbumSyncTest, ExternalFlaggedSongsLeaveTheAlbumAsStandaloneProvisionalSongs)
{
    // The same external song is turned down in the table above, where no count comes with it. Here
    // the count of 1 matches the one song, so the answer is complete: s1 leaves the album, and x1
    // is stored under the album id it names itself, ext-al. That is why al-1 ends up empty
    // although the run succeeded.
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")});
    answer_ = Response::subsonicOk(
        albumBody(QStringLiteral("al-1"), {songJson("x1", "ext-al", true)}, 1));
    buildEngine();
    const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(songIdsOfAlbum(QStringLiteral("al-1")).isEmpty());
    const std::optional<SongsTableData> kept = song(QStringLiteral("x1"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->isProvisional);
    EXPECT_EQ(kept->albumId, QStringLiteral("ext-al"));
}

TEST_F(LibraryAlbumSyncTest, AStoredExternalAlbumStaysExternalWithItsStoredArtist)
{
    Album stored;
    stored.id = QStringLiteral("al-x");
    stored.name = QStringLiteral("Outside");
    stored.artist = QStringLiteral("Stored Band");
    stored.artistId = QStringLiteral("ar-stored");
    stored.isExternal = true;
    ArtistsTableCompanion artist;
    artist.id = QStringLiteral("ar-stored");
    artist.name = QStringLiteral("Stored Band");
    // The artist is written before the album that refers to it by id.
    runTask(LibraryDao(*db_).upsertArtists({artist}));
    runTask(LibraryDao(*db_).upsertAlbums(toAlbumCompanions({stored}, {QStringLiteral("al-x")})));
    // Checks the starting point; without a stored flag the checks after the run would show nothing
    // about keeping it.
    ASSERT_TRUE(album(QStringLiteral("al-x"))->isExternal);
    // The server now omits the flag and the artist.
    answer_ = Response::subsonicOk(
        "\"album\":{\"id\":\"al-x\",\"name\":\"Outside\",\"songCount\":1,\"song\":[" + songJson("sx", "al-x") + "]}");
    // The body is written out by hand because albumBody names an artist, as the first test shows
    // with ar-1.
    buildEngine();
    const LibrarySyncState final = syncTarget(QStringLiteral("al-x"));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    const std::optional<AlbumsTableData> after = album(QStringLiteral("al-x"));
    ASSERT_TRUE(after.has_value());
    // A missing flag is not read as "no longer external": the stored value wins, and the artist
    // name is kept in the same way. The new song takes the flag from its album, since its own JSON
    // does not carry one.
    EXPECT_TRUE(after->isExternal);
    EXPECT_TRUE(after->isProvisional);
    EXPECT_TRUE(after->songsHydrated);
    EXPECT_EQ(after->artistName, QStringLiteral("Stored Band"));
    const std::optional<SongsTableData> written = song(QStringLiteral("sx"));
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->isProvisional);
    EXPECT_TRUE(written->isExternal);
}

TEST_F(LibraryAlbumSyncTest, SongIdentityStepCountsAndLogsTheRunTotals)
{
    seedAlbum(QStringLiteral("al-1"), {});
    // Two songs the player knew only as provisional rows.
    Song a;
    a.id = QStringLiteral("s1");
    a.title = QStringLiteral("t1");
    Song b = a;
    b.id = QStringLiteral("s2");
    // Stored without an album, the two songs can be turned from provisional into catalogue rows by
    // the album's detail.
    runTask(LibraryDao(*db_).upsertSongs(toSongCompanions({a, b}, {})));
    ASSERT_TRUE(song(QStringLiteral("s1"))->isProvisional);

    struct Case {
        const char* name;
        bool withSession;
        int canonicalize;
        qint64 expectedCanonicalized;
        bool logged;
    };
    // The write makes two provisional songs canonical, which gives 2 without a session. With a
    // session that settles one more the run reports 2 + 1 = 3, and the log line appears.
    for (const Case& c : {Case{"no reconciler", false, 0, 2, false}, Case{"session aliases one", true, 1, 3, true}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves both songs canonical. Unless they are set back, the second would
        // count just the session's one.
        runTask(db_->write([](Connection& conn) {
            conn.execute(QStringLiteral("UPDATE songs SET is_provisional = 1, album_id = NULL"));
        }));
        auto session = std::make_shared<FakeSession>();
        session->canonicalizePerSettle = c.canonicalize;
        // The session exists in both cases but is handed over in one of them, so in the other its
        // observed count must stay 0.
        buildEngine(c.withSession ? session : nullptr);
        // Remembers the newest log entry before the run, so that a matching line from earlier is
        // not taken for this one. An empty log gives -1.
        const qint64 mark = AppLogger::infoEntries().isEmpty() ? -1 : AppLogger::infoEntries().back().seq;
        answer_ = Response::subsonicOk(
            albumBody(QStringLiteral("al-1"), {songJson("s1", "al-1"), songJson("s2", "al-1")}, 2));
        const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded);
        EXPECT_EQ(final.canonicalizedSongCount, c.expectedCanonicalized);
        EXPECT_FALSE(song(QStringLiteral("s1"))->isProvisional);
        EXPECT_EQ(session->observed, c.withSession ? 2 : 0);
        const QList<LogEntry> entries = AppLogger::infoEntries();
        // The logged total holds the session's single alias, not the 3 reported by the run.
        const bool logged = std::any_of(entries.cbegin(), entries.cend(), [mark](const LogEntry& entry) {
            return entry.seq > mark &&
                   entry.text == QStringLiteral("Song identity reconciliation: canonicalized=1 ambiguous=0 "
                                                "retainedProvisional=0.");
        });
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(LibraryAlbumSyncTest, AFailureInTheIdentityStepRollsTheWholeWriteBack)
{
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1"), QStringLiteral("gone")}, false);
    auto session = std::make_shared<FakeSession>();
    session->failSettle = true;
    buildEngine(session);
    answer_ = Response::subsonicOk(
        albumBody(QStringLiteral("al-1"), {songJson("s1", "al-1"), songJson("s2", "al-1")}, 2));
    const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
    // The failing step comes after songs were written, yet "gone" is back, s2 is absent, the old
    // title stands and the album is still not hydrated. All of these must therefore share one
    // transaction with the identity step.
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), (QStringList{QStringLiteral("gone"), QStringLiteral("s1")}));
    EXPECT_EQ(song(QStringLiteral("s1"))->title, QStringLiteral("Old s1"));
    EXPECT_FALSE(album(QStringLiteral("al-1"))->songsHydrated);
    // The failing step is named in the server's diagnostics.
    const std::optional<QString> diagnostics =
        readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics"));
    ASSERT_TRUE(diagnostics.has_value());
    EXPECT_TRUE(diagnostics->contains(QStringLiteral("\"endpoint\":\"reconcileSongIdentity\""))) << diagnostics->toStdString();
    EXPECT_TRUE(diagnostics->contains(QStringLiteral("\"entityId\":\"al-1\"")));

    // The next run, with a working session, writes the album.
    session->failSettle = false;
    // The engine and the answer are the same as before. The test shares the session with the
    // engine, so clearing the flag there is enough, and a failed run must not block the next one.
    const LibrarySyncState again = syncTarget(QStringLiteral("al-1"));
    EXPECT_EQ(again.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
}

TEST_F(LibraryAlbumSyncTest, OnAMeteredNetworkAnOversizedDetailIsDeferredAndNothingIsWritten)
{
    // s1 is stored and the answer brings s2, so the song list at the end tells whether any of the
    // answer was written.
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")}, false);
    // A detail over 16 MiB: one song with a very long comment.
    const QByteArray padding(16777216 + 1024, 'x');
    answer_ = Response::subsonicOk(albumBody(QStringLiteral("al-1"), {songJson("s2", "al-1")}, 1,
                                             ",\"comment\":\"" + padding + "\""));
    // The second argument makes the network metered. The padding alone is 1,024 bytes over 16 x
    // 1,024 x 1,024 = 16,777,216, so the answer is too large whatever the rest of the JSON adds.
    // The album stays pending and the run ends as deferred, not failed.
    buildEngine({}, true);
    const LibrarySyncState final = syncTarget(QStringLiteral("al-1"));
    EXPECT_EQ(final.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(final.pendingHydrationCount, 1);
    EXPECT_EQ(songIdsOfAlbum(QStringLiteral("al-1")), QStringList{QStringLiteral("s1")});
}

} // namespace
} // namespace tarlo
