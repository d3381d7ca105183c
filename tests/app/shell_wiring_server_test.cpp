// The shell's controls as the program wires them, in the real root view
// over a library synced from supysonic: an album card's Play, the player
// bar's Lyrics button and its lyrics page, the bar's links. Nothing here supplies a hook of its own: a control that
// works here works in the running program.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/appearance_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/playback_state_cells.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_window_controller.h"
#include "routing/nav_service.h"
#include "providers/preference_cells.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "support/supysonic_server.h"

#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Publishes what a queue replacement starts, as the engine would.
class PlayingHandler : public test::PublishingHandler {
public:
    // The body has no co_await, so one call records the ids and publishes the snapshot without a
    // suspension in between. A test that sees an entry in replaced can therefore count on the
    // snapshot having been published too.
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        replaced.append(ids);
        PlaybackSnapshot next;
        next.queueSongIds = ids;
        next.currentIndex = options.startIndex;
        // value() gives an empty string for an index outside the list, where at() would assert. An
        // empty row list thus publishes an empty song id.
        next.currentSongId = ids.value(options.startIndex);
        // The same length for each replacement, and the one playAlbumSong() uses; nothing is read
        // from the rows but their ids.
        next.duration = Micros(200'000'000);
        publish(next);
        co_return;
    }
    // One entry for each replacement, in call order, so last() is the newest. It stays empty until
    // something asks for a new queue, which makes it the sign that a click got through; publish()
    // alone adds nothing here.
    QList<QStringList> replaced;
};

// Gives each test an open shell over a synced library, with the handler above in place of an
// engine. The tests share no state but the server, which outlives them.
class ShellWiring : public test::TarloAppWindow {
protected:
    // The order matters: the handler is attached before anything can play, the server is saved
    // before the sync that reads from it, and the ids are looked up last because their rows come
    // from that sync.
    void SetUp() override
    {
        test::SupysonicServer* server = test::SupysonicServer::shared();
        ASSERT_NE(server, nullptr);
        openShell(Engine::readyAtOnce);
        // An ASSERT inside openShell() returns from that function only. Without this check the
        // set-up would go on to use a window and graph that may not be there.
        if (HasFatalFailure()) {
            return;
        }
        // Set before a test opens its page, so that clicks aimed at item centres meet one layout,
        // 1280 by 800.
        quickWindow_->resize(1280, 800);
        handler_ = std::make_shared<PlayingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server)));
        // A failed sync comes back as a status with a message, hence the check that follows. A
        // full sync gets its own limit of 180 seconds.
        const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
        // The inputs are set by hand once the sync is over; from here each test picks its page
        // with go().
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        // The tests rest on the server's library holding this album. Its ids are looked up by name
        // rather than written down, and since text() turns a missing row into an empty string, the
        // two checks below catch a library without it.
        albumId_ = text(QStringLiteral("SELECT id FROM albums WHERE name = 'Night Drive'"));
        artistId_ = text(QStringLiteral("SELECT artist_id FROM albums WHERE name = 'Night Drive'"));
        ASSERT_FALSE(albumId_.isEmpty());
        ASSERT_FALSE(artistId_.isEmpty());
    }

    // Returns the first column of the first row, or an empty string when there is no row. A caller
    // can thus poll with it until a row appears, but cannot tell a missing row from an empty
    // value. A query that matches several rows needs its own ORDER BY.
    QString text(const QString& query, const SqlParams& values = {})
    {
        const auto rows = runTask(graph_->database().select<QString>(
            query, values, [](const Statement& row) { return row.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // In playing order: disc first, then track, so track 9 of disc 1 comes before track 1 of disc
    // 2. Needs albumId_, and so a finished SetUp().
    QStringList albumSongs()
    {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT id FROM songs WHERE album_id = ? ORDER BY disc_number, track"), {albumId_},
            [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }

    // The centre is taken after the wait, when the item has its place. A failed wait ends this
    // helper but not the test that called it, so the test's next check fails as well; the name in
    // the message tells which click was missed.
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }

    // Something plays: the album's first song, as the queue controller starts it.
    void playAlbumSong()
    {
        const QStringList ids = albumSongs();
        ASSERT_FALSE(ids.isEmpty());
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentIndex = 0;
        snapshot.currentSongId = ids.first();
        snapshot.duration = Micros(200'000'000);
        handler_->publish(snapshot);
        // Compares the whole snapshot, not just the song, so a caller goes on only when queue,
        // index and duration have all reached the player state.
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
    }

    // Dereferences without a check: call it only while the shell state exists.
    AppShellState& shell() { return *state_->shellState(); }
    // Shared with the graph it is attached to; the fixture keeps its own reference to publish
    // through it and to read what it recorded.
    std::shared_ptr<PlayingHandler> handler_;
    QString albumId_;
    QString artistId_;
};

// Follows one click through to both ends: the ids the handler was given, and the player state fed
// by the snapshot it published.
TEST_F(ShellWiring, AnAlbumCardsPlayButtonPlaysTheAlbumFromItsStart)
{
    state_->router()->go(QStringLiteral("/library?section=albums"));
    // Kept in a variable because constData() points into it; the pointer from a temporary would be
    // dangling by the next statement.
    const QByteArray card = ("libraryAlbumCard_" + albumId_).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return shown(card.constData()); }));
    // The play button shows while the pointer is over the card.
    QTest::mouseMove(quickWindow_, centreOf(card.constData()));
    QQuickItem* play = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up inside this card, since the item's name carries no album id. It is searched
        // for again on each poll, and is null until the button shows.
        play = test::findShownItem(find(card.constData()), QStringLiteral("albumCardHoverPlay"));
        // Waits for the button to be all but opaque before the click; the null test comes first
        // because early polls may find nothing.
        return play && play->opacity() > 0.99;
    }));
    const QPoint centre = play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] { return !handler_->replaced.isEmpty(); }, 20s));
    // Compares complete lists, so a missing song or a different order fails, not only a wrong
    // first song.
    EXPECT_EQ(handler_->replaced.last(), albumSongs());
    EXPECT_EQ(graph_->playbackState().playerState().value().currentSongId, albumSongs().first());
}

