// Playing a whole artist from a library synced from supysonic while some of
// its albums still lack their songs: the targeted syncs reach the server.

#include "features/library/data/artist_playback_controller.h"

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/data/queue_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"
#include "providers/artist_playback_resolver_provider.h"
#include "providers/mix_cells.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "support/fresh_home.h"
#include "support/logged_warnings.h"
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
    // Set by attachHandler before the handler is attached. Replacing, inserting and merging each
    // end by calling it, so the queue controller hears of the new ids before the engine call
    // returns.
    std::function<void(const QStringList&)> publish;
    QStringList ids;
    int replacements = 0;
    std::optional<QStringList> originalOrder;
    // Once a test has emplaced it, insertQueueRuns waits on it until complete() is called.
    // Replacements do not look at it, so a run's first batch lands while the next one stays held
    // in the engine.
    std::optional<Completer<Unit>> holdInserts;
    // Replacements and insertions refused before the next ones go through.
    int refuseReplacements = 0;
    int failInserts = 0;

    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        // The refusal comes before anything is written, so ids, originalOrder and the replacement
        // count still describe the queue that was there. Each refusal uses up one, so with 1 the
        // next attempt goes through.
        if (refuseReplacements > 0) {
            --refuseReplacements;
            throw std::runtime_error("the player refused the queue");
        }
        originalOrder = options.originalOrder;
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
        if (failInserts > 0) {
            --failInserts;
            throw std::runtime_error("the player is gone");
        }
        // The indexes count places in the queue as it was before any insertion, so the runs go in
        // from the back. With A1, A3 queued and the runs A2 at 1 and A4 at 2, A4 goes in first and
        // the result is A1, A2, A3, A4. From the front, A2 would shift A3 to place 2 and A4 would
        // land before it.
        std::sort(runs.begin(), runs.end(), [](const QueueInsertRun& a, const QueueInsertRun& b) {
            return a.index > b.index;
        });
        for (const QueueInsertRun& run : runs) {
            // An index past the end becomes an append, which matters when a held insertion is
            // released over a shorter queue. Moving the place on after each song keeps one run's
            // songs in their own order.
            int at = std::clamp(run.index, 0, int(ids.size()));
            for (const SongsTableData& row : run.songs) {
                ids.insert(at++, row.id);
            }
        }
        publish(ids);
        co_return QueueBatchEditResult{};
    }
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                    std::function<int(int)> random) override
    {
        const int from = std::clamp(insertIndex, 0, int(ids.size()));
        for (const SongsTableData& row : rows) {
            // The bound counts the place after the last song too. With two songs queued and from
            // at 1, the call is random(2), and its results 0 and 1 mean places 1 and 2. The bound
            // grows with each row, and nothing before from moves.
            ids.insert(from + random(int(ids.size()) - from + 1), row.id);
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
        // The steps depend on each other: the stored configuration has to be loaded before a
        // server is saved into it, and the sync needs that server. Waiting for the active run
        // means the albums below are read from a finished mirror.
        ASSERT_TRUE(test::waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server_)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        for (const AlbumsTableData& album : runTask(dao.getCatalogAlbums())) {
            // Tests know albums by name, so the ids are looked up here. The artist's id is taken
            // from the album First; if that album or its artist is absent, artist_ stays empty and
            // the assertion below ends the set-up.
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
        // The callback has to be in place before attaching, so that no queue change finds it
        // empty. A test that needs an engine calls this before start; without one a run ends as
        // failed.
        handler_->publish = [queue](const QStringList& ids) { queue->setEngineQueue(ids); };
        runTask(graph_->audioHandlerState().attach(handler_));
    }
    // The albums' songs gone from the mirror, as before their hydration.
    void forgetSongsOf(const QStringList& names)
    {
        // The album rows stay, so the artist still has three albums, but a run has to fetch the
        // deleted songs by targeted syncs. Tests that loop over cases call this again, since the
        // previous run has filled the albums in.
        for (const QString& name : names) {
            const QString id = albums_.value(name);
            runTask(graph_->database().execute(QStringLiteral("DELETE FROM songs WHERE album_id = ?"), {id}));
            runTask(graph_->database().execute(
                QStringLiteral("UPDATE albums SET songs_hydrated = 0, songs_verified_at = NULL WHERE id = ?"), {id}));
        }
    }
    // A controller of the test's own over the graph's queue, whose resolver
    // publishes every album on its own and lets a test step in before each
    // targeted sync or change what the mirror reads.
    struct ResolverHooks {
        std::function<void(const LibrarySyncTarget&)> beforeSync;
        std::function<void(ArtistPlaybackSnapshot&)> editSnapshot;
    };
    std::unique_ptr<ArtistPlaybackController> ownController(ResolverHooks hooks = {})
    {
        AppGraph* graph = graph_.get();
        auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
        auto resolverOf = [graph, clock, hooks] {
            ArtistPlaybackResolver resolver = artistPlaybackResolverOf(*graph);
            // Each reading is 2 s after the last. The resolver holds an album back when it arrives
            // within a second of the previous publication, so with this clock the batches do not
            // depend on how fast the server answers.
            resolver.now = [clock] {
                *clock += 2s;
                return *clock;
            };
            if (hooks.beforeSync) {
                // The present function is copied out first. A wrapper that called
                // resolver.syncTarget would call itself, because that member then holds the
                // wrapper. The same goes for loadSnapshot below.
                auto inner = resolver.syncTarget;
                auto before = hooks.beforeSync;
                resolver.syncTarget = [inner, before](LibrarySyncTarget target) {
                    before(target);
                    return inner(std::move(target));
                };
            }
            if (hooks.editSnapshot) {
                auto inner = resolver.loadSnapshot;
                auto edit = hooks.editSnapshot;
                resolver.loadSnapshot = [inner, edit](QString artistId) -> QCoro::Task<ArtistPlaybackSnapshot> {
                    ArtistPlaybackSnapshot snapshot = co_await inner(std::move(artistId));
                    edit(snapshot);
                    co_return snapshot;
                };
            }
            return resolver;
        };
        // Queue and retained songs are the graph's, so tests read results there, and the returned
        // controller must be destroyed before the graph. The current index is fixed at 0, so later
        // batches of a play go in after the first queued song.
        ArtistPlaybackController::Inputs inputs{
            .queue = &graph_->queue().controller(),
            .retained = &graph_->queue().retainedArtistQueue(),
            .resolver = std::move(resolverOf),
            .currentIndex = [] { return std::optional<int>(0); },
        };
        return std::make_unique<ArtistPlaybackController>(std::move(inputs));
    }
    void queueOutsideSong()
    {
        LibraryDao dao(graph_->database());
        QList<SongsTableData> other;
        const QString id = runTask(dao.getAlbumPlaybackData(albums_.value("Elsewhere"))).songs.front().id;
        other.append(*runTask(dao.getSongById(id)));
        runTask(graph_->queue().controller().playSongs(other));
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

// Only First still has its songs when the run starts, so F1 and F2 replace the queue and the other
// four songs follow by insertion. The checks fix the final order and the single replacement, not
// the number of insertions.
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
    // This has to be set before start, or the second batch could land before the test steps in.
    // The stage alone does not tell which batch is being placed, so the wait below also asks for
    // one finished replacement.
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
    // The insertion already waiting in the engine still goes through once released, into the queue
    // that now starts with E1. Its index is clamped to that queue's length, so just the first
    // title is compared.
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
    // Read directly after begin with no waiting in between, so the cancellation has to happen
    // inside that call.
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    handler_->holdInserts->complete();
    runTask(std::move(run), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    EXPECT_EQ(titlesOf(handler_->ids).mid(0, placed.size()), titlesOf(placed)) << "placed songs are kept";
}

TEST_F(ArtistPlaybackControllerServerTest, ARadioStationStartingMidRunCancelsItAndEmptiesTheRetainedSongs)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    handler_->holdInserts.emplace();
    ArtistPlaybackController& controller = graph_->artistPlayback();
    QCoro::Task<void> run = controller.start(artist_, ArtistPlaybackAction::play);
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().stage == ArtistPlaybackStage::committing
                                             && handler_->replacements == 1; }, 60s));
    LibraryDao dao(graph_->database());
    QList<SongsTableData> kept;
    kept.append(*runTask(dao.getSongById(handler_->ids.first())));
    // All songs placed so far went through, so the retained list would be empty anyway. A row put
    // in by hand gives the later check for emptiness something to prove.
    graph_->queue().retainedArtistQueue().addAll(kept);

    // The player reports a station playing.
    PlaybackSnapshot radio;
    // The reported queue is the one the run itself placed, so the station is what ends the run,
    // not a changed queue.
    radio.queueSongIds = handler_->ids;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st"), QStringLiteral("Station"),
                                              QStringLiteral("http://127.0.0.1/stream")};
    graph_->playbackState().playbackSnapshot().push(radio);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
    EXPECT_TRUE(graph_->queue().retainedArtistQueue().rows().isEmpty());
    handler_->holdInserts->complete();
    runTask(std::move(run), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled) << "the stale run changed nothing";
}

