// What the song, album and artist menus do once an entry is chosen, over a
// real database file, a real router and the notice scope of the caller.

#include "app/qml_types/qml_types.h"
#include "support/inert_nav_context.h"
#include "support/logged_warnings.h"
#include "app/wiring/entity_menu_services.h"
#include "common_widgets/app_notices.h"
#include "features/library/presentation/entity_menu_actions.h"
#include "database/daos/library_dao.h"
#include "features/library/data/song_like_service.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"
#include "routing/nav_service.h"

#include "database/dao_test_fixture.h"
#include "common_widgets/entity_menu_fakes.h"

#include <QMetaEnum>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::NoticeLog;
using test::RecordingQueue;
using test::runTask;
using test::waitUntil;

class EntityMenuActionsTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        test::DaoTest::SetUp();
        // The second artist has no songs; it serves as the outside artist in the like test.
        exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Joni'), ('remote-ar', 'Far')"));
        // Songs s1 to s5 share one album, and the album tests expect them in this order.
        for (int i = 1; i <= 5; ++i) {
            addSong(QStringLiteral("s%1").arg(i), QStringLiteral("al1"));
        }
        // These names turn up again in the routes, as in
        // "/library/albums/al1?name=Blue&artist=Joni".
        exec(QStringLiteral("UPDATE songs SET artist_id = 'ar1', artist_name = 'Joni', album_name = 'Blue'"));
        // Must come before the attached notice scope is asked for, since Qt finds attached
        // properties through the type registration.
        qml_register_types_Tarlo();
        // Owned here so that a test can destroy it in the middle of an action, as when a page
        // closes.
        caller_ = std::make_unique<QQuickItem>();
        // Ties the caller to notices_; a notice shown for the caller then lands in log_. Passing
        // true creates the attached object if it does not exist yet.
        qobject_cast<AppNoticeScopeAttached*>(qmlAttachedPropertiesObject<AppNoticeScope>(caller_.get(), true))
            ->setController(&notices_);
        // Feedback fails for every like in these tests, so each passing like also shows that this
        // failure does not disturb it.
        likes_ = std::make_unique<SongLikeService>(SongLikeService::Deps{
            .database = *db_,
            .submitFeedback = [](QString, bool) -> QCoro::Task<void> {
                // Nothing awaits it: its failure is the launcher's to catch.
                throw std::runtime_error("feedback service down");
                // Never reached, but it turns the lambda into a coroutine, so the exception is
                // kept in the task instead of leaving the call itself.
                co_return;
            },
        });
        // The services hold plain pointers to fixture members, so those must outlive actions_.
        // Designated initializers have to follow the order in which the struct declares its
        // fields.
        EntityMenuServices services{
            .database = db_.get(),
            .queue = &queue_,
            .artistPlayback = &artists_,
            .playlists = &playlists_,
            .openArtist = openArtistThrough(&nav_),
            .openAlbum = openAlbumThrough(&nav_),
            .notify = showEntityActionNotice,
            .prefetchAlbum = [this](const QString& id) { prefetched_.append(QStringLiteral("album:") + id); },
            .prefetchArtist = [this](const QString& id) { prefetched_.append(QStringLiteral("artist:") + id); },
            .confirm = [this](QObject*, ConfirmQuestion question) -> QCoro::Task<bool> {
                // Noted before the caller may go, so the question is on record in either case.
                questions_.append(question);
                if (closeDuringConfirm_) {
                    caller_.reset();
                }
                // Still answers yes after the caller was destroyed, so that only the missing
                // caller can stop the removal.
                co_return confirmAnswer_;
            },
            .downloadSong = [this](QObject*, QString id, std::optional<QString>) -> QCoro::Task<void> {
                // Songs, albums and removals go into one list under their own prefix; a single
                // comparison thus covers kind, ids and order.
                downloads_.append(QStringLiteral("song:") + id);
                co_return;
            },
            .downloadAlbum = [this](QObject*, QString id) -> QCoro::Task<void> {
                downloads_.append(QStringLiteral("album:") + id);
                co_return;
            },
            .removeDownloads = [this](QStringList ids) -> QCoro::Task<void> {
                downloads_.append(QStringLiteral("remove:") + ids.join(QLatin1Char(',')));
                co_return;
            },
            .songLikes = likes_.get(),
            .tellPlaybackLike = [this](QString id, bool liked) -> QCoro::Task<void> {
                // Noted before the wait, which lets a test see that the player was told while the
                // like is still open.
                playbackLikes_.append(id + (liked ? QStringLiteral("=liked") : QStringLiteral("=unliked")));
                if (playbackGate_) {
                    // A copy in the coroutine frame keeps the wait independent of the optional.
                    // Copies share one state: completing playbackGate_ releases this one too.
                    const Completer<Unit> gate = *playbackGate_;
                    co_await gate.wait();
                }
            },
        };
        actions_ = std::make_unique<EntityMenuActions>(std::move(services));
    }
    void TearDown() override
    {
        // The actions go first because they point to the like service and the database; the like
        // service goes before the base class ends the database.
        actions_.reset();
        likes_.reset();
        test::DaoTest::TearDown();
    }

    SongsTableData song(const QString& id)
    {
        const auto rows = runTask(LibraryDao(*db_).getSongsByIds({id}));
        // On no match the test fails here and value(0) returns an empty row instead of reading
        // past the end. ASSERT_EQ cannot be used in a function that returns a value.
        EXPECT_EQ(rows.size(), 1) << id.toStdString();
        return rows.value(0);
    }
    QList<SongsTableData> album() { return runTask(LibraryDao(*db_).getSongsByIds({"s1", "s2", "s3", "s4", "s5"})); }
    qint64 queuedStars(const QString& kind, const QString& id)
    {
        return count(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_type = ? AND item_id = ?"),
                     {kind, id});
    }
    void runSong(const QString& id, SongContextAction action)
    {
        // Reads the row anew on each call, so a second toggleLike is given the star that the first
        // one stored.
        runTask(actions_->songAction(caller_.get(), song(id), action));
    }
    // Hands over the five songs of al1 whatever the id is. The liked state is what the test claims
    // the menu showed; it is not read from the database.
    void runAlbum(const QString& id, AlbumContextAction action, bool liked = false)
    {
        AlbumsTableData row;
        row.id = id;
        row.name = QStringLiteral("Blue");
        row.artistName = QStringLiteral("Joni");
        runTask(actions_->albumAction(caller_.get(), id, row, album(), liked, action));
    }

    // Has to stand before log_, which takes it on construction; the router stands before nav_ for
    // the same reason.
    AppNoticeController notices_;
    NoticeLog log_{notices_};
    RecordingQueue queue_;
    test::RecordingArtistPlayback artists_;
    test::RecordingPlaylists playlists_;
    AppRouter router_{SessionRedirectInputs{SessionRoutePhase::ready, false, false}};
    NavService nav_{test::inertNavContext(&router_)};
    QStringList prefetched_;
    QStringList downloads_;
    QStringList playbackLikes_;
    // While set, the playing copy's like update waits for it.
    std::optional<Completer<Unit>> playbackGate_;
    QList<ConfirmQuestion> questions_;
    bool confirmAnswer_ = true;
    bool closeDuringConfirm_ = false;
    // The services before it are destroyed after it, and actions_ goes before likes_, as members
    // are destroyed from the last to the first.
    std::unique_ptr<QQuickItem> caller_;
    std::unique_ptr<SongLikeService> likes_;
    std::unique_ptr<EntityMenuActions> actions_;
};

