// The library's playlists page, the create dialog and the add-to-playlist
// sheet in the real shell over a library synced from supysonic: a playlist
// made from the page lands on the server under its real id, the sheet adds
// a song to it, and the page and the notices follow.

#include "tarlo_app_fixture.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/playlist_screens.h"
#include "../providers/graph_test_support.h"
#include "api/subsonic_api_client.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/library_sync_cells.h"
#include "providers/playlist_search_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"
#include "support/supysonic_server.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

class PlaylistSheetsServerWindow : public TarloAppWindow {
protected:
    QStringList texts(const QString& query, SqlParams values = {})
    {
        const auto rows = runTask(graph_->database().select<QString>(
            query, values, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    QString notice() const { return state_->shellState()->notices()->message(); }
    QString textOf(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }
    bool showing(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
        }
        return item != nullptr;
    }
    void press(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return showing(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    void typeInto(const char* name, const QString& text)
    {
        press(name);
        ASSERT_TRUE(waitUntil([&] { return findAnywhere(name)->hasActiveFocus(); }));
        for (const QChar c : text) {
            QTest::keyClick(quickWindow_, c.toLatin1());
        }
    }
    void signInAndSync(test::SupysonicServer& server)
    {
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server)));
        const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
    }
};

TEST_F(PlaylistSheetsServerWindow, APlaylistMadeOnThePageGetsItsServerIdAndTheSheetAddsToIt)
{
    test::SupysonicServer server(QStringLiteral("127.0.0.1"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    openShell(Engine::readyAtOnce);
    quickWindow_->resize(1280, 800);
    signInAndSync(server);
    PlaylistCells& cells = graph_->playlistSearch().playlists();
    ASSERT_TRUE(waitUntil([&] { return cells.serverCreationAvailable().value(); }));

    state_->router()->go(QStringLiteral("/library?section=playlists"));
    // Only the catalogue's chart so far: one section, no titles.
    ASSERT_TRUE(waitUntil([&] { return showing("library-playlist-trending"); }, 60s));
    EXPECT_FALSE(findAnywhere("libraryPlaylistsHeader-header-1"));
    grab(QStringLiteral("library-playlists-trending-only"));

    // A blank name keeps the dialog open; Enter submits a trimmed name.
    press("libraryPlaylistsNewPlaylist");
    ASSERT_TRUE(waitUntil([&] { return showing("createPlaylistName"); }));
    EXPECT_TRUE(QQmlProperty::read(findAnywhere("createPlaylistSaveToServerSwitch"), QStringLiteral("value")).toBool());
    EXPECT_EQ(QQmlProperty::read(findAnywhere("createPlaylistSaveToServer"), QStringLiteral("subtitle")).toString(),
              QStringLiteral("Off keeps this playlist on this device only"));
    press("createPlaylistSubmit");
    ASSERT_TRUE(showing("createPlaylistName")) << "a blank name closed the dialog";
    typeInto("createPlaylistName", QStringLiteral("  Road Mix  "));
    QTest::keyClick(quickWindow_, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Playlist created"); }, 60s)) << notice().toStdString();

    // The local row follows with the refresh after the create.
    const auto serverRowNamed = [&cells](const QString& name) {
        for (const PlaylistsTableData& row : cells.playlistList().state().value.value_or(QList<PlaylistsTableData>())) {
            if (row.name == name && !row.isLocal) {
                return row.id;
            }
        }
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !serverRowNamed(QStringLiteral("Road Mix")).isEmpty(); }, 60s));
    const QStringList ids = texts(QStringLiteral("SELECT id FROM playlists WHERE name = 'Road Mix'"));
    ASSERT_EQ(ids, QStringList{serverRowNamed(QStringLiteral("Road Mix"))});
    const QString id = ids.front();
    const Playlist onServer = runTask(graph_->subsonicApi()->getPlaylist(id));
    EXPECT_EQ(onServer.name, QStringLiteral("Road Mix"));
    const QByteArray row = ("library-playlist-" + id).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return showing(row.constData()); }));
    EXPECT_EQ(QQmlProperty::read(findAnywhere(row.constData()), QStringLiteral("subtitle")).toString(),
              QStringLiteral("No songs"));
    // Two sections now: each under its title, own playlists first. The
    // titles come with the grid's next layout.
    const auto titleOf = [&](const char* name) {
        QQuickItem* header = findAnywhere(name);
        return header ? QQmlProperty::read(header, QStringLiteral("title")).toString() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return titleOf("libraryPlaylistsHeader-header-0") == QStringLiteral("Your Playlists"); }))
        << titleOf("libraryPlaylistsHeader-header-0").toStdString();
    EXPECT_TRUE(waitUntil([&] { return titleOf("libraryPlaylistsHeader-header-1") == QStringLiteral("Made for You"); }))
        << titleOf("libraryPlaylistsHeader-header-1").toStdString();
    // The grid lays its rows out anew for the new section: both cards there.
    ASSERT_TRUE(waitUntil([&] { return showing(row.constData()) && showing("library-playlist-trending"); }));
    EXPECT_LT(findAnywhere(row.constData())->mapToScene({}).y(),
              findAnywhere("library-playlist-trending")->mapToScene({}).y());

    // The sheet lists the editable playlist and adds the song to it.
    const QString song = texts(QStringLiteral("SELECT id FROM songs ORDER BY title LIMIT 1")).front();
    ui_->screens().playlists().showAddToPlaylistSheet(findAnywhere("libraryPlaylistsPage"), {song});
    const QByteArray sheetRow = ("addToPlaylistRow-" + id).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return showing(sheetRow.constData()); }));
    EXPECT_EQ(QQmlProperty::read(findAnywhere(sheetRow.constData()), QStringLiteral("subtitle")).toString(),
              QStringLiteral("No songs"));
    grab(QStringLiteral("add-to-playlist-sheet"));
    press(sheetRow.constData());
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Added to \"Road Mix\""); }, 60s))
        << notice().toStdString();
    EXPECT_FALSE(showing(sheetRow.constData()));
    const Playlist added = runTask(graph_->subsonicApi()->getPlaylist(id));
    ASSERT_EQ(added.entries.size(), 1);
    EXPECT_EQ(added.entries.front().id, song);
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(findAnywhere(row.constData()), QStringLiteral("subtitle")).toString()
            == QStringLiteral("1 song");
    }));

    // The same song again: nothing added, and the sheet says so.
    ui_->screens().playlists().showAddToPlaylistSheet(findAnywhere("libraryPlaylistsPage"), {song});
    press(sheetRow.constData());
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Already in the playlist"); }, 60s))
        << notice().toStdString();
    EXPECT_EQ(runTask(graph_->subsonicApi()->getPlaylist(id)).entries.size(), 1);
}

