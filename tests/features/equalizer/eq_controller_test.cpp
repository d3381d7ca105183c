#include "database/dao_test_fixture.h"

#include "database/daos/eq_dao.h"
#include "features/equalizer/presentation/eq_controller.h"
#include "providers/fake_playback_handler.h"

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;
using test::waitUntil;

// An engine that supports the equalizer and records what it is sent.
class EqEngine : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        applied << configuration;
        if (hang) {
            const Completer<Unit> never = hang.value();
            co_await never.wait();
        }
        if (failApply) {
            throw std::runtime_error("the deck refused it");
        }
        report.configuration = configuration;
        co_return;
    }
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
    QCoro::Task<void> refreshEqualizerState() override
    {
        ++refreshes;
        emit equalizerStateChanged(report);
        co_return;
    }
    EqApplicationState equalizerApplicationState() const override { return report; }

    QList<EqConfiguration> applied;
    bool failApply = false;
    std::optional<Completer<Unit>> hang;
    int refreshes = 0;
    EqApplicationState report;
};

class EqControllerTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
    }
    void TearDown() override
    {
        if (controller_) {
            runTask(controller_->flush());
            controller_->dispose();
            controller_.reset();
        }
        DaoTest::TearDown();
    }

    EqController& make(EqController::Inputs changes = {})
    {
        EqController::Inputs inputs = changes;
        inputs.repository = repository_.get();
        inputs.handler = [this] { return engine_; };
        controller_ = std::make_unique<EqController>(inputs);
        runTask(controller_->build());
        return *controller_;
    }

    void attach(std::shared_ptr<EqEngine> engine)
    {
        engine_ = std::move(engine);
        controller_->engineChanged();
    }

    EqConfiguration stored()
    {
        return EqConfiguration::fromJson(parseOrderedJson(texts(QStringLiteral("SELECT configuration_json FROM eq_state")).value(0)));
    }

    EqConfiguration withGain(double gain, EqConfiguration base = EqConfiguration::forMode())
    {
        base.filters[1].gainDb = gain;
        return base;
    }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::shared_ptr<EqEngine> engine_;
    std::unique_ptr<EqController> controller_;
};

TEST_F(EqControllerTest, WithoutAnEngineChangesAreStoredAndWaitForAudio)
{
    EqController& eq = make();
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Bypassed"));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Flat"));
    EXPECT_TRUE(runTask(eq.setEnabled(true)));
    EXPECT_FALSE(eq.state().pending);
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_TRUE(stored().enabled);
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Waiting for audio"));

    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    ASSERT_FALSE(engine->applied.isEmpty());
    EXPECT_TRUE(engine->applied.last().enabled);
    engine->report.sampleRate = 48000;
    emit engine->equalizerStateChanged(engine->report);
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Applied"));
    EXPECT_EQ(eq.state().summary(), QStringLiteral("Flat · Applied"));
}

TEST_F(EqControllerTest, OnlyTheNewestOfQuickChangesReachesTheEngine)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    engine->applied.clear();
    auto first = eq.updateConfiguration(withGain(3));
    auto second = eq.updateConfiguration(withGain(5));
    EXPECT_EQ(eq.state().configuration, withGain(5));
    EXPECT_TRUE(eq.state().pending);
    runTask(std::move(first));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(engine->applied, QList<EqConfiguration>{withGain(5)});
    EXPECT_EQ(stored(), withGain(5));
    EXPECT_FALSE(eq.state().pending);
    EXPECT_EQ(eq.state().title(), QStringLiteral("Flat*"));
}

TEST_F(EqControllerTest, FailuresKeepTheChangeAndSayWhatWasLost)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));

    engine->failApply = true;
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(2))));
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqAppliedNotFailure));
    const qsizetype tries = engine->applied.size();
    engine->failApply = false;
    EXPECT_TRUE(runTask(eq.retry()));
    EXPECT_EQ(engine->applied.size(), tries + 1);
    EXPECT_FALSE(eq.state().failure);

    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON eq_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(4))));
    EXPECT_EQ(eq.state().configuration, withGain(4));
    EXPECT_FALSE(eq.state().draftPersisted);
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqStoreFailure));
    EXPECT_EQ(stored(), withGain(2));
}

TEST_F(EqControllerTest, AnEngineThatNeverAnswersDoesNotHoldTheQueue)
{
    EqController::Inputs inputs;
    inputs.applyLimit = std::chrono::milliseconds(200);
    EqController& eq = make(inputs);
    auto engine = std::make_shared<EqEngine>();
    engine->hang = Completer<Unit>();
    attach(engine);
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(6))));
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(7))));
    EXPECT_EQ(stored(), withGain(7));
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqAppliedNotFailure));
    engine->hang->complete();
}

