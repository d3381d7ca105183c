/*
 * Tests the planning functions of artist playback on hand-made rows, and the resolver against
 * FakeLibrary, with no server, database or real clock. The resolver's functions all work on that
 * one FakeLibrary, so what a sync writes into its snapshot is what the next load returns. resolve
 * takes a predicate that tells whether the result is still wanted and a callback, here Published,
 * that records the selections in order. The tests compare those with the final result and the list
 * of syncs. Both helpers are captured by pointer and must outlive the resolve call.
 */
#include "features/library/data/artist_playback_controller.h"
#include "features/library/data/artist_playback_resolver.h"

#include "common/completer.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

SongsTableData song(const QString& id, const QString& album = {})
{
    SongsTableData row;
    row.id = id;
    row.title = id;
    // An empty argument leaves albumId unset, so the song belongs to no album rather than to one
    // with an empty id.
    if (!album.isEmpty()) {
        row.albumId = album;
    }
    return row;
}

AlbumsTableData album(const QString& id, bool hydrated, std::optional<qint64> count)
{
    AlbumsTableData row;
    row.id = id;
    row.name = id;
    row.songsHydrated = hydrated;
    row.songCount = count;
    return row;
}

QStringList ids(const QList<SongsTableData>& songs)
{
    QStringList out;
    for (const SongsTableData& s : songs) {
        out.append(s.id);
    }
    return out;
}

TEST(ArtistPlaybackPlanTest, InsertRunsKeepTheAlbumOrder)
{
    // The worked example: A1 and A3 queued, A2 and A4 arrive.
    const QHash<QString, int> positions{{"A1", 0}, {"A2", 1}, {"A3", 2}, {"A4", 3}};
    // The insertion point is 1. A2 has position 1 and goes before A3, at index 1; A4 comes after
    // A3, at index 2. Both indexes count places in the queue as it stands, so A4 gets 2 and not 3,
    // although A2 will have moved A3 by then.
    const QList<QueueInsertRun> runs = planInsertRuns(1, {"A1", "A3"}, positions, {song("A2"), song("A4")});
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].index, 1);
    EXPECT_EQ(ids(runs[0].songs), QStringList{"A2"});
    EXPECT_EQ(runs[1].index, 2);
    EXPECT_EQ(ids(runs[1].songs), QStringList{"A4"});

    // Entries of other origin are passed over; neighbours form one run.
    const QList<QueueInsertRun> joined =
        planInsertRuns(0, {"A1", "X", "A4"}, positions, {song("A2"), song("A3")});
    // X has no position and does not count. A2 and A3 both belong before A4, which stands at index
    // 2, so they share one run.
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined[0].index, 2);
    EXPECT_EQ(ids(joined[0].songs), (QStringList{"A2", "A3"}));

    // Never before the insertion point.
    const QList<QueueInsertRun> late = planInsertRuns(5, {"A3"}, positions, {song("A1")});
    // By album order A1 would go before A3, at index 0, but the insertion point is later. That
    // point, 5, lies past a queue of one entry, so the index comes down to 1, the end of the
    // queue.
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late[0].index, 1);
    EXPECT_TRUE(planInsertRuns(0, {"A1"}, positions, {}).isEmpty());
}

TEST(ArtistPlaybackPlanTest, MissingSongsCountEachQueuedCopyOnce)
{
    ArtistPlaybackSelection selection;
    selection.songs = {song("a"), song("b"), song("a"), song("c")};
    // The selection lists a twice. One queued a accounts for the first copy and the second is
    // reported; with two queued, just c is left. The result keeps the order of the selection.
    selection.unavailableSongIds = {"c"};
    EXPECT_EQ(ids(songsMissingFromQueue(selection, {"a", "b"})), (QStringList{"a", "c"}));
    EXPECT_EQ(ids(songsMissingFromQueue(selection, {"a", "a", "b", "c"})), QStringList{"c"})
        << "an unavailable song is missing even when queued";
}

