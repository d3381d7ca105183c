// The downloads and integrations screens in an offscreen window at desktop
// and narrow widths, over their view-models on a real database: controls
// found by objectName, pressed, and the window grabbed.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/integrations_screens.h"
#include "app/wiring/downloads_screens.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/integration_cells.h"
#include "features/settings/data/settings_repository.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/presentation/download_settings_tab_model.h"
#include "features/downloads/presentation/downloads_screen_model.h"
#include "features/integrations/presentation/integrations_settings_screen_model.h"
#include "providers/download_cells.h"
#include "qml_warning_log.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/paths.h"
#include "support/task_runner.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"
#include "tests/app/object_literals.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpServer::Response;

// Drives the screens through a real app graph: a test seeds rows over the graph's own database,
// loads a QML body over a view-model, presses items and compares their properties with what SQL
// then reads. The fixture owns the graph, the models, the QML engine and the window; the window
// shows the models and the models are built from the graph, so they must go in that order. The
// parameter is the window's width, and 1200 is where the expectations switch between the desktop
// and the narrow layout. Results that arrive through a database watch, an animation or a request
// are polled with waitUntil, since they do not stand at once after the write or the press.
class DownloadsScreensQuickTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        graph_->startBackgroundServices();
        // The download service is waited for before it is used: the pause below has to reach a
        // service that is already up.
        runTask(graph_->downloads().ready());
        // Tests put 'queued' rows in download_queue and expect to find them there. The queue is
        // paused first, so the service does not take up those rows. The write is stored before the
        // service hears of it, hence the wait on paused() before a test body may insert anything.
        runTask(AppSettingsDao(db()).setDownloadsPaused(true));
        ASSERT_TRUE(waitUntil([&] { return graph_->downloads().downloadService().paused(); }));
        // Two songs that tests refer to by id. 's1' has no server_deleted_at and stands for an
        // ordinary song; 's2' has one (5), which makes its row read as no longer on the server.
        // Titles, artists and albums are compared literally further down, so changing them here
        // breaks those expectations.
        runTask(db().execute(QStringLiteral(
            "INSERT INTO songs (id, title, artist_name, album_name, duration, server_deleted_at) VALUES "
            "('s1', 'First Light', 'Aurora Band', 'Dawn', 200, NULL), ('s2', 'Second Wind', 'Gale', 'Air', 180, 5)")));
    }
    void TearDown() override
    {
        // The reverse of the order of building. The QML items are bound to a model through a plain
        // pointer, and the models were built from the graph's parts, so each goes before what it
        // reads. The graph is then disposed to its end while it still exists. graph_ is
        // dereferenced here, so a test that resets it must build another before it ends.
        window_.reset();
        model_.reset();
        integrations_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    int width() const { return GetParam(); }
    // The graph again over its file, changed first by a connection of its
    // own: no watch of the new graph hears of these statements.
    void reopenAfter(const QStringList& statements, std::optional<QString> updateChannel = std::nullopt)
    {
        // The path has to be asked while the graph is alive. The graph is then disposed and
        // destroyed before the file is changed, so the new graph's first reads already see the
        // change. No model or window may exist at this point, as nothing here resets them; callers
        // reopen before they load a screen.
        const QString file = runTask(db().databaseFile());
        runTask(graph_->dispose());
        graph_.reset();
        changeBehindTheGraph(file, statements);
        AppGraphOverrides overrides = graphOverrides(connections_);
        // With no channel given, nullopt is handed on. SetUp is not run again, but its songs and
        // the stored pause are in the file, so the new graph starts from the same rows.
        overrides.updateChannel = updateChannel;
        graph_ = std::make_unique<AppGraph>(overrides);
        graph_->startBackgroundServices();
        runTask(graph_->downloads().ready());
    }
    // Changes the file on a connection that lives just for this call and belongs to no graph. A
    // running graph therefore goes on showing what it read before, until one of its own writes or
    // a retry makes it read again. The busy timeout is in milliseconds: a locked file is tried for
    // up to 30 seconds before the statement fails.
    static void changeBehindTheGraph(const QString& file, const QStringList& statements)
    {
        const std::unique_ptr<Connection> raw = Connection::open(file, Connection::OpenMode::ReadWrite);
        // The graph's readers may hold the file for a moment.
        sqlite3_busy_timeout(raw->raw(), 30000);
        for (const QString& sql : statements) {
            raw->execute(sql);
        }
    }

    // The tab is the index the screen opens on: the tests use 0 for the queue, 1 for the
    // downloaded songs and 2 for the settings. The "backs" object beside the screen counts calls
    // of onBack; it is a QtObject and not an item, so it is found with findChild and not with
    // item().
    void loadDownloads(int tab = 0)
    {
        loadDownloadsAs(QStringLiteral("DownloadsScreen { anchors.fill: parent; model: testModel; onBack: backs.count += 1 }\n"
                                       "QtObject { id: backs; objectName: \"backs\"; property int count: 0 }"),
                        tab);
    }
    // A window of the given body, which shows the screen over testModel.
    void loadDownloadsAs(const QString& body, int tab = 0)
    {
        // A test may call this several times, once for each case. The old window goes first,
        // because its bindings still read the model that is replaced a few lines below.
        window_.reset();
        // The screen's ways out of the app are replaced: playlist requests and copied text are
        // collected in the fixture's lists, and opening a folder reports success without doing
        // anything. The lambdas hold this, so the model must not outlive the fixture, which
        // TearDown sees to.
        DownloadsScreenModel::Inputs inputs{
            .addToPlaylist = [this](const QStringList& ids) { playlistAsked_ << ids; },
            .copyText = [this](const QString& text) { copied_ << text; },
            .options = {.openFolder = [](const QString&) { return true; }},
        };
        model_ = std::make_unique<DownloadsScreenModel>(downloadsScreenDepsOf(*graph_), tab, inputs);
        // The context property holds a plain pointer and the fixture keeps the ownership. It must
        // be set before the body is loaded, since the QML looks up testModel while it is being
        // created.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        load(body);
    }
    // Loads the body in a window 800 high and as wide as the test's parameter. A failed ASSERT
    // leaves just this helper, not the test that called it; a caller that must stop there wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    void load(const QString& body)
    {
        QString error;
        window_ = loadTestWindow(engine_, body, width(), 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        // Presses and grabs need a window that has been exposed, so the load is not done until
        // then.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    // Shown means that the item exists and is visible up through its parents. Place and opacity
    // are not looked at: an item scrolled out of its list, or one still fading in, counts as
    // shown. That is why click() scrolls to its target and why the progress ring is checked by its
    // pixels as well.
    bool shown(const QString& name) const
    {
        QQuickItem* found = item(name);
        if (!found) {
            return false;
        }
        for (QQuickItem* at = found; at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
        }
        return true;
    }
    // Scrolls the nearest list so that the item is in view.
    void reveal(QQuickItem* target)
    {
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            // ListView and GridView derive from QQuickFlickable, so inherits() finds them too. The
            // walk ends at the first one found; a scrolling area further out is not moved.
            if (at->inherits("QQuickFlickable")) {
                auto* content = at->property("contentItem").value<QQuickItem*>();
                // Measured in the content item and not in the viewport, so the value is the same
                // however far the list is scrolled already.
                const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
                const qreal last = std::max(0.0, at->property("contentHeight").toReal() - at->height());
                // Puts the target's top at mid-height, within the range the list can scroll. With
                // content 1400 high in a view of 600, last is 800; a target at 900 gives 900 - 300
                // = 600, and one at 1300 gives 1000, cut to 800. Content shorter than the view
                // makes last 0, and the max keeps the clamp's upper bound from falling below its
                // lower one.
                at->setProperty("contentY", std::clamp(y - at->height() / 2, 0.0, last));
                return;
            }
        }
    }
    // Presses an item the way a user would, by a real mouse event at its centre, so anything lying
    // over it takes the press instead. The steps depend on each other: the item must exist before
    // it can be scrolled to, and scrolling moves it, so its place is measured afterwards.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        reveal(item(name));
        // A page still sliding in moves its buttons between frames: click
        // once two frames put the target at the same place.
        const auto centreOf = [&] {
            // Looked up by name on each pass, because a view may replace the item while the page
            // is still changing and a kept pointer would then dangle.
            QQuickItem* target = item(name);
            return target ? target->mapToScene(QPointF(target->width() / 2, target->height() / 2)) : QPointF();
        };
        // A place outside the window, so the first pass does not match it and at least two frames
        // are compared.
        QPointF last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            // Grabbing draws a frame, and with it the pending layout is carried out. Without it
            // two passes could read the same stale position and take it for a settled one.
            window_->grabWindow();
            const QPointF now = centreOf();
            const bool settled = now == last;
            last = now;
            return settled;
        })) << "never settled: " << name.toStdString();
        const QPointF centre = centreOf();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // A missing item and an item without text both read as an empty string. An expectation of
    // empty text therefore needs another check that the item is there.
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Reads the first column of the first row. No row at all gives -1, which keeps an empty table
    // apart from a stored 0 or a COUNT of 0.
    qint64 count(const QString& sql)
    {
        const auto rows = runTask(db().select<qint64>(sql, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    // A grabbed image is measured in device pixels, so the comparison with width() holds at a
    // device pixel ratio of 1.
    void grab()
    {
        const QImage image = window_->grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), width());
    }
    // Popups are not QQuickItems, so item() cannot find them; they are looked for among the
    // QObject children of the window and then of its content item, where the last match wins. The
    // wait is for opened, which turns true when the opening transition is over, so a button in the
    // dialog can be pressed afterwards. A timeout gives null.
    QObject* openDialog(const char* name)
    {
        QObject* dialog = nullptr;
        const bool opened = waitUntil([&] {
            dialog = window_->findChild<QObject*>(QString::fromLatin1(name));
            if (!dialog) {
                for (QObject* child : window_->contentItem()->findChildren<QObject*>(QString::fromLatin1(name))) {
                    dialog = child;
                }
            }
            return dialog && dialog->property("opened").toBool();
        });
        return opened ? dialog : nullptr;
    }

    // Members are built in this order and destroyed in reverse. The home comes first, so that it
    // is in place before anything that may use files and goes after them.
    FreshHome home_;
    SwitchableConnections connections_;
    // A settings store of the test's, for a graph that uses it.
    FailingReadSettingsStore settingsStore_;
    SecureCredentialStore credentials_{std::make_unique<InMemoryCredentialBackend>()};
    SettingsRepository repository_{settingsStore_, credentials_};
    // Declared before the graph, so a stub server is still there while the graph is destroyed.
    std::unique_ptr<LoopbackHttpServer> services_;
    std::unique_ptr<AppGraph> graph_;
    // Declared before the models and the window, so the engine outlives the items it created.
    QQmlEngine engine_;
    std::unique_ptr<DownloadsScreenModel> model_;
    std::unique_ptr<IntegrationsSettingsScreenModel> integrations_;
    std::unique_ptr<QQuickWindow> window_;
    QStringList copied_;
    QStringList playlistAsked_;
};

