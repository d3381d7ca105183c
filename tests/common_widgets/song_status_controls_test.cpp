// The song status controls (heart, download state, rating), a song row's
// desktop actions and the menus' wiring, over the state graph of a real
// database in an offscreen window, pressed by objectName. Pure rules are
// tables.

#include "app/wiring/entity_menu_services.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/download_queue_entry_actions.h"
#include "common_widgets/entity_menu_view_model.h"
#include "common_widgets/song_status_controls.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/star_sync_dao.h"
#include "features/downloads/data/download_service.h"
#include "providers/download_cells.h"
#include "common/value_cell.h"
#include "routing/app_notice_controller.h"

#include "tests/app/quick_items.h"
#include "tests/routing/shell_graph_fixture.h"
#include "support/logged_warnings.h"

#include <QAnimationDriver>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// ---- rules ----

TEST(SongStatusRules, DownloadStatesGiveTheirControlAndGlyph)
{
    // The expected view has two independent halves: the control (button, tooltip) and the glyph
    // (label, value, key). None and cached are buttons without a glyph, queued and downloading are
    // glyphs without a button, and downloaded is both.
    struct Case {
        SongDownloadState state;
        const char* status;
        bool button;
        const char* tooltip;
        bool glyph;
        const char* glyphLabel;
        const char* glyphValue;
        const char* glyphKey;
    };
    // The progress fraction becomes a rounded whole percentage: 0.455 is 45.5 percent and reads
    // "46%". A transfer that has just begun reads "0%", not an empty text; the other states have
    // no value.
    const Case cases[] = {
        {{SongDownloadStatus::none, 0}, "none", true, "Download", false, "", "", ""},
        {{SongDownloadStatus::cached, 0}, "cached", true, "Cached — tap to download", false, "", "", ""},
        {{SongDownloadStatus::queued, 0}, "queued", false, "Queued for download", true, "Queued for download", "",
         "song-download-status-queued"},
        {{SongDownloadStatus::downloading, 0.455}, "downloading", false, "Downloading…", true, "Downloading…", "46%",
         "song-download-status-ring"},
        {{SongDownloadStatus::downloading, 0.0}, "downloading", false, "Downloading…", true, "Downloading…", "0%",
         "song-download-status-ring"},
        {{SongDownloadStatus::downloaded, 0}, "downloaded", true, "Delete Download", true, "Downloaded", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const SongDownloadStatusView view = songDownloadStatusView(c.state);
        EXPECT_EQ(view.status, c.state.status);
        EXPECT_EQ(view.isButton, c.button);
        EXPECT_EQ(view.tooltip, QString::fromUtf8(c.tooltip));
        EXPECT_EQ(view.glyphShown, c.glyph);
        EXPECT_EQ(view.glyphLabel, QString::fromUtf8(c.glyphLabel));
        EXPECT_EQ(view.glyphValue, QLatin1String(c.glyphValue));
        EXPECT_EQ(view.glyphKey, QLatin1String(c.glyphKey));
    }
}

TEST(SongStatusRules, HeartKeysTooltipsAndRemoteIds)
{
    struct Case {
        const char* id;
        bool force;
        bool liked;
        bool remote;
        const char* tooltip;
    };
    // A song counts as remote through the force flag or through its id, and an empty id is remote
    // too, so a row without a song offers no like. Remote wins over liked: the third case is
    // liked, yet its tooltip says that a like is unavailable.
    const Case cases[] = {
        {"s1", false, false, false, "Like"},
        {"s1", false, true, false, "Liked"},
        {"s1", true, true, true, "Like unavailable for remote songs"},
        {"ext-deezer-1", false, false, true, "Like unavailable for remote songs"},
        {"remote-7", false, false, true, "Like unavailable for remote songs"},
        {"pl-deezer-3", false, false, true, "Like unavailable for remote songs"},
        {"", false, false, true, "Like unavailable for remote songs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(songHeartIsRemote(QString::fromLatin1(c.id), c.force), c.remote);
        EXPECT_EQ(songHeartTooltip(c.liked, c.remote), QLatin1String(c.tooltip));
    }
    // The key is the prefix, "-heart-" and the song id. The window tests below find hearts by this
    // name, so a change of the pattern breaks their lookups.
    EXPECT_EQ(songHeartKey(QStringLiteral("album-song"), QStringLiteral("s1")), QStringLiteral("album-song-heart-s1"));
}

TEST(SongStatusRules, DesktopActionsFollowTheRowModeTheWindowAndTheSource)
{
    struct Case {
        const char* name;
        std::optional<TrackRowMode> mode;
        double window;
        bool remote;
        DesktopSongActionsShape shape;
    };
    // The last number of a shape is the width kept free so that columns stay aligned: 48 for a
    // missing More, 96 for a missing download and More side by side. Inside a row the mode
    // decides, so a medium row in a 2,000 wide window still has just More. Outside a row the
    // window decides, with 1,100 as the first wide width, and no room is kept: the narrow remote
    // case ends in 0.
    const Case cases[] = {
        {"wide row", TrackRowMode::wide, 800, false, {true, true, true, true, 0}},
        {"medium row", TrackRowMode::medium, 2000, false, {false, false, false, true, 0}},
        {"remote song, medium row: the More column stays empty", TrackRowMode::medium, 2000, true,
         {false, false, false, false, 48}},
        {"remote song, wide row: a muted heart, then room", TrackRowMode::wide, 800, true,
         {true, true, false, false, 96}},
        {"outside a row, 1,099 wide", std::nullopt, 1099, false, {false, false, false, true, 0}},
        {"outside a row, 1,100 wide", std::nullopt, 1100, false, {true, true, true, true, 0}},
        {"outside a row, remote and narrow", std::nullopt, 600, true, {false, false, false, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopSongActionsShape(c.mode, c.window, c.remote), c.shape);
    }
}

TEST(SongStatusRules, TheActionsModelLaysOutByItsRowOnlyInsideOne)
{
    const struct {
        const char* name;
        bool inRow;
        TrackRowMode mode;
        double window;
        bool inlineActions;
    } cases[] = {
        {"wide row in a narrow window", true, TrackRowMode::wide, 800, true},
        {"medium row in a wide window", true, TrackRowMode::medium, 2000, false},
        {"compact row in a wide window", true, TrackRowMode::compact, 2000, false},
        {"outside a row the window decides, whatever the mode", false, TrackRowMode::wide, 800, false},
        {"outside a row, a wide window", false, TrackRowMode::compact, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSongActionsModel model;
        // The mode is set before inRow, so the answer has to be worked out from the current values
        // of the three inputs together, whatever order they arrive in. QML bindings give no fixed
        // order either.
        model.setWindowWidth(c.window);
        model.setRowMode(c.mode);
        model.setInRow(c.inRow);
        EXPECT_EQ(model.inlineActions(), c.inlineActions);
    }
    // A view scope's mode by name: none for no text, compact for a name it
    // does not know.
    const struct {
        // The comparison is case-sensitive: "Wide" is an unknown name and falls back to compact.
        // Empty text stays apart from that fallback, since it means that there is no row at all
        // and the window width should decide.
        const char* text;
        std::optional<TrackRowMode> mode;
    } names[] = {{"wide", TrackRowMode::wide}, {"", std::nullopt}, {"Wide", TrackRowMode::compact}};
    for (const auto& c : names) {
        EXPECT_EQ(trackRowModeOfText(QString::fromLatin1(c.text)), c.mode) << c.text;
    }
}

TEST(SongStatusRules, RatingTapsSetOrClearAndStarsAreNamed)
{
    RatingWidgetModel rules;
    struct Case {
        int rating;
        int tapped;
        int asked;
    };
    // A tap on the star that equals the rating asks for 0, which clears it; a tap on another star
    // asks for that star, higher or lower. Both -1 and 0 stand for unrated, so tapping star 3 asks
    // for 3 from either.
    const Case cases[] = {{3, 3, 0}, {-1, 3, 3}, {0, 3, 3}, {5, 2, 2}, {2, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rating << " tapped " << c.tapped);
        rules.setRating(c.rating);
        EXPECT_EQ(rules.ratingForTap(c.tapped), c.asked);
    }
    rules.setRating(-1);
    EXPECT_FALSE(rules.filled(1)) << "none counts as 0";
    EXPECT_EQ(ratingStarLabel(1), QStringLiteral("Rate 1 star"));
    EXPECT_EQ(ratingStarLabel(4), QStringLiteral("Rate 4 stars"));
    struct Target {
        bool compact;
        bool dense;
        double width;
        double height;
        double radius;
    };
    // Compact narrows a star's target to 28 but keeps its height of 48, while dense shrinks both
    // sides to 18. One model serves the three cases, so each case sets both flags; otherwise
    // compact would carry over into the dense case.
    for (const Target& t : {Target{false, false, 48, 48, 20}, Target{true, false, 28, 48, 16},
                            Target{false, true, 18, 18, 20}}) {
        rules.setCompact(t.compact);
        rules.setDense(t.dense);
        EXPECT_EQ(rules.targetWidth(), t.width);
        EXPECT_EQ(rules.targetHeight(), t.height);
        EXPECT_EQ(rules.highlightRadius(), t.radius);
    }
}

TEST(DownloadFailureDetails, TheReasonThenTheDetailWithoutCredentialsOrServer)
{
    struct Case {
        std::optional<DownloadFailureReason> reason;
        std::optional<QString> detail;
        const char* text;
    };
    // The text is the reason's name, then a colon and the detail. A missing reason reads
    // "unknown", and an empty detail is treated like a missing one, so no colon is left hanging
    // after "timeout".
    const Case cases[] = {
        {std::nullopt, std::nullopt, "unknown"},
        {DownloadFailureReason::noSpace, std::nullopt, "noSpace"},
        {DownloadFailureReason::timeout, QString(), "timeout"},
        {DownloadFailureReason::network, QStringLiteral("Connection refused"), "network: Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DownloadQueueTableData row;
        row.failureReason = c.reason;
        row.failureDetail = c.detail;
        EXPECT_EQ(downloadFailureDetailsText(row), QLatin1String(c.text));
    }

    // The detail embeds a URL with a user, a password, a host, a port and a query. The words in
    // front of it must survive, since they tell what went wrong, while none of the listed parts
    // may show in the text.
    DownloadQueueTableData row;
    row.failureReason = DownloadFailureReason::serverError;
    row.failureDetail = QStringLiteral("Error transferring http://me:pw@10.0.0.5:4533/rest/x?u=a&t=b - server replied");
    const QString text = downloadFailureDetailsText(row);
    EXPECT_TRUE(text.startsWith(QStringLiteral("serverError: Error transferring "))) << text.toStdString();
    for (const char* secret : {"me:pw", "10.0.0.5", "u=a", "t=b", "4533"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << " in " << text.toStdString();
    }
}

// ---- controls over the graph ----

// A playback handler whose queue additions are recorded, or fail.
class QueueRecordingHandler : public test::PublishingHandler {
public:
    // The co_return makes this a coroutine, so the rethrown exception is kept in the returned task
    // and reaches whoever awaits it, as a real playback failure would. The check comes before the
    // append, so a failed call records nothing.
    QCoro::Task<void> addToQueue(QStringList ids, bool, std::function<void()>) override
    {
        if (failure) {
            std::rethrow_exception(failure);
        }
        added.append(ids);
        co_return;
    }
    // Kept in its own list, so that a test can tell which of the two queue calls an entry reached.
    QCoro::Task<void> playNext(QStringList ids) override
    {
        if (failure) {
            std::rethrow_exception(failure);
        }
        next.append(ids);
        co_return;
    }
    QStringList added;
    QStringList next;
    // Null means that calls succeed. The value stays until it is changed, so a test that has set a
    // failure must clear it before it expects a success.
    std::exception_ptr failure;
};

// The fixture joins a real state graph to the controls: the graph gives the services and sources,
// the services make the menu actions, and the actions feed both the status source used by the row
// controls and the menu's view model. Playback goes to the recording handler, questions to
// confirmAnswer_, and notices to notices_, so that a test can press an item by name and then read
// the result from the database or from these fields.
class SongControlsTest : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines below already use graph_.
        test::ShellGraphTest::SetUp();
        registerRootTypes();
        queueHandler_ = std::make_shared<QueueRecordingHandler>();
        runTask(graph_->audioHandlerState().attach(queueHandler_));
        exec("INSERT INTO artists (id, name) VALUES ('ar1', 'Joni')");
        exec("INSERT INTO albums (id, name, artist_id, artist_name) VALUES ('al1', 'Blue', 'ar1', 'Joni')");
        // The track number equals the song number, so the album's order is s1, s2, s3. The album
        // queue test expects exactly this list.
        for (int i = 1; i <= 3; ++i) {
            exec(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track) "
                                "VALUES ('s%1', 'Song %1', 'al1', 'ar1', 'Joni', 'Blue', %1)")
                     .arg(i));
        }
        // This row is marked external and belongs to no album, so it serves the remote heart
        // without adding a fourth song to al1.
        exec("INSERT INTO songs (id, title, is_external) VALUES ('ext-9', 'Far Song', 1)");
        EntityMenuServices services = entityMenuServicesOf(*graph_);
        // Replaces the dialog by a coroutine that notes the question's title and answers at once.
        // It reads confirmAnswer_ when it is asked, not here, so a test can change the answer
        // between two presses.
        services.confirm = [this](QObject*, ConfirmQuestion question) -> QCoro::Task<bool> {
            questions_.append(question.title);
            co_return confirmAnswer_;
        };
        actions_ = std::make_unique<EntityMenuActions>(std::move(services));
        // The source and the menu model below both get a plain pointer to actions_ and do not own
        // it. Whatever replaces one of them must keep actions_ alive for as long as they are.
        source_ = std::make_unique<SongStatusSource>(entityMenuSourcesOf(*graph_), actions_.get());
        source_->setNotices(&notices_);
        menuModel_ = std::make_unique<EntityMenuViewModel>(entityMenuSourcesOf(*graph_), actions_.get());
    }
    void releaseShell() override
    {
        // The order runs from user to used: first the window, whose items are bound to the source
        // and the menu model, then these two, which hold a pointer to actions_, and actions_ last.
        // Another order would leave a living object with a dangling pointer.
        window_.reset();
        menuModel_.reset();
        source_.reset();
        actions_.reset();
    }

    void exec(const QString& sql, SqlParams params = {}) { runTask(graph_->database().execute(sql, std::move(params))); }
    // Returns the first column of the first row, so it can read an id as well as a count. The
    // query must yield at least one row, as front() on an empty list is undefined; count(*) does
    // so by itself, while a plain column needs a matching row.
    qint64 count(const QString& sql)
    {
        return runTask(graph_->database().select<qint64>(sql, {}, [](const Statement& s) {
                           return s.columnInt64(0);
                       })).front();
    }
    void downloaded(const QString& songId)
    {
        // A permanent, complete row is what makes a song count as downloaded; the same row with
        // the type 'rolling' counts as cached. The status follows the row, so the path need not
        // lead to a file.
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 10, 'mp3', 10, 'permanent', 'complete')"),
             {songId, QStringLiteral("/nowhere/") + songId + QStringLiteral(".mp3")});
    }

    void load(const QString& body, int width = 800, int height = 600)
    {
        // The properties are set before the body is created, because its bindings look the names
        // up at that moment. They take the pointers as they are now, so a test that swaps source_
        // has to do it before it calls load().
        engine_.rootContext()->setContextProperty(QStringLiteral("songSource"), source_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("menuModel"), menuModel_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("testNotices"), &notices_);
        QString error;
        window_ = test::loadTestWindow(engine_, body, width, height, QStringLiteral("#336699"), &error);
        // A failed ASSERT leaves just this helper and not the test, which is why callers wrap
        // load() in ASSERT_NO_FATAL_FAILURE. Without the wrapper a test would go on with a null
        // window_.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const
    {
        // The search starts one level above the content item where there is such a level, so that
        // items placed beside the content, as overlays are, can be found too.
        QQuickItem* content = window_->contentItem();
        return test::findItem(content->parentItem() ? content->parentItem() : content, name);
    }
    bool shown(const QString& name) const
    {
        // An item may exist and be visible with no width, like a glyph that has nothing to show,
        // so the width is part of the test. A missing item is simply not shown, which lets
        // waitUntil poll for items not yet made.
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->width() > 0;
    }
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name.toStdString();
        // Grabbing the window forces a frame, and with it pending layout, so that the centre
        // worked out on the next line is where the item really lies. The item is looked up again
        // after that, as it may have been rebuilt.
        window_->grabWindow();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item(name)));
    }
    // Level and message in one line, such as "success Error details copied", so that one
    // comparison checks both.
    QString noticeLine() const { return notices_.levelName() + QLatin1Char(' ') + notices_.message(); }

    std::shared_ptr<QueueRecordingHandler> queueHandler_;
    AppNoticeController notices_;
    QStringList questions_;
    bool confirmAnswer_ = true;
    std::unique_ptr<EntityMenuActions> actions_;
    std::unique_ptr<SongStatusSource> source_;
    std::unique_ptr<EntityMenuViewModel> menuModel_;
    QQmlEngine engine_;
    // Declared after engine_, so it is destroyed before the engine that its items depend on.
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(SongControlsTest, ARemoteHeartIsMutedAndExplainsItselfWithoutWritingAndALikeFollowsTheStore)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    SongHeartButton { objectName: "far"; source: songSource; songId: "ext-9"; keyPrefix: "album-song"; outlined: true }
    SongHeartButton { objectName: "near"; y: 60; source: songSource; songId: "s1"; keyPrefix: "album-song" }
)")));
    auto* far = item(QStringLiteral("far"));
    EXPECT_TRUE(far->property("remote").toBool());
    EXPECT_EQ(far->property("message").toString(), QStringLiteral("Like unavailable for remote songs"));
    EXPECT_EQ(item(QStringLiteral("album-song-heart-ext-9Icon"))->property("name").toString(),
              QStringLiteral("favorite_border"));
    // Assistive technology hears one disabled button, not the heart's own.
    QAccessibleInterface* remote = QAccessible::queryAccessibleInterface(item(QStringLiteral("album-song-heart-ext-9Semantics")));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->role(), QAccessible::Button);
    EXPECT_EQ(remote->text(QAccessible::Name), QStringLiteral("Like unavailable for remote songs"));
    EXPECT_TRUE(remote->state().disabled);
    EXPECT_EQ(remote->childCount(), 0);
    EXPECT_TRUE(item(QStringLiteral("album-song-heart-ext-9"))->isEnabled()) << "the pointer still reaches it";
    // A library song's heart is its own button.
    QAccessibleInterface* library = QAccessible::queryAccessibleInterface(item(QStringLiteral("album-song-heart-s1")));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->text(QAccessible::Name), QStringLiteral("Like"));
    EXPECT_FALSE(library->state().disabled);
    QAccessibleInterface* parent = library->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(parent->text(QAccessible::Name), QStringLiteral("Like unavailable for remote songs"));

    click(QStringLiteral("album-song-heart-ext-9"));
    // The press is handled asynchronously. Waiting for the notice first gives the count below its
    // meaning: the tap has been dealt with by then, and still no row was queued.
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(noticeLine(), QStringLiteral("error Not available for remote tracks."));
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue"), 0) << "the remote song was never toggled";

    auto* near = item(QStringLiteral("near"));
    EXPECT_EQ(near->property("message").toString(), QStringLiteral("Like"));
    click(QStringLiteral("album-song-heart-s1"));
    // The heart turns liked once the store has answered, so the queue is read after this wait and
    // not straight after the click.
    ASSERT_TRUE(waitUntil([&] { return near->property("liked").toBool(); }));
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue WHERE item_id = 's1' AND action = 'star'"), 1);
    EXPECT_EQ(item(QStringLiteral("album-song-heart-s1Icon"))->property("name").toString(), QStringLiteral("favorite"));
    EXPECT_EQ(near->property("message").toString(), QStringLiteral("Liked"));

    // A like stored elsewhere shows too: the heart reads the store, not its presses.
    runTask(StarSyncDao(graph_->database()).toggleSongLike(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return !near->property("liked").toBool(); }));

    // A row the store marks as outside the catalogue under a server-like id:
    // the store changes nothing, and that is no failure.
    exec("INSERT INTO songs (id, title, is_external) VALUES ('x7', 'Borrowed', 1)");
    notices_.dismiss();
    // The same delegate is given another song, as a list does when it reuses one. Its heart's name
    // follows the id, so the click looks for the x7 key.
    near->setProperty("songId", QStringLiteral("x7"));
    click(QStringLiteral("album-song-heart-x7"));
    // A barrier for checking that something did not happen: this statement goes through the same
    // database after the like, and processEvents then delivers what was posted back. Without both,
    // the missing notice could just mean that the answer had not come yet.
    runTask(graph_->database().execute(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(notices_.visible());
    EXPECT_FALSE(near->property("liked").toBool());
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue WHERE item_id = 'x7'"), 0);
}

TEST_F(SongControlsTest, AFailedLikeIsTheScreensNoticeEvenAfterTheDelegateMovedOnAndNothingOnceItHasGone)
{
    // The trigger aborts an update of starred, so the like fails inside the database. The queue
    // count further down then shows that the star-sync entry was not left behind without its like.
    exec("CREATE TRIGGER refuse_likes BEFORE UPDATE OF starred ON songs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    SongHeartButton { objectName: "heart"; source: songSource; songId: "s1"; keyPrefix: "row" }
)")));
    auto* heart = item(QStringLiteral("heart"));
    // The list hands the delegate to another song while the like is written
    // (the writer is held busy until then).
    QSemaphore busy;
    // The callback blocks where the database runs its writes, not in the test, which has to go on
    // to the click and to release(). It holds the semaphore by reference, so the task must have
    // finished before the semaphore goes out of scope.
    auto writing = graph_->database().write([&busy](Connection&) {
        busy.acquire();
        return 0;
    });
    click(QStringLiteral("row-heart-s1"));
    // The id changes between the press and its answer. The error belongs to the press on s1 and
    // must still be told, while the heart now shows s2 and must stay unliked.
    heart->setProperty("songId", QStringLiteral("s2"));
    busy.release();
    runTask(std::move(writing));
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(noticeLine(), QStringLiteral("error Could not update like status."));
    EXPECT_FALSE(heart->property("liked").toBool());
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue"), 0) << "nothing half-written";

    // Pressed, and the screen goes before the store can answer: the writer
    // is held busy until then.
    notices_.dismiss();
    QSemaphore gate;
    auto held = graph_->database().write([&gate](Connection&) {
        gate.acquire();
        return 0;
    });
    click(QStringLiteral("row-heart-s2"));
    // QML lets go of the source before it is deleted, so the heart holds no dangling pointer. The
    // writer is released after the deletion, so the failure arrives when there is no source left
    // to report it; notices_ is still alive and would show a stray message.
    heart->setProperty("source", QVariant::fromValue<QObject*>(nullptr));
    source_.reset();
    gate.release();
    runTask(std::move(held));
    // The failure still arrives: wait for the writer to have answered.
    runTask(graph_->database().execute(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(notices_.visible()) << "the screen went before the failure came: " << noticeLine().toStdString();
}

TEST_F(SongControlsTest, TheGlyphAndIconFollowTheDownloadState)
{
    // A running transfer's progress as the download cells publish it: the
    // service requeues a "downloading" row it did not start itself.
    auto running = std::make_shared<ValueCell<SongDownloadState>>(
        QStringLiteral("running"), SongDownloadState{SongDownloadStatus::downloading, 0.455});
    EntityMenuSources sources = entityMenuSourcesOf(*graph_);
    // For s1 the lookup gives the hand-driven cell, for other ids the graph's own. The
    // init-capture copies the old function before the assignment replaces it; calling
    // sources.songDownloadState from inside would refer to the new lambda itself.
    sources.songDownloadState = [running, stored = sources.songDownloadState](const QString& id) {
        return id == QLatin1String("s1") ? running : stored(id);
    };
    // Replaces the source made in SetUp, before load() hands its pointer to QML. The notices
    // belong to the old object and have to be set again on the new one.
    source_ = std::make_unique<SongStatusSource>(sources, actions_.get());
    source_->setNotices(&notices_);
    // s2 gets a 'rolling' row and so counts as cached, while s3 below gets a permanent one and
    // counts as downloaded. The two states differ in what their icon offers.
    exec("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
         "download_status) VALUES ('s2', '/nowhere/s2.mp3', 10, 'mp3', 10, 'rolling', 'complete')");
    downloaded(QStringLiteral("s3"));
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Column {
        SongDownloadStatusGlyph { objectName: "glyph1"; source: songSource; songId: "s1" }
        SongDownloadStatusGlyph { objectName: "glyph2"; source: songSource; songId: "s2" }
        SongDownloadStatusIcon { objectName: "icon2"; source: songSource; songId: "s2" }
        SongDownloadStatusIcon { objectName: "icon3"; source: songSource; songId: "s3" }
    }
)")));
    auto* ring = item(QStringLiteral("glyph1"));
    ASSERT_TRUE(waitUntil([&] { return ring->property("implicitWidth").toDouble() > 0; }));
    ASSERT_NE(item(QStringLiteral("song-download-status-ring")), nullptr);
    EXPECT_EQ(ring->property("implicitWidth").toDouble(), 18) << "14 and 4 at the end";
    auto* ringState = ring->property("downloadState").value<QObject*>();
    EXPECT_EQ(ringState->property("glyphLabel").toString(), QString::fromUtf8("Downloading…"));
    EXPECT_EQ(ringState->property("glyphValue").toString(), QStringLiteral("46%"));
    // No wait is needed here: the cell tells its listeners during setValue, so the next line
    // already reads the new percentage. A full fraction of 1.0 gives "100%" while the state is
    // still downloading.
    running->setValue({SongDownloadStatus::downloading, 1.0});
    EXPECT_EQ(ringState->property("glyphValue").toString(), QStringLiteral("100%"));

    auto* onlyCached = item(QStringLiteral("glyph2"));
    auto* cachedIcon = item(QStringLiteral("icon2"));
    // The icon is awaited first, since it shares the song with the glyph: once it says cached, the
    // glyph's zero width is the cached state's own and not the look of a status still to come.
    ASSERT_TRUE(waitUntil([&] { return cachedIcon->property("status").value<SongDownloadStatus>() == SongDownloadStatus::cached; }));
    EXPECT_EQ(onlyCached->property("implicitWidth").toDouble(), 0);
    EXPECT_FALSE(onlyCached->isVisible());
    EXPECT_EQ(cachedIcon->property("message").toString(), QString::fromUtf8("Cached — tap to download"));

    // Downloaded: the check asks before the file goes; "no" keeps it.
    auto* done = item(QStringLiteral("icon3"));
    ASSERT_TRUE(waitUntil([&] { return done->property("status").value<SongDownloadStatus>() == SongDownloadStatus::downloaded; }));
    // First "no", then "yes", on the same item. The recorded question proves that the first press
    // reached the confirmation, so the row still being there is the effect of the answer and not
    // of a missed click.
    confirmAnswer_ = false;
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(done));
    ASSERT_TRUE(waitUntil([&] { return questions_.size() == 1; }));
    EXPECT_EQ(questions_.front(), QStringLiteral("Remove Download?"));
    EXPECT_EQ(count("SELECT count(*) FROM cached_tracks WHERE song_id = 's3'"), 1);
    confirmAnswer_ = true;
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(done));
    ASSERT_TRUE(waitUntil([&] { return done->property("status").value<SongDownloadStatus>() == SongDownloadStatus::none; }));
    EXPECT_EQ(count("SELECT count(*) FROM cached_tracks WHERE song_id = 's3'"), 0);
}

