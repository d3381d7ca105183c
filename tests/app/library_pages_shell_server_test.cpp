// Library pages in the real root view over a library synced from
// supysonic: the genres' own search field and its delay, tiles and the sort
// row at a large text scale, the liked grids' menus, and the rail after the
// quick search hands over to the search page.

#include "synced_shell_fixture.h"

#include "../features/server/fake_reachability_inputs.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/playlist_dao.h"
#include "features/settings/data/settings_repository.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"

#include <QQmlContext>
#include <QQmlProperty>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class LibraryPagesShell : public SyncedShell {
protected:
    LibraryPagesShell()
    {
        adjustInputs_ = [this](TarloAppState::Inputs& in) { in.pageTimers = timers_; };
    }
    // The text scale the page's views see, as the platform's large text gives it.
    void setTextScale(const char* page, double scale)
    {
        QQuickItem* item = findAnywhere(page);
        ASSERT_NE(item, nullptr) << page;
        QQmlProperty property(item, QStringLiteral("Theme.textScale"), qmlContext(item));
        ASSERT_TRUE(property.isValid());
        ASSERT_TRUE(property.write(scale));
    }
    QRectF box(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // The Downloaded chip of the genres page (each page has its own).
    QRectF genresChip() const
    {
        QQuickItem* page = findAnywhere("libraryGenresPage");
        QQuickItem* chip = page ? findItem(page, QStringLiteral("libraryDownloadedChip")) : nullptr;
        return chip ? chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height())) : QRectF();
    }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
};

TEST_F(LibraryPagesShell, TheGenresSearchFieldWaitsAQuarterSecondAndLargeTextGrowsTilesAndStacksTheSortRow)
{
    state_->router()->go(QStringLiteral("/library?section=genres"));
    ASSERT_TRUE(waitUntil([&] { return onScreen("genre-row-rock") && onScreen("genre-row-ambient"); }, 30s));
    EXPECT_TRUE(onScreen("genresSearchField"));

    type("genresSearchField", QStringLiteral("rock"));
    // Every key restarts the delay: nothing narrows before 250 ms of quiet.
    timers_->advance(LibraryGenresPageModel::kSearchDelay - 1ms);
    EXPECT_TRUE(onScreen("genre-row-ambient"));
    timers_->advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return !onScreen("genre-row-ambient") && onScreen("genre-row-rock"); }));
    // Its clear control shows every genre again at once.
    click("genresSearchFieldClear");
    EXPECT_TRUE(waitUntil([&] { return onScreen("genre-row-ambient"); }));
    EXPECT_TRUE(textOf("genresSearchField").isEmpty());

    // Cards follow the text scale, never below 92; with large text the sort
    // row puts the choice under the chip.
    EXPECT_DOUBLE_EQ(box("genre-row-rock").height(), 92);
    EXPECT_GT(box("genresSortControl").left(), genresChip().right()) << "one line: the choice beside the chip";
    setTextScale("libraryGenresPage", 1.5);
    EXPECT_TRUE(waitUntil([&] { return box("genre-row-rock").height() == 138; })) << box("genre-row-rock").height();
    EXPECT_TRUE(waitUntil([&] { return box("genresSortControl").top() >= genresChip().bottom(); }));
    setTextScale("libraryGenresPage", 0.8);
    EXPECT_TRUE(waitUntil([&] { return box("genre-row-rock").height() == 92; }));
}

// Picking Library again while it shows scrolls the shown page to its top;
// the Playlists page too.
TEST_F(LibraryPagesShell, PickingLibraryAgainScrollsThePlaylistsPageToItsTop)
{
    PlaylistDao playlists(db());
    for (int i = 0; i < 60; ++i) {
        runTask(playlists.createDevicePlaylist(QStringLiteral("Mix %1").arg(i), {}));
    }
    state_->router()->go(QStringLiteral("/library?section=playlists"));
    ASSERT_TRUE(waitUntil([&] { return onScreen("libraryPlaylistsGrid"); }, 30s));
    QQuickItem* grid = findAnywhere("libraryPlaylistsGrid");
    auto number = [&](const char* name) { return grid->property(name).toDouble(); };
    ASSERT_TRUE(waitUntil([&] { return number("contentHeight") > number("height") + 400; }));
    const double top = number("originY");
    grid->setProperty("contentY", top + 300);
    ASSERT_DOUBLE_EQ(number("contentY"), top + 300);
    state_->shellState()->onDestinationSelected(1);
    EXPECT_TRUE(waitUntil([&] { return number("contentY") == number("originY"); })) << number("contentY");
}

// A library section picked in the rail from another destination opens that
// section, marked in the rail; with no playlists (and nothing made for the
// listener outside) the page says so.
TEST_F(LibraryPagesShell, ASectionPickedFromHomeOpensThatSectionWithItsEmptyState)
{
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return settled("railLibrarySection-playlists"); }, 30s));
    click("railLibrarySection-playlists");
    EXPECT_TRUE(waitUntil([&] { return settled("libraryPlaylistsPage"); }, 30s)) << location().toStdString();
    EXPECT_EQ(location(), QStringLiteral("/library?section=playlists"));
    EXPECT_EQ(state_->shellState()->shownLibrarySection(), QStringLiteral("playlists"));
    EXPECT_FALSE(onScreen("libraryAlbumsPage"));
    EXPECT_TRUE(waitUntil([&] { return onScreen("libraryPlaylistsEmptyTitle"); }, 30s))
        << "view " << findAnywhere("libraryPlaylistsPage")->property("view").toInt();
    EXPECT_EQ(textOf("libraryPlaylistsEmptyTitle"), QStringLiteral("No Playlists Yet"));
}

TEST_F(LibraryPagesShell, AfterTheQuickSearchHandsOverOnlySearchIsMarkedOnTheRail)
{
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return onScreen("railNavTile-0"); }));
    auto marked = [&](const char* tile) {
        QQuickItem* item = findAnywhere(tile);
        return item && item->property("selected").toBool();
    };
    auto surface = [&](const char* tile) {
        QQuickItem* item = findAnywhere(tile);
        return item ? item->property("color").value<QColor>() : QColor();
    };
    const QColor selected = state_->theme()->colors()->secondaryContainer();
    ASSERT_TRUE(waitUntil([&] { return marked("railNavTile-0") && surface("railNavTile-0Surface") == selected; }));
    state_->shellState()->quickSearch()->show();
    state_->shellState()->quickSearch()->submitQuickSearch(QStringLiteral("night"), false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("searchScreen") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        return marked("railNavTile-2") && !marked("railNavTile-0") && surface("railNavTile-2Surface") == selected &&
               surface("railNavTile-0Surface").alpha() == 0;
    })) << "home " << marked("railNavTile-0") << " search " << marked("railNavTile-2");
}

} // namespace
} // namespace tarlo::test