TEST_P(DownloadsScreensQuickTest, APausedQueueResumesFromItsButton)
{
    // One queued and one failed row: the failed one is what gives "Retry all" something to act on.
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at, failure_reason) VALUES "
        "(1, 's1', 'queued', 1, NULL), (2, 's2', 'failed', 2, 'timeout')")));
    loadDownloads();
    EXPECT_EQ(shown(QStringLiteral("downloadsDesktopCommandStrip")), width() >= 1200);
    EXPECT_EQ(shown(QStringLiteral("downloadsPhoneFilterField")), width() < 1200);
    // The number in the name is the row's index, counted from 0, and not its id; waiting for 1
    // means that both rows have been drawn.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItem1")); }));
    // The pause arrives with its own cell, which may come after the rows.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsPausedBanner")); }));
    EXPECT_EQ(item(QStringLiteral("downloadsPausedIcon"))->property("name").toString(), QStringLiteral("pause"));
    EXPECT_TRUE(shown(QStringLiteral("downloadsRetryAll")));
    EXPECT_EQ(text(QStringLiteral("downloadsPauseToggle")), QStringLiteral("Resume"));
    grab();

    click(QStringLiteral("downloadsPauseToggle"));
    // The stored value and the banner are waited for separately. The button writes to the
    // database, and the banner goes when the change has come back to the screen.
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT downloads_paused FROM app_settings")) == 0; }));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("downloadsPausedBanner")); }));
    EXPECT_EQ(text(QStringLiteral("downloadsPauseToggle")), QStringLiteral("Pause"));
    // Paused again, so that the running service does not go on with the rows while the dialog is
    // open and the count of 0 below comes from the Clear button.
    runTask(AppSettingsDao(db()).setDownloadsPaused(true));

    click(QStringLiteral("downloadsClear"));
    QObject* dialog = openDialog("downloadsConfirm");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Clear Queue"));
    grab();
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")) == 0; }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsQueueEmpty")); }));
    EXPECT_EQ(item(QStringLiteral("downloadsQueueEmpty"))->property("icon").toString(), QStringLiteral("download"));
    // The back button under this name belongs to the desktop form. One press must call onBack
    // exactly once.
    if (width() >= 1200) {
        click(QStringLiteral("desktopDownloadsBackButton"));
        EXPECT_EQ(window_->findChild<QObject*>(QStringLiteral("backs"))->property("count").toInt(), 1);
    }
}

TEST_P(DownloadsScreensQuickTest, ARowWithoutArtworkTakesTheCoverShapesCorners)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1)")));
    loadDownloads();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItemPlaceholder")); }));
    EXPECT_EQ(item(QStringLiteral("downloadQueueItemPlaceholder"))->property("radius").toReal(), 0.0) << "square";
    // Written while the row is already drawn, so this checks that a changed setting reaches an
    // existing row and not just a new one. The default shape gives a radius of 0, "rounded" one of
    // 8.
    runTask(AppSettingsDao(db()).setCoverArtShape(QStringLiteral("rounded")));
    ASSERT_TRUE(waitUntil(
        [&] { return item(QStringLiteral("downloadQueueItemPlaceholder"))->property("radius").toReal() == 8.0; }));
    grab();
}