TEST_F(EqControllerTest, UndoRecordsPerPresetAndMode)
{
    EqController& eq = make();
    runTask(eq.setEnabled(true));
    EXPECT_FALSE(eq.canUndo());
    for (int i = 1; i <= 51; ++i) {
        runTask(eq.updateConfiguration(withGain(i % 24, eq.state().configuration)));
    }
    int undone = 0;
    while (eq.canUndo()) {
        ASSERT_TRUE(runTask(eq.undo()));
        ++undone;
    }
    EXPECT_EQ(undone, 50);
    EXPECT_TRUE(eq.state().configuration.enabled);
    EXPECT_TRUE(eq.canRedo());
    runTask(eq.updateConfiguration(withGain(-5, eq.state().configuration)));
    EXPECT_FALSE(eq.canRedo());

    // Another mode keeps its own history and its own draft; switching is no edit.
    runTask(eq.setMode(EqMode::tenBand));
    EXPECT_FALSE(eq.canUndo());
    EqConfiguration ten = eq.state().configuration;
    EXPECT_EQ(ten.mode, EqMode::tenBand);
    ten.filters[0].gainDb = 3;
    runTask(eq.updateConfiguration(ten));
    runTask(eq.setMode(EqMode::simple));
    EXPECT_EQ(eq.state().configuration.filters[1].gainDb, -5);
    EXPECT_TRUE(eq.canUndo());
    runTask(eq.setMode(EqMode::tenBand));
    EXPECT_EQ(eq.state().configuration, ten);
}

TEST_F(EqControllerTest, ADragIsOneUndoStepAndOneCommit)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    const EqConfiguration start = eq.state().configuration;
    const int session = eq.beginGraphEdit();
    for (int i = 1; i <= 10; ++i) {
        eq.updateGraphEdit(session, withGain(i));
    }
    EXPECT_EQ(eq.state().configuration, withGain(10));
    EXPECT_TRUE(eq.state().pending);
    EXPECT_TRUE(runTask(eq.endGraphEdit(session)));
    EXPECT_EQ(stored(), withGain(10));
    EXPECT_FALSE(eq.isGraphEditCurrent(session));
    EXPECT_TRUE(runTask(eq.undo()));
    EXPECT_EQ(eq.state().configuration, start);
    EXPECT_FALSE(eq.canUndo());

    const int cancelled = eq.beginGraphEdit();
    eq.updateGraphEdit(cancelled, withGain(8));
    EXPECT_TRUE(runTask(eq.endGraphEdit(cancelled, true)));
    EXPECT_EQ(eq.state().configuration, start);
    EXPECT_FALSE(eq.canUndo());

    // A stale session previews nothing.
    const qsizetype sent = engine->applied.size();
    EXPECT_FALSE(runTask(eq.previewConfiguration(withGain(9), cancelled)));
    EXPECT_EQ(engine->applied.size(), sent);
    const int fresh = eq.newEditSession();
    EXPECT_TRUE(runTask(eq.previewConfiguration(withGain(9), fresh)));
    EXPECT_EQ(engine->applied.last(), withGain(9));
    EXPECT_EQ(eq.state().configuration, start);
}

TEST_F(EqControllerTest, AReplacedEngineGetsTheConfigurationAndTheOldOneIsIgnored)
{
    EqController& eq = make();
    runTask(eq.updateConfiguration(withGain(3)));
    auto old = std::make_shared<EqEngine>();
    attach(old);
    ASSERT_TRUE(waitUntil([&] { return old->refreshes >= 1; }));
    auto replacement = std::make_shared<EqEngine>();
    attach(replacement);
    ASSERT_TRUE(waitUntil([&] { return replacement->refreshes >= 1; }));
    EXPECT_EQ(replacement->applied.value(0), withGain(3));
    EqApplicationState stale;
    stale.sampleRate = 44100;
    stale.headroomDb = -9;
    emit old->equalizerStateChanged(stale);
    ASSERT_TRUE(eq.state().application);
    EXPECT_NE(eq.state().application->headroomDb, -9);
}

TEST_F(EqControllerTest, StatusPollsAreBoundedForEachEngine)
{
    EqController::Inputs inputs;
    inputs.statusPollDelay = std::chrono::milliseconds(1);
    EqController& eq = make(inputs);
    auto engine = std::make_shared<EqEngine>();
    engine->report.pending = true;
    attach(engine);
    // One refresh on attach, then twenty polls, each answered by a pending report.
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 21; }));
    runTask(eq.flush());
    EXPECT_EQ(engine->refreshes, 21);
    auto next = std::make_shared<EqEngine>();
    next->report.pending = true;
    attach(next);
    ASSERT_TRUE(waitUntil([&] { return next->refreshes >= 21; }));
}

} // namespace
} // namespace tarlo