TEST_F(EntityMenuActionsTest, SongEntriesReachTheQueueTheRouterAndThePlaylistDialog)
{
    struct Case {
        SongContextAction action;
        QStringList queueCalls;
        // "/" stands for an entry that does not navigate, since each case starts there.
        QString location;
        QStringList notices;
    };
    using A = SongContextAction;
    const std::vector<Case> cases = {
        {A::playNow, {"play:s1@0"}, "/", {}},
        {A::addQueue, {"add:s1"}, "/", {"success: \"Song s1\" added to queue."}},
        {A::playNext, {"next:s1"}, "/", {"success: \"Song s1\" added to play next."}},
        {A::openArtist, {}, "/library/artists/ar1?name=Joni", {}},
        {A::openAlbum, {}, "/library/albums/al1?name=Blue&artist=Joni", {}},
    };
    // The cases share one queue, log and router, so all three are set back first; otherwise the
    // route of openArtist would still be there for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(QMetaEnum::fromType<SongContextAction>().valueToKey(int(c.action)));
        queue_.calls.clear();
        log_.shown.clear();
        router_.go(QStringLiteral("/"));
        runSong(QStringLiteral("s1"), c.action);
        EXPECT_EQ(queue_.calls, c.queueCalls);
        EXPECT_EQ(router_.location(), c.location);
        EXPECT_EQ(log_.shown, c.notices);
    }
    // Kept out of the table because it shows in playlists_, which the loop does not compare.
    runSong(QStringLiteral("s2"), A::addPlaylist);
    EXPECT_EQ(playlists_.opened, QList<QStringList>{{"s2"}});
}