TEST_F(ArtistPlaybackControllerServerTest, AnotherAccountCancelsTheRunAndEmptiesTheRetainedSongs)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    handler_->holdInserts.emplace();
    ArtistPlaybackController& controller = graph_->artistPlayback();
    QCoro::Task<void> run = controller.start(artist_, ArtistPlaybackAction::play);
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().stage == ArtistPlaybackStage::committing
                                             && handler_->replacements == 1; }, 60s));
    LibraryDao dao(graph_->database());
    QList<SongsTableData> kept;
    kept.append(*runTask(dao.getSongById(handler_->ids.first())));
    graph_->queue().retainedArtistQueue().addAll(kept);

    // Leaving the account, as before signing in to another.
    runTask(graph_->signOutService().signOut(false), 60s);
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().stage == ArtistPlaybackStage::cancelled; }, 30s));
    EXPECT_TRUE(graph_->queue().retainedArtistQueue().rows().isEmpty());
    // The held insertion has to be released even though the run is cancelled; otherwise its task
    // stays suspended and the wait for it runs out.
    handler_->holdInserts->complete();
    runTask(std::move(run), 60s);
    EXPECT_EQ(controller.state().stage, ArtistPlaybackStage::cancelled);
}

TEST_F(ArtistPlaybackControllerServerTest, WithoutAnEngineTheRunFailsAndRetainsNothing)
{
    // No handler is attached here. After a refused replacement a run leaves out the first song and
    // tries again; with no engine at all that would go through all six songs and retain them one
    // by one, so the run has to fail instead.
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
    // The same song is named twice in one report and the report is pushed twice, yet one row is
    // expected. The foreign id is not among the artist's songs and is not retained. The run is
    // already completed, so drops after its end still count.
    QueueSongsDropped dropped{{first, first, QStringLiteral("not-an-artist-song")}, QueueDropReason::insert};
    graph_->playbackState().queueSongsDropped().push(dropped);
    graph_->playbackState().queueSongsDropped().push(dropped);
    const QList<SongsTableData>& retained = graph_->queue().retainedArtistQueue().rows();
    ASSERT_EQ(retained.size(), 1);
    EXPECT_EQ(retained.first().id, first);
}

