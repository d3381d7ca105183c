// The match flow screen's cards over a real database file: the card
// actions (new flow, rename, switch, delete), the contents and a reorder
// that the store refuses.

#include "database/dao_test_fixture.h"
#include "support/database_reader_blocker.h"

#include "features/match_flow/presentation/match_flow_screen_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Fixture for the card model: songs A, B and C are stored before the model exists, and its notices
// and navigation end up in plain lists that the tests compare as a whole.
class MatchFlowScreenModelTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        for (const char* id : {"A", "B", "C"}) {
            addSong(QLatin1String(id));
        }
        dao_ = std::make_unique<MatchFlowDao>(*db_);
        MatchFlowScreenModel::Hooks hooks{.notices = {},
                                          .go = [this](const QString& location) { went_.append(location); }};
        // Held at true, so each notice the model raises reaches the lists below.
        hooks.notices.mounted = [] { return true; };
        hooks.notices.showInfo = [this](const QString& m) { info_.append(m); };
        hooks.notices.showError = [this](const QString& m) { errors_.append(m); };
        model_ = std::make_unique<MatchFlowScreenModel>(*db_, std::move(hooks));
        // Fatal mode aborts the run on the first row signal or index that breaks the item model
        // contract, even where no expectation looks at it.
        tester_ = std::make_unique<QAbstractItemModelTester>(model_.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // Users go before what they use: the tester holds the model, and the model and the dao
        // were built on *db_, which belongs to the base class.
        tester_.reset();
        model_.reset();
        dao_.reset();
        DaoTest::TearDown();
    }
    // Waits for the model's writes to end and the stream to show them.
    void settle(const std::function<bool()>& shown)
    {
        // Both conditions have to hold in the same poll, because a finished write does not mean
        // that the stream has delivered it yet. ASSERT_TRUE leaves only this helper, so the
        // calling test runs on after a timeout.
        ASSERT_TRUE(waitUntil([&] { return model_->pendingWrites() == 0 && shown(); }));
    }
    // Finds a card by id, or gives nullptr when it is not shown. The pointer leads into the
    // model's rows, so the tests look it up again after a change instead of keeping it.
    const MatchFlowScreenModel::CardRow* card(const QString& id) const
    {
        for (const MatchFlowScreenModel::CardRow& row : model_->rows()) {
            if (row.id == id) {
                return &row;
            }
        }
        return nullptr;
    }
    // Song titles in the order the card shows them. The id must belong to a shown card, since the
    // result of the lookup is dereferenced directly.
    QStringList titles(const QString& id) const
    {
        QStringList out;
        for (const QVariant& entry : card(id)->entries) {
            out << entry.toMap().value(QStringLiteral("title")).toString();
        }
        return out;
    }

    std::unique_ptr<MatchFlowDao> dao_;
    std::unique_ptr<MatchFlowScreenModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    QStringList info_;
    QStringList errors_;
    QStringList went_;
};