TEST_F(EntityMenuActionsTest, QueueFailuresAreErrorsAndACancelledAddSaysNothing)
{
    // Failures are looked up by the text of the call. The error ends as a notice and does not
    // leave the action, or runTask inside runSong would throw.
    queue_.failures[QStringLiteral("add:s1")] = RecordingQueue::Failure::error;
    runSong(QStringLiteral("s1"), SongContextAction::addQueue);
    EXPECT_EQ(log_.shown, QStringList{"error: Playback action failed. Please try again."});

    notices_.dismiss();
    log_.shown.clear();
    // A cancelled call counts as neither success nor error, so not even the "added to play next"
    // notice may appear.
    queue_.failures[QStringLiteral("next:s2")] = RecordingQueue::Failure::cancelled;
    runSong(QStringLiteral("s2"), SongContextAction::playNext);
    EXPECT_TRUE(log_.shown.isEmpty()) << "superseded by newer navigation work";
}

TEST_F(EntityMenuActionsTest, ALikeEndsOnlyOnceThePlayingCopyHasIt)
{
    playbackGate_ = Completer<Unit>();
    QCoro::Task<bool> like = actions_->toggleSongStar(QStringLiteral("s1"));
    // Runs the event loop until the player has been told; from here on the gate is all that the
    // like waits for.
    ASSERT_TRUE(waitUntil([&] { return playbackLikes_.size() == 1; }));
    // A like that did not await the player would be finished by now.
    EXPECT_FALSE(like.isReady());
    playbackGate_->complete();
    EXPECT_TRUE(runTask(std::move(like)));
}

TEST_F(EntityMenuActionsTest, LikeWritesTheStarAndItsQueueRowAndTellsThePlayer)
{
    runSong(QStringLiteral("s1"), SongContextAction::toggleLike);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 's1' AND starred IS NOT NULL")), 1);
    // The queued row carries the star to the server later; it must be there along with the star on
    // the song.
    EXPECT_EQ(texts(QStringLiteral("SELECT action FROM star_sync_queue WHERE item_id = 's1'")),
              QStringList{"star"});
    EXPECT_EQ(playbackLikes_, QStringList{"s1=liked"});
    EXPECT_TRUE(log_.shown.isEmpty()) << "the feedback failure is logged, not shown";

    // Same entry, opposite effect: the row read for this call already has its star.
    runSong(QStringLiteral("s1"), SongContextAction::toggleLike);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 's1' AND starred IS NULL")), 1);
    EXPECT_EQ(playbackLikes_, (QStringList{"s1=liked", "s1=unliked"}));
}

