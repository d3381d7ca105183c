// The onboarding flow in an offscreen window over the graph's real
// database: the frame, the steps, skipping, the finish and a settings
// stream that fails.

#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "app/root/onboarding_screen_factory.h"
#include "app/root/tarlo_app_state.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/data/settings_repository.h"
#include "quick_page.h"
#include "support/fresh_home.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

class OnboardingScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override { registerRootTypes(); }
    void TearDown() override
    {
        window.reset();
        delete model_;
        if (graph_) {
            runTask(graph_->dispose());
        }
    }
    void makeGraph(AppGraphOverrides overrides)
    {
        graph_ = std::make_unique<AppGraph>(std::move(overrides));
    }
    void open(const QString& location = QStringLiteral("/onboarding"), int width = 1200, int height = 900)
    {
        if (!graph_) {
            makeGraph(graphOverrides(connections_));
        }
        OnboardingScreenHooks hooks;
        hooks.go = [this](const QString& to) { left_.append(QStringLiteral("go ") + to); };
        hooks.popOrGo = [this](const QString& to) { left_.append(QStringLiteral("pop ") + to); };
        model_ = makeOnboardingScreen(*graph_, onboardingRouteArgumentsOf(location), hooks, nullptr);
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_);
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("OnboardingScreen { anchors.fill: parent; model: testModel }"),
                                width, height, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    qint64 storedVersion()
    {
        const auto rows = runTask(graph_->database().select<qint64>(
            QStringLiteral("SELECT onboarding_version FROM app_settings WHERE id = 1"), {},
            [](const Statement& s) { return s.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    void confirmSkip()
    {
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirm")); }));
        click(QStringLiteral("onboardingSkipConfirm"));
    }
    void closeWindow()
    {
        window.reset();
        delete model_;
        model_ = nullptr;
    }
    // Presses Continue until the step's progress text shows.
    void goToStep(int step)
    {
        for (int at = 0; at < step; ++at) {
            click(QStringLiteral("onboardingPrimary"));
            const QString progress = QStringLiteral("Step %1 of 4").arg(at + 2);
            ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == progress; }));
        }
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    OnboardingScreenModel* model_ = nullptr;
    QStringList left_;
    QQmlEngine engine_;
};

TEST_F(OnboardingScreenQuickTest, StepsBackSkipAndFinish)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    EXPECT_EQ(text(QStringLiteral("onboardingTitle")), QStringLiteral("Make Tarlo Yours"));
    EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 1 of 4"));
    EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-more-appearance-options")));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == QStringLiteral("Step 2 of 4"); }));
    EXPECT_TRUE(shown(QStringLiteral("onboardingWifiQuality")));
    EXPECT_TRUE(shown(QStringLiteral("onboardingBack")));
    // Gapless off hides the crossfade row.
    click(QStringLiteral("onboardingGaplessSwitch"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboardingCrossfade")); }));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingAlbumQueue")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboarding-scroll-hint"))) << "never on Queue and Downloads";

    // Skip from step 2: only the integrations remain.
    click(QStringLiteral("onboardingSkip"));
    confirmSkip();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-integrations-master")); }));
    EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 4 of 4"));
    EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
    EXPECT_EQ(text(QStringLiteral("onboardingPrimary")), QStringLiteral("Finish"));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-integrations-service-deezer")));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-listenbrainz-token")));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
    EXPECT_EQ(storedVersion(), 1);
    const AppSettingsModel stored = runTask(graph_->settingsRepository().loadSettings());
    EXPECT_TRUE(stored.gaplessEnabled()) << "an integrations-only finish drops the other steps";
}

