// The server-mix seed check of the mixes' cells, inside the graph, with a
// scripted look-up in place of the server's.

#include "common/timeout_exception.h"
#include "features/player/domain/playback_types.h"
#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/mix_cells.h"
#include "providers/playback_state_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class MixSeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        overrides.serverSeedLookup = [this](std::shared_ptr<SubsonicApiClient>, QString songId)
            -> QCoro::Task<std::optional<QString>> {
            asked_ << songId;
            const auto failure = failures_.take(songId);
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return QStringLiteral("s-") + songId;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("pw");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_NE(graph_->subsonicApi(), nullptr);
    }
    void TearDown() override { runTask(graph_->dispose()); }

    void play(const QString& songId)
    {
        PlaybackSnapshot snapshot;
        snapshot.currentSongId = songId;
        graph_->playbackState().playbackSnapshot().push(snapshot);
    }
    std::optional<bool> seed(const QString& songId) { return graph_->mixes().serverMixSeedAvailable(songId); }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    QStringList asked_;
    QHash<QString, std::exception_ptr> failures_;
};

// A time-out passes: the look-up is tried again and answers.
TEST_F(MixSeedTest, ALookUpThatTimedOutIsTriedAgain)
{
    play(QStringLiteral("ext-1"));
    failures_.insert(QStringLiteral("ext-1"), std::make_exception_ptr(TimeoutException(10s)));
    EXPECT_EQ(seed(QStringLiteral("ext-1")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return seed(QStringLiteral("ext-1")).has_value(); }));
    EXPECT_EQ(seed(QStringLiteral("ext-1")), true);
    EXPECT_EQ(asked_, (QStringList{QStringLiteral("ext-1"), QStringLiteral("ext-1")}));
}

// A failure that will not pass leaves the song unknown, and the views fall
// back to what its id says, while it plays; the answers of songs that play
// no more are dropped, so they are asked again when they come back.
TEST_F(MixSeedTest, AnswersAreKeptForThePlayingSongOnly)
{
    play(QStringLiteral("ext-1"));
    EXPECT_EQ(seed(QStringLiteral("ext-1")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return seed(QStringLiteral("ext-1")) == true; }));

    play(QStringLiteral("ext-2"));
    failures_.insert(QStringLiteral("ext-2"), std::make_exception_ptr(std::runtime_error("lost")));
    EXPECT_EQ(seed(QStringLiteral("ext-2")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asked_.count(QStringLiteral("ext-2")) == 1; }));
    EXPECT_EQ(seed(QStringLiteral("ext-2")), std::nullopt);
    EXPECT_FALSE(graph_->mixes().watchServerMixSeedAvailable(QStringLiteral("ext-2")));
    EXPECT_EQ(asked_.count(QStringLiteral("ext-2")), 1) << "not asked again while it plays";

    // ext-1's answer went when ext-2 began to play.
    EXPECT_EQ(seed(QStringLiteral("ext-1")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return seed(QStringLiteral("ext-1")) == true; }));
    EXPECT_EQ(asked_.count(QStringLiteral("ext-1")), 2);

    play(QStringLiteral("s-9"));
    play(QStringLiteral("ext-2"));
    EXPECT_EQ(seed(QStringLiteral("ext-2")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return seed(QStringLiteral("ext-2")) == true; }));
    EXPECT_EQ(asked_.count(QStringLiteral("ext-2")), 2);
}

} // namespace
} // namespace tarlo
