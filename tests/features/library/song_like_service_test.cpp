// One like of a song, flipped from a song row and from the playing song's
// controls, over a real database file and the playback engine.

#include "features/library/presentation/entity_menu_actions.h"
#include "features/library/data/song_like_service.h"
#include "features/player/playback_engine_fixture.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Joins one like service to both places a like can come from: the playback handler and the menu
// actions. The feedback callback and the snapshot listener write to the same steps_ list, so its
// order is the order in which things happened.
class SongLikeServiceTest : public test::PlaybackEngineTest {
protected:
    void SetUp() override
    {
        test::PlaybackEngineTest::SetUp();
        // Built before the handler and the menu actions, because both are given a plain pointer to
        // it.
        likes_ = std::make_unique<SongLikeService>(SongLikeService::Deps{
            .database = *db_,
            .submitFeedback = [this](QString songId, bool liked) -> QCoro::Task<void> {
                steps_ << QStringLiteral("feedback %1 %2").arg(songId, liked ? "liked" : "unliked");
                co_return;
            },
        });
        ids_ = addSongs(2);
        TarloAudioHandlerInputs in = inputs();
        in.songLikes = likes_.get();
        handler_ = std::make_unique<TarloAudioHandler>(std::move(in));
        runTask(handler_->ready());
        runTask(handler_->startupQueueRestore());
        // Makes the first song the current one without starting playback.
        drive(handler_->replaceQueue(ids_, {.autoPlay = false}));
        // Lets the snapshots caused by loading the queue pass before the listener is connected, so
        // they leave no trace in steps_.
        settle();
        // The playing copy's like, each time it changes.
        QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                         [this](const PlaybackSnapshot& snapshot) {
                             // Snapshots change for other reasons too. Comparing with the last
                             // value shown logs only real flips, starting from false, as the new
                             // songs have no like.
                             if (snapshot.liked != shownLiked_) {
                                 shownLiked_ = snapshot.liked;
                                 steps_ << QStringLiteral("playing %1").arg(snapshot.liked ? "liked" : "unliked");
                             }
                         });
        TarloAudioHandler* handler = handler_.get();
        const auto none = [](auto&&...) {};
        actions_ = std::make_unique<EntityMenuActions>(EntityMenuServices{
            .database = db_.get(),
            .openArtist = none,
            .openAlbum = none,
            .notify = none,
            .prefetchAlbum = none,
            .prefetchArtist = none,
            .confirm = [](QObject*, ConfirmQuestion) -> QCoro::Task<bool> { co_return false; },
            .downloadSong = [](QObject*, QString, std::optional<QString>) -> QCoro::Task<void> { co_return; },
            .downloadAlbum = [](QObject*, QString) -> QCoro::Task<void> { co_return; },
            .removeDownloads = [](QStringList) -> QCoro::Task<void> { co_return; },
            .songLikes = likes_.get(),
            .tellPlaybackLike = [handler](QString songId, bool liked) {
                // Returns the handler's task, so the caller can wait until the playing copy has
                // changed before going on to the feedback.
                return handler->setSongLiked(std::move(songId), liked);
            },
        });
    }
    // The actions hold pointers to the service and the handler, so they go first. The service goes
    // last, because the handler may use it until the base fixture has finished.
    void TearDown() override
    {
        actions_.reset();
        test::PlaybackEngineTest::TearDown();
        likes_.reset();
    }

    // Needs the row to exist and to carry a like, so an unknown id gives false as well.
    bool starred(const QString& id)
    {
        return count(QStringLiteral("SELECT count(*) FROM songs WHERE id = ? AND starred IS NOT NULL"), {id}) == 1;
    }

    std::unique_ptr<SongLikeService> likes_;
    std::unique_ptr<EntityMenuActions> actions_;
    QStringList ids_;
    QStringList steps_;
    bool shownLiked_ = false;
};

TEST_F(SongLikeServiceTest, ARowAndThePlayingSongFlipOneStoredLikeAndTellTheListeningServiceLast)
{
    const QString current = ids_[0];
    ASSERT_EQ(handler_->playbackSnapshot().currentSongId, std::optional<QString>(current));

    // A row's like: stored, then the playing copy, then the feedback.
    EXPECT_TRUE(drive(actions_->toggleSongStar(current)));
    EXPECT_TRUE(starred(current));
    EXPECT_EQ(steps_, (QStringList{"playing liked", "feedback s0 liked"}));

    // The playing song's like flips the same stored like back, in the same order.
    steps_.clear();
    drive(handler_->toggleCurrentLiked());
    EXPECT_FALSE(starred(current));
    EXPECT_FALSE(handler_->playbackSnapshot().liked);
    EXPECT_EQ(steps_, (QStringList{"playing unliked", "feedback s0 unliked"}));
    // The star and the unstar of one song leave a single queued action, the later one.
    EXPECT_EQ(texts(QStringLiteral("SELECT action FROM star_sync_queue WHERE item_id = ?"), {current}),
              QStringList{"unstar"});

    // A song that is not playing: stored and told, the playing copy stays.
    steps_.clear();
    // The second song is not current, so no "playing" step may appear before its feedback.
    EXPECT_TRUE(drive(actions_->toggleSongStar(ids_[1])));
    EXPECT_TRUE(starred(ids_[1]));
    EXPECT_FALSE(handler_->playbackSnapshot().liked);
    EXPECT_EQ(steps_, QStringList{"feedback s1 liked"});
}

// No song row has the id "ext-1". The toggle reports false, and neither the sync queue nor the
// feedback hears of it.
TEST_F(SongLikeServiceTest, ASongOutsideTheCatalogueIsNeitherStoredNorTold)
{
    EXPECT_FALSE(drive(actions_->toggleSongStar(QStringLiteral("ext-1"))));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    EXPECT_TRUE(steps_.isEmpty());
}

} // namespace
} // namespace tarlo