TEST_F(PlaylistSheetsServerWindow, NewPlaylistFromTheSheetStartsWithItsSongsOnTheDeviceWhenAskedTo)
{
    test::SupysonicServer server(QStringLiteral("127.0.0.1"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    openShell(Engine::readyAtOnce);
    quickWindow_->resize(1280, 800);
    signInAndSync(server);
    PlaylistCells& cells = graph_->playlistSearch().playlists();
    ASSERT_TRUE(waitUntil([&] { return cells.serverCreationAvailable().value(); }));
    state_->router()->go(QStringLiteral("/library?section=playlists"));
    ASSERT_TRUE(waitUntil([&] { return showing("library-playlist-trending"); }, 60s));

    const QStringList songs = texts(QStringLiteral("SELECT id FROM songs ORDER BY title LIMIT 2"));
    ASSERT_EQ(songs.size(), 2);
    ui_->screens().playlists().showAddToPlaylistSheet(findAnywhere("libraryPlaylistsPage"), songs);
    ASSERT_TRUE(waitUntil([&] { return showing("addToPlaylistEmpty"); }));
    EXPECT_EQ(textOf("addToPlaylistEmpty"), QStringLiteral("No Playlists Yet"));
    press("addToPlaylistNew");
    ASSERT_TRUE(waitUntil([&] { return showing("createPlaylistName"); }));
    // Turning the switch off is remembered on its own.
    press("createPlaylistSaveToServerSwitch");
    ASSERT_TRUE(waitUntil([&] {
        return !QQmlProperty::read(findAnywhere("createPlaylistSaveToServerSwitch"), QStringLiteral("value")).toBool();
    }));
    ASSERT_TRUE(waitUntil([&] { return !cells.createOnServer().value(); }));
    typeInto("createPlaylistName", QStringLiteral("Kept Here"));
    press("createPlaylistSubmit");
    ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Playlist created"); }, 60s)) << notice().toStdString();

    const QStringList ids = texts(QStringLiteral("SELECT id FROM playlists WHERE name = 'Kept Here' AND is_local = 1"));
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"),
                    {ids.front()}),
              songs);
    EXPECT_TRUE(runTask(graph_->subsonicApi()->getPlaylists()).isEmpty()) << "nothing was made on the server";
    const QByteArray row = ("library-playlist-" + ids.front()).toUtf8();
    ASSERT_TRUE(waitUntil([&] {
        return showing(row.constData())
            && QQmlProperty::read(findAnywhere(row.constData()), QStringLiteral("subtitle")).toString()
            == QStringLiteral("On This Device \u00B7 2 songs");
    }));

    // The next dialog starts with the remembered choice off.
    press("libraryPlaylistsNewPlaylist");
    ASSERT_TRUE(waitUntil([&] { return showing("createPlaylistName"); }));
    EXPECT_FALSE(QQmlProperty::read(findAnywhere("createPlaylistSaveToServerSwitch"), QStringLiteral("value")).toBool());
    press("createPlaylistCancel");
    ASSERT_TRUE(waitUntil([&] { return !showing("createPlaylistName"); }));
}

} // namespace
} // namespace tarlo