TEST_F(ArtistPlaybackControllerServerTest, AddQueuesAfterWhatStoodThereAndReplacesOnlyAnEmptyQueue)
{
    struct Case {
        const char* name;
        bool queueFirst;
        int replacements;
        QStringList titles;
    };
    const QList<Case> cases{
        {"empty queue", false, 1, {"F1", "F2", "S1", "S2", "T1", "T2"}},
        {"queue with a song", true, 1, {"E1", "F1", "F2", "S1", "S2", "T1", "T2"}},
    };
    attachHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The emptied ids have to be published as well, because the queue controller learns of the
        // engine's queue that way. The count goes back to 0 before queueOutsideSong, so in the
        // second case the one expected replacement is that call's and the artist's songs arrive by
        // insertion. In the first case it is the run's first batch.
        handler_->ids.clear();
        handler_->replacements = 0;
        handler_->publish(handler_->ids);
        if (c.queueFirst) {
            queueOutsideSong();
        }
        forgetSongsOf({"Second", "Third"});
        std::unique_ptr<ArtistPlaybackController> controller = ownController();
        runTask(controller->start(artist_, ArtistPlaybackAction::add), 120s);
        EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
        EXPECT_EQ(handler_->replacements, c.replacements);
        EXPECT_EQ(titlesOf(handler_->ids), c.titles);
    }
}

