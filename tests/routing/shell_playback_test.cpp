// The shell's playback facts over the graph's playback cells, and the
// layers it stacks for the desktop forms.

#include "app/wiring/shell_wiring.h"
#include "database/tarlo_database.h"
#include "routing/shell_playback.h"
#include "shell_graph_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

using test::PublishingHandler;

// Checks the shell's playback logic at two levels. The pure functions for facts, equality and
// layers get hand-made values, while AppShellPlayback runs over the fixture's graph with a stored
// song row and a handler that publishes snapshots. There, signal spies count reactions, and each
// new snapshot is copied from an earlier one with few fields changed, so a count can be traced to
// that change. This helper builds the playing snapshots that both kinds of test start from.
PlaybackSnapshot playing(const QString& songId, QStringList queue)
{
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = std::move(queue);
    snapshot.currentSongId = songId;
    // Searches the snapshot's list because queue has been moved from by now. A song that is not in
    // the queue would give index -1.
    snapshot.currentIndex = int(snapshot.queueSongIds.indexOf(songId));
    snapshot.playing = true;
    return snapshot;
}

TEST(ShellNowPlayingFactsTest, StationsFallBackToTheirNameAndSongRowsWinOverTheItem)
{
    PlaybackSnapshot radio;
    // Title and artist stay unset at first, so the station name has to stand in for both of them.
    radio.radioStation = RadioStationMetadata{.stationId = QStringLiteral("st"), .stationName = QStringLiteral("Seven"),
                                              .artUrl = QStringLiteral("http://127.0.0.1/seven.png")};
    SongsTableData row;
    row.title = QStringLiteral("Row title");
    row.artistName = QStringLiteral("Row artist");
    row.artistId = QStringLiteral("ar1");
    row.coverArt = QStringLiteral("co1");
    row.isExternal = true;
    const PlaybackQueueItem item{.id = QStringLiteral("s1"), .title = QStringLiteral("Item title"),
                                 .artist = QStringLiteral("Item artist"),
                                 .artUri = QUrl(QStringLiteral("http://127.0.0.1/a.jpg"))};

    // The song row and the item are passed along with the station to show that they are ignored:
    // the row's co1 must not turn up as the station's cover.
    const ShellNowPlayingFacts station = shellNowPlayingFactsOf(radio, row, item);
    EXPECT_EQ(station.title, QStringLiteral("Seven"));
    EXPECT_EQ(station.artist, QStringLiteral("Seven"));
    EXPECT_EQ(station.artworkUrl, QStringLiteral("http://127.0.0.1/seven.png"));
    EXPECT_EQ(station.coverArt, std::nullopt) << "no song facts for a station";
    radio.radioStation->title = QStringLiteral("On air");
    radio.radioStation->artist = QStringLiteral("Band");
    EXPECT_EQ(shellNowPlayingFactsOf(radio, row, item).title, QStringLiteral("On air"));
    EXPECT_EQ(shellNowPlayingFactsOf(radio, row, item).artist, QStringLiteral("Band"));
    EXPECT_TRUE(shellHasMedia(radio)) << "a station plays without a queue";

    const PlaybackSnapshot song = playing(QStringLiteral("s1"), {QStringLiteral("s1")});
    // Row and item are merged field by field: the texts, ids and cover come from the row, while
    // the artwork URL comes from the item's artUri.
    const ShellNowPlayingFacts withRow = shellNowPlayingFactsOf(song, row, item);
    EXPECT_EQ(withRow.title, QStringLiteral("Row title"));
    EXPECT_EQ(withRow.artist, QStringLiteral("Row artist"));
    EXPECT_EQ(withRow.artistId, QStringLiteral("ar1"));
    EXPECT_EQ(withRow.coverArt, QStringLiteral("co1"));
    EXPECT_TRUE(withRow.isExternal);
    EXPECT_EQ(withRow.artworkUrl, QStringLiteral("http://127.0.0.1/a.jpg"));
    // Only this one field is cleared, so the fallback is shown to work for a single field while
    // the rest of the row is still there.
    row.artistName.reset();
    const ShellNowPlayingFacts noArtist = shellNowPlayingFactsOf(song, row, item);
    EXPECT_EQ(noArtist.artist, QStringLiteral("Item artist")) << "a missing row field falls back to the item";
    // Without a row the title comes from the item, but the artist id stays empty, as nothing else
    // here supplies one.
    const ShellNowPlayingFacts noRow = shellNowPlayingFactsOf(song, std::nullopt, item);
    EXPECT_EQ(noRow.title, QStringLiteral("Item title"));
    EXPECT_EQ(noRow.artistId, std::nullopt);
    EXPECT_FALSE(shellHasMedia(PlaybackSnapshot{}));
}