// A queued song of the outside catalogue carries the remote mark on its
// artist line, and follows its songs row; with nothing downloaded the
// Downloaded tab shows its empty state with the download-done mark.
TEST_P(DownloadsScreensQuickTest, AnOutsideSongsQueueRowCarriesTheRemoteMark)
{
    runTask(db().execute(QStringLiteral("UPDATE songs SET is_external = 1 WHERE id = 's1'")));
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1)")));
    loadDownloads();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItemArtist")); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItemRemote")); }));
    grab();
    // Just the songs row changes and download_queue is left as it is, so the mark can go only if
    // the queue's rows also follow the songs table.
    runTask(db().execute(QStringLiteral("UPDATE songs SET is_external = 0 WHERE id = 's1'")));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("downloadQueueItemRemote")); }));
    EXPECT_TRUE(shown(QStringLiteral("downloadQueueItemArtist")));

    // The tabs have different names in the two layouts, so the name depends on the width.
    click(width() >= 1200 ? QStringLiteral("downloadsTabDownloaded") : QStringLiteral("downloadsPhoneTabDownloaded"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsDownloadedEmpty")); }));
    EXPECT_EQ(item(QStringLiteral("downloadsDownloadedEmpty"))->property("icon").toString(),
              QStringLiteral("download_done"));
    EXPECT_EQ(item(QStringLiteral("downloadsDownloadedEmpty"))->property("title").toString(),
              QStringLiteral("No Downloaded Tracks"));
}

TEST_P(DownloadsScreensQuickTest, ATabThatCouldNotLoadReadsAgainFromItsRetry)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1)")));
    // The row alone makes the song a downloaded one for the list; the path need not exist. Its
    // 2048 bytes are read back below as "2.0 KB", since 2048 / 1024 = 2.
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.mp3', 2048, 'mp3', 1, 'permanent', 'complete')")));
    // Both tabs' rows lack a column they are read by: the first reads fail.
    reopenAfter({QStringLiteral("ALTER TABLE download_queue RENAME COLUMN priority TO priority_away"),
                 QStringLiteral("ALTER TABLE cached_tracks RENAME COLUMN last_accessed_at TO last_accessed_at_away")});
    const QString file = runTask(db().databaseFile());
    loadDownloads();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsQueueError")); }));
    EXPECT_EQ(text(QStringLiteral("downloadsQueueErrorTitle")), QStringLiteral("Could Not Load Download Queue."));
    // A failed read must not look like an empty queue, which would tell the user that nothing is
    // waiting.
    EXPECT_FALSE(shown(QStringLiteral("downloadsQueueEmpty")));
    grab();

    // Mended behind the watches: only the retry reads again.
    changeBehindTheGraph(file, {QStringLiteral(
                                   "ALTER TABLE download_queue RENAME COLUMN priority_away TO priority")});
    click(QStringLiteral("downloadsQueueErrorRetry"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItem0")); }));
    EXPECT_FALSE(shown(QStringLiteral("downloadsQueueError")));
    EXPECT_EQ(model_->queueRows()->rowCount(), 1);

    click(width() >= 1200 ? QStringLiteral("downloadsTabDownloaded") : QStringLiteral("downloadsPhoneTabDownloaded"));
    // The queue's retry has not mended this tab. Each tab has a read and an error of its own, and
    // the cached_tracks column is still renamed here.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsDownloadedError")); }));
    EXPECT_EQ(text(QStringLiteral("downloadsDownloadedErrorTitle")), QStringLiteral("Could Not Load Download Queue."));
    grab();
    changeBehindTheGraph(file, {QStringLiteral("ALTER TABLE cached_tracks RENAME COLUMN last_accessed_at_away TO last_accessed_at")});
    click(QStringLiteral("downloadsDownloadedErrorRetry"));
    // The message prints the model's flags, its row count and the provider's error, so a timeout
    // shows whether the read failed again, is still running or came back without being drawn.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadedTrack0")); }))
        << "failed " << model_->downloadedFailed() << " loading " << model_->downloadedLoading() << " rows "
        << model_->downloadedRows()->rowCount() << " error shown " << shown(QStringLiteral("downloadsDownloadedError"))
        << " error " << errorText(graph_->downloads().permanentCachedTracks().state().error).toStdString();
    EXPECT_FALSE(shown(QStringLiteral("downloadsDownloadedError")));
    EXPECT_EQ(text(QStringLiteral("downloadedTrackMetadata")), QString::fromUtf8("MP3 \u00B7 2.0 KB"));
}

TEST_P(DownloadsScreensQuickTest, AReadFailingAfterRowsShowsTheErrorOverThem)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1)")));
    const QString file = runTask(db().databaseFile());
    loadDownloads();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItem0")); }));

    // The next read after a queue write fails: the rows read before go.
    changeBehindTheGraph(file, {QStringLiteral("ALTER TABLE download_queue RENAME COLUMN priority TO priority_away")});
    // The status is set to the value it already has. What counts is that the write goes through
    // the graph's own database, which tells the watch to read again, and that read now meets the
    // renamed column.
    runTask(db().execute(QStringLiteral("UPDATE download_queue SET status = 'queued' WHERE id = 1")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsQueueError")); }));
    EXPECT_FALSE(shown(QStringLiteral("downloadsQueueList")));
    EXPECT_FALSE(shown(QStringLiteral("downloadsPausedBanner")));
    // The model is asked as well as the screen: with no rows to act on, the queue's buttons must
    // be withdrawn and not merely covered by the error.
    EXPECT_FALSE(model_->queueButtonsVisible());
    grab();

    changeBehindTheGraph(file, {QStringLiteral("ALTER TABLE download_queue RENAME COLUMN priority_away TO priority")});
    click(QStringLiteral("downloadsQueueErrorRetry"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("downloadsQueueError")); }));
    EXPECT_TRUE(shown(QStringLiteral("downloadQueueItem0")));
}

TEST_P(DownloadsScreensQuickTest, ARowTheServerLostSaysSoAndOffersNoQualityChange)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s2', '/nowhere/b.mp3', 2048, 'mp3', 1, 'permanent', 'complete')")));
    loadDownloads(1);
    // Waits for the beginning of the text and not just for the item, as the part about the server
    // comes from the song's own row and may arrive after the line is first drawn.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* metadata = item(QStringLiteral("downloadedTrackMetadata"));
        return metadata && metadata->property("text").toString().startsWith(QStringLiteral("Not on your server"));
    }));
    EXPECT_EQ(text(QStringLiteral("downloadedTrackMetadata")), QString::fromUtf8("Not on your server \u00B7 MP3 \u00B7 2.0 KB"));
    grab();
    // The secondary click opens the song's actions as a menu at the pointer.
    QQuickItem* row = item(QStringLiteral("downloadedTrack0"));
    ASSERT_TRUE(row);
    window_->grabWindow(); // the layout settles before the row is aimed at
    const QPointF centre = row->mapToScene(QPointF(row->width() / 3, row->height() / 2));
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadedMenuAction:removeDownload")); }));
    // Checked after the removal entry is shown, so the menu is known to be built and the missing
    // entry is really left out. item() is used and not shown(): the entry must not exist at all,
    // even hidden.
    EXPECT_FALSE(item(QStringLiteral("downloadedMenuAction:changeQuality")));
    grab();
}

TEST_P(DownloadsScreensQuickTest, ChangingTheQualityGoesThroughTheSharedSheet)
{
    // The file is stored with a bit rate of 320, so the 128 picked below is a real change.
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.mp3', 2048, 'mp3', 320, 1, 'permanent', 'complete')")));
    loadDownloads(1);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadedTrack0")); }));
    QQuickItem* row = item(QStringLiteral("downloadedTrack0"));
    window_->grabWindow(); // the layout settles before the row is aimed at
    const QPointF centre = row->mapToScene(QPointF(row->width() / 3, row->height() / 2));
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadedMenuAction:changeQuality")); }));
    click(QStringLiteral("downloadedMenuAction:changeQuality"));
    QObject* sheet = openDialog("downloadQualityPicker");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Download Quality"));
    grab();
    click(QStringLiteral("downloadQuality:128"));
    ASSERT_TRUE(waitUntil([&] {
        // Changing the quality puts the song back in the queue with the new quality. The queue is
        // still paused from SetUp, so the row stays there to be counted.
        return count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = 's1' AND quality = '128'")) == 1;
    }));
}