TEST(ArtistPlaybackPlanTest, TheLogLineHasItsKeysInOrder)
{
    ArtistPlaybackState state;
    state.stage = ArtistPlaybackStage::completed;
    state.action = ArtistPlaybackAction::shuffle;
    state.progress = {2, 3};
    ArtistPlaybackSelection selection;
    selection.songs = {song("a"), song("b")};
    // The track counts in the line come from the selection: two songs less the one unavailable
    // gives availableTracks 1. completedAlbums and totalAlbums are read from the state's progress,
    // 2 and 3.
    selection.unavailableSongIds = {"b"};
    selection.unresolvedAlbumIds = {"x"};
    selection.offline = true;
    state.selection = selection;
    state.elapsedMilliseconds = 40;
    EXPECT_EQ(artistPlaybackLogLine(state),
              QStringLiteral("Artist queue preparation {\"stage\":\"completed\",\"action\":\"shuffle\","
                             "\"completedAlbums\":2,\"totalAlbums\":3,\"availableTracks\":1,\"unavailableTracks\":1,"
                             "\"unresolvedAlbums\":1,\"metadataComplete\":false,\"offline\":true,"
                             "\"elapsedMilliseconds\":40}"));
    EXPECT_EQ(debugText(ArtistPlaybackStage::loading), QStringLiteral("ArtistPlaybackStage.loading"));
}

TEST(ArtistPlaybackPlanTest, CompleteAlbumsAreHydratedAndHoldTheirCount)
{
    ArtistPlaybackSnapshot snapshot;
    snapshot.albums = {album("full", true, 2), album("short", true, 3), album("uncounted", true, std::nullopt),
                       album("unhydrated", false, 0)};
    // full holds 2 songs of 2 and passes, short holds 1 of 3 and does not. uncounted has no count
    // to compare, so being hydrated is enough. unhydrated would match its count of 0 with no
    // songs, but the flag rules it out. The song without an album counts towards none of them.
    snapshot.songs = {song("1", "full"), song("2", "full"), song("3", "short"), song("loose")};
    EXPECT_EQ(completeAlbumIds(snapshot), (QSet<QString>{"full", "uncounted"}));
}

TEST(ArtistPlaybackPlanTest, StoredPathsMustLieInsideTheirRoots)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("root");
    const QString outside = dir.filePath("outside");
    QDir().mkpath(root);
    QDir().mkpath(outside);
    QFile inner(root + "/a.flac");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("x");
    inner.close();
    // This file really exists, so the refusals of the paths that lead to it, directly, by dot
    // segments and through the link, cannot come from a file that was not found.
    QFile secret(outside + "/b.flac");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("x");
    secret.close();
    ASSERT_TRUE(QFile::link(outside, root + "/link"));

    const QStringList roots{root};
    EXPECT_TRUE(pathInsideRoots(root + "/a.flac", roots));
    EXPECT_FALSE(pathInsideRoots(outside + "/b.flac", roots));
    EXPECT_FALSE(pathInsideRoots(root + "/../outside/b.flac", roots)) << "dot segments leave the root";
    EXPECT_FALSE(pathInsideRoots(root + "/link/b.flac", roots)) << "a link inside leads out";
    EXPECT_FALSE(pathInsideRoots(root + "sibling/a.flac", roots)) << "a sibling with the root as prefix";
    EXPECT_FALSE(pathInsideRoots(QString(), roots));
    EXPECT_FALSE(pathInsideRoots(root + "/a.flac", {}));
}

// A resolver over a snapshot the test owns: album syncs fill albums in.
struct FakeLibrary {
    ArtistPlaybackSnapshot snapshot;
    // Songs an album sync brings.
    QHash<QString, QList<SongsTableData>> serverSongs;
    QSet<QString> failingAlbums;
    QList<LibrarySyncTarget> syncs;
    bool canSync = true;
    bool offline = false;
    QSet<QString> playable;
    std::chrono::steady_clock::time_point clock{};
    std::function<void()> duringSync;
    // What the artist's own sync changes in the mirror.
    std::function<void()> duringArtistSync;