TEST_F(SongControlsTest, TheRatingAsksForTheNextRatingAndNeverChangesByItself)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    RatingWidget {
        id: stars
        objectName: "stars"
        property var asked: []
        rating: 3
        onRated: function(rating) { asked = asked.concat([rating]) }
    }
)")));
    auto* stars = item(QStringLiteral("stars"));
    click(QStringLiteral("ratingStar-3"));
    // The QML handler assigns a new array for each request instead of changing the old one, so the
    // list read here keeps the requests in order.
    ASSERT_TRUE(waitUntil([&] { return stars->property("asked").toList().size() == 1; }));
    EXPECT_EQ(stars->property("asked").toList().at(0).toInt(), 0) << "the current star clears";
    EXPECT_EQ(stars->property("rating").toInt(), 3) << "the caller stores it";
    // Plays the caller's part by storing a new rating. With none stored, the same star that asked
    // for 0 before now asks for 3.
    stars->setProperty("rating", -1);
    click(QStringLiteral("ratingStar-3"));
    ASSERT_TRUE(waitUntil([&] { return stars->property("asked").toList().size() == 2; }));
    EXPECT_EQ(stars->property("asked").toList().at(1).toInt(), 3);
    auto* third = item(QStringLiteral("ratingStar-3"));
    EXPECT_EQ(third->property("width").toDouble(), 48);
}

