// The targeted artist and playlist runs and the playlist-headers run
// against a loopback server.

#include "library_sync_stub_fixture.h"

#include "database/daos/library_sync_dao.h"
#include "database/daos/playlist_dao.h"
#include "database/daos/server_dao.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"

#include <QTimer>

namespace tarlo {
namespace {

using test::Response;
using test::runTask;
using test::songJson;

// Adds readers for stored rows, so the tests can check what a run wrote and not just the state it
// returned.
class LibraryTargetedSyncTest : public test::StubbedSyncEngineFixture {
protected:
    QHash<QString, qint64> entryCounts() { return runTask(PlaylistDao(*db_).getPlaylistSongCounts()); }
    std::optional<PlaylistsTableData> playlist(const QString& id)
    {
        for (const PlaylistsTableData& row : runTask(PlaylistDao(*db_).getServerPlaylists())) {
            if (row.id == id) {
                return row;
            }
        }
        return std::nullopt;
    }
    // Finds the item by kind, server and target key, the key being built from the same target type
    // that a run is given. An empty result means no entry fetch is recorded for that playlist.
    std::optional<LibrarySyncDao::WorkRow> work(const QString& playlistId)
    {
        return runTask(LibrarySyncDao(*db_).findWork(
            LibrarySyncWorkKind::targetedHydration, serverId_,
            syncTargetKeyOf(LibrarySyncTarget{LibrarySyncTargetKind::playlist, playlistId})));
    }
    // Lists every album row without filtering by artist, so an empty result shows that a run
    // stored no album at all.
    QStringList storedAlbumIdsOfArtist()
    {
        return runTask(db_->read([](Connection& c) {
            QStringList ids;
            const RowMapper<QString> first = [](const Statement& r) { return r.columnText(0); };
            for (const QString& id : selectRows<QString>(c, QStringLiteral("SELECT id FROM albums ORDER BY id"), {},
                                                         first)) {
                ids.append(id);
            }
            return ids;
        }));
    }
};

// The stated count and the listed albums are set separately, so a body can contradict itself, for
// example by stating 5 and listing 4. Each listed album carries the artist's id and no songs.
QByteArray artistBody(const QString& id, const QStringList& albumIds, std::optional<int> albumCount)
{
    QByteArray body = QStringLiteral("\"artist\":{\"id\":\"%1\",\"name\":\"Band\"").arg(id).toUtf8();
    if (albumCount) {
        body += ",\"albumCount\":" + QByteArray::number(*albumCount);
    }
    body += ",\"album\":[";
    for (qsizetype i = 0; i < albumIds.size(); ++i) {
        body += (i ? "," : "") + QStringLiteral("{\"id\":\"%1\",\"name\":\"Album %1\",\"artistId\":\"%2\"}")
                                     .arg(albumIds[i], id)
                                     .toUtf8();
    }
    return body + "]}";
}

// Leaving the count out differs from passing 0: without it an empty entry list proves nothing,
// while a stated 0 says that the playlist really is empty.
QByteArray playlistBody(const QString& id, const QList<QByteArray>& entries, std::optional<int> songCount)
{
    QByteArray body = QStringLiteral("\"playlist\":{\"id\":\"%1\",\"name\":\"Mix\"").arg(id).toUtf8();
    if (songCount) {
        body += ",\"songCount\":" + QByteArray::number(*songCount);
    }
    body += ",\"entry\":[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        body += (i ? "," : "") + entries[i];
    }
    return body + "]}";
}

// A target id of spaces alone counts as no id. All three entry points must give back a default
// state before they publish progress or send a request, which the two empty lists at the end
// confirm.
TEST_F(LibraryTargetedSyncTest, BlankIdsReturnTheIdleStateWithoutARun)
{
    buildEngine();
    QList<LibrarySyncState> published;
    const SyncProgressCallback record = [&published](const LibrarySyncState& state) { published.append(state); };
    SyncExecutionPlan plan;
    plan.request.target = LibrarySyncTarget{LibrarySyncTargetKind::album, QStringLiteral("  ")};
    EXPECT_EQ(runTask(engine_->syncAlbumTarget(plan, record, {})), LibrarySyncState{});
    EXPECT_EQ(runTask(engine_->syncArtist(QStringLiteral("  "), record)), LibrarySyncState{});
    EXPECT_EQ(runTask(engine_->syncPlaylist(QStringLiteral(" "), record)), LibrarySyncState{});
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(requests_.isEmpty());
}

TEST_F(LibraryTargetedSyncTest, ArtistWritesItsAlbumsWithoutTouchingTheirHydration)
{
    // Album al-1 is stored with its songs beforehand, while al-2 is known from the answer alone,
    // so one run covers both an existing and a new row.
    seedAlbum(QStringLiteral("al-1"), {QStringLiteral("s1")}, true);
    answer_ = Response::subsonicOk(artistBody(QStringLiteral("ar-1"), {QStringLiteral("al-1"), QStringLiteral("al-2")}, 2));
    buildEngine();
    // The spaces around the id must be trimmed, or the answer's "ar-1" would not match the artist
    // asked for.
    const LibrarySyncState final = runTarget(LibrarySyncTargetKind::artist, QStringLiteral(" ar-1 "));
    EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    // The unit of progress is the artist, so the result is 1 although the answer lists two albums.
    EXPECT_EQ(final.processed, 1);
    EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getArtist")), 1);
    // An artist answer lists albums without their songs, so it says nothing about song hydration.
    // Clearing the flag here would mark songs that are already stored as still to be fetched.
    EXPECT_TRUE(album(QStringLiteral("al-1"))->songsHydrated) << "stays hydrated";
    // Stops the test if the row is absent, since the next line reads through the optional.
    ASSERT_TRUE(album(QStringLiteral("al-2")).has_value());
    EXPECT_FALSE(album(QStringLiteral("al-2"))->songsHydrated);
    EXPECT_EQ(runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-1")))->albumCount, 2);
}

// The server reports success for each of these bodies, so the run has to find the contradiction in
// the content and stop before it writes anything.
TEST_F(LibraryTargetedSyncTest, AnUntrustworthyArtistAnswerEndsPartialAndWritesNothing)
{
    struct Case {
        const char* name;
        QByteArray body;
    };
    // Each body breaks one rule. The first answers for ar-9 when ar-1 was asked. The second states
    // 2 and lists 2 entries, so the length fits, but there is just one distinct id. The third
    // states 5 and lists 4.
    const QList<Case> cases = {
        {"other id", artistBody(QStringLiteral("ar-9"), {QStringLiteral("al-1")}, 1)},
        {"album twice", artistBody(QStringLiteral("ar-1"), {QStringLiteral("al-1"), QStringLiteral("al-1")}, 2)},
        {"states 5, lists 4",
         artistBody(QStringLiteral("ar-1"),
                    {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 5)},
    };
    // The cases share one engine and one database, which works because none of them may leave a
    // row behind for the next.
    buildEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_ = Response::subsonicOk(c.body);
        const LibrarySyncState final = runTarget(LibrarySyncTargetKind::artist, QStringLiteral("ar-1"));
        EXPECT_EQ(final.status, LibrarySyncStatus::partial);
        EXPECT_EQ(final.errorMessage, QStringLiteral("Artist detail identity or release count is incomplete."));
        // Both the albums and the artist row are checked, so a run that stored one half before
        // giving up would be caught.
        EXPECT_TRUE(storedAlbumIdsOfArtist().isEmpty());
        EXPECT_FALSE(runTask(LibraryDao(*db_).getArtistById(QStringLiteral("ar-1"))).has_value());
    }
}

TEST_F(LibraryTargetedSyncTest, PlaylistEntriesAreReplacedOrKeptWhenTheAnswerIsIncomplete)
{
    buildEngine();
    // Four entries are stated and four listed, which sets the baseline that the incomplete answers
    // below must leave in place.
    answer_ = Response::subsonicOk(playlistBody(
        QStringLiteral("pl-1"), {songJson("s1", "al-1"), songJson("s2", "al-1"), songJson("s3", "al-1"),
                                 songJson("s4", "al-1")},
        4));
    const LibrarySyncState first = runTarget(LibrarySyncTargetKind::playlist, QStringLiteral("pl-1"));
    ASSERT_EQ(first.status, LibrarySyncStatus::succeeded) << first.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(entryCounts().value(QStringLiteral("pl-1")), 4);
    // The entries' album had no row: a provisional placeholder holds them.
    ASSERT_TRUE(album(QStringLiteral("al-1")).has_value());
    EXPECT_TRUE(album(QStringLiteral("al-1"))->isProvisional);

    struct Case {
        const char* name;
        QByteArray body;
        LibrarySyncStatus status;
        std::optional<QString> message;
        qint64 entriesAfter;
    };
    // The order matters: the first two answers must keep the 4 stored entries, and the last one
    // removes them. Stating 3 and listing 2 is partial, as is an empty list without a count. A
    // stated 0 with no entries is a complete answer, so it may empty the playlist.
    const QList<Case> cases = {
        {"states 3, lists 2", playlistBody(QStringLiteral("pl-1"), {songJson("s1", "al-1"), songJson("s2", "al-1")}, 3),
         LibrarySyncStatus::partial, QStringLiteral("Playlist detail membership is incomplete."), 4},
        {"no count, no entries", playlistBody(QStringLiteral("pl-1"), {}, std::nullopt), LibrarySyncStatus::partial,
         QStringLiteral("Playlist details were incomplete; existing tracks were preserved."), 4},
        {"stated empty", playlistBody(QStringLiteral("pl-1"), {}, 0), LibrarySyncStatus::succeeded, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_ = Response::subsonicOk(c.body);
        const LibrarySyncState final = runTarget(LibrarySyncTargetKind::playlist, QStringLiteral("pl-1"));
        EXPECT_EQ(final.status, c.status);
        EXPECT_EQ(final.errorMessage, c.message);
        // A partial run leaves the playlist itself as the one item still to be fetched.
        if (c.status == LibrarySyncStatus::partial) {
            EXPECT_EQ(final.pendingHydrationCount, 1);
        }
        // The default of 0 covers a playlist that has no key in the count map once its entries are
        // gone.
        EXPECT_EQ(entryCounts().value(QStringLiteral("pl-1"), 0), c.entriesAfter);
    }
}

// Follows the work items over three header passes: first seen, due for a re-check, and freshly
// completed. The stored header, the stored entries and the item's own status and time together
// decide whether an entry fetch is queued.
TEST_F(LibraryTargetedSyncTest, PlaylistHeadersQueueOnlyChangedPlaylistsAndRemoveGoneOnes)
{
    const QByteArray list = "\"playlists\":{\"playlist\":["
                            "{\"id\":\"p-same\",\"name\":\"Same\",\"songCount\":1},"
                            "{\"id\":\"p-empty\",\"name\":\"Empty\",\"songCount\":0},"
                            "{\"id\":\"p-new\",\"name\":\"New\",\"songCount\":2}]}";
    // The list and the detail endpoint get separate answers, since the header pass reads the one
    // and the entry fetch of p-same the other.
    answers_.insert(QStringLiteral("getPlaylists.view"), Response::subsonicOk(list));
    answers_.insert(QStringLiteral("getPlaylist.view"),
                    Response::subsonicOk("\"playlist\":{\"id\":\"p-same\",\"name\":\"Same\",\"songCount\":1,"
                                         "\"entry\":[" +
                                         songJson("s1", "al-1") + "]}"));
    buildEngine();
    // A first pass stores the headers and the entries of p-same, and a
    // playlist the server drops next time.
    runTarget(LibrarySyncTargetKind::playlist, QStringLiteral("p-same"));
    // p-same already has its one entry stored but no evidence from an earlier header pass, so it
    // is queued all the same. p-empty has 0 songs on both sides and needs nothing, and p-new
    // states 2 songs with none stored.
    const LibrarySyncState first = runTarget(LibrarySyncTargetKind::playlistHeaders);
    ASSERT_EQ(first.status, LibrarySyncStatus::succeeded) << first.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(first.playlistHeadersSynchronized);
    EXPECT_EQ(first.stage, LibrarySyncStage::completed);
    ASSERT_TRUE(work(QStringLiteral("p-same")).has_value()) << "no evidence stored yet";
    EXPECT_FALSE(work(QStringLiteral("p-empty")).has_value()) << "empty on both sides";
    EXPECT_TRUE(work(QStringLiteral("p-new")).has_value());
    // An empty playlist still gets its header row; it is just the entry fetch that is skipped.
    ASSERT_TRUE(playlist(QStringLiteral("p-empty")).has_value());

    // The entry fetch of p-same completed long ago; the server gives no
    // changed time, so it is checked again. p-new is gone from the server.
    runTask(db_->write([](Connection& c) {
        // The update has no filter, so p-new is marked completed as well. Its item must later be
        // removed because the playlist is gone, not because it was still waiting. The old time
        // puts p-same past the re-check interval.
        c.execute(QStringLiteral("UPDATE library_sync_work SET status = 'completed', "
                                 "updated_at = 1577836800"));
    }));
    // This list leaves out p-new, and since the answer is otherwise complete, its absence counts
    // as a deletion.
    answers_.insert(QStringLiteral("getPlaylists.view"),
                    Response::subsonicOk("\"playlists\":{\"playlist\":["
                                         "{\"id\":\"p-same\",\"name\":\"Same\",\"songCount\":1},"
                                         "{\"id\":\"p-empty\",\"name\":\"Empty\",\"songCount\":0}]}"));
    const LibrarySyncState second = runTarget(LibrarySyncTargetKind::playlistHeaders);
    ASSERT_EQ(second.status, LibrarySyncStatus::succeeded) << second.errorMessage.value_or(QString()).toStdString();
    // The header and the work item must go together, or an entry fetch would remain for a playlist
    // that no longer exists.
    EXPECT_FALSE(playlist(QStringLiteral("p-new")).has_value());
    EXPECT_FALSE(work(QStringLiteral("p-new")).has_value()) << "its work item is deleted";
    ASSERT_TRUE(work(QStringLiteral("p-same")).has_value());
    EXPECT_EQ(work(QStringLiteral("p-same"))->status, LibrarySyncWorkStatus::queued) << "re-check after 12 hours";

    // Freshly completed and unchanged: left alone.
    runTask(db_->write([](Connection& c) {
        // Changes the status alone. The time stays as the second pass left it, so this step relies
        // on queueing having renewed the old value; otherwise the item would be due again.
        c.execute(QStringLiteral("UPDATE library_sync_work SET status = 'completed'"));
    }));
    runTarget(LibrarySyncTargetKind::playlistHeaders);
    // Still completed means that the pass saw an unchanged playlist with a recent check and did
    // not queue it.
    EXPECT_EQ(work(QStringLiteral("p-same"))->status, LibrarySyncWorkStatus::completed);
}

// A catalogue check refreshes the playlist headers and then fetches the
// entries of the playlists they found changed, so a playlist never opened
// has its songs offline. The item keeps its evidence: the next check finds
// the playlist unchanged and asks for nothing more.
TEST_F(LibraryTargetedSyncTest, ACatalogueCheckFetchesTheEntriesOfPlaylistsItsHeadersQueued)
{
    // The header states 2 songs and the detail answer lists 2, so the entry fetch can finish
    // completely and leave evidence behind.
    answers_.insert(QStringLiteral("getPlaylists.view"),
                    Response::subsonicOk("\"playlists\":{\"playlist\":["
                                         "{\"id\":\"p-1\",\"name\":\"Road\",\"songCount\":2}]}"));
    answers_.insert(QStringLiteral("getPlaylist.view"),
                    Response::subsonicOk("\"playlist\":{\"id\":\"p-1\",\"name\":\"Road\",\"songCount\":2,\"entry\":[" +
                                         songJson("s1", "al-1") + "," + songJson("s2", "al-1") + "]}"));
    // Gives the server an earlier sync time, so the check runs on one that has already been
    // synced.
    runTask(ServerDao(*db_).setLastSynced(QDateTime::currentDateTimeUtc().addDays(-1)));
    // The catalogue pass and the starred items settle without a request.
    LibrarySyncPhases phases;
    // Hands the pass its own state back unchanged, so the catalogue step adds no requests or rows
    // and the playlist work can be observed alone.
    phases.indexesPhase = [](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        co_return context.state;
    };
    phases.candidateScan = phases.indexesPhase;
    // Has to report a finished, successful state of its own, because the starred step is given no
    // state to pass on. The plan kind is carried over from the plan it ran under.
    phases.starred = [](DatabaseLibrarySyncEngine&, const SyncExecutionPlan& plan, SyncProgressCallback,
                        SyncRunHandles) -> QCoro::Task<LibrarySyncState> {
        LibrarySyncState done;
        done.status = LibrarySyncStatus::succeeded;
        done.stage = LibrarySyncStage::completed;
        done.planKind = plan.kind;
        co_return done;
    };
    buildEngine({}, false, phases);
    AdaptiveLibrarySyncCoordinatorOptions options;
    options.readPolicy = [] { return test::wifi(); };
    // Unlike the other tests, this one goes through the coordinator, since the follow-up from
    // headers to entries spans more than one engine run.
    AdaptiveLibrarySyncCoordinator coordinator(*db_, *engine_, *repository_, options);

    // The same request is used for both checks, so a different outcome can come just from what the
    // first one stored.
    const LibrarySyncRequest check = test::requestOf(SyncRunOrigin::interaction, SyncRunIntent::manualCatalogCheck);
    const LibrarySyncState first = runTask(coordinator.sync(check));
    EXPECT_EQ(first.status, LibrarySyncStatus::succeeded) << first.errorMessage.value_or(QString()).toStdString();
    // The two entries are there after a single sync call, so the check went on from the headers to
    // the entry fetch without a second request from the caller.
    EXPECT_EQ(entryCounts().value(QStringLiteral("p-1")), 2);
    ASSERT_TRUE(work(QStringLiteral("p-1")).has_value());
    EXPECT_EQ(work(QStringLiteral("p-1"))->status, LibrarySyncWorkStatus::completed);
    // Nothing may stay queued, or the next check would fetch the playlist again despite its
    // complete answer.
    EXPECT_EQ(runTask(LibrarySyncDao(*db_).countPendingWork(serverId_)), 0);
    // The comparison is on the whole path, so calls to the similarly named getPlaylists.view are
    // not counted.
    EXPECT_EQ(requests_.count(QStringLiteral("/rest/getPlaylist.view")), 1);

    // The second check may read the headers again, but the count for the entries must stay at 1.
    runTask(coordinator.sync(check));
    EXPECT_EQ(requests_.count(QStringLiteral("/rest/getPlaylist.view")), 1) << "unchanged: not fetched again";
    EXPECT_EQ(work(QStringLiteral("p-1"))->status, LibrarySyncWorkStatus::completed);
    // Waits for the coordinator to shut down while the engine and the database it refers to still
    // exist; the fixture releases them after the test body.
    runTask(coordinator.shutdown());
}

// A local edit made while a header fetch is under way must win over the answer, because the server
// built that answer without knowing of the edit.
TEST_F(LibraryTargetedSyncTest, APlaylistRenamedLocallyDuringTheRunKeepsItsName)
{
    answers_.insert(QStringLiteral("getPlaylists.view"),
                    Response::subsonicOk("\"playlists\":{\"playlist\":[{\"id\":\"p-1\",\"name\":\"Server\"}]}"));
    buildEngine();
    runTarget(LibrarySyncTargetKind::playlistHeaders);
    // Confirms the server's name is stored first, so the later "Mine" can come from the local edit
    // alone.
    ASSERT_EQ(playlist(QStringLiteral("p-1"))->name, QStringLiteral("Server"));
    // The server renames and then drops it, while a local edit after the
    // fetch's watermark keeps the user's version.
    Response slow = Response::subsonicOk("\"playlists\":{\"playlist\":[]}");
    // The answer takes 300 ms and the edit starts at 100 ms, which leaves about 200 ms for the
    // edit to commit before the empty list arrives. Shrinking either margin could let the edit
    // fall outside the fetch.
    slow.delayMs = 300;
    answers_.insert(QStringLiteral("getPlaylists.view"), slow);
    // The timer fires from the event loop while the run started below is waiting for its answer,
    // so it has to be set before that run.
    QTimer::singleShot(100, [this] {
        TarloDatabase& database = *db_;
        // The closure is kept in a named variable because a coroutine lambda reads its captures
        // from the lambda object, which has to live until the task is done. The blocking runTask
        // makes sure of that.
        auto edit = [&database](DatabaseTransaction& tx) -> QCoro::Task<void> {
            // The rename and the mutation record share one transaction, so the sync cannot see the
            // new name without the mark that protects it.
            co_await tx.execute(QStringLiteral("UPDATE playlists SET name = 'Mine' WHERE id = 'p-1'"));
            co_await PlaylistDao(database, tx).recordPlaylistMutation(QStringLiteral("p-1"));
        };
        runTask(database.transaction(edit));
    });
    runTarget(LibrarySyncTargetKind::playlistHeaders);
    // An empty list would otherwise remove the playlist, as happened to p-new above, so its mere
    // presence shows that the local edit was respected.
    ASSERT_TRUE(playlist(QStringLiteral("p-1")).has_value());
    // The name is checked as well, since a row that was kept but reset to "Server" would still
    // lose the user's edit.
    EXPECT_EQ(playlist(QStringLiteral("p-1"))->name, QStringLiteral("Mine"));
}

} // namespace
} // namespace tarlo
