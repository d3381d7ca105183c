/*
 * Runs the artist page's view model over a real library: a Supysonic server is synced into one
 * graph, which all tests of the suite share, and each test opens its own page on it. Where timing
 * matters, a page gets wires that the test answers by hand and timers that it moves forward
 * itself, so no test waits out a real time limit. As the database is shared too, a test that
 * changes the library artist has to restore it before it ends.
 */
#include "features/library/presentation/artist_detail_view_model.h"
#include "app/wiring/library_screens.h"

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "artist_detail_test_inputs.h"
#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using test::runTask;

// Records what the queue hands the engine.
class RecordingPlaybackHandler : public test::FakePlaybackHandler {
public:
    // Ends without suspending and plays nothing; it keeps the ids, start index and original order
    // as they arrived.
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        replaced.append({ids, options.startIndex, options.originalOrder});
        co_return;
    }
    struct Replacement {
        QStringList ids;
        int startIndex = 0;
        std::optional<QStringList> originalOrder;
    };
    QList<Replacement> replaced;
};

// One supysonic library synced into one graph for the whole suite.
class ArtistDetailViewModelServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The home comes first and is deleted last, so the graph's whole life falls within it.
        home_ = new test::FreshHome;
        server_ = new test::SupysonicServer;
        QString error;
        // A failed assertion leaves the set-up at once with `graph_` still null, which is why the
        // tear-down tests it before disposing.
        ASSERT_TRUE(server_->start(&error)) << error.toStdString();
        connections_ = new test::SwitchableConnections;
        // Outside services (lyrics of a played song among them) reach a
        // loopback stub that knows nothing.
        outside_ = new test::LoopbackHttpServer([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response::json("{}", 404, "Not Found");
        });
        AppGraphOverrides overrides = test::graphOverrides(*connections_);
        const QUrl base = outside_->baseUrl();
        // The address is captured by value, because the graph can ask for it long after this
        // function's locals are gone. Every integration gets the same stub.
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = new AppGraph(overrides);
        // The stored configuration loads on its own after the graph is built, so the set-up waits
        // for it before it attaches the handler and saves the server.
        ASSERT_TRUE(test::waitUntil([] { return graph_->serverConfigState().isLoaded(); }));
        handler_ = std::make_shared<RecordingPlaybackHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server_)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        // The sync can only start once the server is saved. Its request and its active run are
        // both awaited, so that the artists are read below from a finished sync.
        runTask(sync.requestLibrarySync(true, false), 120s);
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        for (const ArtistsTableData& artist : runTask(dao.getAllArtists())) {
            // The page is opened by id, which is not known in advance, so it is looked up by the
            // artist's name. An empty id afterwards means the sync brought no such artist, and the
            // suite stops there.
            if (artist.name == QStringLiteral("Zed")) {
                zed_ = artist.id;
            }
        }
        ASSERT_FALSE(zed_.isEmpty());
    }
    static void TearDownTestSuite()
    {
        // The order matters: disposal is asynchronous and has to finish before the graph is
        // deleted, and the graph has to go before the connections, the stub and the server that it
        // was built on.
        if (graph_) {
            runTask(graph_->dispose(), 60s);
        }
        delete graph_;
        graph_ = nullptr;
        delete connections_;
        delete outside_;
        delete server_;
        delete home_;
    }

    // A page with its own timers and a hydration the test answers.
    struct Controlled {
        // Shared, because the page holds the timers through its inputs while the test moves them
        // forward.
        std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>();
        QList<Completer<std::optional<LibrarySyncState>>> hydrations;
        QList<Completer<LibrarySyncState>> refreshes;
        QStringList notices;
        QStringList searches;

        // The wires capture `this`, so the object must outlive the page and stay where it is. The
        // tests declare it before the page, and locals are destroyed in reverse order.
        ArtistDetailViewModel::Inputs inputs()
        {
            ArtistDetailViewModel::Inputs inputs = test::artistDetailInputsOver(*graph_);
            inputs.timers = timers;
            inputs.hydrate = [this](QString) {
                const Completer<std::optional<LibrarySyncState>> answer;
                // The list keeps a copy of the completer that the page waits on; completing that
                // copy ends the wait. Calls are stored in order, so index 0 is the run started by
                // opening the page.
                hydrations.append(answer);
                return answer.wait();
            };
            inputs.refresh = [this](QString) {
                const Completer<LibrarySyncState> answer;
                refreshes.append(answer);
                return answer.wait();
            };
            inputs.notice = [this](QString message, DetailNoticeLevel) { notices.append(message); };
            inputs.openArtistSearch = [this](QString query) { searches.append(query); };
            return inputs;
        }
    };

    // Without inputs the page hydrates through the graph's own sync. With them the test decides
    // when hydration ends.
    static std::unique_ptr<ArtistDetailViewModel> page(const QString& id,
                                                       std::optional<ArtistDetailViewModel::Inputs> inputs = std::nullopt,
                                                       std::optional<QString> name = std::nullopt)
    {
        return std::make_unique<ArtistDetailViewModel>(artistDetailDepsOf(*graph_), id, std::move(name),
                                                       inputs ? std::move(*inputs) : test::artistDetailInputsOver(*graph_));
    }

    static QStringList names(const QVariantList& albums)
    {
        QStringList result;
        for (const QVariant& album : albums) {
            // An album without a name would show up as an empty string, not vanish, so the result
            // is as long as the input.
            result.append(album.toMap().value(QStringLiteral("name")).toString());
        }
        return result;
    }

    static inline test::FreshHome* home_ = nullptr;
    static inline test::SupysonicServer* server_ = nullptr;
    static inline test::SwitchableConnections* connections_ = nullptr;
    static inline test::LoopbackHttpServer* outside_ = nullptr;
    static inline AppGraph* graph_ = nullptr;
    static inline std::shared_ptr<RecordingPlaybackHandler> handler_;
    static inline QString zed_;
};

