// The downloads screen in the real root view: a failed queue row's error is
// copied by a long press on the row itself; a downloaded song's actions come
// as a sheet on a long press and as a menu at the pointer on a secondary
// click; a filter that hides every row offers to show them all.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "routing/app_shell_state.h"
#include "theme/icon_set.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class DownloadsActionsWindow : public test::TarloAppWindow {
protected:
    void openDownloads(const QString& location)
    {
        openShell(Engine::readyAtOnce);
        // Wide enough for the desktop form of the screen beside the rail.
        quickWindow_->resize(1500, 900);
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration, cover_art) VALUES "
                           "('s1', 'First Light', 'Aurora Band', 'Dawn', 200, NULL), "
                           "('s2', 'Second Wind', 'Gale', 'Air', 180, NULL)")));
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES ('s1', '/nowhere/a.flac', 1024, 'flac', 1, "
                           "'permanent', 'complete')")));
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO download_queue (id, song_id, status, progress, added_at, priority, "
                           "failure_reason, failure_detail) VALUES (7, 's2', 'failed', 0.0, 1, 0, 'network', "
                           "'connection reset')")));
        state_->router()->go(location);
        // Once the page has come in over the settings hub.
        ASSERT_TRUE(waitUntil([&] { return shown("downloadsDesktopCommandStrip") && !shown("settingsHubList"); }));
    }

    QString noticeText() const
    {
        QQuickItem* item = find("appNoticeHostText");
        return item && shown("appNoticeHost") ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }

    // Pressed with the primary button until the press-and-hold answers.
    void longPress(const char* name, const std::function<bool()>& answered)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name;
        quickWindow_->grabWindow();
        const QPoint at = centreOf(name);
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil(answered)) << name;
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at);
    }

    void clickAnywhere(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* item = findAnywhere(name);
            return item && item->isVisible() && item->width() > 0;
        })) << name;
        // A sheet still sliding in moves its rows between frames.
        QPoint last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            quickWindow_->grabWindow();
            const QPoint now = centreOf(name);
            return std::exchange(last, now) == now;
        }));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, last);
    }

    // A sheet is open while an item of its content is shown.
    bool sheetShows(const char* content) const
    {
        QQuickItem* item = findAnywhere(content);
        return item && item->isVisible() && item->width() > 0;
    }
};