TEST_F(EntityMenuActionsTest, RatingsAreClampedAndTheCurrentStarClears)
{
    struct Case {
        std::optional<int> current;
        int tapped;
        std::optional<qint64> stored;
    };
    // Tapping 7 is cut to 5. Tapping 3 while the menu shows 3 clears the rating to NULL, and
    // tapping 2 over 3 stores 2. The current rating is what the test passes in: the second case
    // says 3 although the first one stored 5.
    for (const Case& c : {Case{std::nullopt, 7, 5}, Case{3, 3, std::nullopt}, Case{3, 2, 2}}) {
        runTask(actions_->rateSong(caller_.get(), song(QStringLiteral("s1")), c.current, c.tapped));
        // The column type is checked first, because reading NULL as an integer gives 0 and a
        // cleared rating would look like a rating of 0.
        const auto stored = runTask(db_->select<std::optional<qint64>>(
            QStringLiteral("SELECT user_rating FROM songs WHERE id = 's1'"), {},
            [](const Statement& s) { return s.columnType(0) == ColumnType::Null ? std::nullopt
                                                                                 : std::optional(s.columnInt64(0)); }));
        EXPECT_EQ(stored.front(), c.stored) << "tapped " << c.tapped;
    }
    // Three ratings leave one row, so a later rating replaces the one still queued.
    EXPECT_EQ(texts(QStringLiteral("SELECT operation || ':' || action FROM star_sync_queue WHERE item_id = 's1' "
                                   "ORDER BY id")),
              QStringList{"rating:2"})
        << "the server gets the last rating";
}

TEST_F(EntityMenuActionsTest, UnavailableSongsExplainThemselvesAndWriteNothing)
{
    addSong(QStringLiteral("ext-9"));
    addSong(QStringLiteral("gone"));
    // This song is unavailable through its deletion mark, the other one through its id alone.
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1000 WHERE id = 'gone'"));
    for (const char* id : {"ext-9", "gone"}) {
        SCOPED_TRACE(id);
        log_.shown.clear();
        notices_.dismiss();
        const SongsTableData row = song(QString::fromLatin1(id));
        for (SongContextAction action : {SongContextAction::toggleLike, SongContextAction::download}) {
            runTask(actions_->songAction(caller_.get(), row, action));
        }
        runTask(actions_->rateSong(caller_.get(), row, std::nullopt, 4));
        actions_->ratingRowTapped(caller_.get(), row);
        // One notice each for like, download, rating and the tap on the rating row.
        EXPECT_EQ(log_.shown.size(), 4);
        EXPECT_EQ(notices_.levelName() + notices_.message(), QStringLiteral("errorNot available for remote tracks."));
    }
    // Refusing has to come before any write: neither the queue nor the songs may show a trace.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE starred IS NOT NULL OR user_rating IS NOT NULL")),
              0);
    EXPECT_TRUE(downloads_.isEmpty());
}

TEST_F(EntityMenuActionsTest, AnAlbumGoesToTheQueueSongBySongAndOnlyAWholeRunIsASuccess)
{
    // Five separate adds but a single notice, shown once the last one is through.
    runAlbum(QStringLiteral("al1"), AlbumContextAction::addToQueue);
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2", "add:s3", "add:s4", "add:s5"}));
    EXPECT_EQ(log_.shown, QStringList{"success: Album added to queue"});

    queue_.calls.clear();
    log_.shown.clear();
    // s3 fails, so s4 and s5 are not tried. What was queued before stays queued, yet no success is
    // claimed.
    queue_.failures[QStringLiteral("add:s3")] = RecordingQueue::Failure::error;
    runAlbum(QStringLiteral("al1"), AlbumContextAction::addToQueue);
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2", "add:s3"})) << "two queued, then the failure stops it";
    EXPECT_EQ(log_.shown, QStringList{"error: Playback action failed. Please try again."});

    // The popup tells only its success: a failure ends the run and passes on.
    queue_.calls.clear();
    log_.shown.clear();
    notices_.dismiss();
    // In popup form the same failure reaches whoever awaits the action, and no notice is shown;
    // the default form above turned it into a notice.
    EXPECT_THROW(runTask(actions_->albumAction(caller_.get(), QStringLiteral("al1"), std::nullopt, album(), false,
                                               AlbumContextAction::addToQueue, EntityMenuForm::popup)),
                 std::exception);
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2", "add:s3"}));
    EXPECT_EQ(log_.shown, QStringList{});
    // Without the failure the popup form does show its success, so the silence above belongs to
    // the error path.
    queue_.failures.clear();
    queue_.calls.clear();
    runTask(actions_->albumAction(caller_.get(), QStringLiteral("al1"), std::nullopt, album(), false,
                                  AlbumContextAction::addToQueue, EntityMenuForm::popup));
    EXPECT_EQ(queue_.calls.size(), 5);
    EXPECT_EQ(log_.shown, QStringList{"success: Album added to queue"});
}

