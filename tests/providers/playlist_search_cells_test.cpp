// The playlist and search group of the state graph over a real database
// file, without a signed-in server.

#include "database/daos/library_dao_fixture.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/playlist_search_cells.h"
#include "support/fresh_home.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Builds the whole graph over the fixture's database and an in-memory credential backend, then
// drives the playlist and search group as a caller would. A playlist created through the actions
// has to turn up in the list cell, and a search has to find a seeded song. The network reader
// reports one constant ethernet connection, so being offline is not what keeps creation on the
// device; the absence of a server is. The graph receives the database and this reader as raw
// pointers, so both must outlive it.
class Wired : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

class PlaylistSearchCellsTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because db_ is handed to the graph below.
        test::LibraryDaoTest::SetUp();
        AppGraphOverrides overrides;
        overrides.database = db_.get();
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        // Disposal runs to its end while the database is still there; only then is the graph
        // destroyed and the base fixture torn down.
        runTask(graph_->dispose());
        graph_.reset();
        test::LibraryDaoTest::TearDown();
    }

    test::FreshHome home_;
    Wired connections_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(PlaylistSearchCellsTest, TheGraphsActionsWriteWhatItsCellsShow)
{
    seedSong(QStringLiteral("s1"), SongsTableCompanion{});
    PlaylistSearchCells& group = graph_->playlistSearch();
    EXPECT_EQ(&group, &graph_->playlistSearch());
    // No server signed in: creation stays on the device.
    EXPECT_FALSE(group.playlists().serverCreationAvailable().value());
    EXPECT_FALSE(group.playlists().createOnServer().value());
    // The third argument asks for creation on the server, which is refused with an exception
    // instead of falling back to a local playlist.
    EXPECT_THROW(runTask(group.actions().create(QStringLiteral("Up"), {}, true)), PlaylistActionStateException);
    const QString id = runTask(group.actions().create(QStringLiteral("Trip"), {"s1"}));
    PlaylistCells::PlaylistsCell& list = group.playlists().playlistList();
    ASSERT_TRUE(waitUntil([&] { return list.state().value && list.state().value->size() == 1; }));
    EXPECT_EQ(list.state().value->first().id, id);

    // The search answers from the library without a server, once.
    std::unique_ptr<SearchPipeline> search = group.makeSearchPipeline();
    search->setQuery(QStringLiteral("Title"));
    // One emission is the whole answer here: with no server leg to wait for, the first state
    // already has isLoadingRemote false.
    ASSERT_TRUE(waitUntil([&] { return search->emissionCount() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(search->state().has_value());
    EXPECT_FALSE(search->state()->isLoadingRemote);
    ASSERT_EQ(search->state()->results.songs.size(), 1);
    EXPECT_EQ(search->state()->results.songs.first().id, QStringLiteral("s1"));
}

} // namespace
} // namespace tarlo
