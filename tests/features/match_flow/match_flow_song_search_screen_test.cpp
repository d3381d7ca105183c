// The match flow song search over a real database file, the pause in the
// test's hands.

#include "database/dao_test_fixture.h"

#include "features/match_flow/presentation/match_flow_song_search_screen.h"
#include "support/manual_timers.h"

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Fixture with 91 songs, more than the 80 that the search shows at once, and one empty flow to add
// to.
class MatchFlowSongSearchTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        for (int n = 0; n < 90; ++n) {
            // Two-digit numbers, s00 to s89 and Track 00 to Track 89, keep text order and number
            // order the same.
            exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"),
                 {QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("Track %1").arg(n, 2, 10, QLatin1Char('0'))});
        }
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('neon', 'Neon Road')"));
        flow_ = runTask(MatchFlowDao(*db_).createFlow());
    }
    void TearDown() override
    {
        model_.reset();
        DaoTest::TearDown();
    }

    // Apart from SetUp so that a test can prepare other flows before the model first reads the
    // store.
    void open(const QString& flow)
    {
        MatchFlowSongSearchInputs in{
            .database = db_.get(),
            .notices = {},
            .showSuccess = [this](const QString& m) { success_.append(m); },
            .leave = [this] { ++left_; },
            .options = {.delay = [this](std::chrono::milliseconds d, CancellationToken t) { return timers_.wait(d, t); }},
        };
        in.notices.mounted = [] { return true; };
        in.notices.showInfo = [this](const QString& m) { info_.append(m); };
        // Errors share the list with information, so an exact match on info_ also shows that no
        // error was raised.
        in.notices.showError = [this](const QString& m) { info_.append(m); };
        model_ = std::make_unique<MatchFlowSongSearchModel>(flow, std::move(in));
    }
    bool settled() { return waitUntil([&] { return !model_->isLoading(); }); }

    QString flow_;
    test::ManualTimers timers_;
    std::unique_ptr<MatchFlowSongSearchModel> model_;
    QStringList info_;
    QStringList success_;
    int left_ = 0;
};

TEST_F(MatchFlowSongSearchTest, OpensOnTheFirstEightyAndTypingSearchesOnceForTheWholeText)
{
    open(flow_);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model_->results().size(), 80);
    // Stored last but first by title, as N sorts before T.
    EXPECT_EQ(model_->results().first().title, QStringLiteral("Neon Road"));
    model_->setText(QStringLiteral("n"));
    model_->setText(QStringLiteral("ne"));
    model_->setText(QStringLiteral("neo"));
    // Each new text cancels the pause of the one before it: three texts leave two cancelled pauses
    // and a single one, for neo, to fire.
    EXPECT_EQ(timers_.cancelled(), 2);
    ASSERT_TRUE(timers_.fire(MatchFlowSongSearchModel::kDebounce));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model_->results().isEmpty());
    EXPECT_EQ(model_->results().first().id, QStringLiteral("neon"));
    model_->setText(QStringLiteral("   "));
    // Blank text goes through the same pause as a query before the list is read again.
    ASSERT_TRUE(timers_.fire(MatchFlowSongSearchModel::kDebounce));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model_->results().size(), 80) << "spaces browse like an empty query";
}

TEST_F(MatchFlowSongSearchTest, AddingTellsAndLeavesOrStaysWithTheRule)
{
    const QString other = runTask(MatchFlowDao(*db_).createFlow());
    runTask(MatchFlowDao(*db_).addSong(other, QStringLiteral("neon")));
    open(flow_);
    ASSERT_TRUE(settled());
    SongsTableData neon;
    neon.id = QStringLiteral("neon");
    neon.title = QStringLiteral("Neon Road");
    // flow_ is still empty, so neon would become its master while it is already the master of the
    // other flow. The refusal leaves the screen open, as left_ shows.
    EXPECT_FALSE(runTask(model_->add(neon)));
    EXPECT_EQ(info_, QStringList{"This song is already the master song in another flow."});
    EXPECT_EQ(left_, 0);
    // Row 0 is Neon Road, so this is a track that no flow holds yet.
    SongsTableData track = model_->results().value(1);
    EXPECT_TRUE(runTask(model_->add(track)));
    EXPECT_EQ(success_, QStringList{QStringLiteral("Added ") + track.title + QStringLiteral(".")});
    EXPECT_EQ(left_, 1);
    // With a master now, the other flow's master may follow.
    EXPECT_TRUE(runTask(model_->add(neon)));
    // The second add of the same song is refused by the other rule, that a flow holds a song once.
    EXPECT_FALSE(runTask(model_->add(neon)));
    EXPECT_EQ(info_.last(), QStringLiteral("This song is already in the flow."));
}

} // namespace
} // namespace tarlo