    // The functions capture this and read the fields when called, so a test can change
    // failingAlbums or the snapshot after the resolver has been made. The FakeLibrary must stay
    // where it is while the resolver is in use.
    ArtistPlaybackResolver resolver()
    {
        ArtistPlaybackResolver r;
        r.loadSnapshot = [this](QString) -> QCoro::Task<ArtistPlaybackSnapshot> { co_return ArtistPlaybackSnapshot(snapshot); };
        r.loadAlbum = [this](QString id) -> QCoro::Task<AlbumPlaybackData> {
            AlbumPlaybackData data;
            for (const AlbumsTableData& row : snapshot.albums) {
                if (row.id == id) {
                    data.album = row;
                }
            }
            for (const SongsTableData& row : snapshot.songs) {
                if (row.albumId == id) {
                    data.songs.append(row);
                }
            }
            co_return data;
        };
        r.syncTarget = [this](LibrarySyncTarget target) -> QCoro::Task<LibrarySyncState> {
            syncs.append(target);
            // Time moves only here, 400 ms for each sync. Of three album syncs in a row, the
            // second ends 400 ms after the first and the third 800 ms after it, both within the
            // second in which the resolver holds songs back.
            clock += std::chrono::milliseconds(400);
            if (duringSync) {
                duringSync();
            }
            if (target.kind == LibrarySyncTargetKind::artist && duringArtistSync) {
                duringArtistSync();
            }
            LibrarySyncState state;
            const QString id = target.id.value_or(QString());
            // A failing album is still recorded in syncs, but its row and songs stay as they were.
            // A working one becomes hydrated and gets the songs listed in serverSongs, which are
            // none if the test gave none.
            if (target.kind == LibrarySyncTargetKind::album && !failingAlbums.contains(id)) {
                for (AlbumsTableData& row : snapshot.albums) {
                    if (row.id == id) {
                        row.songsHydrated = true;
                    }
                }
                snapshot = snapshot.withAlbumSongs(id, std::nullopt, serverSongs.value(id));
            }
            state.status = failingAlbums.contains(id) ? LibrarySyncStatus::failed : LibrarySyncStatus::succeeded;
            co_return state;
        };
        r.canSync = [this] { return canSync; };
        r.isOffline = [this] { return offline; };
        r.playableOffline = [this](QList<SongsTableData> songs) -> QCoro::Task<QSet<QString>> {
            QSet<QString> out;
            for (const SongsTableData& s : songs) {
                if (playable.contains(s.id)) {
                    out.insert(s.id);
                }
            }
            co_return out;
        };
        r.now = [this] { return clock; };
        return r;
    }
};

struct Published {
    QList<ArtistPlaybackSelection> selections;
    ArtistPlaybackResolver::OnSelection callback()
    {
        return [this](ArtistPlaybackSelection s) -> QCoro::Task<void> {
            selections.append(std::move(s));
            co_return;
        };
    }
};

TEST(ArtistPlaybackResolverTest, CompleteAlbumsWithoutSyncArePublishedTwice)
{
    FakeLibrary library;
    library.canSync = false;
    library.snapshot.artist = ArtistsTableData{};
    // No sync can confirm the album list here, so the artist's own count has to: one album
    // expected, one in the snapshot. In the tests with a sync engine the artist sync does that
    // instead.
    library.snapshot.artist->albumCount = 1;
    library.snapshot.albums = {album("A", true, 2)};
    library.snapshot.songs = {song("a1", "A"), song("a2", "A")};
    Published published;
    const ArtistPlaybackResolver resolver = library.resolver();
    const auto result = runTask(resolver.resolve("ar", [] { return true; }, {}, published.callback()));
    ASSERT_TRUE(result);
    EXPECT_EQ(published.selections.size(), 2);
    EXPECT_TRUE(library.syncs.isEmpty());
    EXPECT_TRUE(result->metadataComplete) << "the artist's album count is reached";
    EXPECT_EQ(result->completedAlbums, 1);
}