TEST(ShellPlaybackSelectionTest, PositionSeeksAndQueueContentsDoNotCount)
{
    const PlaybackSnapshot base = playing(QStringLiteral("a"), {QStringLiteral("a"), QStringLiteral("b")});
    struct Case {
        const char* change;
        std::function<void(PlaybackSnapshot&)> apply;
        bool same;
    };
    // For the queue, only whether it holds anything counts: growing from two songs to three is the
    // same playback, dropping to none is not. The "next song" case changes the id and leaves
    // currentIndex at 0, so the id alone must make the difference.
    const Case cases[] = {
        {"position", [](PlaybackSnapshot& s) { s.position = Micros(5'000'000); }, true},
        {"buffered position", [](PlaybackSnapshot& s) { s.bufferedPosition = Micros(9'000'000); }, true},
        {"pending seek", [](PlaybackSnapshot& s) { s.pendingSeekTarget = Micros(42'000'000); }, true},
        {"queue grew", [](PlaybackSnapshot& s) { s.queueSongIds.append(QStringLiteral("c")); }, true},
        {"paused", [](PlaybackSnapshot& s) { s.playing = false; }, false},
        {"queue emptied", [](PlaybackSnapshot& s) { s.queueSongIds.clear(); }, false},
        {"liked", [](PlaybackSnapshot& s) { s.liked = true; }, false},
        {"next song", [](PlaybackSnapshot& s) { s.currentSongId = QStringLiteral("b"); }, false},
        {"loading", [](PlaybackSnapshot& s) { s.isLoading = true; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of base, so changes do not add up from one case to
        // the next.
        PlaybackSnapshot changed = base;
        c.apply(changed);
        EXPECT_EQ(sameShellPlayback(base, changed), c.same) << c.change;
        // The equality operator has to give the same answer as sameShellPlayback; a field added to
        // one and not the other would show up here.
        EXPECT_EQ(ShellPlayback{base} == ShellPlayback{changed}, c.same) << c.change;
    }
}

using ShellPlaybackTest = test::ShellGraphTest;

TEST_F(ShellPlaybackTest, FactsFollowTheSongRowAndTheItemAndEmptyingResetsOnce)
{
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, cover_art) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("s1"), QStringLiteral("Row title"), QStringLiteral("Row artist"), QStringLiteral("co1")}));
    // As a local of the test body, the shell is destroyed before TearDown disposes the graph, so
    // this test needs no releaseShell override.
    AppShellPlayback shell(shellPlaybackDepsOf(*graph_));
    QSignalSpy emptied(&shell, &AppShellPlayback::playbackEmptied);
    QSignalSpy shown(&shell, &AppShellPlayback::playbackChanged);
    QSignalSpy queue(&shell, &AppShellPlayback::queueSelectionChanged);
    EXPECT_FALSE(shell.hasMedia());

    handler_->publish(playing(QStringLiteral("s1"), {QStringLiteral("s1"), QStringLiteral("s2")}));
    handler_->publishItem(PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("Item title"),
                                            .artUri = QUrl(QStringLiteral("http://127.0.0.1/a.jpg"))});
    // Media is checked right after publishing, without a wait, whereas the title below needs one
    // because the row is read from the database.
    EXPECT_TRUE(shell.hasMedia());
    ASSERT_TRUE(waitUntil([&] { return shell.nowPlaying().title == QStringLiteral("Row title"); }));
    EXPECT_EQ(shell.nowPlaying().artist, QStringLiteral("Row artist"));
    EXPECT_EQ(shell.nowPlaying().coverArt, QStringLiteral("co1"));
    EXPECT_EQ(shell.nowPlaying().artworkUrl, QStringLiteral("http://127.0.0.1/a.jpg"));
    EXPECT_EQ(shell.nowPlayingView().title, QStringLiteral("Row title"));

    // A row change reaches the facts.
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET title = ? WHERE id = ?"),
                                       {QStringLiteral("Renamed"), QStringLiteral("s1")}));
    EXPECT_TRUE(waitUntil([&] { return shell.nowPlaying().title == QStringLiteral("Renamed"); }));

    // Position ticks neither count as a change nor run the queue reaction.
    const int shownBefore = shown.count();
    const int queueBefore = queue.count();
    PlaybackSnapshot ticked = handler_->snapshot;
    ticked.position = Micros(3'000'000);
    handler_->publish(ticked);
    EXPECT_EQ(shown.count(), shownBefore);
    EXPECT_EQ(queue.count(), queueBefore);
    // Nor does a seek waiting to land.
    PlaybackSnapshot seeking = ticked;
    seeking.pendingSeekTarget = Micros(60'000'000);
    handler_->publish(seeking);
    EXPECT_EQ(shown.count(), shownBefore);

    // Copied from ticked and not from seeking, so this publish also drops the pending seek. The
    // shown count must stay the same through both changes, while the longer queue adds exactly one
    // queue signal.
    PlaybackSnapshot longer = ticked;
    longer.queueSongIds.append(QStringLiteral("s3"));
    handler_->publish(longer);
    EXPECT_EQ(queue.count(), queueBefore + 1);
    EXPECT_EQ(shown.count(), shownBefore) << "the queue's contents are not shown";

    // The first empty snapshot ends playback and the second finds it already empty, so only one
    // reset may be counted. The empty state before the first song must not have added one either.
    handler_->publish(PlaybackSnapshot{});
    handler_->publish(PlaybackSnapshot{});
    EXPECT_FALSE(shell.hasMedia());
    EXPECT_EQ(emptied.count(), 1) << "the reset runs once per emptying";
}