TEST_F(ArtistPlaybackControllerServerTest, AQueueChangedBetweenBatchesTakesLaterBatchesAtItsEnd)
{
    // The first batch holds only the third album; the others arrive later.
    struct Case {
        const char* name;
        bool reorder;
        QStringList titles;
    };
    // T1 and T2 are queued first, with T1 current. In the untouched queue F1, F2, S1 and S2 go in
    // after T1 and, by album order, before T2. After the swap the queue reads T2, T1, an order the
    // run did not make, so the later batches go to the end as they arrive.
    const QList<Case> cases{
        {"untouched queue: album order after the current song", false, {"T1", "F1", "F2", "S1", "S2", "T2"}},
        {"user reorder: appended at the end", true, {"T2", "T1", "F1", "F2", "S1", "S2"}},
    };
    attachHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetSongsOf({"First", "Second"});
        bool reordered = false;
        ResolverHooks hooks;
        hooks.beforeSync = [&](const LibrarySyncTarget& target) {
            // The kind check leaves artist syncs out. The first album sync starts after the third
            // album's songs were placed, so ids has two entries to swap. Without the flag the
            // second album sync would swap them back.
            if (c.reorder && !reordered && target.kind == LibrarySyncTargetKind::album) {
                reordered = true;
                std::swap(handler_->ids[0], handler_->ids[1]);
                handler_->publish(handler_->ids);
            }
        };
        std::unique_ptr<ArtistPlaybackController> controller = ownController(hooks);
        runTask(controller->start(artist_, ArtistPlaybackAction::play), 120s);
        EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
        EXPECT_EQ(titlesOf(handler_->ids), c.titles);
    }
}

TEST_F(ArtistPlaybackControllerServerTest, PlayTwiceIsOneRunAndShuffleForTheSameArtistSupersedesIt)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    ArtistPlaybackController* own = nullptr;
    std::optional<QCoro::Task<void>> again;
    std::optional<QCoro::Task<void>> shuffle;
    ArtistPlaybackStage stageAfterAgain = ArtistPlaybackStage::idle;
    ResolverHooks hooks;
    hooks.beforeSync = [&](const LibrarySyncTarget&) {
        // The shuffle starts inside this hook and its own syncs pass through it too, so again is
        // set first and keeps the block to one pass. Both starts are made while the first run is
        // still loading.
        if (!again) {
            again.emplace(own->start(artist_, ArtistPlaybackAction::play));
            stageAfterAgain = own->state().stage;
            shuffle.emplace(own->start(artist_, ArtistPlaybackAction::shuffle));
        }
    };
    std::unique_ptr<ArtistPlaybackController> controller = ownController(hooks);
    // The hooks refer to the controller but have to exist before it is built, so the pointer is
    // filled in here, before the first start can reach the hook.
    own = controller.get();
    QCoro::Task<void> first = controller->start(artist_, ArtistPlaybackAction::play);
    runTask(std::move(first), 120s);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->isReady()) << "the second Play returned at once";
    EXPECT_EQ(stageAfterAgain, ArtistPlaybackStage::loading);
    runTask(std::move(*again), 60s);
    runTask(std::move(*shuffle), 120s);
    EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
    EXPECT_EQ(controller->state().action, ArtistPlaybackAction::shuffle);
    EXPECT_EQ(handler_->replacements, 2) << "the play's first batch, then the shuffle's; the stale play placed no more";
    QStringList titles = titlesOf(handler_->ids);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"F1", "F2", "S1", "S2", "T1", "T2"}));
}

TEST_F(ArtistPlaybackControllerServerTest, ShuffleHandsTheAlbumOrderAlongAndQueuesEverySongOnce)
{
    attachHandler();
    forgetSongsOf({"Second", "Third"});
    std::unique_ptr<ArtistPlaybackController> controller = ownController();
    runTask(controller->start(artist_, ArtistPlaybackAction::shuffle), 120s);
    EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
    EXPECT_EQ(handler_->replacements, 1);
    ASSERT_TRUE(handler_->originalOrder.has_value());
    // Just F1 and F2, because the mirror held no other songs of the artist when the queue was
    // replaced. Later batches do not go through a replacement and so leave this list alone.
    EXPECT_EQ(titlesOf(*handler_->originalOrder), (QStringList{"F1", "F2"}));
    QStringList titles = titlesOf(handler_->ids);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"F1", "F2", "S1", "S2", "T1", "T2"}));
}