TEST_F(ArtistDetailViewModelServerTest, ALibraryArtistShowsItsAlbumsAndCounts)
{
    auto vm = page(zed_);
    QSignalSpy settled(vm.get(), &ArtistDetailViewModel::hydrationSettled);
    ASSERT_TRUE(settled.wait(30000));
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::settled);
    // The end of hydration does not promise that the album lists have reached the page, so they
    // get a wait of their own.
    ASSERT_TRUE(test::waitUntil([&] { return vm->sectionsState() == ArtistSectionsState::sections; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->viewState(), ArtistViewState::data);
    EXPECT_EQ(vm->barTitle(), QStringLiteral("Zed"));
    EXPECT_EQ(names(vm->ownAlbums()), QStringList{QStringLiteral("Plus Side")});
    EXPECT_TRUE(vm->featuredAlbums().isEmpty());
    EXPECT_EQ(vm->subtitle(), QStringLiteral("1 album"));
    EXPECT_EQ(vm->monogram(), QStringLiteral("Z"));

    vm->setTypeFilterText(QStringLiteral("plus"));
    EXPECT_EQ(names(vm->ownAlbums()), QStringList{QStringLiteral("Plus Side")});
    // Both filters are set for a moment. Clearing the typed text lets the search query take
    // effect, and `clearFilter` must then remove that query too.
    vm->setSearchQuery(QStringLiteral("nothing like it"));
    vm->setTypeFilterText(QString());
    EXPECT_EQ(vm->sectionsState(), ArtistSectionsState::noResults);
    EXPECT_EQ(vm->activeQuery(), QStringLiteral("nothing like it"));
    vm->clearFilter();
    EXPECT_EQ(vm->sectionsState(), ArtistSectionsState::sections);
}

TEST_F(ArtistDetailViewModelServerTest, ARemoteArtistWaitsThenFailsAfter20SecondsAndRefusesLikes)
{
    Controlled controlled;
    // The spaces around the name are there on purpose: the title and the later search both have to
    // use the trimmed "Far Band".
    auto vm = page(QStringLiteral("ext-deezer-artist-4242"), controlled.inputs(), QStringLiteral("  Far Band "));
    EXPECT_EQ(vm->viewState(), ArtistViewState::loading) << "no skeleton for a remote id";
    EXPECT_EQ(vm->loadingMessage(), QStringLiteral("Loading Remote Artist…"));
    EXPECT_EQ(vm->barTitle(), QStringLiteral("Far Band"));

    // The argument is the liked state before the tap, so false asks for a like. The refusal must
    // leave the heart and the busy state alone and give one notice.
    runTask(vm->toggleArtistLike(false));
    EXPECT_FALSE(vm->liked());
    EXPECT_FALSE(vm->likeBusy());
    EXPECT_EQ(controlled.notices, QStringList{QLatin1String(ArtistDetailViewModel::kRemoteRefused)});
    // Only this artist's id is looked for, since other tests may have queued operations in the
    // same database.
    for (const StarSyncDao::Row& row : runTask(StarSyncDao(graph_->database()).getQueuedOperations())) {
        EXPECT_NE(row.itemId, vm->artistId()) << "an outside artist's like is never queued";
    }

    // The two steps pin the limit exactly: at 19,999 ms the page still loads, and at 20,000 ms it
    // has failed.
    controlled.timers->advance(19999ms);
    EXPECT_EQ(vm->viewState(), ArtistViewState::loading);
    controlled.timers->advance(1ms);
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::failed);
    EXPECT_EQ(vm->viewState(), ArtistViewState::failed);
    vm->searchForArtist();
    EXPECT_EQ(controlled.searches, QStringList{QStringLiteral("Far Band")});

    // A late answer still settles: without a row it stays failed.
    QSignalSpy settled(vm.get(), &ArtistDetailViewModel::hydrationSettled);
    // The hydration is still open after the time limit, so its answer arrives on a page that has
    // already failed.
    controlled.hydrations[0].complete(std::nullopt);
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(vm->viewState(), ArtistViewState::failed);
}