TEST_F(OnboardingScreenQuickTest, AHighlightShownIsRecordedSeenAndKeepsItsTagForTheVisit)
{
    VersionScope version(QStringLiteral("1.5.4"));
    makeGraph(graphOverrides(connections_));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    open(QStringLiteral("/onboarding?review=1"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingNightScheduleNew")); }));
    const auto seen = [&] {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT coalesce(setup_highlights_seen, '') FROM app_settings WHERE id = 1"), {},
            [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    };
    ASSERT_TRUE(waitUntil([&] { return seen().contains(QStringLiteral("nightSchedule")); }));
    EXPECT_TRUE(shown(QStringLiteral("onboardingNightScheduleNew"))) << "the visit keeps its tag";
}

TEST(OnboardingRouteArguments, TheQueryFlagsAreSetOnlyByOne)
{
    const struct {
        const char* location;
        bool review;
        bool homeWarmup;
    } cases[] = {
        {"/onboarding", false, false},
        {"/onboarding?review=1", true, false},
        {"/onboarding?review=true", false, false},
        {"/onboarding?homeWarmup=1", false, true},
        {"/onboarding?homeWarmup=0&review=1", true, false},
    };
    for (const auto& c : cases) {
        const OnboardingRouteArguments arguments = onboardingRouteArgumentsOf(QString::fromLatin1(c.location));
        EXPECT_EQ(arguments.review, c.review) << c.location;
        EXPECT_EQ(arguments.homeWarmup, c.homeWarmup) << c.location;
    }
}

TEST_F(OnboardingScreenQuickTest, CompactWindowsNarrowTheContentAndWrapTheNavigation)
{
    const struct {
        int width, height;
        bool compact;
    } cases[] = {{599, 900, true}, {1200, 699, true}, {1200, 700, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        open(QStringLiteral("/onboarding?review=1"), c.width, c.height);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingNavigation")); }));
        EXPECT_EQ(text(QStringLiteral("onboardingTitle")), QStringLiteral("Customize Tarlo"));
        EXPECT_EQ(item(QStringLiteral("onboardingContent"))->width(), std::min(c.compact ? 760 : 900, c.width));
        goToStep(1);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingBack")); }));
        window->grabWindow();
        QQuickItem* navigation = item(QStringLiteral("onboardingNavigation"));
        const QRectF skip = item(QStringLiteral("onboardingSkip"))->mapRectToItem(navigation, QRectF(0, 0, item(QStringLiteral("onboardingSkip"))->width(), 1));
        const QRectF back = item(QStringLiteral("onboardingBack"))->mapRectToItem(navigation, QRectF(0, 0, 1, 1));
        QQuickItem* primaryItem = item(QStringLiteral("onboardingPrimary"));
        const QRectF primary = primaryItem->mapRectToItem(navigation, QRectF(0, 0, primaryItem->width(), 1));
        if (c.compact) {
            EXPECT_EQ(back.left() - skip.right(), 12) << "wrapped, 12 after Skip Setup";
            EXPECT_FALSE(shown(QStringLiteral("onboardingNavigationGap")));
        } else {
            EXPECT_NEAR(primary.right(), navigation->width(), 2) << "one row ending at the right edge";
            EXPECT_GT(back.left() - skip.right(), 100) << "with a flexible gap";
        }
        closeWindow();
    }
}

// Skip on the look, listening or integrations step: the dialog's message
// and what confirming it leads to.
TEST_F(OnboardingScreenQuickTest, SkipConfirmedOnEachStep)
{
    const struct {
        int step;
        bool last;
    } cases[] = {{0, false}, {1, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        left_.clear();
        if (graph_) {
            runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET onboarding_version = 0")));
        }
        open();
        ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
        goToStep(c.step);
        model_->setListeningSwitch(QStringLiteral("gaplessEnabled"), false);
        click(QStringLiteral("onboardingSkip"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
        EXPECT_EQ(text(QStringLiteral("onboardingSkipConfirmMessage")).contains(QStringLiteral("Before you start")),
                  !c.last);
        confirmSkip();
        if (c.last) {
            ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
            EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
            EXPECT_EQ(storedVersion(), 1) << "the flow still completes";
        } else {
            ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-integrations-master")); }));
            EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 4 of 4"));
            EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
            EXPECT_EQ(text(QStringLiteral("onboardingPrimary")), QStringLiteral("Finish"));
            EXPECT_EQ(storedVersion(), 0);
        }
        EXPECT_TRUE(runTask(graph_->settingsRepository().loadSettings()).gaplessEnabled())
            << "nothing of the other steps is stored";
        closeWindow();
    }
}

TEST_F(OnboardingScreenQuickTest, TheBackKeyAsksToSkipOnTheFirstStepAndStepsBackLater)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    window->requestActivate();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
    EXPECT_TRUE(text(QStringLiteral("onboardingSkipConfirmMessage"))
                    .contains(QStringLiteral("Before you start, choose which online services")));
    click(QStringLiteral("onboardingSkipConfirmCancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
    EXPECT_EQ(model_->step(), 0);

    goToStep(2);
    item(QStringLiteral("onboardingScreen"))->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == QStringLiteral("Step 2 of 4"); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingSkipConfirmMessage")));
}

TEST_F(OnboardingScreenQuickTest, TheScrollHintNeedsMoreThan24PixelsLeft)
{
    open(QStringLiteral("/onboarding"), 1200, 700);
    ASSERT_TRUE(waitUntil([&] { return model_ && model_->initialised(); }));
    goToStep(1);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = item(QStringLiteral("onboarding-step-list"));
        return list && list->property("contentHeight").toReal() > list->height() + 100;
    }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-scroll-hint")); })) << "more below at the top";
    const auto leave = [&](qreal remaining) {
        const qreal extent = list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", extent - remaining);
    };
    leave(24);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboarding-scroll-hint")); }));
    window->grabWindow();
    EXPECT_FALSE(shown(QStringLiteral("onboarding-scroll-hint")));
    leave(25);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-scroll-hint")); }));
    window->grabWindow();
    EXPECT_TRUE(shown(QStringLiteral("onboarding-scroll-hint")));
}

TEST_F(OnboardingScreenQuickTest, FinishingAskThePlayingEngineToReloadItsSettings)
{
    makeGraph(graphOverrides(connections_));
    auto handler = std::make_shared<FakePlaybackHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    open();
    ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
    goToStep(3);
    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(model_->saving());
    model_->primary(); // a second press while the save runs
    ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
    EXPECT_EQ(handler->reloads, 1) << "two presses, one save";
    EXPECT_EQ(storedVersion(), 1);
}

TEST_F(OnboardingScreenQuickTest, AFailingSettingsStreamOffersRetryAndSkip)
{
    FailingReadSettingsStore store;
    store.failReads = true;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = graphOverrides(connections_);
    overrides.settingsRepository = &repository;
    makeGraph(overrides);
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingLoadFailed")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingLoading"))) << "no spinner for ever";

    store.failReads = false;
    click(QStringLiteral("onboardingRetry"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingLoadFailed")));
}

} // namespace
} // namespace tarlo::test
