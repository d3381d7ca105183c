// The onboarding flow in an offscreen window over the graph's real
// database: the frame, the steps, skipping, the finish and a settings
// stream that fails.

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

TEST_F(OnboardingScreenQuickTest, ACompactWindowWrapsTheNavigation)
{
    open(QStringLiteral("/onboarding?review=1"), 599, 900);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingNavigation")); }));
    EXPECT_EQ(text(QStringLiteral("onboardingTitle")), QStringLiteral("Customize Tarlo"));
    EXPECT_LE(item(QStringLiteral("onboardingContent"))->width(), 760);
    EXPECT_EQ(item(QStringLiteral("onboardingNavigationGap"))->implicitWidth(), 4);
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