// One wide track row with the desktop actions as its trailing view.
constexpr const char* kActionsRow = R"(
    AdaptiveTrackRow {
        id: row
        objectName: "row"
        y: 100
        width: 1200
        title: "Song"
        artist: "Joni"
        album: "Blue"
        durationSeconds: 200
        trailing: Component {
            DesktopSongActions { source: songSource; songId: "%1"; keyPrefix: "album-song"; song: ({ id: "%1" }) }
        }
    }
    Button { objectName: "elsewhere"; y: 300; text: "Elsewhere" }
)";

TEST_F(SongControlsTest, RowActionsAreQuietUntilHoverOrFocusExceptALikeOrADownloadState)
{
    // Each song gets one trait: s1 is liked, s2 is queued, s3 has neither. A resting row dims its
    // actions to 0.35, but an icon that carries a state stays at 1.0, so s1 keeps its heart and s2
    // its download icon at full strength.
    runTask(StarSyncDao(graph_->database()).toggleSongLike(QStringLiteral("s1")));
    exec("INSERT INTO download_queue (song_id, status, added_at) VALUES ('s2', 'queued', 1)");
    struct Case {
        const char* song;
        double heart;
        double download;
    };
    for (const Case& c : {Case{"s1", 1.0, 0.35}, Case{"s2", 0.35, 1.0}, Case{"s3", 0.35, 0.35}}) {
        SCOPED_TRACE(c.song);
        // The window is 1,280 wide to hold the 1,200 wide row, which the next check confirms to be
        // in wide mode. In another mode the heart and the download icon would not be laid out
        // inline.
        ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kActionsRow).arg(QString::fromLatin1(c.song)), 1280, 600));
        auto* row = item(QStringLiteral("row"));
        ASSERT_EQ(row->property("mode").toInt(), int(TrackRowMode::wide));
        auto* heart = item(QStringLiteral("desktopSongActionsHeart"));
        auto* download = item(QStringLiteral("desktopSongActionsDownload"));
        auto* more = item(QStringLiteral("desktopSongActionsMore"));
        ASSERT_TRUE(heart && download && more);
        // The opacities fade, so the three are polled together until each lies within a millionth
        // of its target. Checking them one after another could accept a moment in the middle of a
        // fade.
        auto settledAt = [&](double h, double d, double m) {
            return waitUntil([&] {
                return std::abs(heart->opacity() - h) < 1e-6 && std::abs(download->opacity() - d) < 1e-6
                       && std::abs(more->opacity() - m) < 1e-6;
            });
        };
        // Moves the pointer below the row, which lies near y 100, so that a hover left from the
        // step before does not count as this row's.
        QTest::mouseMove(window_.get(), QPoint(790, 590));
        EXPECT_TRUE(settledAt(c.heart, c.download, 0.35)) << heart->opacity() << " " << download->opacity();

        QTest::mouseMove(window_.get(), centreOf(row));
        EXPECT_TRUE(settledAt(1, 1, 1)) << "hovered";
        QTest::mouseMove(window_.get(), QPoint(790, 590));
        EXPECT_TRUE(settledAt(c.heart, c.download, 0.35)) << "left";

        // The keyboard reaching "More" brings the whole group up.
        const QString moreKey = QStringLiteral("album-song-menu-") + QString::fromLatin1(c.song);
        // The number of Tab presses is bounded, so a control that the keyboard cannot reach fails
        // the assertion below and does not loop for ever.
        for (int tab = 0; tab < 6 && !item(moreKey)->hasActiveFocus(); ++tab) {
            QTest::keyClick(window_.get(), Qt::Key_Tab);
        }
        ASSERT_TRUE(item(moreKey)->hasActiveFocus());
        EXPECT_TRUE(settledAt(1, 1, 1)) << "focused";
        item(QStringLiteral("elsewhere"))->forceActiveFocus();
        EXPECT_TRUE(settledAt(c.heart, c.download, 0.35)) << "focus left";
        window_.reset();
    }
}