TEST_P(DownloadsScreensQuickTest, TheSettingsTabShowsItsProgressWhileDownloadsAreRemoved)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.flac', 1024, 'flac', 1, 'permanent', 'complete')")));
    loadDownloads(2);
    EXPECT_FALSE(shown(QStringLiteral("downloadsPhoneFilterField")));
    // 1024 bytes make exactly "1.0 KB". Waiting for the figure also means that the storage total
    // has been read before the removal starts.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadsStorageBytes")) == QStringLiteral("1.0 KB"); }));
    EXPECT_TRUE(item(QStringLiteral("downloadQualityMode:ask")));
    EXPECT_TRUE(item(QStringLiteral("downloadFormat:mp3")));
    grab();
    click(QStringLiteral("downloadsRemoveAll"));
    ASSERT_TRUE(openDialog("downloadsConfirm"));
    EXPECT_TRUE(item(QStringLiteral("confirmButton"))->property("destructive").toBool());
    // The writer is held: the removal waits, and the tab shows its progress.
    DatabaseTransaction held = runTask(db().beginTransaction());
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadSettingsProgress")); }));
    EXPECT_EQ(text(QStringLiteral("downloadSettingsProgressText")), QString::fromUtf8("Removing downloads\u2026"));
    grab();
    runTask(held.commit());
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("downloadSettingsProgress")); }, 20s));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    // The settings rows must come back in place of the progress once the removal is done.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("downloadQualityMode:ask")) != nullptr; }));
}

// The tab's rows as drawn: each folder action and the removal with its
// icon, the concurrency slider with its number, the switches as switch rows.
TEST_P(DownloadsScreensQuickTest, TheSettingsTabsRowsCarryTheirIconsAndTheSliderItsNumber)
{
    // The folder is really created, so the stored setting points at a directory that exists when
    // the new graph reads it.
    const QString folder = home_.dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(folder);
    // The setting is in the file before the new graph opens it, so the tab starts with the custom
    // folder switched on. The path is put into the SQL as it is and so must not contain a single
    // quote.
    reopenAfter({QStringLiteral("UPDATE app_settings SET custom_download_folder_enabled = 1, custom_download_folder_path = '%1'")
                     .arg(folder)});
    loadDownloads(2);
    const struct {
        const char* row;
        const char* icon;
    } rows[] = {{"downloadsChooseFolder", "folder_open"},
                {"downloadsRescanFolder", "search"},
                {"downloadsManualMatching", "rule_folder"},
                {"downloadsRemoveAll", "delete"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // An icon is named after its row with "Icon" added: downloadsChooseFolder has
        // downloadsChooseFolderIcon.
        const QString icon = QString::fromLatin1(row.row) + QStringLiteral("Icon");
        ASSERT_TRUE(waitUntil([&] { return shown(icon); }));
        EXPECT_EQ(item(icon)->property("name").toString(), QString::fromLatin1(row.icon));
    }
    QQuickItem* slider = item(QStringLiteral("downloadsConcurrentSlider"));
    ASSERT_NE(slider, nullptr);
    // The label is the slider's value rounded to a whole number, so a value of 3.0 reads "3" and
    // not "3.0".
    EXPECT_EQ(slider->property("valueLabel").toString(), QString::number(qRound(slider->property("value").toReal())));
    for (const char* tile : {"downloadsAutoDownloadLiked", "downloadsCustomFolder"}) {
        SCOPED_TRACE(tile);
        QQuickItem* found = item(QString::fromLatin1(tile));
        ASSERT_NE(found, nullptr);
        // The class name of a type written in QML carries a generated ending, so just its
        // beginning can be compared.
        EXPECT_TRUE(QByteArray(found->metaObject()->className()).startsWith("TarloSwitchListTile"));
    }
    EXPECT_TRUE(item(QStringLiteral("downloadsCustomFolder"))->property("value").toBool());
    EXPECT_EQ(item(QStringLiteral("downloadsCustomFolder"))->property("subtitle").toString(), folder);
    grab();
}

// Where no desktop chooser service runs (as here, offscreen) the folder
// chooser is the toolkit's own dialog, and it opens.
TEST_P(DownloadsScreensQuickTest, TheFolderChooserOpensWithoutADesktopService)
{
    loadDownloads(2);
    // The model's signal is raised directly, so the test depends on the screen's answer to it and
    // not on the button that normally leads there.
    emit model_->settings()->folderChooserRequested();
    QObject* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The chooser sits in a loader, whose item is null until it has been loaded. Both the
        // loader and its item are asked again on each pass.
        QObject* loader = window_->findChild<QObject*>(QStringLiteral("downloadsFolderChooser"));
        chooser = loader ? loader->property("item").value<QObject*>() : nullptr;
        return chooser && chooser->property("visible").toBool();
    }));
    // Closed by the test, so that no open dialog is left when the window is destroyed.
    QMetaObject::invokeMethod(chooser, "close");
}

// A downloaded song with no lyrics and no stored cover is listed on both
// pages of the missing section, each line its name over its artist; the
// count rows lead with the lyrics and the missing-image icons.
TEST_P(DownloadsScreensQuickTest, TheMissingSectionsListPagesShowTheirSongsAndAlbums)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('s1', '/nowhere/a.flac', 1024, 'flac', 1, 'permanent', 'complete')")));
    loadDownloads(2);
    const struct {
        const char* opener;
        const char* line;
        const char* icon;
    } pages[] = {
        {"downloadMissingLyrics", "First Light\nAurora Band", "lyrics"},
        {"downloadMissingArtwork", "Dawn\nAurora Band", "hide_image"},
    };
    for (const auto& [opener, line, icon] : pages) {
        SCOPED_TRACE(opener);
        const QString glyph = QString::fromLatin1(opener) + QStringLiteral("Icon");
        ASSERT_TRUE(waitUntil([&] { return shown(glyph); }));
        EXPECT_EQ(item(glyph)->property("name").toString(), QString::fromLatin1(icon));
        click(QString::fromLatin1(opener));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadMissingListEntry")); }));
        EXPECT_EQ(text(QStringLiteral("downloadMissingListEntry")), QString::fromLatin1(line));
        grab();
        // The entries have the same name on both pages. The page is hidden before the next opener
        // is pressed, or its line would still count as shown and be compared with the second
        // page's text; it would also lie over that opener.
        item(QStringLiteral("downloadMissingListPage"))->setVisible(false);
    }
}

// The drop-downs show the stored choice and write the entry picked, a bit
// rate as a transcode to it.
TEST_P(DownloadsScreensQuickTest, TheQualityAndFormatDropDownsWriteThePickedEntry)
{
    loadDownloads(2);
    // The drop-down's objectName ends in its current choice. When a pick has been stored and has
    // come back to the screen, ":ask" becomes ":192", so waiting for the new name is waiting for
    // the whole round trip.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("downloadQualityMode:ask")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("downloadQualityMode:ask"))->property("currentText").toString(),
              QStringLiteral("Ask Every Time"));
    // Raises the drop-down's own signal with an index counted from 0, so 4 is the fifth entry.
    // Adding or moving an entry before it changes what this picks.
    QMetaObject::invokeMethod(item(QStringLiteral("downloadQualityMode:ask")), "activated", Q_ARG(int, 4));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("downloadQualityMode:192")) != nullptr; }));
    // One entry fills two columns: the mode becomes 'transcode' and the bit rate 192.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE download_quality_mode = 'transcode' AND "
                                   "download_max_bit_rate = 192")),
              1);
    EXPECT_EQ(item(QStringLiteral("downloadQualityMode:192"))->property("currentText").toString(),
              QStringLiteral("192 kbps MP3"));

    ASSERT_TRUE(item(QStringLiteral("downloadFormat:mp3")));
    EXPECT_EQ(item(QStringLiteral("downloadFormat:mp3"))->property("currentText").toString(), QStringLiteral("MP3"));
    QMetaObject::invokeMethod(item(QStringLiteral("downloadFormat:mp3")), "activated", Q_ARG(int, 2));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("downloadFormat:opus")) != nullptr; }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE download_format = 'opus'")), 1);
    EXPECT_EQ(item(QStringLiteral("downloadFormat:opus"))->property("currentText").toString(), QStringLiteral("OPUS"));
    // Changing the format must also rename the entries of the other drop-down: the stored rate is
    // still 192, while its text goes from "192 kbps MP3" to "192 kbps OPUS".
    EXPECT_EQ(item(QStringLiteral("downloadQualityMode:192"))->property("currentText").toString(),
              QStringLiteral("192 kbps OPUS"))
        << "the bit rates name the format";
}

