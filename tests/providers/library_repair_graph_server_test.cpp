// Repair Library through the graph's own sync wiring against a private
// supysonic, with a song played from the server's answers before the
// catalogue knew it.

#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "features/player/data/queue_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/server_reachability_controller.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "providers/session_gate_cells.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::SupysonicServer;
using test::waitUntil;

// Runs a library repair through the composed graph against a supysonic of its own. The fixture
// starts the server with one album too many, parks that album's folder and rescans, so the first
// build stores only the shared library. The test then puts the folder back, stores one of its
// songs as provisional and repairs. The steps depend on this order, since each count in the
// database is compared with what the step before left there.
const QString kLateArtist = QStringLiteral("Zed");
const QString kLateAlbum = QStringLiteral("Late Arrivals");

// The shared library plus an album of three tagged songs that reaches the
// server only after the first build.
QList<SupysonicServer::TrackSpec> libraryWithLateAlbum()
{
    QList<SupysonicServer::TrackSpec> tracks = SupysonicServer::library();
    const QStringList titles{QStringLiteral("Late One"), QStringLiteral("Late Two"), QStringLiteral("Late Three")};
    // Track numbers start at 1, hence i + 1. The three songs are the "+ 3" in the final count.
    for (int i = 0; i < titles.size(); ++i) {
        tracks.append({kLateArtist, kLateAlbum, titles[i], QStringLiteral("Rock"), i + 1, false});
    }
    return tracks;
}

class LibraryRepairGraphTest : public ::testing::Test {
protected:
    // A failed assertion here can leave graph_ empty, which is why TearDown tests it before
    // disposing.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        // The server keeps its music as artist/album folders, so the two names also give the path
        // to move.
        lateFolder_ = server_.musicDirectory() + QLatin1Char('/') + kLateArtist + QLatin1Char('/') + kLateAlbum;
        parked_ = server_.directory() + QStringLiteral("/parked-album");
        // The album has to leave the music directory before the rescan; otherwise the first build
        // would already store it and no song could arrive late.
        ASSERT_TRUE(QDir().rename(lateFolder_, parked_));
        ASSERT_TRUE(server_.rescan(&error)) << error.toStdString();
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose(), 60s);
        }
    }

    // Returns the first column of the first row, or -1 when there is no row. No expected value is
    // negative, so a missing row cannot pass for a 0 or a 1.
    qint64 scalar(const QString& sql, const SqlParams& params = {})
    {
        // The SQL and its parameters are captured by copy, so the read does not depend on the
        // caller's arguments staying alive.
        return runTask(graph_->database().read([sql, params](Connection& c) {
            const RowMapper<qint64> first = [](const Statement& r) { return r.columnInt64(0); };
            const std::vector<qint64> rows = selectRows<qint64>(c, sql, params, first);
            return rows.empty() ? qint64(-1) : rows.front();
        }));
    }

    // Signed in, with the first build finished over the library without
    // the late album.
    void signInAndBuild()
    {
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server_)));
        SessionGateCells& gates = graph_->sessionGates();
        // The rebuild starts only after the session gate has made up its mind and the server
        // counts as online, so it does not begin on a connection still being judged.
        ASSERT_TRUE(waitUntil([&] { return !gates.initialSyncRequired().state().loading; }));
        ASSERT_TRUE(waitUntil(
            [&] { return graph_->serverReachability().state().status == ServerReachabilityStatus::online; }, 30s));
        // Held for the whole run, because the controller belongs to this cell and its state is
        // read after start() returns.
        const std::shared_ptr<RequiredLibraryRebuildCell> first =
            graph_->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
        runTask(first->controller().start(), 120s);
        ASSERT_EQ(first->controller().state().status, RequiredLibraryRebuildStatus::complete);
        // Proves the starting point: the full shared library and nothing of the late album.
        ASSERT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE is_provisional = 0")),
                  SupysonicServer::library().size());
    }

    // The late album on the server, and one of its songs stored the way
    // playing it from the server's search answers stores it.
    QString addLateAlbumAndPlayOneOfIt()
    {
        QString error;
        // EXPECT is used because ASSERT cannot leave a function that returns a value. The empty
        // check further down does that work instead: it guards front(), and the caller stops on an
        // empty id.
        EXPECT_TRUE(QDir().rename(parked_, lateFolder_));
        EXPECT_TRUE(server_.rescan(&error)) << error.toStdString();
        const SearchResult3 found = runTask(graph_->subsonicApi()->search3(QStringLiteral("Late Two"), 0, 0, 5));
        EXPECT_EQ(found.songs.size(), 1);
        if (found.songs.isEmpty()) {
            return {};
        }
        runTask(graph_->queue().controller().persistProvisionalSongs({found.songs.front()}));
        return found.songs.front().id;
    }

    test::FreshHome home_;
    // Declared before graph_, so the server is still running when the graph is destroyed.
    SupysonicServer server_{QStringLiteral("127.0.0.1"), libraryWithLateAlbum()};
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    QString lateFolder_;
    QString parked_;
};

// Promoting the prepared update opens an identity session for the
// provisional song; that once freed the session's callbacks twice.
TEST_F(LibraryRepairGraphTest, RepairWithAProvisionalSongPublishesTheCatalogueAndSettlesTheSong)
{
    signInAndBuild();
    const QString played = addLateAlbumAndPlayOneOfIt();
    ASSERT_FALSE(played.isEmpty());
    // The case needs this row. If the song were stored as an ordinary one, the repair would have
    // nothing to settle.
    ASSERT_EQ(scalar(QStringLiteral("SELECT is_provisional FROM songs WHERE id = ?"), {played}), 1);

    LibrarySyncController& sync = graph_->librarySync().controller();
    const LibrarySyncState repaired = runTask(sync.repairLibrary(false), 180s);
    EXPECT_EQ(repaired.status, LibrarySyncStatus::succeeded) << repaired.errorMessage.value_or(QString()).toStdString();
    // The row keeps its id and only loses the provisional mark. Had the repair replaced it under
    // another id, scalar() would give -1 here.
    EXPECT_EQ(scalar(QStringLiteral("SELECT is_provisional FROM songs WHERE id = ?"), {played}), 0);
    // The played song counts once among the three; a second row for it would make the total one
    // too high.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE is_provisional = 0")),
              SupysonicServer::library().size() + 3);
    // A repair row left as running would mean the work was never closed, even though the catalogue
    // is already published.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_work WHERE kind = 'fullRepair' AND "
                                    "status = 'running'")),
              0);
    // The expression yields 1 only if the state row exists and no candidate is left in it; without
    // a row scalar() returns -1.
    EXPECT_EQ(scalar(QStringLiteral("SELECT candidate_status IS NULL FROM library_sync_state")), 1);
}

} // namespace
} // namespace tarlo