// Animation time that moves only when told to: an animation that starts
// stays at its first value.
class HeldAnimationClock : public QAnimationDriver {
public:
    // The driver is in force for exactly the object's lifetime. Uninstalling it in the destructor
    // gives later tests running animations again; under this clock they would wait in vain for a
    // fade to end.
    HeldAnimationClock() { install(); }
    ~HeldAnimationClock() override { uninstall(); }
    qint64 elapsed() const override { return 0; }
};

TEST_F(SongControlsTest, NewRowsMakeTheirActionsAtTheirRestingOpacityWithoutAFade)
{
    // Installed before the window is loaded, so that animations started while the row is created
    // already run on the held time.
    const HeldAnimationClock clock;
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kActionsRow).arg(QStringLiteral("s3")), 1280, 600));
    QTest::mouseMove(window_.get(), QPoint(790, 590));
    // A fade from full would stand still at full under the held clock.
    for (const char* name : {"desktopSongActionsHeart", "desktopSongActionsDownload", "desktopSongActionsMore"}) {
        SCOPED_TRACE(name);
        QQuickItem* action = item(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isVisible());
        // Read at once, without waiting: the value must be the resting one from the start, not one
        // reached in time.
        EXPECT_DOUBLE_EQ(action->opacity(), 0.35);
    }
}