// The review lists the files still to match; a file's picker offers the
// library's songs for its name, and the one pressed becomes its choice.
TEST_P(DownloadsScreensQuickTest, TheReviewListsItsFilesAndThePickerChoosesASong)
{
    // The preview is made by hand, so the review can be shown without scanning a folder. One file
    // is ambiguous and one unmatched, and both are then handed over as the files still to match.
    PermanentDownloadImportPreview preview;
    for (const auto& [path, disposition] :
         {std::pair{QStringLiteral("First Light.flac"), PermanentDownloadImportDisposition::ambiguous},
          std::pair{QStringLiteral("Unknown.flac"), PermanentDownloadImportDisposition::unmatched}}) {
        PermanentDownloadImportItem item;
        item.relativePath = path;
        item.disposition = disposition;
        item.format = QStringLiteral("flac");
        item.fileSize = 2048;
        preview.items << item;
    }
    DownloadReconciliationModel review(downloadReconciliationDepsOf(*graph_),
                                       {preview, 0, {QStringLiteral("First Light.flac"), QStringLiteral("Unknown.flac")}});
    engine_.rootContext()->setContextProperty(QStringLiteral("testReview"), &review);
    // Created before the load, so that warnings given while the screen is being built are
    // collected too.
    test::QmlWarningLog log;
    load(QStringLiteral("DownloadReconciliationScreen { anchors.fill: parent; review: testReview }"));
    EXPECT_TRUE(shown(QStringLiteral("downloadReconciliationRow1")));
    click(QStringLiteral("downloadReconciliationRow0"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadMatchCandidate0")); }));
    EXPECT_TRUE(shown(QStringLiteral("downloadMatchPickerSearch-icon")));
    EXPECT_EQ(item(QStringLiteral("downloadMatchPickerSearch-icon"))->property("name").toString(), QStringLiteral("search"));
    grab();
    click(QStringLiteral("downloadMatchCandidate0"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("downloadMatchPicker")); }));
    // Choices map a file's relative path to a song id. "Unknown.flac" was not answered and so is
    // not in the map, and the button counts just the one choice made: "Import 1".
    EXPECT_EQ(review.choices(), (QVariantMap{{QStringLiteral("First Light.flac"), QStringLiteral("s1")}}));
    EXPECT_EQ(text(QStringLiteral("downloadReconciliationImport")), QStringLiteral("Import 1"));
    EXPECT_TRUE(log.warnings().isEmpty()) << log.text();
}

// Every way out of the liked-download question but its button declines it,
// and the switch asks again on the next change.
TEST_P(DownloadsScreensQuickTest, TheLikedDownloadQuestionDeclinedAnyWayAsksAgain)
{
    // One starred song that is not downloaded gives the dialog its count: "Download 1 liked
    // song?".
    runTask(db().execute(QStringLiteral("UPDATE songs SET starred = 1 WHERE id = 's1'")));
    loadDownloads(2);
    const QString likedSwitch = QStringLiteral("downloadsAutoDownloadLikedSwitch");
    const QString confirmButton = QStringLiteral("downloadsAutoDownloadLikedConfirm");
    const auto closedDialog = [&](QObject* dialog) {
        return waitUntil([&] { return !dialog->property("visible").toBool(); });
    };
    // Each way out is kept with a name for the failure message. The lambdas refer to locals of
    // this test by reference, so they may run only within it.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Cancel", [&] { click(confirmButton + QStringLiteral("Cancel")); }},
        {"Escape",
         [&] {
             // Key events go to the active window, so it is made active before Escape is sent.
             window_->requestActivate();
             QTest::keyClick(window_.get(), Qt::Key_Escape);
         }},
        {"a press outside", [&] { QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }},
    };
    for (const auto& [way, dismiss] : ways) {
        SCOPED_TRACE(way);
        click(likedSwitch);
        QObject* dialog = openDialog("downloadsConfirm");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Download 1 liked song?"));
        ASSERT_TRUE(waitUntil([&] { return shown(confirmButton); }));
        EXPECT_FALSE(item(confirmButton)->property("destructive").toBool());
        dismiss();
        ASSERT_TRUE(closedDialog(dialog));
        // The switch must fall back by itself after the refusal, and the stored value must still
        // be 0: asking the question alone must write nothing. The next round presses the same
        // switch again and so proves that it asks anew.
        ASSERT_TRUE(waitUntil([&] { return !item(likedSwitch)->property("checked").toBool(); }));
        EXPECT_EQ(count(QStringLiteral("SELECT auto_download_starred_on_wifi FROM app_settings")), 0);
    }
    // After three refusals the question is accepted once, to show that the stored value and the
    // switch do change by this button.
    click(likedSwitch);
    ASSERT_TRUE(openDialog("downloadsConfirm"));
    click(confirmButton);
    ASSERT_TRUE(waitUntil(
        [&] { return count(QStringLiteral("SELECT auto_download_starred_on_wifi FROM app_settings")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return item(likedSwitch)->property("checked").toBool(); }));
}

TEST_P(DownloadsScreensQuickTest, TheHoldBannerNamesEachProblem)
{
    loadDownloads();
    DownloadService& service = graph_->downloads().downloadService();
    // noSpace first: a pass of the empty queue may clear it (there is room
    // to make), and the buttons below need a problem that stays.
    for (const auto problem : {DownloadFolderProblem::noSpace, DownloadFolderProblem::unset,
                               DownloadFolderProblem::missing, DownloadFolderProblem::inaccessible}) {
        // The problem is set on the service directly, so each banner can be seen without bringing
        // a real folder into that state.
        service.setFolderProblem(problem, false, false);
        // The expected text comes from the function that words the problem, so this checks that
        // the banner follows the service's problem; the wording itself is not tested here.
        const QString expected = downloadFolderProblemMessage(problem);
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadsFolderHoldText")) == expected; }));
        EXPECT_TRUE(shown(QStringLiteral("downloadsFolderHoldBanner")));
        EXPECT_EQ(item(QStringLiteral("downloadsFolderHoldIcon"))->property("name").toString(), QStringLiteral("folder_off"));
        EXPECT_TRUE(item(QStringLiteral("downloadsFolderHoldAppStorage"))->isEnabled());
        grab();
    }
    // While the folder controller works, both buttons wait.
    DatabaseTransaction held = runTask(db().beginTransaction());
    click(QStringLiteral("downloadsFolderHoldAppStorage"));
    ASSERT_TRUE(waitUntil([&] { return !item(QStringLiteral("downloadsFolderHoldChoose"))->isEnabled(); }));
    EXPECT_FALSE(item(QStringLiteral("downloadsFolderHoldAppStorage"))->isEnabled());
    grab();
    runTask(held.commit());
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("downloadsFolderHoldChoose"))->isEnabled(); }, 20s));
}

