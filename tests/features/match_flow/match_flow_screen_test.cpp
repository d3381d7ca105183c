// The match flow screen's rules and its card over a real database file.

#include "database/dao_test_fixture.h"

#include "features/match_flow/presentation/match_flow_screen.h"

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Fixture for the guarded save and the card state without a screen model: the notices are filled
// in by hand and write to the lists below.
class MatchFlowScreenTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        for (const char* id : {"A", "B", "C", "X"}) {
            addSong(QLatin1String(id));
        }
        dao_ = std::make_unique<MatchFlowDao>(*db_);
        // Reads the flag at each call, so a test can close the screen halfway by clearing
        // mounted_.
        notices_.mounted = [this] { return mounted_; };
        notices_.showInfo = [this](const QString& m) { info_.append(m); };
        notices_.showError = [this](const QString& m) { errors_.append(m); };
    }
    void TearDown() override
    {
        dao_.reset();
        DaoTest::TearDown();
    }

    QCoro::Task<void> add(const QString& flow, const QString& song) { return dao_->addSong(flow, song); }
    // Runs one store operation under the guard. The result is true when it went through and false
    // when a rule refused it, in which case the message goes to the notices.
    bool save(QCoro::Task<void> op) { return runTask(saveMatchFlowGuarded(notices_, std::move(op))); }

    // One flow as the store has it now, read from the first value of a new watch. An unknown id
    // gives a default flow with an empty song list.
    MatchFlowWithSongs flow(const QString& id)
    {
        auto watch = dao_->watchFlows();
        EXPECT_TRUE(waitUntil([&] { return watch->value().has_value(); }));
        for (const MatchFlowWithSongs& f : *watch->value()) {
            if (f.flow.id == id) {
                return f;
            }
        }
        return {};
    }

    std::unique_ptr<MatchFlowDao> dao_;
    MatchFlowNotices notices_;
    bool mounted_ = true;
    QStringList info_;
    QStringList errors_;
};

TEST_F(MatchFlowScreenTest, BrokenRulesShowTheirMessageAsInformation)
{
    const QString one = runTask(dao_->createFlow());
    const QString two = runTask(dao_->createFlow());
    // X becomes the master of the first flow. The next three saves each break another rule: master
    // of a second flow, song twice in one flow, and flow deleted. info_ must hold their messages
    // in that order.
    EXPECT_TRUE(save(add(one, QStringLiteral("X"))));
    EXPECT_FALSE(save(add(two, QStringLiteral("X"))));
    EXPECT_FALSE(save(add(one, QStringLiteral("X"))));
    runTask(dao_->deleteFlow(two));
    EXPECT_FALSE(save(add(two, QStringLiteral("A"))));
    EXPECT_EQ(info_, (QStringList{"This song is already the master song in another flow.",
                                  "This song is already in the flow.", "Match Flow no longer exists."}));
    EXPECT_TRUE(errors_.isEmpty());
    // A closed screen gets no notice, and still no exception.
    mounted_ = false;
    // Breaks the same rule as before, a song added twice, but info_ stays at three entries.
    EXPECT_FALSE(save(add(one, QStringLiteral("X"))));
    EXPECT_EQ(info_.size(), 3);
}

TEST_F(MatchFlowScreenTest, AFailedReorderPutsTheEarlierOrderBack)
{
    const QString one = runTask(dao_->createFlow());
    const QString two = runTask(dao_->createFlow());
    runTask(dao_->addSong(one, QStringLiteral("X")));
    runTask(dao_->addSong(two, QStringLiteral("A")));
    runTask(dao_->addSong(two, QStringLiteral("X")));
    MatchFlowCardState card(flow(two));
    // X to the front would make it master of a second flow.
    EXPECT_FALSE(runTask(reorderMatchFlow(&card, dao_.get(), notices_, 1, 0)));
    EXPECT_EQ(info_, QStringList{"This song is already the master song in another flow."});
    EXPECT_EQ(card.shownIds(), (QStringList{"A", "X"}));
    // No expected order may linger after the failure, or the card would go on waiting for a save
    // that never comes.
    EXPECT_FALSE(card.expectedSongIds().has_value());
    // The flow has two songs, so index 2 is one past the end and no reorder begins.
    EXPECT_FALSE(card.beginReorder(0, 2).has_value()) << "out of range";
}

TEST_F(MatchFlowScreenTest, TwoQuickReordersAFailureOfTheFirstKeepsTheSecond)
{
    const QString id = runTask(dao_->createFlow());
    for (const char* song : {"A", "B", "C"}) {
        runTask(dao_->addSong(id, QLatin1String(song)));
    }
    MatchFlowCardState card(flow(id));
    // A, B, C becomes B, C, A with the first move and C, B, A with the second, which starts from
    // the order shown and not from the stored one.
    const auto first = card.beginReorder(0, 2);
    const auto second = card.beginReorder(0, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(card.shownIds(), (QStringList{"C", "B", "A"}));
    // The first move's token is no longer the newest, so its failure must not roll anything back.
    card.reorderFailed(*first);
    EXPECT_EQ(card.shownIds(), (QStringList{"C", "B", "A"})) << "the newer order stays";
    // The stream shows the first save landed, not yet the second: kept.
    MatchFlowWithSongs landed = flow(id);
    // Nothing was saved, so the first move's result is built by hand: A, B, C turns into C, B, A
    // and then into B, C, A.
    std::swap(landed.songs[0], landed.songs[2]);
    std::swap(landed.songs[0], landed.songs[1]);
    card.receive(landed);
    EXPECT_EQ(card.shownIds(), (QStringList{"C", "B", "A"}));
    // The stored flow reaches the expected order: the optimistic one goes.
    runTask(dao_->moveSong(id, QStringLiteral("C"), 0));
    runTask(dao_->moveSong(id, QStringLiteral("B"), 1));
    card.receive(flow(id));
    EXPECT_FALSE(card.expectedSongIds().has_value());
    EXPECT_EQ(card.shownIds(), (QStringList{"C", "B", "A"}));
    // A song added meanwhile clears a pending order.
    card.beginReorder(0, 1);
    runTask(dao_->addSong(id, QStringLiteral("X")));
    card.receive(flow(id));
    EXPECT_EQ(card.shownIds(), (QStringList{"C", "B", "A", "X"}));
}

} // namespace
} // namespace tarlo