TEST_F(EntityMenuActionsTest, AlbumEntriesPlayOpenListAndDownload)
{
    runAlbum(QStringLiteral("al1"), AlbumContextAction::play);
    // Play passes the whole album in one call, unlike adding to the queue, which goes song by
    // song.
    EXPECT_EQ(queue_.calls, QStringList{"play:s1,s2,s3,s4,s5@0"});
    runAlbum(QStringLiteral("al1"), AlbumContextAction::addToPlaylist);
    EXPECT_EQ(playlists_.opened, (QList<QStringList>{{"s1", "s2", "s3", "s4", "s5"}}));
    runAlbum(QStringLiteral("al1"), AlbumContextAction::open);
    // Opening also starts a prefetch for the album besides changing the route.
    EXPECT_EQ(prefetched_, QStringList{"album:al1"});
    EXPECT_EQ(router_.location(), QStringLiteral("/library/albums/al1?name=Blue&artist=Joni"));
    runAlbum(QStringLiteral("al1"), AlbumContextAction::download);
    // An outside album goes to the download service too: it decides what
    // there is to queue.
    runAlbum(QStringLiteral("ext-al"), AlbumContextAction::download);
    EXPECT_EQ(downloads_, (QStringList{"album:al1", "album:ext-al"}));
    EXPECT_EQ(log_.shown, QStringList{});

    // Opening before the album has loaded: no name yet.
    runTask(actions_->albumAction(caller_.get(), QStringLiteral("al2"), std::nullopt, {}, false,
                                  AlbumContextAction::open));
    // With no album row there is nothing to put into the query, so the route ends at the id.
    EXPECT_EQ(router_.location(), QStringLiteral("/library/albums/al2"));
}