TEST_F(DownloadsActionsWindow, ALongPressOpensTheSongsSheetWhosePlaylistActionOpensThePlaylistSheet)
{
    openDownloads(QStringLiteral("/settings/downloads"));
    clickAnywhere("downloadsTabDownloaded");
    longPress("downloadedTrack0", [&] { return sheetShows("downloadedTrackSheetHeader"); });

    QQuickItem* header = findAnywhere("downloadedTrackSheetHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->property("title").toString(), QStringLiteral("First Light"));
    EXPECT_EQ(header->property("artist").toString(), QStringLiteral("Aurora Band"));
    EXPECT_EQ(header->property("album").toString(), QStringLiteral("Dawn"));
    // The header follows the song as its row changes.
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET title = 'First Light (Live)' WHERE id = 's1'")));
    ASSERT_TRUE(waitUntil([&] { return header->property("title").toString() == QStringLiteral("First Light (Live)"); }));

    // Only "Remove Download" sits under the divider, in the error colour.
    QQuickItem* remove = findAnywhere("downloadedSheetLabel:removeDownload");
    QQuickItem* play = findAnywhere("downloadedSheetLabel:playNow");
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(play, nullptr);
    // The error role of the theme the sheet is painted in.
    const QColor error = remove->property("color").value<QColor>();
    EXPECT_GT(error.red(), error.green()) << "a red";
    QQuickItem* removeIcon = findAnywhere("downloadedSheetIcon:removeDownload");
    ASSERT_NE(removeIcon, nullptr);
    EXPECT_EQ(removeIcon->property("color").value<QColor>(), error);
    EXPECT_NE(play->property("color").value<QColor>(), error);
    // The one divider shown lies between "Open Downloaded Folder" and "Remove Download"
    // (once the sheet's column has placed its rows).
    quickWindow_->grabWindow();
    QQuickItem* divider = findAnywhere("downloadedSheetDivider");
    QQuickItem* folder = findAnywhere("downloadedSheetLabel:openFolder");
    ASSERT_NE(divider, nullptr);
    ASSERT_NE(folder, nullptr);
    const auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    // Once the sheet's column has laid its rows out.
    EXPECT_TRUE(waitUntil([&] { return top(folder) < top(divider) && top(divider) < top(remove); }))
        << top(folder) << " " << top(divider) << " " << top(remove);

    clickAnywhere("downloadedSheetAction:addToPlaylist");
    ASSERT_TRUE(waitUntil([&] { return sheetShows("addToPlaylistNew"); }));
    ASSERT_TRUE(waitUntil([&] { return !sheetShows("downloadedTrackSheetHeader"); }))
        << "the sheet closes before its action runs";
}

TEST_F(DownloadsActionsWindow, ASecondaryClickShowsTheActionsAsAMenuAtThePointer)
{
    openDownloads(QStringLiteral("/settings/downloads"));
    clickAnywhere("downloadsTabDownloaded");
    ASSERT_TRUE(waitUntil([&] { return shown("downloadedTrack0"); }));
    QQuickItem* removeButton = findAnywhere("downloadedTrackRemove");
    ASSERT_NE(removeButton, nullptr);
    EXPECT_EQ(removeButton->property("text").toString(), IconSet::glyph(QStringLiteral("delete")));

    const QPoint at = restingCentreOf("downloadedTrack0");
    QTest::mouseClick(quickWindow_, Qt::RightButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return sheetShows("downloadedMenuAction:removeDownload"); }));
    EXPECT_FALSE(sheetShows("downloadedTrackSheetHeader")) << "a menu, not the sheet";
    // Its first line starts at the pointer (the menu keeps 8 inside the window).
    QQuickItem* play = findAnywhere("downloadedMenuAction:playNow");
    ASSERT_NE(play, nullptr);
    const QPointF first = play->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(first.x(), at.x(), 24);
    EXPECT_NEAR(first.y(), at.y(), 24);
    EXPECT_TRUE(findAnywhere("downloadedMenuAction:changeQuality")) << "the server still has the song";

    clickAnywhere("downloadedMenuAction:addToPlaylist");
    ASSERT_TRUE(waitUntil([&] { return sheetShows("addToPlaylistNew"); }));
}

TEST_F(DownloadsActionsWindow, AFilterThatHidesEveryRowOffersToShowAll)
{
    openDownloads(QStringLiteral("/settings/downloads"));
    clickAnywhere("downloadsTabDownloaded");
    ASSERT_TRUE(waitUntil([&] { return shown("downloadedTrack0"); }));
    QQuickItem* screen = findAnywhere("downloadsScreen");
    ASSERT_NE(screen, nullptr);
    QObject* model = screen->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    model->setProperty("query", QStringLiteral("nothing like it"));
    ASSERT_TRUE(waitUntil([&] { return shown("downloadsDownloadedNoResults"); }));
    EXPECT_EQ(findAnywhere("downloadsDownloadedNoResults")->property("icon").toString(), QStringLiteral("search_off"));
    EXPECT_FALSE(shown("downloadedTrack0"));
    clickAnywhere("downloadsDownloadedShowAll");
    ASSERT_TRUE(waitUntil([&] { return shown("downloadedTrack0"); }));
    EXPECT_EQ(model->property("query").toString(), QString());
    EXPECT_FALSE(shown("downloadsDownloadedNoResults"));
}

TEST_F(DownloadsActionsWindow, AFailedQueueRowsErrorIsCopiedByALongPressOnIt)
{
    openDownloads(QStringLiteral("/settings/downloads"));
    QGuiApplication::clipboard()->clear();
    longPress("downloadQueueItem0", [&] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("network: connection reset"));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("Error details copied"); }));
}

} // namespace
} // namespace tarlo