TEST_F(ArtistDetailViewModelServerTest, ABlankNameHintGivesArtistAndNoSearch)
{
    Controlled controlled;
    auto vm = page(QStringLiteral("ext-deezer-artist-77"), controlled.inputs(), QStringLiteral("   "));
    // A name of spaces alone is trimmed to nothing. The title falls back to a general word, but
    // that word must not be searched for, so the action has no label and does nothing.
    EXPECT_EQ(vm->barTitle(), QStringLiteral("Artist"));
    EXPECT_TRUE(vm->searchActionLabel().isEmpty());
    vm->searchForArtist();
    EXPECT_TRUE(controlled.searches.isEmpty());
}

TEST_F(ArtistDetailViewModelServerTest, ARefreshOvertakesTheStartUpRunAndAFailureIsANotice)
{
    Controlled controlled;
    auto vm = page(zed_, controlled.inputs());
    // The row from the suite's sync is enough to show the page while its start-up hydration is
    // still open.
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == ArtistViewState::data; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::running);
    const int header = vm->headerGeneration();

    vm->refresh();
    ASSERT_TRUE(vm->refreshing());
    EXPECT_EQ(vm->headerGeneration(), header + 1) << "the header starts afresh";
    vm->refresh();
    ASSERT_EQ(controlled.refreshes.size(), 1) << "a second refresh while one runs is ignored";

    QSignalSpy settled(vm.get(), &ArtistDetailViewModel::hydrationSettled);
    // The overtaken run is answered first. If it still counted, the spy would hold two signals,
    // and the first would carry an older generation than the page's current one.
    controlled.hydrations[0].complete(std::nullopt);
    controlled.refreshes[0].complete(LibrarySyncState::cancelled());
    ASSERT_TRUE(settled.wait(10000));
    ASSERT_EQ(settled.size(), 1) << "only the newest run settles";
    EXPECT_EQ(settled[0][0].toInt(), vm->hydrationGeneration());
    // The cancelled refresh is reported by a notice only; the phase still settles, because the
    // library row is there to show.
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::settled) << "a library artist with a row settles";
    ASSERT_TRUE(test::waitUntil([&] { return (controlled.notices) == (QStringList{QLatin1String(ArtistDetailViewModel::kRefreshFailed)}); }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(vm->refreshing());
}

TEST_F(ArtistDetailViewModelServerTest, ClosingThePageWhileHydratingChangesNothingLater)
{
    Controlled controlled;
    auto vm = page(QStringLiteral("ext-deezer-artist-5"), controlled.inputs());
    // The request has to be on record before the page goes, or there would be no entry to complete
    // below.
    ASSERT_TRUE(test::waitUntil([&] { return (controlled.hydrations.size()) == (qsizetype(1)); }, std::chrono::milliseconds(30000)));
    vm.reset();
    controlled.hydrations[0].complete(std::nullopt);
    // Thirty seconds pass the 20-second limit, so a timer or a resumed wait still tied to the
    // destroyed page would act here.
    controlled.timers->advance(30s);
    EXPECT_TRUE(controlled.notices.isEmpty());
}

TEST_F(ArtistDetailViewModelServerTest, TheLikeWritesLocallyAndTheOverrideGoesOnceTheRowAgrees)
{
    auto vm = page(zed_);
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == ArtistViewState::data; }, std::chrono::milliseconds(30000)));
    ASSERT_FALSE(vm->liked());

    // The write can end before the call returns: the busy state is seen as
    // it changes.
    bool heldWhileBusy = false;
    // The page is also the context object, so the connection ends with it.
    QObject::connect(vm.get(), &ArtistDetailViewModel::changed, vm.get(),
                     [&] { heldWhileBusy = heldWhileBusy || (vm->likeBusy() && !vm->likeEnabled()); });
    auto like = vm->toggleArtistLike(false);
    // Checked before the task is awaited: the heart follows the override and not the database
    // write.
    EXPECT_TRUE(vm->liked()) << "the heart changes at once";
    runTask(std::move(like));
    EXPECT_TRUE(heldWhileBusy) << "no second tap while the write runs";
    EXPECT_FALSE(vm->likeBusy());
    LibraryDao dao(graph_->database());
    // The override is dropped only when the row read back agrees with it. Dropped sooner, the
    // heart would flick back to the old state for a moment.
    ASSERT_TRUE(test::waitUntil([&] { return !vm->likedOverride().has_value(); }, std::chrono::milliseconds(30000)));
    EXPECT_TRUE(vm->liked()) << "the row says so now";
    EXPECT_TRUE(runTask(dao.getArtistById(zed_))->starred.has_value());

    // Takes the like back, with true as the state before the tap, so that the shared library is
    // left as it was found.
    runTask(vm->toggleArtistLike(true));
    ASSERT_TRUE(test::waitUntil([&] { return !vm->likedOverride().has_value() && !vm->liked(); }, std::chrono::milliseconds(30000)));
}

} // namespace
} // namespace tarlo