// Outside albums and artists are liked as any other: stored at once and
// queued, for the day a remap gives them a server id.
TEST_F(EntityMenuActionsTest, LikesOfAlbumsAndArtistsAreStoredAndQueuedOutsideOnesToo)
{
    // The outside album needs a row of its own for the star to be stored in; the last album id in
    // the loop gets none here, and for it only the queued row is checked.
    exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('ext-al', 'Far')"));
    struct Case {
        const char* kind;
        const char* id;
    };
    for (const Case& c : {Case{"album", "al1"}, Case{"album", "ext-al"}, Case{"album", "pl-deezer-7"},
                          Case{"artist", "ar1"}, Case{"artist", "remote-ar"}}) {
        SCOPED_TRACE(c.id);
        log_.shown.clear();
        notices_.dismiss();
        const QString id = QString::fromLatin1(c.id);
        // The kind picks the menu to use and is also the item_type that the queued row must have.
        if (QLatin1String(c.kind) == QLatin1String("album")) {
            runAlbum(id, AlbumContextAction::toggleLike, false);
        } else {
            runTask(actions_->artistAction(caller_.get(), id, std::nullopt, false, ArtistContextAction::toggleLike));
        }
        EXPECT_EQ(texts(QStringLiteral("SELECT action FROM star_sync_queue WHERE item_type = ? AND item_id = ?"),
                        {QString::fromLatin1(c.kind), id}),
                  QStringList{"star"});
        EXPECT_EQ(log_.shown, QStringList{});
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'ext-al' AND starred IS NOT NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM artists WHERE id = 'remote-ar' AND starred IS NOT NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE id = 'al1' AND starred IS NOT NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM artists WHERE id = 'ar1' AND starred IS NOT NULL")), 1);

    // "Liked" shown: the menu unlikes.
    runTask(actions_->artistAction(caller_.get(), QStringLiteral("ar1"), std::nullopt, true,
                                   ArtistContextAction::toggleLike));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM artists WHERE id = 'ar1' AND starred IS NULL")), 1);
}

TEST_F(EntityMenuActionsTest, AFailedLikeSaysSoEvenWhenNothingAwaitsIt)
{
    // The trigger breaks only the insert into the queue. The star itself could be written, so an
    // album left without one shows that both writes stand or fall together.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON star_sync_queue BEGIN SELECT RAISE(ABORT, 'full'); END"));
    // Started the way the menu starts it: through the launcher. An album's
    // failed like is not told: it reaches the launcher's log alone.
    const qint64 mark = test::lastWarningMark();
    // Returns without a task to await, hence the wait for the log entry below.
    actions_->runAlbum(caller_.get(), QStringLiteral("al1"), std::nullopt, {}, false, AlbumContextAction::toggleLike);
    ASSERT_TRUE(waitUntil([&] { return !test::warningsAfter(mark, QStringLiteral("Album menu action failed")).isEmpty(); }));
    EXPECT_EQ(test::warningsAfter(mark, QStringLiteral("Album menu action failed: SqliteException")).size(), 1);
    EXPECT_EQ(log_.shown, QStringList{});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums WHERE starred IS NOT NULL")), 0) << "rolled back";

    struct Case {
        std::function<void()> run;
        const char* notice;
    };
    // Unlike the album, a failed like on an artist or a song is told to the user.
    const std::vector<Case> cases = {
        {[&] { actions_->runArtist(caller_.get(), "ar1", std::nullopt, false, ArtistContextAction::toggleLike); },
         "error: Could not update like status."},
        {[&] { actions_->runSong(caller_.get(), song("s1"), SongContextAction::toggleLike); },
         "error: Could not update like status."},
    };
    for (const Case& c : cases) {
        notices_.dismiss();
        log_.shown.clear();
        c.run();
        ASSERT_TRUE(waitUntil([&] { return !log_.shown.isEmpty(); }));
        EXPECT_EQ(log_.shown, QStringList{c.notice});
    }
    // The new trigger reuses the name, so the old one has to go first. It now hits the rating
    // column on songs, which gives the rating its own notice.
    exec(QStringLiteral("DROP TRIGGER refuse"));
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF user_rating ON songs BEGIN SELECT RAISE(ABORT, 'no'); "
                        "END"));
    notices_.dismiss();
    log_.shown.clear();
    actions_->runRating(caller_.get(), song("s1"), std::nullopt, 4);
    ASSERT_TRUE(waitUntil([&] { return !log_.shown.isEmpty(); }));
    EXPECT_EQ(log_.shown, QStringList{"error: Could not update rating."});
}

TEST_F(EntityMenuActionsTest, ArtistEntriesStartItsPlaybackAndOpenItsPage)
{
    using A = ArtistContextAction;
    // The menu's addToQueue arrives as the playback action add; play and shuffle keep their names.
    for (A action : {A::play, A::shuffle, A::addToQueue}) {
        runTask(actions_->artistAction(caller_.get(), QStringLiteral("ar1"), QStringLiteral("Joni"), false, action));
    }
    using P = ArtistPlaybackAction;
    EXPECT_EQ(artists_.starts, (QList<QPair<QString, P>>{{"ar1", P::play}, {"ar1", P::shuffle}, {"ar1", P::add}}));
    runTask(actions_->artistAction(caller_.get(), QStringLiteral("ar1"), QStringLiteral("Joni"), false, A::open));
    EXPECT_EQ(prefetched_, QStringList{"artist:ar1"});
    EXPECT_EQ(router_.location(), QStringLiteral("/library/artists/ar1?name=Joni"));
}

