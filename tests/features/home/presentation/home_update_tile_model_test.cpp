// The home update tile over a real graph and the update cells: a found
// release shows its card unless its tag and build were dismissed or
// automatic checks are off; a store delivery reads as the download page.

#include "app/wiring/home_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/home/presentation/home_update_tile_model.h"
#include "features/settings/domain/update_info.h"
#include "../../../providers/graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class HomeUpdateTileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        runTask(AppSettingsDao(graph_->database()).setAppLocale(QStringLiteral("en")));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    // The update cells leave with the graph that holds their members.
    void TearDown() override
    {
        tile_.reset();
        runTask(graph_->dispose());
        cells_.clear();
    }
    void open(UpdateInfo found, std::optional<QString> dismissed)
    {
        UpdateCells::Inputs inputs;
        inputs.check = [found](bool) -> QCoro::Task<std::optional<UpdateInfo>> { co_return found; };
        inputs.readCheckState = [dismissed]() -> QCoro::Task<QVariantMap> {
            QVariantMap state;
            if (dismissed) {
                state.insert(QStringLiteral("dismissedUpdate"), *dismissed);
            }
            co_return state;
        };
        tile_.reset();
        cells_.push_back(std::make_unique<UpdateCells>(*graph_, inputs));
        tile_ = std::make_unique<HomeUpdateTileModel>(homeUpdateTileDepsOf(*graph_), *cells_.back());
    }
    static UpdateInfo release(std::optional<qint64> build, UpdateDelivery delivery, QString notes)
    {
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.tag = QStringLiteral("v2.0.0");
        info.build = build;
        info.delivery = delivery;
        info.notesUrl = std::move(notes);
        info.assetUrl = QStringLiteral("https://updates.example/tarlo.AppImage");
        return info;
    }
    // Both cells settled.
    bool settled() const
    {
        return !cells_.back()->update()->state().loading && !cells_.back()->dismissedUpdate()->state().loading;
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::vector<std::unique_ptr<UpdateCells>> cells_;
    std::unique_ptr<HomeUpdateTileModel> tile_;
};

TEST_F(HomeUpdateTileTest, ShowsAFoundReleaseUnlessDismissedOrChecksAreOff)
{
    const QString notes = QStringLiteral("https://updates.example/notes");
    struct Case {
        const char* what;
        UpdateInfo found;
        std::optional<QString> dismissed;
        bool visible;
        const char* button;
        const char* message;
        bool releaseNotes;
    };
    const Case cases[] = {
        {"self update with notes", release(7, UpdateDelivery::desktopSelfUpdate, notes), std::nullopt, true,
         "Install", "Installs in a minute.", true},
        {"the download page keeps its notes to itself", release(7, UpdateDelivery::releasePage, notes),
         std::nullopt, true, "Download", "Opens the download page.", false},
        {"a store delivery is the download page here", release(7, UpdateDelivery::storeRedirect, notes),
         std::nullopt, true, "Download", "Opens the download page.", false},
        {"no notes address", release(7, UpdateDelivery::desktopSelfUpdate, QString()), std::nullopt, true, "Install",
         "Installs in a minute.", false},
        {"notes that are no web address", release(7, UpdateDelivery::desktopSelfUpdate, "file:///etc/passwd"),
         std::nullopt, true, "Install", "Installs in a minute.", false},
        {"dismissed tag and build", release(7, UpdateDelivery::desktopSelfUpdate, notes), "v2.0.0+7", false, "",
         "", false},
        {"another build of a dismissed tag", release(8, UpdateDelivery::desktopSelfUpdate, notes), "v2.0.0+7",
         true, "Install", "Installs in a minute.", true},
        {"no build is +0", release(std::nullopt, UpdateDelivery::desktopSelfUpdate, notes), "v2.0.0+0", false, "",
         "", false},
    };
    for (const Case& c : cases) {
        open(c.found, c.dismissed);
        ASSERT_TRUE(waitUntil([&] { return settled(); })) << c.what;
        EXPECT_EQ(tile_->visible(), c.visible) << c.what;
        EXPECT_EQ(tile_->buttonLabel(), QString::fromLatin1(c.button)) << c.what;
        EXPECT_EQ(tile_->message(), QString::fromLatin1(c.message)) << c.what;
        EXPECT_EQ(tile_->releaseNotes(), c.releaseNotes) << c.what;
        if (c.visible) {
            EXPECT_EQ(tile_->title(), QStringLiteral("Tarlo v2.0.0 Is Ready")) << c.what;
        }
    }

    // Automatic checks off: no card, whatever was found.
    open(release(7, UpdateDelivery::desktopSelfUpdate, notes), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return settled() && tile_->visible(); }));
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET update_check_enabled = 0")));
    EXPECT_TRUE(waitUntil([&] { return !tile_->visible(); }));
}

} // namespace
} // namespace tarlo