// A server that refuses the account's downloads holds the whole queue:
// the banner says the folder cannot be written, and nothing more is asked.
TEST_P(DownloadsScreensQuickTest, ARefusedDownloadHoldsTheQueueUnderTheBanner)
{
    // Shared with the server's handler, which lives as long as services_ and so longer than this
    // test's body; a reference to a local would dangle.
    auto audioAsked = std::make_shared<int>(0);
    services_ = std::make_unique<LoopbackHttpServer>([audioAsked](const LoopbackHttpServer::Request& request) {
        // Audio may be asked for under either path, so both are refused and both are counted.
        // Other requests get a plain success, so that the refusal concerns the downloads and not
        // the server as a whole.
        if (request.path.startsWith(QLatin1String("/rest/download")) || request.path.startsWith(QLatin1String("/rest/stream"))) {
            ++*audioAsked;
            Response refused;
            refused.status = 403;
            refused.reason = "Forbidden";
            return refused;
        }
        return Response::json(R"({"subsonic-response":{"status":"ok","version":"1.16.1"}})");
    });
    ServerConfigModel server;
    server.name = QStringLiteral("stub");
    server.url = services_->baseUrl().toString();
    server.username = QStringLiteral("ann");
    server.password = QStringLiteral("pw");
    server.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(server));
    // A second song, so that there is something left in the queue that must not be asked for after
    // the first refusal.
    runTask(db().execute(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration) VALUES "
                                        "('s3', 'Third Tide', 'Aurora Band', 'Dawn', 150)")));
    runTask(db().execute(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES "
                                        "('s1', 'queued', 1), ('s3', 'queued', 2)")));
    // One download at a time. With two, the request for the second song could already be on its
    // way when the first is refused, and the count of 1 below would not hold.
    runTask(AppSettingsDao(db()).setMaxConcurrentDownloads(1));
    loadDownloads();
    EXPECT_FALSE(shown(QStringLiteral("downloadsFolderHoldBanner")));
    // The start of the actual run: server, songs, queue and limit are all in place before the
    // pause is lifted.
    runTask(AppSettingsDao(db()).setDownloadsPaused(false));

    const QString expected = downloadFolderProblemMessage(DownloadFolderProblem::inaccessible);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadsFolderHoldText")) == expected; }, 20s));
    EXPECT_TRUE(shown(QStringLiteral("downloadsFolderHoldBanner")));
    // Both rows return to 'queued' with the reason 'permission', though the server refused just
    // one request: the hold applies to the queue and not to a single song. The number of requests
    // is compared after this, when the refusal has been dealt with.
    ASSERT_TRUE(waitUntil([&] {
        return count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE status = 'queued' AND failure_reason = 'permission'")) == 2;
    }));
    EXPECT_EQ(*audioAsked, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE status = 'queued' AND failure_reason = 'permission'")), 2);
    grab();
}

TEST_P(DownloadsScreensQuickTest, TheIntegrationsPageWithTheMasterSwitchOff)
{
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    // The page is opened once the policy has taken in the stored setting, so the master switch is
    // off from the first frame.
    ASSERT_TRUE(waitUntil([&] { return !graph_->integrations().policy().value().master; }));
    integrations_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_));
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), integrations_.get());
    load(QStringLiteral("IntegrationsSettingsScreen { anchors.fill: parent; model: testModel }"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("integrations-master")); }));
    // The back arrow follows the desktop layout, not the page's width.
    EXPECT_TRUE(shown(QStringLiteral("integrationsBackButton")));
    EXPECT_TRUE(item(QStringLiteral("integrations-master"))->isEnabled());
    // One control of each kind. They must be there but disabled; a page that left them out would
    // fail on the ASSERT.
    for (const char* name : {"integrations-service-deezer", "integrations-feature-deezer.topSongs",
                             "integrations-mix-mode-legacyInstantMix", "integrations-lastfm-save",
                             "integrations-listenbrainz-validate"}) {
        QQuickItem* control = item(QString::fromLatin1(name));
        ASSERT_TRUE(control) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
    }
    EXPECT_TRUE(item(QStringLiteral("integrations-group-discovery")));
    grab();
    // Every service's switch and its feature rows stand in the list's order,
    // each below the one before.
    QQuickItem* list = item(QStringLiteral("integrationsList"));
    ASSERT_TRUE(list);
    // The names are taken from the model's groups in their own order, so a new service or feature
    // is checked without touching this test.
    QStringList names;
    for (const IntegrationServiceGroup& group : integrations_->groups()) {
        for (const IntegrationServiceSection& service : group.services) {
            names << service.objectName;
            for (const IntegrationFeatureRow& feature : service.features)
                names << feature.objectName;
        }
    }
    // Guards the loop below, which would pass without checking anything if the model gave no
    // groups.
    ASSERT_GT(names.size(), 10);
    qreal bottom = 0;
    QString above;
    for (const QString& name : names) {
        QQuickItem* row = item(name);
        ASSERT_TRUE(row) << name.toStdString();
        const qreal top = row->mapToItem(list, QPointF(0, 0)).y();
        // Half a pixel of overlap is allowed for fractional heights. A row at 100 that is 48 high
        // sets bottom to 148, so the next one has to start at 147.5 or lower on the page. Two rows
        // side by side would fail too, as this demands a single column.
        EXPECT_GE(top, bottom - 0.5) << name.toStdString() << " overlaps " << above.toStdString();
        bottom = top + row->height();
        above = name;
    }
    click(QStringLiteral("integrations-master"));
    ASSERT_TRUE(waitUntil([&] { return graph_->integrations().policy().value().master; }));
    // The policy changing is not enough: the controls have to follow it on the page that is
    // already open.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("integrations-service-deezer"))->isEnabled(); }));
}

TEST_P(DownloadsScreensQuickTest, OnTheDevChannelTheUpdateSourceIsTheMakers)
{
    // The stored source is the opposite of what the page must show, so the checked button below
    // cannot come from the stored value.
    runTask(graph_->settingsRepository().setUpdateSource(UpdateSource::github));
    reopenAfter({}, QStringLiteral("dev"));
    integrations_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_));
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), integrations_.get());
    load(QStringLiteral("IntegrationsSettingsScreen { anchors.fill: parent; model: testModel }"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("integrations-update-source-quillmarsh")); }));
    QQuickItem* maker = item(QStringLiteral("integrations-update-source-quillmarsh"));
    QQuickItem* github = item(QStringLiteral("integrations-update-source-github"));
    ASSERT_TRUE(github);
    EXPECT_TRUE(maker->property("checked").toBool()) << "the effective source, not the stored one";
    EXPECT_FALSE(github->property("checked").toBool());
    // Both choices are disabled, as a pick would have no effect while the channel decides the
    // source.
    EXPECT_FALSE(maker->isEnabled());
    EXPECT_FALSE(github->isEnabled());
    EXPECT_EQ(text(QStringLiteral("integrations-update-source-footnote")),
              QStringLiteral("Dev builds always update from downloads.quillmarsh.app."));
    grab();
}

// Saving a Last.fm key and checking a ListenBrainz token each show the
// progress ring in place of the button's label until the service answers.
// The two secret fields show their labels and lead with their icons.
TEST_P(DownloadsScreensQuickTest, TheSecretFieldsCarryTheirLabelsAndIcons)
{
    integrations_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_));
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), integrations_.get());
    load(QStringLiteral("IntegrationsSettingsScreen { anchors.fill: parent; model: testModel }"));
    const struct {
        const char* field;
        const char* label;
        const char* icon;
    } fields[] = {{"integrations-lastfm-key", "API Key", "key"}, {"integrations-listenbrainz-token", "User Token", "token"}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.field);
        const QString name = QString::fromLatin1(field.field);
        // A build that includes a Last.fm key is not expected to show a field for it, so that one
        // is skipped there. The ListenBrainz token is the user's own and is checked in either
        // case.
        if (!integrations_->lastFmKeyIncluded() || name.contains(QLatin1String("listenbrainz"))) {
            ASSERT_TRUE(waitUntil([&] { return shown(name); }));
            EXPECT_TRUE(shown(name + QStringLiteral("-label")));
            EXPECT_EQ(text(name + QStringLiteral("-label")), QString::fromLatin1(field.label));
            EXPECT_TRUE(shown(name + QStringLiteral("-icon")));
            EXPECT_EQ(item(name + QStringLiteral("-icon"))->property("name").toString(), QString::fromLatin1(field.icon));
        }
    }
    grab();
}