// A wide row whose More opens the song's menu.
constexpr const char* kMenuRow = R"(
    Item {
        anchors.fill: parent
        AppNoticeScope.controller: testNotices
        AdaptiveTrackRow {
            objectName: "row"
            y: 100
            width: 1200
            title: "Song"
            artist: "Joni"
            album: "Blue"
            durationSeconds: 200
            trailing: Component {
                DesktopSongActions { source: songSource; song: ({ id: "s2" }); keyPrefix: "album-song"; contextMenu: menu }
            }
        }
    }
    EntityContextMenu { id: menu; objectName: "menu"; anchors.fill: parent; model: menuModel }
)";

TEST_F(SongControlsTest, RowActionsArePlainUntilReachedAndThenActAsControlsByPointerOrKeyboard)
{
    const QString heartKey = QStringLiteral("album-song-heart-s2");
    const QString moreKey = QStringLiteral("album-song-menu-s2");
    // The plain icon and the control that takes its place share one objectName, so the class tells
    // them apart. For the same reason the tests ask for the item by name again after each step, as
    // a kept pointer could refer to the replaced one.
    auto isControl = [&](const QString& name) {
        QQuickItem* found = item(name);
        return found && found->inherits("QQuickAbstractButton");
    };
    enum class Way { pointer, keyboard };
    for (const Way way : {Way::pointer, Way::keyboard}) {
        SCOPED_TRACE(way == Way::pointer ? "pointer" : "keyboard");
        ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kMenuRow), 1280, 600));
        QTest::mouseMove(window_.get(), QPoint(1270, 590));
        ASSERT_TRUE(waitUntil([&] { return shown(heartKey) && shown(moreKey); }));
        EXPECT_FALSE(isControl(heartKey)) << "a row nobody reached shows plain icons";
        EXPECT_FALSE(isControl(moreKey));

        if (way == Way::pointer) {
            QQuickItem* more = item(moreKey);
            QTest::mouseMove(window_.get(), centreOf(more));
            ASSERT_TRUE(waitUntil([&] { return isControl(moreKey) && isControl(heartKey); })) << "hovered";
            // Its tooltip is made when it shows.
            ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("tarlo-tooltip-bubble")); }));
            EXPECT_EQ(item(QStringLiteral("tarlo-tooltip-bubble"))->property("message").toString(),
                      QStringLiteral("More"));
            // Looked up afresh, since the hover has replaced the item that more points to.
            QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item(moreKey)));
        } else {
            // The null check matters because a Tab press can replace the icon by its control, and
            // the name may find nothing for a moment.
            for (int tab = 0; tab < 6 && !(item(moreKey) && item(moreKey)->hasActiveFocus()); ++tab) {
                QTest::keyClick(window_.get(), Qt::Key_Tab);
            }
            ASSERT_TRUE(item(moreKey)->hasActiveFocus());
            EXPECT_TRUE(isControl(moreKey)) << "the keyboard reaching an icon makes the controls";
            QTest::keyClick(window_.get(), Qt::Key_Space);
        }
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("entityMenu-addQueue")); })) << "More opens the menu";
        // The menu has to be closed before the heart is pressed, or it would lie over the row and
        // take the click.
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("entityMenu-addQueue")); }));

        // The heart that became a control stores a like as the plain one would.
        click(heartKey);
        ASSERT_TRUE(waitUntil([&] {
            return count("SELECT count(*) FROM star_sync_queue WHERE item_id = 's2' AND action = 'star'") == 1;
        }));
        // Undoes the like and empties the queue for the second round. Were s2 still liked, the
        // next press would take the like back and no 'star' entry would come.
        runTask(StarSyncDao(graph_->database()).toggleSongLike(QStringLiteral("s2")));
        exec("DELETE FROM star_sync_queue");
        window_.reset();
    }
}

