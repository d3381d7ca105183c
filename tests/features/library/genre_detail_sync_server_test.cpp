// The genre page over supysonic: before the first full library sync a
// genre it does not know yet is still being read; the sync that brings it
// in reloads the page, and a downloaded-only list follows the downloads.

#include "features/library/presentation/genre_detail_view_model.h"
#include "app/wiring/library_screens.h"

#include "../../providers/graph_test_support.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

GenreDetailViewModel::Inputs quietInputs()
{
    return {.notice = [](QString, bool) {}, .openAlbum = [](QString, QString) {}};
}

TEST(GenreDetailSyncServerTest, AGenreIsReadingUntilTheFirstSyncThenItsSongsShow)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    test::FreshHome home;
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    {
        GenreDetailViewModel page(genreDetailDepsOf(graph), QStringLiteral("rock"), quietInputs());
        ASSERT_TRUE(waitUntil([&] { return page.viewState() != GenreViewState::shimmer; }, 30s));
        EXPECT_EQ(page.viewState(), GenreViewState::pending) << "no full sync yet";

        ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
        runTask(graph.serverConfigState().saveServer(test::supysonicModel(*server)));
        const LibrarySyncState synced = runTask(graph.librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(waitUntil([&] { return page.viewState() == GenreViewState::data && page.songs().rowCount() > 0; },
                              30s))
            << int(page.viewState());

        // Downloaded only: nothing of the genre is kept yet; a finished
        // download brings its song into the list.
        const QString kept = page.songs().rows().first().id;
        page.setDownloadedOnly(true);
        ASSERT_TRUE(waitUntil([&] { return page.songsState() == GenreListState::empty; }, 30s))
            << int(page.songsState());
        const QString row = QStringLiteral(
            "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
            "download_status) VALUES (?, '/music/kept.mp3', 10, 'mp3', 10, 'permanent', 'complete')");
        runTask(graph.database().execute(row, {kept}));
        EXPECT_TRUE(waitUntil([&] { return page.songs().rowCount() == 1; }, 30s)) << int(page.songsState());
        EXPECT_EQ(page.songs().rows().value(0).id, kept);
        page.setDownloadedOnly(false);
    }
    {
        // Once synced, a genre the library does not hold is gone.
        GenreDetailViewModel gone(genreDetailDepsOf(graph), QStringLiteral("polka"), quietInputs());
        ASSERT_TRUE(waitUntil([&] { return gone.viewState() != GenreViewState::shimmer; }, 30s));
        EXPECT_EQ(gone.viewState(), GenreViewState::missing);
    }
    runTask(graph.dispose(), 60s);
}

} // namespace
} // namespace tarlo
