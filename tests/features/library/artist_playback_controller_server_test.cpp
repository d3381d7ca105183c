// Playing a whole artist from a library synced from supysonic while some of
// its albums still lack their songs: the targeted syncs reach the server.

#include "features/library/presentation/artist_playback_controller.h"

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "features/library/presentation/library_sync_controller.h"
#include "features/player/presentation/queue_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/mix_cells.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "providers/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using test::runTask;

// An engine queue kept as a list of ids, published to the queue controller
// as the engine's snapshots would.
class QueueKeepingHandler : public test::FakePlaybackHandler {
public:
    std::function<void(const QStringList&)> publish;
    QStringList ids;
    int replacements = 0;
    std::optional<Completer<Unit>> holdInserts;

    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions) override
    {
        ids.clear();
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        ++replacements;
        publish(ids);
        co_return;
    }
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs) override
    {
        if (holdInserts) {
            co_await holdInserts->wait();
        }
        std::sort(runs.begin(), runs.end(), [](const QueueInsertRun& a, const QueueInsertRun& b) {
            return a.index > b.index;
        });
        for (const QueueInsertRun& run : runs) {
            int at = std::clamp(run.index, 0, int(ids.size()));
            for (const SongsTableData& row : run.songs) {
                ids.insert(at++, row.id);
            }
        }
        publish(ids);
        co_return QueueBatchEditResult{};
    }
};

const QList<test::SupysonicServer::TrackSpec>& kiteLibrary()
{
    static const QList<test::SupysonicServer::TrackSpec> tracks{
        {"Kite", "First", "F1", "Pop", 1, false},   {"Kite", "First", "F2", "Pop", 2, false},
        {"Kite", "Second", "S1", "Pop", 1, false},  {"Kite", "Second", "S2", "Pop", 2, false},
        {"Kite", "Third", "T1", "Pop", 1, false},   {"Kite", "Third", "T2", "Pop", 2, false},
        {"Other", "Elsewhere", "E1", "Pop", 1, false},
    };
    return tracks;
}

class ArtistPlaybackControllerServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new test::SupysonicServer(QStringLiteral("127.0.0.1"), kiteLibrary());
        QString error;
        ASSERT_TRUE(server_->start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        outside_ = std::make_unique<test::LoopbackHttpServer>([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response::json("{}", 404, "Not Found");
        });
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        const QUrl base = outside_->baseUrl();
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(test::waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server_)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        for (const AlbumsTableData& album : runTask(dao.getCatalogAlbums())) {
            albums_.insert(album.name, album.id);
            if (album.name == QStringLiteral("First")) {
                artist_ = album.artistId.value_or(QString());
            }
        }
        ASSERT_FALSE(artist_.isEmpty());
    }
    void TearDown() override { runTask(graph_->dispose(), 60s); }

    void attachHandler()
    {
        handler_ = std::make_shared<QueueKeepingHandler>();
        QueueController* queue = &graph_->queue().controller();
        handler_->publish = [queue](const QStringList& ids) { queue->setEngineQueue(ids); };
        runTask(graph_->audioHandlerState().attach(handler_));
    }
    // The albums' songs gone from the mirror, as before their hydration.
    void forgetSongsOf(const QStringList& names)
    {
        for (const QString& name : names) {
            const QString id = albums_.value(name);
            runTask(graph_->database().execute(QStringLiteral("DELETE FROM songs WHERE album_id = ?"), {id}));
            runTask(graph_->database().execute(
                QStringLiteral("UPDATE albums SET songs_hydrated = 0, songs_verified_at = NULL WHERE id = ?"), {id}));
        }
    }
    QStringList titlesOf(const QStringList& ids)
    {
        QStringList titles;
        LibraryDao dao(graph_->database());
        for (const QString& id : ids) {
            const std::optional<SongsTableData> row = runTask(dao.getSongById(id));
            titles.append(row ? row->title : id);
        }
        return titles;
    }

    static inline test::SupysonicServer* server_ = nullptr;
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<test::LoopbackHttpServer> outside_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<QueueKeepingHandler> handler_;
    QHash<QString, QString> albums_;
    QString artist_;
};