// A header measures the actions' column by the model alone: its width is
// what the built actions take, in and outside a row.
TEST_F(SongControlsTest, TheActionsModelsWidthIsWhatTheActionsTake)
{
    const struct {
        const char* name;
        bool inRow;
        const char* mode;
        bool remote;
        int window;
    } cases[] = {
        {"wide row", true, "wide", false, 800},
        {"medium row", true, "medium", false, 800},
        {"remote song, wide row", true, "wide", true, 800},
        {"remote song, compact row", true, "compact", true, 800},
        {"outside a row, narrow window", false, "wide", false, 800},
        {"outside a row, wide window", false, "compact", false, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One string of inputs goes into both the built actions and the bare model, so the two
        // cannot be given different settings. Remoteness comes from the isRemote property here, as
        // s1 is an ordinary library id.
        const QString inputs = QStringLiteral("inRow: %1; rowMode: TrackRows.TrackRowMode.%2; isRemote: %3")
                                   .arg(c.inRow ? "true" : "false", c.mode, c.remote ? "true" : "false");
        ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Item {
        DesktopSongActions { objectName: "actions"; source: songSource; songId: "s1"; %1 }
        DesktopSongActionsModel { objectName: "shape"; windowWidth: %2; %1 }
    })").arg(inputs).arg(c.window),
                                     c.window, 600));
        QQuickItem* actions = item(QStringLiteral("actions"));
        QObject* shape = window_->findChild<QObject*>(QStringLiteral("shape"));
        ASSERT_TRUE(actions && shape);
        // Checked first, because two widths of 0 would also be equal and would hide actions that
        // were not built.
        EXPECT_GT(actions->implicitWidth(), 0);
        EXPECT_EQ(shape->property("width").toDouble(), actions->implicitWidth());
        window_.reset();
    }
}

TEST_F(SongControlsTest, APlainRowHeartTappedWithoutHoverStoresTheLikeThoughTheTapMadeTheControls)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kMenuRow), 1280, 600));
    const QString heartKey = QStringLiteral("album-song-heart-s2");
    ASSERT_TRUE(waitUntil([&] { return shown(heartKey); }));
    // Makes sure that no earlier hover has already turned the icon into a control, as the test
    // would then miss the plain icon's own handling.
    ASSERT_FALSE(item(heartKey)->inherits("QQuickAbstractButton"));
    // A touch brings no hover: the plain icon itself takes the tap.
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint at = centreOf(item(heartKey));
    // The row's tapped signal is reached by its name at run time, which is why the spy uses the
    // string form.
    QSignalSpy rowTapped(item(QStringLiteral("row")), SIGNAL(tapped()));
    // Press and release are two statements because each temporary sequence sends its event when it
    // is destroyed, at the end of its line. The press can thus make the controls before the
    // release comes.
    QTest::touchEvent(window_.get(), touch).press(0, at);
    QTest::touchEvent(window_.get(), touch).release(0, at);
    ASSERT_TRUE(waitUntil([&] {
        return count("SELECT count(*) FROM star_sync_queue WHERE item_id = 's2' AND action = 'star'") == 1;
    }));
    EXPECT_EQ(rowTapped.count(), 0) << "the tap was the heart's, not the row's";
}