TEST(ArtistPlaybackResolverTest, CompleteAlbumsWithASyncEngineSyncTheArtistAndHydrateWhatItBrought)
{
    FakeLibrary library;
    library.snapshot.albums = {album("A", true, 1)};
    library.snapshot.songs = {song("a1", "A")};
    library.serverSongs = {{"N", {song("n1", "N")}}};
    // A is complete, so the first pass syncs no album. The artist sync then adds N, which is not
    // hydrated, and the next pass has to fetch n1 by an album sync of its own.
    library.duringArtistSync = [&library] { library.snapshot.albums.append(album("N", false, 1)); };
    Published published;
    const ArtistPlaybackResolver resolver = library.resolver();
    const auto result = runTask(resolver.resolve("ar", [] { return true; }, {}, published.callback()));
    ASSERT_TRUE(result);
    ASSERT_EQ(library.syncs.size(), 2);
    EXPECT_EQ(library.syncs[0].kind, LibrarySyncTargetKind::artist) << "no album sync in the first pass";
    EXPECT_EQ(library.syncs[1].kind, LibrarySyncTargetKind::album);
    EXPECT_EQ(library.syncs[1].id, std::optional<QString>(QStringLiteral("N")));
    EXPECT_EQ(ids(result->songs), (QStringList{"a1", "n1"}));
    EXPECT_EQ(result->totalAlbums, 2);
    EXPECT_EQ(result->completedAlbums, 2);
    EXPECT_TRUE(result->metadataComplete);
    EXPECT_EQ(ids(published.selections.front().songs), QStringList{"a1"}) << "the mirror as it was, at once";
}

