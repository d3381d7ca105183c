// The library's pull-to-refresh in the real root view: it forces an update
// check, announces a found update once per version in the shell's notice,
// and leaves the update source alone while automatic checks are off.

#include "tarlo_app_fixture.h"
#include "database/daos/app_settings_dao.h"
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

TEST_F(RefreshUpdateCheck, AutomaticChecksOffMeansTheRefreshAsksNothing)
{
    enterShell();
    runTask(graph_->settingsRepository().setIntegrationFeatureEnabled(QStringLiteral("updates.automatic"), false));
    ASSERT_TRUE(waitUntil([&] {
        return !graph_->integrations().policy().value().allows(IntegrationFeature::updatesAutomatic);
    }));
    const qsizetype before = forced_.count(true);
    runTask(graph_->librarySync().controller().pullToRefreshLibrary(), 60s);
    // A check asked for afterwards settles after anything the refresh began:
    // it is the only forced one.
    runTask(graph_->updates().forcedCheck(), 30s);
    EXPECT_EQ(forced_.count(true), before + 1);
    EXPECT_FALSE(notices()->visible());
}

} // namespace
} // namespace tarlo