TEST_F(SongControlsTest, MoreOpensTheSongsMenuAtItsCentreAndItsQueueEntryReachesTheQueueController)
{
    // The row control gets just an id in its song, so the title "Song 2" in the notice has to come
    // from the store. The window is 1,099 wide, one below the width at which the heart would be
    // shown inline.
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Item {
        objectName: "screen"
        anchors.fill: parent
        AppNoticeScope.controller: testNotices
        DesktopSongActions {
            objectName: "actions"
            source: songSource
            song: ({ id: "s2" })
            keyPrefix: "home-song"
            contextMenu: menu
        }
    }
    EntityContextMenu { id: menu; objectName: "menu"; anchors.fill: parent; model: menuModel }
)"),
                                 1099, 700));
    EXPECT_FALSE(shown(QStringLiteral("desktopSongActionsHeart"))) << "1,099 wide: only More";
    click(QStringLiteral("home-song-menu-s2"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("entityMenu-addQueue")); }));
    EXPECT_EQ(item(QStringLiteral("entityMenu-addQueue"))->height(), 48) << "every entry is 48 px high";
    click(QStringLiteral("entityMenu-addQueue"));
    ASSERT_TRUE(waitUntil([&] { return !queueHandler_->added.isEmpty(); }));
    EXPECT_EQ(queueHandler_->added, QStringList{"s2"});
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(noticeLine(), QStringLiteral("success \"Song 2\" added to queue."));

    // A failing queue is an error; a superseded one says nothing.
    struct Case {
        std::exception_ptr failure;
        const char* notice;
    };
    // Both failures are thrown by the same handler, and their type decides: an ordinary exception
    // gives the error notice, a cancellation means that newer work took over and gives none.
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("engine gone")),
         "error Playback action failed. Please try again."},
        {std::make_exception_ptr(OperationCancelledException(QStringLiteral("superseded"))), nullptr},
    };
    for (const Case& c : cases) {
        notices_.dismiss();
        queueHandler_->failure = c.failure;
        // The spy is set before the menu opens. Waiting for its signal lets the menu finish
        // closing, so that the next round's click meets the row and not a menu on its way out.
        QSignalSpy closed(item(QStringLiteral("menu")), SIGNAL(closed()));
        click(QStringLiteral("home-song-menu-s2"));
        click(QStringLiteral("entityMenu-playNext"));
        ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
        if (c.notice) {
            ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
            EXPECT_EQ(noticeLine(), QLatin1String(c.notice));
        } else {
            runTask(graph_->database().execute(QStringLiteral("SELECT 1")));
            QCoreApplication::processEvents();
            EXPECT_FALSE(notices_.visible());
        }
    }
    // Both rounds failed before anything was recorded. An entry here would mean that a play-next
    // request got through in spite of its failure.
    EXPECT_TRUE(queueHandler_->next.isEmpty());
}

// The anchored album menu tells only a whole run's success: a failed add or
// like is not told and passes on to the launcher's log; a superseded add
// ends quietly.
TEST_F(SongControlsTest, TheAnchoredAlbumMenusQueueAndLikeFailuresPassOnUntoldAndASupersededAddIsQuiet)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Item { objectName: "card"; width: 100; height: 40; AppNoticeScope.controller: testNotices }
)")));
    QObject* card = item(QStringLiteral("card"));
    // Opening loads the album asynchronously, so the entry is chosen after both the loaded flag
    // and the title are there. The card is passed as the place of the action, whose notice scope
    // leads to notices_. The ASSERT leaves just the lambda, hence the wrapper around each call.
    auto chooseOnAlbum = [&](AlbumContextAction action) {
        menuModel_->openAlbum(QStringLiteral("al1"), true);
        ASSERT_TRUE(waitUntil([&] { return menuModel_->loaded() && menuModel_->title() == QLatin1String("Blue"); }));
        menuModel_->choose(card, int(action));
    };
    const QString passedOn = QStringLiteral("Album menu action failed");
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QStringList added;
        const char* notice;
        const char* logged;
    };
    // The three outcomes exclude each other: a notice, a log line, or neither. The log line
    // carries the exception's type as well as its message, so "engine gone" appears after
    // std::runtime_error.
    const Case cases[] = {
        {"every song in album order", nullptr, {"s1", "s2", "s3"}, "success Album added to queue", nullptr},
        {"a failing queue", std::make_exception_ptr(std::runtime_error("engine gone")), {}, nullptr,
         "Album menu action failed: std::runtime_error: engine gone"},
        {"superseded", std::make_exception_ptr(OperationCancelledException(QStringLiteral("newer work"))), {}, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices_.dismiss();
        queueHandler_->added.clear();
        queueHandler_->failure = c.failure;
        // Taken before the action, so that warnings from earlier rounds are left out of the
        // comparison.
        const qint64 mark = test::lastWarningMark();
        ASSERT_NO_FATAL_FAILURE(chooseOnAlbum(AlbumContextAction::addToQueue));
        if (c.notice) {
            ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
            EXPECT_EQ(noticeLine(), QLatin1String(c.notice));
        } else if (c.logged) {
            ASSERT_TRUE(waitUntil([&] { return !test::warningsAfter(mark, passedOn).isEmpty(); }));
            EXPECT_EQ(test::warningsAfter(mark, passedOn), QStringList{QString::fromLatin1(c.logged)});
            EXPECT_FALSE(notices_.visible()) << noticeLine().toStdString();
        } else {
            // The silent case needs the same barrier as before: the statement and processEvents
            // give a late notice or warning the chance to appear before its absence is checked.
            runTask(graph_->database().execute(QStringLiteral("SELECT 1")));
            QCoreApplication::processEvents();
            EXPECT_FALSE(notices_.visible()) << noticeLine().toStdString();
            EXPECT_EQ(test::warningsAfter(mark, passedOn), QStringList{});
        }
        EXPECT_EQ(queueHandler_->added, c.added);
    }

    // The album's like goes through the star-sync queue; a refused write is
    // only logged.
    queueHandler_->failure = nullptr;
    notices_.dismiss();
    ASSERT_NO_FATAL_FAILURE(chooseOnAlbum(AlbumContextAction::toggleLike));
    ASSERT_TRUE(waitUntil([&] { return count("SELECT count(*) FROM star_sync_queue WHERE item_id = 'al1'") == 1; }));
    // Created after the first like has been stored, so just the second toggle is refused. The new
    // mark on the next line separates its warning from the queue failure logged earlier.
    exec("CREATE TRIGGER refuse_album_likes BEFORE UPDATE OF starred ON albums BEGIN SELECT RAISE(ABORT, 'no'); END");
    const qint64 mark = test::lastWarningMark();
    ASSERT_NO_FATAL_FAILURE(chooseOnAlbum(AlbumContextAction::toggleLike));
    ASSERT_TRUE(waitUntil([&] { return !test::warningsAfter(mark, passedOn).isEmpty(); }));
    EXPECT_FALSE(notices_.visible()) << noticeLine().toStdString();
}