TEST(ArtistPlaybackResolverTest, AFailedAlbumStaysUnresolvedUnlessALaterAttemptSucceeds)
{
    struct Case {
        const char* name;
        // The song count the artist sync leaves on the album.
        qint64 countAfterArtistSync;
        bool unresolved;
        int albumSyncs;
    };
    // C fails with a song count of 1. The artist sync then leaves it hydrated with c1 alone. If
    // the count is still 1, C is not tried again and stays unresolved, although one song of one is
    // there. If the count is now 2, it differs from the one at the failure, so C is synced again,
    // brings c1 and c2, and both albums are completed.
    const QList<Case> cases{
        {"same song count: not tried again, still unresolved", 1, true, 1},
        {"new song count: tried again and resolved", 2, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibrary library;
        library.snapshot.albums = {album("A", true, 1), album("C", false, 1)};
        library.snapshot.songs = {song("a1", "A")};
        library.failingAlbums = {"C"};
        library.serverSongs = {{"C", {song("c1", "C"), song("c2", "C")}}};
        // The artist sync brings C's first song and marks it hydrated; the
        // album sync works from then on.
        library.duringArtistSync = [&library, &c] {
            for (AlbumsTableData& row : library.snapshot.albums) {
                if (row.id == QStringLiteral("C")) {
                    row.songsHydrated = true;
                    row.songCount = c.countAfterArtistSync;
                }
            }
            library.snapshot = library.snapshot.withAlbumSongs(QStringLiteral("C"), std::nullopt,
                                                               library.serverSongs.value(QStringLiteral("C")).mid(0, 1));
            library.failingAlbums.clear();
        };
        Published published;
        const ArtistPlaybackResolver resolver = library.resolver();
        const auto result = runTask(resolver.resolve("ar", [] { return true; }, {}, published.callback()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->unresolvedAlbumIds.contains(QStringLiteral("C")), c.unresolved);
        EXPECT_EQ(result->completedAlbums, c.unresolved ? 1 : 2);
        int albumSyncsOfC = 0;
        for (const LibrarySyncTarget& target : library.syncs) {
            albumSyncsOfC += target.kind == LibrarySyncTargetKind::album && target.id == QStringLiteral("C");
        }
        EXPECT_EQ(albumSyncsOfC, c.albumSyncs);
    }
}

TEST(ArtistPlaybackResolverTest, AnArtistWithoutSongsPublishesEachHydratedAlbumAtOnce)
{
    FakeLibrary library;
    library.snapshot.albums = {album("A", false, 1), album("B", false, 1), album("C", false, 1)};
    library.serverSongs = {{"A", {song("a1", "A")}}, {"B", {song("b1", "B")}}, {"C", {song("c1", "C")}}};
    library.failingAlbums = {"C"};
    Published published;
    const ArtistPlaybackResolver resolver = library.resolver();
    const auto result = runTask(resolver.resolve("ar", [] { return true; }, {}, published.callback()));
    ASSERT_TRUE(result);
    // First (empty); A at once (no songs before it); B within the second:
    // held; the rest after the loop; then the artist sync's passes.
    ASSERT_GE(published.selections.size(), 3);
    EXPECT_TRUE(published.selections[0].songs.isEmpty());
    EXPECT_EQ(ids(published.selections[1].songs), QStringList{"a1"});
    EXPECT_EQ(ids(result->songs), (QStringList{"a1", "b1"}));
    EXPECT_EQ(result->unresolvedAlbumIds, QSet<QString>{"C"}) << "a failed album stays unresolved";
    EXPECT_EQ(result->completedAlbums, 2);
    // The flag speaks of the artist's album list, not of the songs, so it is true although C is
    // unresolved.
    EXPECT_TRUE(result->metadataComplete) << "the artist sync succeeded";
    int albumSyncsOfC = 0;
    for (const LibrarySyncTarget& target : library.syncs) {
        albumSyncsOfC += target.kind == LibrarySyncTargetKind::album && target.id == QStringLiteral("C");
    }
    EXPECT_EQ(albumSyncsOfC, 1) << "not tried again at the same song count";
}

TEST(ArtistPlaybackResolverTest, OfflineSongsWithoutALocalCopyAreUnavailableAndNothingSyncs)
{
    FakeLibrary library;
    library.canSync = false;
    library.offline = true;
    library.snapshot.albums = {album("A", true, 2), album("B", true, 1)};
    library.snapshot.songs = {song("a1", "A"), song("a2", "A"), song("b1", "B")};
    // Both albums are hydrated with their full counts, so the local copies alone decide. a2 has
    // none, which makes it unavailable and leaves A unresolved; B has its one song and is the
    // single completed album.
    library.playable = {"a1", "b1"};
    Published published;
    const ArtistPlaybackResolver resolver = library.resolver();
    const auto result = runTask(resolver.resolve("ar", [] { return true; }, {}, published.callback()));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->offline);
    EXPECT_EQ(result->unavailableSongIds, QSet<QString>{"a2"});
    EXPECT_EQ(result->unresolvedAlbumIds, QSet<QString>{"A"});
    EXPECT_EQ(result->completedAlbums, 1);
    EXPECT_TRUE(library.syncs.isEmpty());
}

TEST(ArtistPlaybackResolverTest, ACallerThatStopsWantingItGetsNoFurtherPublication)
{
    FakeLibrary library;
    library.snapshot.albums = {album("A", false, 1), album("B", false, 1)};
    library.serverSongs = {{"A", {song("a1", "A")}}, {"B", {song("b1", "B")}}};
    bool wanted = true;
    // The wish ends during the first album's sync. The resolver has to ask the predicate again
    // after that sync: it then publishes nothing of A, does not start on B, and returns no result.
    library.duringSync = [&wanted] { wanted = false; };
    Published published;
    const ArtistPlaybackResolver resolver = library.resolver();
    const auto result = runTask(resolver.resolve("ar", [&wanted] { return wanted; }, {}, published.callback()));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(published.selections.size(), 1) << "only the first, before the sync";
    EXPECT_EQ(library.syncs.size(), 1);
}

} // namespace
} // namespace tarlo