// A validated token: the circled check leads, and "Update" is a text
// button that waits while updating is not allowed.
TEST_P(DownloadsScreensQuickTest, TheListenBrainzStatusLeadsWithACircledCheck)
{
    // The status line is loaded alone, with its state given as plain properties; no view-model is
    // needed.
    load(QStringLiteral("ListenBrainzConnectionStatus { connected: true; subtitle: \"Ann\"; updateAllowed: false }"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("listenBrainzConnectionIcon")); }));
    EXPECT_EQ(item(QStringLiteral("listenBrainzConnectionIcon"))->property("name").toString(),
              QStringLiteral("check_circle_outline"));
    QQuickItem* update = item(QStringLiteral("integrations-listenbrainz-update"));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->property("kind").toString(), QStringLiteral("text"));
    EXPECT_FALSE(update->isEnabled());
    grab();
}

TEST_P(DownloadsScreensQuickTest, SaveAndValidateShowTheProgressRingWhileTheyRun)
{
    // Both services hold every answer until the test lets it go.
    auto held = std::make_shared<QList<std::function<void()>>>();
    // Outlives the graph, which may still be asking when the test ends.
    services_ = std::make_unique<LoopbackHttpServer>([held](const LoopbackHttpServer::Request& request) {
        // One server stands in for both services and tells them apart by the path: the token check
        // gets a valid user, anything else an empty list of artists.
        Response answer = request.path.endsWith(QLatin1String("/validate-token"))
            ? Response::json(R"({"code":200,"valid":true,"user_name":"Ann"})")
            : Response::json(R"({"topartists":{"artist":[]}})");
        // Keeps the function that would send the answer in place of sending it. The request stays
        // open and the button stays busy until the test calls that function.
        answer.defer = [held](std::function<void()> send) { held->append(std::move(send)); };
        return answer;
    });
    runTask(graph_->dispose());
    graph_.reset();
    AppGraphOverrides overrides = graphOverrides(connections_);
    const QUrl base = services_->baseUrl();
    // The two services under test are sent to the stub, and the others to a closed local address,
    // so the test makes no request to the outside. The base is captured by value, because the
    // graph may call this after the local is gone.
    overrides.integrationBaseUrl = [base](IntegrationService service) -> std::optional<QUrl> {
        if (service == IntegrationService::lastFm || service == IntegrationService::listenBrainz) {
            return base.resolved(QUrl(QStringLiteral("/1/")));
        }
        return closedLoopbackService(service);
    };
    graph_ = std::make_unique<AppGraph>(overrides);
    integrations_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_));
    ASSERT_FALSE(integrations_->lastFmKeyIncluded()) << "a build with its own key has no Save button";
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), integrations_.get());
    load(QStringLiteral("IntegrationsSettingsScreen { anchors.fill: parent; model: testModel }"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("integrations-master")); }));

    // What differs between the two buttons: how the secret is entered and which flag of the model
    // tells that the work is running. The rest of the test is the same for both.
    struct Case {
        const char* button;
        const char* label;
        std::function<void()> enter;
        std::function<bool()> running;
    };
    const Case cases[] = {
        {"integrations-lastfm-save", "Save", [&] { integrations_->setLastFmKey(QStringLiteral("0123456789abcdef")); },
         [&] { return integrations_->lastFmSaving(); }},
        {"integrations-listenbrainz-validate", "Validate and Save",
         [&] { integrations_->setListenBrainzToken(QStringLiteral("tok-1")); },
         [&] { return integrations_->listenBrainzValidating(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const QString button = QString::fromLatin1(c.button);
        const QString progress = button + QStringLiteral("-progress");
        c.enter();
        ASSERT_TRUE(waitUntil([&] { return shown(button) && item(button)->isEnabled(); }));
        EXPECT_EQ(text(button), QString::fromLatin1(c.label));
        EXPECT_FALSE(shown(progress));
        // Drops answers held from earlier requests, so the wait after the press can end only with
        // a request that came later.
        held->clear();
        click(button);
        ASSERT_TRUE(waitUntil([&] { return !held->isEmpty(); }, 20s)) << "the service was asked";
        ASSERT_TRUE(c.running());
        // The ring stands in the label's place; the button waits.
        ASSERT_TRUE(waitUntil([&] { return shown(progress); }));
        EXPECT_TRUE(item(progress)->property("running").toBool());
        EXPECT_TRUE(QByteArray(item(progress)->metaObject()->className()).startsWith("TarloBusyIndicator"));
        // The ring must be a direct child of the button and not something laid over it elsewhere
        // on the page.
        EXPECT_TRUE(item(progress)->parentItem() == item(button)) << "inside the button";
        EXPECT_TRUE(text(button).isEmpty());
        EXPECT_FALSE(item(button)->isEnabled());
        // Once the ring has faded in: an arc in the primary colour across
        // the button's 18-pixel slot, not a dot.
        QImage image;
        QRect slot;
        // The window is loaded without a theme of its own, so the colour is taken from the
        // fallback theme.
        const QColor primary = ThemeData::fallback()->colors()->primary();
        QRect drawn;
        EXPECT_TRUE(waitUntil([&] {
            image = window_->grabWindow();
            // Where the ring is now: the button narrows to it once its label goes.
            slot = item(progress)->mapRectToScene(QRectF(0, 0, 18, 18)).toAlignedRect();
            drawn = QRect();
            for (int y = slot.top(); y <= slot.bottom(); ++y) {
                for (int x = slot.left(); x <= slot.right(); ++x) {
                    const QColor at(image.pixel(x, y));
                    // The three channel differences are added up, so edge pixels blended with the
                    // background may still count. Against a primary of (51, 102, 204), a pixel of
                    // (60, 110, 190) differs by 9 + 8 + 14 = 31 and counts; one of (32, 32, 32)
                    // differs by 261 and does not.
                    if (std::abs(at.red() - primary.red()) + std::abs(at.green() - primary.green())
                            + std::abs(at.blue() - primary.blue()) < 64) {
                        // Uniting with an empty rectangle gives the other one, so drawn grows into
                        // the smallest box around the matching pixels.
                        drawn |= QRect(x, y, 1, 1);
                    }
                }
            }
            // The arc turns and changes its length, so one frame may show little of it; frames are
            // grabbed until the box spans at least 12 of the 18 pixels both ways. This is an
            // EXPECT, so that on failure the picture is still saved and the held answers are still
            // sent.
            return drawn.width() >= 12 && drawn.height() >= 12;
        })) << "ring drawn over " << drawn.width() << " x " << drawn.height() << " in " << slot.x() << "," << slot.y();
        QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
        image.save(binaryDir() + QStringLiteral("/screenshots/integrations-%1-%2.png").arg(button).arg(width()));
        // The list is emptied before the answers are sent. An answer may lead to another request,
        // whose own answer is then added to the emptied list and not to the one being walked.
        for (const auto& send : std::exchange(*held, {})) {
            send();
        }
        ASSERT_TRUE(waitUntil([&] { return !c.running(); }, 20s));
        EXPECT_TRUE(waitUntil([&] { return !shown(progress); }));
    }
}

TEST_P(DownloadsScreensQuickTest, TheIntegrationsPageThatCouldNotLoadReadsAgainFromItsRetry)
{
    runTask(graph_->dispose());
    graph_.reset();
    // Set before the graph is built, because its first read of the settings is the one that has to
    // fail.
    settingsStore_.failReads = true;
    AppGraphOverrides overrides = graphOverrides(connections_);
    // The graph is handed a pointer to the fixture's repository, which is declared above graph_
    // and so outlives it.
    overrides.settingsRepository = &repository_;
    graph_ = std::make_unique<AppGraph>(overrides);
    // The error has to be there before the page is opened, so that the page starts from a failed
    // load and not from one still running.
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().error() != nullptr; }));
    integrations_ = std::make_unique<IntegrationsSettingsScreenModel>(integrationsSettingsDepsOf(*graph_));
    engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), integrations_.get());
    load(QStringLiteral("IntegrationsSettingsScreen { anchors.fill: parent; model: testModel }"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("integrationsLoadError")); }));
    EXPECT_EQ(text(QStringLiteral("integrationsLoadErrorTitle")), QStringLiteral("Could Not Load Integrations"));
    EXPECT_FALSE(shown(QStringLiteral("integrations-master")));
    grab();

    // The store works again before the press, so the retry's read can succeed.
    settingsStore_.failReads = false;
    click(QStringLiteral("integrationsLoadErrorRetry"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("integrations-master")); }));
    EXPECT_FALSE(shown(QStringLiteral("integrationsLoadError")));
}