TEST_F(SongControlsTest, AnAlbumMenuOffersDeleteOnlyWhileEverySongIsDownloaded)
{
    // Puts "-" in front of an entry that has a divider above it, so one list of strings checks
    // order, text and dividers together: "-Delete Download" is that entry set apart from the rest.
    auto labels = [&] {
        QStringList out;
        for (int row = 0; row < menuModel_->rowCount(); ++row) {
            const QModelIndex at = menuModel_->index(row);
            out << (at.data(EntityMenuViewModel::DividerBeforeRole).toBool() ? QStringLiteral("-") : QString())
                       + at.data(EntityMenuViewModel::LabelRole).toString();
        }
        return out;
    };
    for (const char* id : {"s1", "s2", "s3"}) {
        downloaded(QString::fromLatin1(id));
    }
    menuModel_->openAlbum(QStringLiteral("al1"), false);
    ASSERT_TRUE(waitUntil([&] { return labels().contains(QStringLiteral("-Delete Download")); }))
        << labels().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(labels(), (QStringList{"Open Album", "Play Album", "Add to Queue", "Add to Playlist", "Like",
                                     "-Delete Download"}));
    EXPECT_TRUE(menuModel_->index(5).data(EntityMenuViewModel::DestructiveRole).toBool()) << "in the error colour";

    // The menu stays open while one of the three downloads goes. It has to follow the database by
    // itself and swap its last entry, as two downloaded songs out of three no longer allow a
    // delete for the whole album.
    exec("DELETE FROM cached_tracks WHERE song_id = 's2'");
    ASSERT_TRUE(waitUntil([&] { return labels().contains(QStringLiteral("Download Album")); }));
    EXPECT_FALSE(labels().contains(QStringLiteral("-Delete Download")));

    // An album the library does not hold: only open, like and download.
    menuModel_->openAlbum(QStringLiteral("al-missing"), true);
    ASSERT_TRUE(waitUntil([&] { return menuModel_->loaded(); }));
    EXPECT_EQ(labels(), (QStringList{"Open Album", "Play Album", "Add to Queue", "Add to Playlist", "Like",
                                     "Download Album"}));
    // Rows 1 to 3 are Play Album, Add to Queue and Add to Playlist, which need songs that the
    // library does not have. They are disabled and not removed, so the entries keep their places.
    for (int row : {1, 2, 3}) {
        EXPECT_FALSE(menuModel_->index(row).data(EntityMenuViewModel::EnabledRole).toBool()) << row;
    }
}

TEST_F(SongControlsTest, RemovingAWaitingQueueEntryDropsItsRetryTimeAndItsRow)
{
    // The failed entry with two retries is the one to remove; the queued s2 is there to show that
    // the removal goes by id and leaves its neighbour alone.
    exec("INSERT INTO download_queue (song_id, status, added_at, retry_count) VALUES ('s1', 'failed', 1, 2)");
    exec("INSERT INTO download_queue (song_id, status, added_at) VALUES ('s2', 'queued', 1)");
    const qint64 id = count("SELECT id FROM download_queue WHERE song_id = 's1'");
    DownloadService& service = graph_->downloads().downloadService();
    // The retry time is kept in memory under the queue row's id, apart from the table. Sixty
    // seconds ahead it is still pending when the entry goes, so deleting the row alone would leave
    // it behind.
    service.retryNotBefore().insert(id, QDateTime::currentDateTimeUtc().addSecs(60));
    runTask(service.removeQueuedEntry(id));
    EXPECT_FALSE(service.retryNotBefore().contains(id));
    EXPECT_FALSE(service.cancelReasonFor(id).has_value()) << "no transfer ran for it";
    EXPECT_EQ(count("SELECT count(*) FROM download_queue WHERE song_id = 's1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM download_queue WHERE song_id = 's2'"), 1);
}

TEST_F(SongControlsTest, CopiedFailureDetailsLeaveWithoutCredentialsAndSaySo)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Item { objectName: "queueRow"; width: 100; height: 40; AppNoticeScope.controller: testNotices }
)")));
    DownloadQueueTableData row;
    row.failureReason = DownloadFailureReason::network;
    row.failureDetail = QStringLiteral("http://me:pw@10.0.0.5:4533/rest/x?u=a&t=b");
    // The row item is passed so that the notice can find its controller through the scope around
    // it. Clipboard and notice are read without waiting, as both are set within this call.
    copyDownloadFailureDetails(item(QStringLiteral("queueRow")), row);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("network: "))) << copied.toStdString();
    for (const char* secret : {"me:pw", "10.0.0.5", "u=a", "t=b"}) {
        EXPECT_FALSE(copied.contains(QLatin1String(secret))) << copied.toStdString();
    }
    EXPECT_EQ(noticeLine(), QStringLiteral("success Error details copied"));
}

TEST_F(SongControlsTest, AtDesktopSizeTheNoticePillAndThePopoverCardAreDrawnInTheirThemeRoles)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    Item { objectName: "roles"; property color surfaceHigh: Theme.colors.surfaceContainerHigh
           property color surfaceHighest: Theme.colors.surfaceContainerHighest; property bool dark: Theme.dark }
    AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: testNotices }
    Button { objectName: "anchor"; x: 620; y: 700; width: 40; height: 40 }
    AnchoredPopover { objectName: "popover"; preferredWidth: 440; maxHeight: 640
        Item { implicitHeight: 300; width: parent.width } }
)"),
                                 1280, 800));
    notices_.show(QStringLiteral("Album added to queue"), AppNoticeLevel::success);
    auto* popover = window_->contentItem()->findChild<QObject*>(QStringLiteral("popover"));
    QMetaObject::invokeMethod(popover, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item(QStringLiteral("anchor")))));
    // Both the popover and the pill must have finished their fades before the grab; a
    // half-transparent surface would mix with the background colour and match no theme role.
    ASSERT_TRUE(waitUntil([&] { return popover->property("progress").toDouble() == 1.0; }));
    auto* pill = item(QStringLiteral("noticePill"));
    ASSERT_TRUE(waitUntil([&] { return pill && pill->opacity() == 1.0; }));
    auto* card = item(QStringLiteral("desktopAnchoredPopover"));
    ASSERT_NE(card, nullptr);

    const QImage grab = window_->grabWindow();
    // Equal sizes mean one image pixel for each scene unit, so the scene points below can be used
    // directly as pixel positions.
    ASSERT_EQ(grab.size(), QSize(1280, 800));
    QObject* roles = item(QStringLiteral("roles"));
    // The pill's role depends on the theme: the highest surface in dark, the high one in light.
    // The card uses the high surface in both.
    const QColor pillRole = roles->property(roles->property("dark").toBool() ? "surfaceHighest" : "surfaceHigh")
                                .value<QColor>();
    const QColor cardRole = roles->property("surfaceHigh").value<QColor>();
    // Allows a difference of 2 in each colour channel, so that rounding while drawing does not
    // fail the test, though a wrong role still would if it differs by more.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
               && std::abs(a.blue() - b.blue()) <= 2;
    };
    // Inside the pill's round end, clear of its icon and text; inside the card, clear of its edge.
    const QPoint inPill = pill->mapToScene(QPointF(pill->width() - pill->height() / 2, 4)).toPoint();
    // The popover's content is an empty item, so the middle of the card shows its bare surface.
    const QPoint inCard = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    EXPECT_TRUE(near(grab.pixelColor(inPill), pillRole)) << grab.pixelColor(inPill).name().toStdString();
    EXPECT_TRUE(near(grab.pixelColor(inCard), cardRole)) << grab.pixelColor(inCard).name().toStdString();
    // The anchor ends at y 740 in a window 800 high. The 60 left below cannot take content 300
    // high, so the card has to go above.
    EXPECT_TRUE(popover->property("tailAbove").toBool()) << "the anchor sits low: the card opens above";
    EXPECT_TRUE(shown(QStringLiteral("desktopAnchoredPopoverTail")));
}

} // namespace
} // namespace tarlo