TEST_F(EntityMenuActionsTest, DeletingADownloadAsksFirstAndNotForAGoneCaller)
{
    runSong(QStringLiteral("s1"), SongContextAction::deleteDownload);
    // Stops the test on an empty list, as front() below would then be undefined.
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_EQ(questions_.front(), removeDownloadQuestion());
    EXPECT_EQ(questions_.front().title, QStringLiteral("Remove Download?"));
    EXPECT_TRUE(questions_.front().destructive);
    EXPECT_EQ(downloads_, QStringList{"remove:s1"});

    downloads_.clear();
    // The question is asked again but answered no, and nothing may be removed.
    confirmAnswer_ = false;
    runAlbum(QStringLiteral("al1"), AlbumContextAction::deleteDownload);
    EXPECT_TRUE(downloads_.isEmpty()) << "not confirmed";

    confirmAnswer_ = true;
    runAlbum(QStringLiteral("al1"), AlbumContextAction::deleteDownload);
    // One confirmed question covers the album: all five ids go out in a single call.
    EXPECT_EQ(downloads_, QStringList{"remove:s1,s2,s3,s4,s5"});

    downloads_.clear();
    // The answer is still yes here, so the list stays empty just because the action looks at its
    // caller again after the wait.
    closeDuringConfirm_ = true;
    runTask(actions_->songAction(caller_.get(), song(QStringLiteral("s2")), SongContextAction::deleteDownload));
    EXPECT_TRUE(downloads_.isEmpty()) << "the caller went while the question was open";
}

TEST_F(EntityMenuActionsTest, NothingRunsForACallerThatHasGone)
{
    // Row and location are read while the caller still exists, so that the comparison below has a
    // state from before.
    const SongsTableData row = song(QStringLiteral("s1"));
    const QString start = router_.location();
    // Set while the caller lives, this pointer turns null on its own when the item is destroyed,
    // as it would for a menu whose page has closed.
    QPointer<QObject> gone(caller_.get());
    caller_.reset();
    using S = SongContextAction;
    // These entries span the queue, likes, navigation, downloads and the question, and each one
    // must stop before its first effect.
    for (S action : {S::playNow, S::addQueue, S::toggleLike, S::openArtist, S::download, S::deleteDownload}) {
        runTask(actions_->songAction(gone, row, action));
    }
    runTask(actions_->rateSong(gone, row, std::nullopt, 3));
    runTask(actions_->albumAction(gone, QStringLiteral("al1"), std::nullopt, album(), false,
                                  AlbumContextAction::toggleLike));
    runTask(actions_->artistAction(gone, QStringLiteral("ar1"), std::nullopt, false, ArtistContextAction::play));
    EXPECT_TRUE(queue_.calls.isEmpty());
    EXPECT_TRUE(artists_.starts.isEmpty());
    EXPECT_TRUE(questions_.isEmpty());
    EXPECT_EQ(router_.location(), start);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    EXPECT_TRUE(log_.shown.isEmpty());
}

TEST_F(EntityMenuActionsTest, ACallerClosingDuringAnAlbumAddStopsItQuietly)
{
    // The hook gets the text of each queue call and destroys the caller during the second add,
    // between two songs.
    queue_.during = [this](const QString& call) {
        if (call == QLatin1String("add:s2")) {
            caller_.reset();
        }
    };
    runAlbum(QStringLiteral("al1"), AlbumContextAction::addToQueue);
    // s2 had already been handed over and counts; the check before s3 ends the run.
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2"}));
    // Neither success nor error is told, since there is no one left to tell.
    EXPECT_TRUE(log_.shown.isEmpty());
}

} // namespace
} // namespace tarlo