TEST_F(ArtistPlaybackControllerServerTest, TheFirstBatchReplacesTheQueueAndLaterAlbumsLandInAlbumOrder)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    ArtistPlaybackController& controller = graph_->artistPlayback();
    runTask(controller.start(artist_, ArtistPlaybackAction::play), 120s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::completed);
    EXPECT_EQ(handler_->replacements, 1) << "only the first batch replaced the queue";
    EXPECT_EQ(titlesOf(handler_->ids), (QStringList{"F1", "F2", "S1", "S2", "T1", "T2"}));
    ASSERT_TRUE(controller.state().selection.has_value());
    EXPECT_EQ(controller.state().progress.totalAlbums, 3);
    EXPECT_EQ(controller.state().progress.completedAlbums, 3);
    EXPECT_TRUE(graph_->queue().retainedArtistQueue().rows().isEmpty());
}

TEST_F(ArtistPlaybackControllerServerTest, AnotherQueueReplacementMidRunCancelsItAndKeepsWhatWasPlaced)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    handler_->holdInserts.emplace();
    ArtistPlaybackController& controller = graph_->artistPlayback();
    QSignalSpy changes(&controller, &ArtistPlaybackController::stateChanged);
    QCoro::Task<void> run = controller.start(artist_, ArtistPlaybackAction::play);
    // The second album's batch waits in the engine.
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().stage == ArtistPlaybackStage::committing
                                             && handler_->replacements == 1; }, 60s));
    const QStringList placed = handler_->ids;
    EXPECT_EQ(titlesOf(placed), (QStringList{"F1", "F2"}));

    LibraryDao dao(graph_->database());
    QList<SongsTableData> other;
    other.append(*runTask(dao.getSongById(runTask(dao.getAlbumPlaybackData(albums_.value("Elsewhere"))).songs.front().id)));
    runTask(graph_->queue().controller().playSongs(other));
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    handler_->holdInserts->complete();
    runTask(std::move(run), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled) << "the stale run changed nothing";
    EXPECT_EQ(titlesOf(handler_->ids).first(), QStringLiteral("E1"));
}

TEST_F(ArtistPlaybackControllerServerTest, AMixSessionStartingMidRunCancelsItAtOnce)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    handler_->holdInserts.emplace();
    ArtistPlaybackController& controller = graph_->artistPlayback();
    QCoro::Task<void> run = controller.start(artist_, ArtistPlaybackAction::play);
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().stage == ArtistPlaybackStage::committing
                                             && handler_->replacements == 1; }, 60s));
    const QStringList placed = handler_->ids;

    // The mix takes the queue over: the run ends as cancelled before any
    // queue of the mix has been built.
    graph_->mixes().recommendationSession().begin(RecommendationMode::personalRadio);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    handler_->holdInserts->complete();
    runTask(std::move(run), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    EXPECT_EQ(titlesOf(handler_->ids).mid(0, placed.size()), titlesOf(placed)) << "placed songs are kept";
}

TEST_F(ArtistPlaybackControllerServerTest, WithoutAnEngineTheRunFailsAndRetainsNothing)
{
    ArtistPlaybackController& controller = graph_->artistPlayback();
    runTask(controller.start(artist_, ArtistPlaybackAction::play), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::failed);
    EXPECT_TRUE(graph_->queue().retainedArtistQueue().rows().isEmpty())
        << "an unavailable engine is no reason to give up every song in turn";
}

TEST_F(ArtistPlaybackControllerServerTest, SongsThePlayerDropsFromTheArtistQueueAreRetainedOnce)
{
    attachHandler();
    ArtistPlaybackController& controller = graph_->artistPlayback();
    runTask(controller.start(artist_, ArtistPlaybackAction::play), 120s);
    ASSERT_EQ(controller.state().stage, ArtistPlaybackStage::completed);
    const QString first = handler_->ids.first();
    QueueSongsDropped dropped{{first, first, QStringLiteral("not-an-artist-song")}, QueueDropReason::insert};
    graph_->playbackState().queueSongsDropped().push(dropped);
    graph_->playbackState().queueSongsDropped().push(dropped);
    const QList<SongsTableData>& retained = graph_->queue().retainedArtistQueue().rows();
    ASSERT_EQ(retained.size(), 1);
    EXPECT_EQ(retained.first().id, first);
}

} // namespace
} // namespace tarlo
