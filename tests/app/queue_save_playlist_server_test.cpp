// The queue overlay's "Save as Playlist" in the real shell over a library
// synced from supysonic: the queue's songs become a playlist on the server,
// in the queue's order; the queue button carries the shuffle badge.

#include "synced_shell_fixture.h"
#include "api/subsonic_api_client.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_queue_overlay.h"
#include "routing/app_shell_state.h"

#include <QQmlProperty>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Publishes a queue of synced song ids to the shell's playback handler, then drives the real queue
// button and overlay to see what the user and the server end up with. One test saves the queue
// through the dialog and reads the playlist back over the API; the other turns shuffle on and
// looks at the button. Both take ids from the local database first, since the queue is built from
// them.
class QueueSavedAsPlaylist : public test::SyncedShell {
protected:
    QStringList songIds(int count)
    {
        const auto rows = runTask(db().select<QString>(
            QStringLiteral("SELECT id FROM songs ORDER BY album_id, disc_number, track LIMIT ?"), {qint64(count)},
            [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    void playQueue(const QStringList& ids, ShuffleModeValue shuffle = ShuffleModeValue::none)
    {
        // The ids must not be empty, because the first becomes the current song. On a second call
        // media is already present, so the wait below can pass at once and callers must wait for
        // their own change.
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentIndex = 0;
        snapshot.currentSongId = ids.first();
        snapshot.shuffleMode = shuffle;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
    }
    QString notice() const { return state_->shellState()->notices()->message(); }
};

TEST_F(QueueSavedAsPlaylist, TheQueueSheetSavesTheQueueAsAPlaylistOnTheServer)
{
    const QStringList ids = songIds(3);
    ASSERT_EQ(ids.size(), 3);
    playQueue(ids);
    click("desktopQueueButton");
    ASSERT_TRUE(waitUntil([&] { return onScreen("queueSaveAsPlaylist"); }));
    // Once the overlay has slid all the way in.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* overlay = findAnywhere("queueOverlay");
        auto* state = overlay ? overlay->findChild<QueueOverlayState*>(QStringLiteral("queueOverlayState")) : nullptr;
        // A click aims at the button's current centre, so a sheet still sliding could move away
        // from under it.
        return state && state->openness() == 1.0;
    }));
    click("queueSaveAsPlaylist");
    ASSERT_TRUE(waitUntil([&] { return onScreen("createPlaylistName"); }));
    type("createPlaylistName", QStringLiteral("From The Queue"));
    click("createPlaylistSubmit");
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Playlist created"); }, 60s))
        << notice().toStdString();

    std::optional<Playlist> made;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Playlist& playlist : runTask(graph_->subsonicApi()->getPlaylists())) {
                if (playlist.name == QStringLiteral("From The Queue")) {
                    made = runTask(graph_->subsonicApi()->getPlaylist(playlist.id));
                }
            }
            // A missing song count reads as 0, so polling goes on until the server reports all
            // three songs.
            return made && made->songCount.value_or(0) == 3;
        },
        60s));
    QStringList onServer;
    for (const Song& song : made->entries) {
        onServer << song.id;
    }
    // List equality covers order as well as content. A mismatch does not end the test, so the
    // playlist is still deleted below.
    EXPECT_EQ(onServer, ids) << "the queue's songs in its order";
    runTask(graph_->subsonicApi()->deletePlaylist(made->id));
}

TEST_F(QueueSavedAsPlaylist, TheQueueButtonCarriesTheShuffleBadgeWhileShuffleIsOn)
{
    const QStringList ids = songIds(2);
    playQueue(ids);
    EXPECT_FALSE(onScreen("queueShuffleBadge"));
    playQueue(ids, ShuffleModeValue::all);
    EXPECT_TRUE(waitUntil([&] { return onScreen("queueShuffleBadge"); }));
    QQuickItem* button = findAnywhere("desktopQueueButton");
    ASSERT_NE(button, nullptr);
    // The attached property's type name is resolved through the button's own QML context.
    EXPECT_EQ(QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString(),
              QStringLiteral("Queue, shuffle on"));
}

} // namespace
} // namespace tarlo