// The desktop form is the shell's desktop layout, whatever the page's own
// width (a desktop shell gives it less than its window); only without a
// shell does the window's width decide.
TEST_P(DownloadsScreensQuickTest, TheDesktopFormIsTheShellsLayout)
{
    // The first case has a page 700 wide that must still take the desktop form, and the second a
    // phone shell that must keep the narrow form even in the 1280 window. A rule based on the
    // page's or the window's width would fail one of them.
    const struct {
        const char* name;
        const char* scope;
        const char* pageWidth;
        bool desktop;
    } cases[] = {
        {"a desktop shell beside its sidebar", "ShellScope.adaptiveContext: ({ isDesktop: true })", "700", true},
        {"a phone shell in a wide window", "ShellScope.adaptiveContext: ({ isDesktop: false })", "parent.width", false},
        {"no shell", "", "parent.width", width() >= 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the window and the model. The wrapper ends the test if the load
        // fails, since the lines below would otherwise use a null window.
        ASSERT_NO_FATAL_FAILURE(loadDownloadsAs(
            QStringLiteral("Item { anchors.fill: parent; %1\n"
                           "    DownloadsScreen { width: %2; height: parent.height; model: testModel } }")
                .arg(QString::fromLatin1(c.scope), QString::fromLatin1(c.pageWidth))));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadsQueueEmpty")); }));
        EXPECT_EQ(shown(QStringLiteral("downloadsDesktopCommandStrip")), c.desktop);
        EXPECT_EQ(shown(QStringLiteral("desktopDownloadsBackButton")), c.desktop);
        EXPECT_EQ(shown(QStringLiteral("downloadsPhoneFilterField")), !c.desktop);
    }
}

// Compares each channel by itself, the limit included, and ignores alpha. With the default of 3,
// red values of 51 and 54 are near and 51 and 55 are not.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A control's attached tooltip (the queue's Clear) is the app's own bubble:
// the message in the theme's tooltip roles, on the light theme and the dark
// one, at least 24 high, centred above its control.
TEST_P(DownloadsScreensQuickTest, AnAttachedTooltipIsTheAppsBubble)
{
    runTask(db().execute(QStringLiteral(
        "INSERT INTO download_queue (id, song_id, status, added_at) VALUES (1, 's1', 'queued', 1)")));
    // Owned by the engine, so they outlive the window that shows them.
    auto* light = new ThemeData(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu)), &engine_);
    auto* dark = new ThemeData(std::make_shared<const TarloTheme>(buildDarkTheme(0xFF3366CCu)), &engine_);
    const struct {
        const char* name;
        ThemeData* theme;
    } cases[] = {{"light", light}, {"dark", dark}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.rootContext()->setContextProperty(QStringLiteral("testTheme"), c.theme);
        // The extra item reads the tooltip's two colours through the same attached theme as the
        // screen, so the pixels are compared with what the QML itself resolves for this theme.
        ASSERT_NO_FATAL_FAILURE(loadDownloadsAs(QStringLiteral(
            "Theme.data: testTheme\n"
            "DownloadsScreen { anchors.fill: parent; model: testModel }\n"
            "Item { objectName: \"roles\"; property color fill: Theme.colors.tooltip\n"
            "       property color ink: Theme.colors.onTooltip }")));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("downloadQueueItem0")); }));
        // Hovered once the page stands still (it may still slide in).
        QQuickItem* target = item(QStringLiteral("downloadsClear"));
        ASSERT_TRUE(target);
        QPointF last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            window_->grabWindow();
            const QPointF now = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const bool settled = now == last;
            last = now;
            return settled;
        }));
        // The offscreen platform reports no hover; a desktop one does.
        target->setProperty("hoverEnabled", true);
        QTest::mouseMove(window_.get(), last.toPoint());
        // The bubble sits in the window's overlay.
        QQuickItem* bubble = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            bubble = item(QStringLiteral("tarlo-tooltip-bubble"));
            // The bubble may exist before it has been laid out, so a width is waited for as well;
            // its box would otherwise be measured empty.
            return bubble && bubble->isVisible() && bubble->width() > 0;
        }));
        QQuickItem* label = findItem(bubble, QStringLiteral("tarlo-tooltip-bubbleText"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("Clear Queue"));
        const QImage grab = window_->grabWindow();
        // The grab is in device pixels and item positions are not. At a ratio of 2, the point
        // (100, 20) is read at pixel (200, 40).
        const qreal ratio = window_->devicePixelRatio();
        const QRectF box = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
        const QRectF control = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        EXPECT_GE(box.height(), 24);
        EXPECT_LE(box.width(), 280);
        EXPECT_NEAR(box.center().x(), control.center().x(), 1.0) << "centred on its control";
        // A gap of 8 with one pixel either way: for a control whose top is at 100, the bubble has
        // to end between 91 and 93.
        EXPECT_NEAR(box.bottom(), control.top() - 8, 1.0) << "above its control";
        QObject* roles = window_->findChild<QObject*>(QStringLiteral("roles"));
        ASSERT_TRUE(roles);
        const QColor fill = roles->property("fill").value<QColor>();
        const QColor ink = roles->property("ink").value<QColor>();
        // Taken 4 in from the left edge at mid-height, in the margin before the text, so it shows
        // the fill and not a letter.
        const QColor drawn = grab.pixelColor((QPointF(box.left() + 4, box.center().y()) * ratio).toPoint());
        EXPECT_TRUE(near(drawn, fill)) << drawn.name().toStdString() << " for " << fill.name().toStdString();
        bool inked = false;
        // Looks for a single pixel near the text colour inside the bubble, and stops at the first.
        // The tolerance is 24 here and not 3, because thin letters are blended with the fill and
        // may not reach the pure colour.
        for (int x = int(box.left()) + 8; x < int(box.right()) - 8 && !inked; ++x) {
            for (int y = int(box.top()) + 4; y < int(box.bottom()) - 4 && !inked; ++y) {
                inked = near(grab.pixelColor((QPointF(x, y) * ratio).toPoint()), ink, 24);
            }
        }
        EXPECT_TRUE(inked) << "the message in the tooltip's ink";
        // A press on the control hides it and still reaches the control.
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, last.toPoint());
        // Checked between press and release, since the bubble must go on the press. The release
        // then completes the click, and the opened dialog proves that the control received it.
        EXPECT_TRUE(waitUntil([&] { return !bubble->isVisible(); }));
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, last.toPoint());
        EXPECT_TRUE(openDialog("downloadsConfirm"));
        // Moves the pointer to the bottom left corner, away from the control, before the next case
        // hovers it.
        QTest::mouseMove(window_.get(), QPoint(2, window_->height() - 2));
    }
}

// Each test runs once at either width. Since the expectations switch at 1200, one value has to
// stay at or above it and the other below, or one of the layouts is no longer covered.
INSTANTIATE_TEST_SUITE_P(Widths, DownloadsScreensQuickTest, ::testing::Values(1280, 800));

} // namespace
} // namespace tarlo::test