TEST(ShellLayersTest, MiniModeKeepsTheWorkspaceHiddenAtTheLastDesktopSize)
{
    const QSizeF desk(1280, 800);
    // The field last is the desktop size remembered from earlier, empty if there was none; the
    // four fields after it are the expected layers.
    const struct {
        const char* what;
        bool mini;
        QSizeF size;
        std::optional<QSizeF> last;
        bool workspace;
        bool hidden;
        QSizeF workspaceSize;
        ShellMainBody body;
    } cases[] = {
        {"desktop", false, desk, {}, true, false, desk, ShellMainBody::workspace},
        {"a smaller desktop window is the new desktop size", false, QSizeF(799, 700), desk, true, false,
         QSizeF(799, 700), ShellMainBody::workspace},
        {"mini after the desktop", true, QSizeF(560, 360), desk, true, true, desk, ShellMainBody::miniPlayer},
        {"mini, too small", true, QSizeF(559, 400), desk, true, true, desk, ShellMainBody::miniPlayerUndersized},
        {"a start straight into mini has no workspace", true, QSizeF(600, 400), {}, false, false, QSizeF(600, 400),
         ShellMainBody::miniPlayer},
    };
    // A width of 560 passes as a mini player at 360 high, while 559 is undersized even at 400
    // high, so there the width decides. With a remembered size the hidden workspace keeps 1280 by
    // 800; without one there is no workspace layer and its size is just the window's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AdaptiveContext context(true, {}, c.size);
        ShellLayoutInputs in;
        in.size = c.size;
        in.miniMode = c.mini;
        const ShellLayers layers = shellLayersFor(context, shellLayoutFor(context, in), c.size, c.mini, c.last);
        EXPECT_EQ(layers.workspaceLayer, c.workspace);
        EXPECT_EQ(layers.workspaceHidden, c.hidden);
        EXPECT_EQ(layers.workspaceSize, c.workspaceSize);
        EXPECT_EQ(layers.body, c.body);
        // If mini mode offered its own size, the hidden workspace would next be laid out at, say,
        // 560 by 360 in place of the last desktop size.
        EXPECT_EQ(layers.rememberDesktopSize.has_value(), !c.mini) << "only the desktop form is remembered";
    }
    // Without the desktop presentation: the rail or the phone forms.
    const QSizeF tablet(1000, 800);
    // With false as the first argument the window size picks the form: 1000 wide gives the side
    // navigation, 400 wide the phone body without a workspace layer.
    const AdaptiveContext rail(false, {}, tablet);
    EXPECT_EQ(shellLayersFor(rail, shellLayoutFor(rail, {.size = tablet}), tablet, false, {}).body,
              ShellMainBody::sideNavigation);
    const QSizeF phoneSize(400, 800);
    const AdaptiveContext phone(false, {}, phoneSize);
    const ShellLayers phoneLayers = shellLayersFor(phone, shellLayoutFor(phone, {.size = phoneSize}), phoneSize, false, {});
    EXPECT_EQ(phoneLayers.body, ShellMainBody::phone);
    EXPECT_FALSE(phoneLayers.workspaceLayer);
}

} // namespace
} // namespace tarlo