TEST_F(ShellWiring, TheBarsLyricsButtonOpensTheLyricsPageAndTheBarsLinksLeaveIt)
{
    state_->router()->go(QStringLiteral("/"));
    playAlbumSong();
    const QString title = text(QStringLiteral("SELECT title FROM songs WHERE id = ?"), {albumSongs().first()});
    click("desktopPlayerLyricsButton");
    ASSERT_TRUE(waitUntil([&] { return shell().desktopNowPlayingOpen() && shown("desktopLyricsOverlay"); }));
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(find("desktopLyricsTitle"), QStringLiteral("text")).toString() == title;
    }));
    // The first song of the album is the one playAlbumSong() made current, so the page must have
    // taken its song from the player state.
    EXPECT_EQ(find("desktopLyricsContent")->property("songId").toString(), albumSongs().first());
    // The button closes what it opened.
    click("desktopPlayerLyricsButton");
    ASSERT_TRUE(waitUntil([&] { return !shell().desktopNowPlayingOpen() && !shown("desktopLyricsOverlay"); }));

    // The bar's artist: the artist's page, with the lyrics page closed.
    click("desktopPlayerLyricsButton");
    ASSERT_TRUE(waitUntil([&] { return shown("desktopLyricsOverlay"); }));
    click("desktopPlayerArtistLink");
    // Only the start of the location is compared, so whatever may follow the artist's path does
    // not matter.
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().location().startsWith(artistLocation(artistId_)); }))
        << state_->appRouter().location().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !shell().desktopNowPlayingOpen(); }));
}

TEST_F(ShellWiring, NavigationsRecordTheSearchSetTheSectionAndLeaveTheMiniPlayer)
{
    state_->router()->go(QStringLiteral("/"));
    NavService(shell().navContext()).openSearch(QStringLiteral("  Neon  "), SearchResultType::songs);
    EXPECT_TRUE(waitUntil([&] { return state_->appRouter().location().startsWith(QStringLiteral("/search")); }));
    // The search was opened with two spaces on either side of the word and is stored without them.
    // Until the row is written text() returns an empty string, and the wait goes on.
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("SELECT query FROM recent_searches")) == "Neon"; }));

    NavService(shell().navContext()).openLibrarySection(QStringLiteral("artists"));
    EXPECT_TRUE(waitUntil([&] { return graph_->preferences().librarySection().value() == LibrarySection::artists; }));

    // From the Mini Player: Desktop View first where the display holds it
    // (the offscreen one does).
    DesktopWindowController& window = *window_->controller();
    window.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return window.mode() == DesktopWindowMode::miniPlayer; }));
    // A precondition of the next step: on a display that cannot hold Desktop View, openEqualizer()
    // would not be expected to leave the Mini Player.
    ASSERT_TRUE(window.canHoldDesktopView());
    NavService(shell().navContext()).openEqualizer();
    EXPECT_TRUE(waitUntil([&] { return window.mode() != DesktopWindowMode::miniPlayer; }));
    EXPECT_TRUE(waitUntil([&] { return state_->appRouter().location() == QStringLiteral("/settings/equalizer"); }));

    // Where it cannot, the equalizer page opens over the Mini Player; its
    // Back ends the page and leaves the router where it was.
    window.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return window.mode() == DesktopWindowMode::miniPlayer; }));
    const QString location = state_->appRouter().location();
    // Called directly, because this display can hold Desktop View and openEqualizer() would take
    // the other way, as it just did.
    shell().navContext().showEqualizerDialog();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerEqualizerPage"); }));
    awaitPagesSettled();
    click("eq-back");
    // Waits for the item to be gone altogether, not merely hidden.
    EXPECT_TRUE(waitUntil([&] { return find("desktopMiniPlayerEqualizerPage") == nullptr; }));
    EXPECT_EQ(state_->appRouter().location(), location);
    EXPECT_EQ(window.mode(), DesktopWindowMode::miniPlayer);
}

TEST_F(ShellWiring, ASearchResultOpensOverTheSearchSoBackReturnsToIt)
{
    state_->router()->go(QStringLiteral("/search"));
    ASSERT_TRUE(waitUntil([&] { return shown("searchScreen"); }));
    QObject* model = qvariant_cast<QObject*>(find("searchScreen")->property("model"));
    ASSERT_NE(model, nullptr);
    // Sets the query on the model by method name, without typing. If the call did not get through,
    // the click below would fail for want of a result row. The word has to match the artist of the
    // album from SetUp(), whose id is in the row's name.
    QMetaObject::invokeMethod(model, "setQuery", Q_ARG(QString, QStringLiteral("Aurora")));
    const QByteArray row = ("search-artists-" + artistId_).toUtf8();
    click(row.constData());
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().location().startsWith(artistLocation(artistId_)); }))
        << state_->appRouter().location().toStdString();
    // pop() can return to the search only if the artist's page was put on top of it; a page opened
    // in its place would leave no search to go back to.
    state_->router()->pop();
    EXPECT_TRUE(waitUntil([&] { return state_->appRouter().location().startsWith(QStringLiteral("/search")); }))
        << state_->appRouter().location().toStdString();
}

} // namespace
} // namespace tarlo
