// The library's pull-to-refresh and the home screen's refresh in the real
// root view: both force an update check, only the library's announces a
// found update (once per version) in the shell's notice, and neither asks
// the update source while automatic checks are off.

#include "tarlo_app_fixture.h"
#include "database/daos/app_settings_dao.h"
#include "features/home/presentation/home_screen_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/settings/data/settings_repository.h"
#include "providers/library_sync_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"
#include "features/settings/data/update_check_store.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class RefreshUpdateCheck : public test::TarloAppWindow {
protected:
    void enterShell()
    {
        updateCheck_ = [this](bool forced) -> QCoro::Task<std::optional<UpdateInfo>> {
            forced_.append(forced);
            // A copy: returning the member would move it out.
            co_return std::optional<UpdateInfo>(offer_);
        };
        start(Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
        runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(true));
    }
    // One pull-to-refresh, ended once the forced check it started was run.
    void pull()
    {
        const qsizetype before = forced_.count(true);
        runTask(graph_->librarySync().controller().pullToRefreshLibrary(), 60s);
        ASSERT_TRUE(waitUntil([&] { return forced_.count(true) > before; }, 30s));
    }
    // The home screen's refresh, as F5 or the pull starts it; ended once the
    // refresh (whose sync has no server to reach) is over.
    void refreshHome()
    {
        ASSERT_TRUE(waitUntil([&] { return homeModel() != nullptr; }));
        HomeScreenModel* home = homeModel();
        ASSERT_TRUE(home->refresh());
        ASSERT_TRUE(waitUntil([&] { return !home->refreshing(); }, 60s));
    }
    HomeScreenModel* homeModel() const
    {
        QQuickItem* screen = find("homeScreen");
        return screen ? qobject_cast<HomeScreenModel*>(screen->property("model").value<QObject*>()) : nullptr;
    }
    AppNoticeController* notices() const { return state_->shellState()->notices(); }

    QList<bool> forced_;
    std::optional<UpdateInfo> offer_;
};

TEST_F(RefreshUpdateCheck, AFoundUpdateIsAnnouncedOncePerVersion)
{
    enterShell();
    UpdateInfo update;
    update.tag = QStringLiteral("v9.0.0");
    update.version = QStringLiteral("9.0.0");
    offer_ = update;
    pull();
    ASSERT_TRUE(waitUntil([&] { return notices()->message() == QLatin1String("Update available"); }));
    EXPECT_EQ(notices()->actionLabel(), QStringLiteral("View"));
    const int firstNotice = notices()->noticeId();
    notices()->dismiss();

    // The same version again shows nothing; a newer one is announced. The
    // notice steps run in order, so the newer one's notice comes after
    // the repeat was handled: it is the very next notice.
    pull();
    update.version = QStringLiteral("9.0.1");
    update.tag = QStringLiteral("v9.0.1");
    offer_ = update;
    pull();
    ASSERT_TRUE(waitUntil([&] { return notices()->message() == QLatin1String("Update available"); }))
        << notices()->message().toStdString();
    EXPECT_EQ(notices()->noticeId(), firstNotice + 1);
}

TEST_F(RefreshUpdateCheck, TheHomeRefreshChecksButNeverAnnounces)
{
    enterShell();
    UpdateInfo update;
    update.tag = QStringLiteral("v9.0.0");
    update.version = QStringLiteral("9.0.0");
    offer_ = update;
    const qsizetype before = forced_.count(true);
    refreshHome();
    ASSERT_TRUE(waitUntil([&] { return forced_.count(true) > before; }, 30s));
    // Had the home refresh announced it, the version would be marked as
    // told and the library's pull, queued behind it, would stay silent.
    pull();
    ASSERT_TRUE(waitUntil([&] { return notices()->message() == QLatin1String("Update available"); }))
        << notices()->message().toStdString();
}

class RefreshUpdateCheckOff : public RefreshUpdateCheck, public testing::WithParamInterface<bool> {};

TEST_P(RefreshUpdateCheckOff, AutomaticChecksOffMeansTheRefreshAsksNothing)
{
    const bool fromHome = GetParam();
    enterShell();
    runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(QStringLiteral("updates.automatic"), false));
    ASSERT_TRUE(waitUntil([&] {
        return !graph_->integrations().policy().value().allows(IntegrationFeature::updatesAutomatic);
    }));
    const qsizetype before = forced_.count(true);
    if (fromHome) {
        refreshHome();
    } else {
        runTask(graph_->librarySync().controller().pullToRefreshLibrary(), 60s);
    }
    // A check asked for afterwards settles after anything the refresh began:
    // it is the only forced one.
    runTask(graph_->updates().forcedCheck(), 30s);
    EXPECT_EQ(forced_.count(true), before + 1);
    EXPECT_FALSE(notices()->visible());
}

INSTANTIATE_TEST_SUITE_P(Triggers, RefreshUpdateCheckOff, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Home") : std::string("Library");
                         });

} // namespace
} // namespace tarlo