TEST_F(MatchFlowScreenModelTest, NewFlowRenameSwitchAndDelete)
{
    ASSERT_TRUE(waitUntil([&] { return model_->view() == ListBodyState::empty; }));
    model_->newFlow();
    settle([&] { return model_->rows().size() == 1; });
    // A copy of the id, because the rows change under the steps that follow.
    const QString id = model_->rows().front().id;
    EXPECT_EQ(card(id)->name, QStringLiteral("New Flow"));
    EXPECT_EQ(card(id)->count, QStringLiteral("No songs"));
    EXPECT_TRUE(card(id)->enabled);
    EXPECT_FALSE(card(id)->expanded);
    EXPECT_EQ(model_->view(), ListBodyState::list);

    struct Case {
        const char* typed;
        const char* stored;
    };
    // Outer spaces are cut, and a name with nothing left falls back to the default. Road has to
    // come first: the flow is already called New Flow, so the blank case would otherwise change
    // nothing visible.
    for (const Case c : {Case{"  Road  ", "Road"}, Case{"   ", "New Flow"}}) {
        SCOPED_TRACE(c.typed);
        model_->rename(id, QString::fromUtf8(c.typed));
        settle([&] { return card(id)->name == QString::fromUtf8(c.stored); });
    }

    // Turning an expanded flow off collapses it at once; its contents take no edits.
    runTask(dao_->addSong(id, QStringLiteral("A")));
    // The song went in through the dao, so pendingWrites knows nothing of it; only the count text
    // tells that the stream has caught up.
    settle([&] { return card(id)->count == QStringLiteral("1 song"); });
    model_->toggleExpanded(id);
    EXPECT_TRUE(card(id)->expanded);
    model_->setEnabled(id, false);
    // Checked before settle, so the collapse cannot be owed to the stream.
    EXPECT_FALSE(card(id)->expanded);
    settle([&] { return !card(id)->enabled; });
    // Neither call may do anything on a disabled flow: no write is pending afterwards and no
    // location was opened. The same addSong call navigates once the flow is enabled again.
    model_->removeSong(id, QStringLiteral("A"));
    model_->addSong(id);
    EXPECT_EQ(model_->pendingWrites(), 0);
    EXPECT_TRUE(went_.isEmpty());
    model_->setEnabled(id, true);
    settle([&] { return card(id)->enabled; });
    model_->addSong(id);
    EXPECT_EQ(went_, QStringList{QStringLiteral("/settings/playback/match-flow/") + QUrl::toPercentEncoding(id) + "/search"});

    // Deleting takes the card away, and only that one.
    model_->newFlow();
    settle([&] { return model_->rows().size() == 2; });
    // Both cards are named New Flow by now, the first through its blank rename, so only the id
    // tells which one remove has to take.
    EXPECT_EQ(model_->deleteMessage(id), QStringLiteral("Delete \u201CNew Flow\u201D and its song order?"));
    model_->remove(id);
    settle([&] { return model_->rows().size() == 1; });
    EXPECT_EQ(card(id), nullptr);
    EXPECT_TRUE(info_.isEmpty());
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MatchFlowScreenModelTest, AReorderShowsAtOnceAndARefusedOneGoesBack)
{
    // This flow gets C as its first song and so as its master, which is what makes the last move
    // of the test break the rule. C may still join the second flow, where A is already master.
    const QString other = runTask(dao_->createFlow());
    runTask(dao_->addSong(other, QStringLiteral("C")));
    const QString id = runTask(dao_->createFlow());
    for (const char* song : {"A", "B", "C"}) {
        runTask(dao_->addSong(id, QLatin1String(song)));
    }
    // The flow was made through the dao, so its card may not be there yet and card(id) is tested
    // for null first.
    settle([&] { return card(id) && card(id)->count == QStringLiteral("3 songs"); });
    EXPECT_EQ(titles(id), (QStringList{"Song A", "Song B", "Song C"}));

    // The card's own list of songs follows by moves, keeping its rows.
    auto* songs = qobject_cast<QAbstractItemModel*>(model_->songsOf(id));
    ASSERT_NE(songs, nullptr);
    QAbstractItemModelTester songsTester(songs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Reads the rows through index and role, as a view would, and so follows the list after each
    // move.
    const auto listed = [songs] {
        QStringList out;
        for (int row = 0; row < songs->rowCount(); ++row) {
            out << songs->index(row, 0).data(MatchFlowSongRows::SongIdRole).toString();
        }
        return out;
    };
    EXPECT_EQ(listed(), (QStringList{"A", "B", "C"}));
    // The spies start after the list has been filled, so they count only what the reorders cause.
    QSignalSpy songResets(songs, &QAbstractItemModel::modelReset);
    QSignalSpy songInserts(songs, &QAbstractItemModel::rowsInserted);

    // B to the front: shown before the store has it, then stored.
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);
    model_->moveSong(id, 1, 0);
    EXPECT_EQ(titles(id), (QStringList{"Song B", "Song A", "Song C"}));
    EXPECT_EQ(listed(), (QStringList{"B", "A", "C"}));
    // The card already shows the new order, so it cannot tell when the save is done; the store is
    // asked instead.
    settle([&] { return runTask(dao_->getFlowSongs(id)).front().songId == QStringLiteral("B"); });
    EXPECT_EQ(titles(id), (QStringList{"Song B", "Song A", "Song C"}));
    EXPECT_EQ(card(id)->entries.front().toMap().value(QStringLiteral("master")).toBool(), true);

    // C is the other flow's master: the move is refused and the order goes
    // back. The database held, the refusal cannot come before the check.
    {
        test::DatabaseReaderBlocker readers(*db_);
        DatabaseTransaction writer = runTask(db_->beginTransaction());
        model_->moveSong(id, 2, 0);
        // Taking index 2 out of B, A, C and putting it at 0 gives C, B, A, shown although the
        // store will refuse it.
        EXPECT_EQ(titles(id), (QStringList{"Song C", "Song B", "Song A"}));
        // Readers and writer both have to let go before settle, which waits for the held move to
        // end.
        readers.release();
        runTask(writer.rollback());
    }
    settle([&] { return !info_.isEmpty(); });
    EXPECT_EQ(info_, QStringList{"This song is already the master song in another flow."});
    EXPECT_EQ(titles(id), (QStringList{"Song B", "Song A", "Song C"}));
    // Counted over both moves and the return to the old order: none of them may rebuild the cards.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(listed(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(songResets.size(), 0);
    EXPECT_EQ(songInserts.size(), 0) << "moved rows keep their delegates";
    EXPECT_EQ(model_->songsOf(QStringLiteral("no-such-flow")), nullptr);
}

} // namespace
} // namespace tarlo