TEST_F(ArtistPlaybackControllerServerTest, ASongListedTwiceIsQueuedOnce)
{
    attachHandler();
    ResolverHooks hooks;
    hooks.editSnapshot = [](ArtistPlaybackSnapshot& snapshot) {
        // The hook sees every loaded snapshot, and front() must not be called on an empty list.
        // Six loaded songs become seven, with the first one repeated at the end; the repeat is
        // neither queued nor retained.
        if (!snapshot.songs.isEmpty()) {
            snapshot.songs.append(snapshot.songs.front());
        }
    };
    std::unique_ptr<ArtistPlaybackController> controller = ownController(hooks);
    runTask(controller->start(artist_, ArtistPlaybackAction::play), 120s);
    EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
    EXPECT_EQ(titlesOf(handler_->ids), (QStringList{"F1", "F2", "S1", "S2", "T1", "T2"}));
    EXPECT_TRUE(graph_->queue().retainedArtistQueue().rows().isEmpty());
}

TEST_F(ArtistPlaybackControllerServerTest, AnArtistWithoutSongsCompletesAndLeavesTheQueueAlone)
{
    attachHandler();
    queueOutsideSong();
    std::unique_ptr<ArtistPlaybackController> controller = ownController();
    runTask(controller->start(QStringLiteral("no-such-artist"), ArtistPlaybackAction::play), 120s);
    EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
    EXPECT_TRUE(artistPlaybackLogLine(controller->state()).contains(QStringLiteral("\"availableTracks\":0")))
        << artistPlaybackLogLine(controller->state()).toStdString();
    // The one replacement is queueOutsideSong's. A run that finds no songs must not replace the
    // queue with an empty one, so E1 is still there.
    EXPECT_EQ(handler_->replacements, 1);
    EXPECT_EQ(titlesOf(handler_->ids), QStringList{"E1"});
}

TEST_F(ArtistPlaybackControllerServerTest, SongsARefusedOrFailedBatchCouldNotPlaceAreRetainedAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        QStringList unhydrated;
        int refuseReplacements;
        int failInserts;
        QStringList queued;
        QStringList retained;
        int warnings;
    };
    // In the first case six songs are refused, then F2 to T2 are offered and taken, and F1 is
    // retained without a warning. In the second F1 and F2 replace the queue, inserting S1 and S2
    // throws, and T1 and T2 go in behind F2, with one warning.
    const QList<Case> cases{
        // The whole artist is known: one batch, refused once, placed
        // without its first song.
        {"refused first batch", {}, 1, 0, {"F2", "S1", "S2", "T1", "T2"}, {"F1"}, 0},
        // The second album's insertion fails; the third still lands.
        {"failed later batch", {"Second", "Third"}, 0, 1, {"F1", "F2", "T1", "T2"}, {"S1", "S2"}, 1},
    };
    attachHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one handler and one retained list. The second case expects S1 and S2 but
        // not F1 from the first, so a new run has to empty what the last one retained.
        forgetSongsOf(c.unhydrated);
        handler_->refuseReplacements = c.refuseReplacements;
        handler_->failInserts = c.failInserts;
        const qint64 mark = test::lastWarningMark();
        std::unique_ptr<ArtistPlaybackController> controller = ownController();
        runTask(controller->start(artist_, ArtistPlaybackAction::play), 120s);
        EXPECT_EQ(controller->state().stage, ArtistPlaybackStage::completed);
        EXPECT_EQ(titlesOf(handler_->ids), c.queued);
        QStringList retainedIds;
        for (const SongsTableData& row : graph_->queue().retainedArtistQueue().rows()) {
            retainedIds.append(row.id);
        }
        EXPECT_EQ(titlesOf(retainedIds), c.retained) << "shown as unavailable in the queue";
        ASSERT_TRUE(controller->state().selection.has_value());
        // These ids are turned into titles and sorted before the comparison, so their order does
        // not matter. The retained rows above are compared unsorted, so they have to stand in
        // album order.
        QStringList unavailable(controller->state().selection->unavailableSongIds.cbegin(),
                                controller->state().selection->unavailableSongIds.cend());
        unavailable = titlesOf(unavailable);
        unavailable.sort();
        EXPECT_EQ(unavailable, c.retained);
        const QStringList warnings = test::warningsAfter(mark, QStringLiteral("Artist queue batch could not finish. "));
        ASSERT_EQ(warnings.size(), c.warnings);
        if (c.warnings > 0) {
            EXPECT_TRUE(warnings.first().contains(QStringLiteral("the player is gone\n")))
                << "the error, then its stack trace on the next line: " << warnings.first().toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
