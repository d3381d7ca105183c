/*
 * Runs the album page's view model against a real graph, database and supysonic server that the
 * whole suite shares. The suite's set-up syncs the library once and looks up one album, and each
 * test then opens its own page on that album or on an unknown or remote id. Tests that care about
 * timing replace the page's wires with answers and timers they control, and the others use the
 * graph's own sync. Playback ends in a recording handler. Because the database, the sync session
 * and the recordings outlive a test, tests restore what they change and compare counts with an
 * earlier count.
 */
#include "features/library/presentation/album_detail_view_model.h"
#include "app/wiring/library_screens.h"

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "album_detail_test_inputs.h"
#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_sync_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QAbstractItemModelTester>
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
    // Stores the request and finishes at once without playing anything. A test sees a playback
    // request as one more entry in the list.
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
        // Filled from the queue's options as given. The shuffle test reads it to find the order
        // from before the shuffling.
        std::optional<QStringList> originalOrder;
    };
    // Grows through the whole suite, since all tests share one handler. A test must remember the
    // size before it acts and wait for that size plus one.
    QList<Replacement> replaced;
};

// One supysonic library synced into one graph for the whole suite.
class AlbumDetailViewModelServerTest : public ::testing::Test {
protected:
    // The order matters: the graph is built on the home, the connections and the stub, the handler
    // is attached before any test plays, and the album can only be looked up after the sync. A
    // failed assertion returns from here early and leaves the later pointers null.
    static void SetUpTestSuite()
    {
        home_ = new test::FreshHome;
        server_ = new test::SupysonicServer;
        QString error;
        ASSERT_TRUE(server_->start(&error)) << error.toStdString();
        connections_ = new test::SwitchableConnections;
        // Outside services (lyrics of a played song among them) reach a
        // loopback stub that knows nothing.
        outside_ = new test::LoopbackHttpServer([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response::json("{}", 404, "Not Found");
        });
        AppGraphOverrides overrides = test::graphOverrides(*connections_);
        const QUrl base = outside_->baseUrl();
        // The address is captured by value because the graph keeps this function after the local
        // variable is gone. Every integration service gets the same stub.
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = new AppGraph(overrides);
        ASSERT_TRUE(test::waitUntil([] { return graph_->serverConfigState().isLoaded(); }));
        handler_ = std::make_shared<RecordingPlaybackHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(*server_)));
        LibrarySyncController& sync = graph_->librarySync().controller();
        runTask(sync.requestLibrarySync(true, false), 120s);
        // The catalogue is read below, so no sync run may still be under way at that point.
        runTask(sync.waitForActiveRun(), 120s);
        LibraryDao dao(graph_->database());
        // The id is not known beforehand, so the album is found by its name among the synced rows.
        for (const AlbumsTableData& album : runTask(dao.getCatalogAlbums())) {
            if (album.name == QStringLiteral("Night Drive")) {
                nightDrive_ = album.id;
            }
        }
        // Stops here when the sync did not bring the album, since most of the tests open their
        // page by this id.
        ASSERT_FALSE(nightDrive_.isEmpty());
    }
    static void TearDownTestSuite()
    {
        // The graph is null when the set-up stopped early. Otherwise its asynchronous shutdown has
        // to finish before the delete.
        if (graph_) {
            runTask(graph_->dispose(), 60s);
        }
        // The graph goes first, because it was built over the connections, the stub, the server
        // and the home that are deleted after it.
        delete graph_;
        graph_ = nullptr;
        delete connections_;
        delete outside_;
        delete server_;
        delete home_;
    }

    // A page with its own timers and a hydration the test answers.
    struct Controlled {
        // Shared with the page. Time passes only when the test advances it, so a 20 second limit
        // costs no real waiting.
        std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>();
        // One entry for each request, in the order made: the size tells how often the page asked,
        // and completing an entry answers that request.
        QList<Completer<std::optional<LibrarySyncState>>> hydrations;
        QList<Completer<LibrarySyncState>> syncs;
        QStringList notices;
        QStringList searches;

        // Starts from the graph's wires and replaces only those that a test observes. The
        // functions capture this object, so it has to outlive the page. The tests ensure that by
        // declaring it before the page.
        AlbumDetailViewModel::Inputs inputs()
        {
            AlbumDetailViewModel::Inputs inputs = test::albumDetailInputsOver(*graph_);
            inputs.timers = timers;
            // The copy in the list and the local one share a single answer, so completing the
            // stored copy later ends the wait that the page is in.
            inputs.hydrate = [this](QString) {
                const Completer<std::optional<LibrarySyncState>> answer;
                hydrations.append(answer);
                return answer.wait();
            };
            inputs.syncTarget = [this](LibrarySyncTarget) {
                const Completer<LibrarySyncState> answer;
                syncs.append(answer);
                return answer.wait();
            };
            inputs.notice = [this](QString message, DetailNoticeLevel) { notices.append(message); };
            inputs.openAlbumSearch = [this](QString query) { searches.append(query); };
            return inputs;
        }
    };

    // Without inputs the page runs on the graph's own sync. The name and the artist are what an
    // opener already knows, and they let a page without an album row still have a title and a
    // search text.
    static std::unique_ptr<AlbumDetailViewModel> page(const QString& id,
                                                      std::optional<AlbumDetailViewModel::Inputs> inputs = std::nullopt,
                                                      std::optional<QString> name = std::nullopt,
                                                      std::optional<QString> artist = std::nullopt)
    {
        return std::make_unique<AlbumDetailViewModel>(albumDetailDepsOf(*graph_), id, std::move(name), std::move(artist), std::nullopt,
                                                      true, inputs ? std::move(*inputs) : test::albumDetailInputsOver(*graph_));
    }

    // Reads the visible songs instead of the model's rows, so filters count and disc headers do
    // not.
    static QStringList trackTitles(AlbumDetailViewModel& vm)
    {
        QStringList titles;
        for (const SongsTableData& song : vm.visibleSongs()) {
            titles.append(song.title);
        }
        return titles;
    }

    // The pointers start as null so that the tear-down can delete whatever the set-up managed to
    // create. Deleting null does nothing.
    static inline test::FreshHome* home_ = nullptr;
    static inline test::SupysonicServer* server_ = nullptr;
    static inline test::SwitchableConnections* connections_ = nullptr;
    static inline test::LoopbackHttpServer* outside_ = nullptr;
    static inline AppGraph* graph_ = nullptr;
    static inline std::shared_ptr<RecordingPlaybackHandler> handler_;
    static inline QString nightDrive_;
};

TEST_F(AlbumDetailViewModelServerTest, AHydratedAlbumShowsItsTracksAndHeader)
{
    auto vm = page(nightDrive_);
    // Checks the model's signals and indexes at each change and aborts on an inconsistency. It
    // stays alive to the end of the test, so the filter changes below are covered too.
    QAbstractItemModelTester tester(&vm->tracks(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The hydration may settle before a spy could see it: wait on the phase.
    ASSERT_TRUE(test::waitUntil([&] { return vm->phase() == DetailHydrationPhase::settled; },
                                std::chrono::milliseconds(30000)));
    // The phase follows the hydration while the view state follows the loaded rows, so each is
    // waited for on its own.
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(trackTitles(*vm), (QStringList{"Neon Road", "C++ Blues", "Midnight"}));
    EXPECT_EQ(vm->tracks().rowCount(), 3) << "one disc: no headers";
    EXPECT_EQ(vm->albumName(), QStringLiteral("Night Drive"));
    // Only the song count is compared, which leaves the year and the playing time open.
    EXPECT_TRUE(vm->metadataLine().contains(QStringLiteral("3 songs"))) << vm->metadataLine().toStdString();
    EXPECT_EQ(vm->genres(), QStringList{QStringLiteral("Synthwave")});
    const QList<AlbumArtistLink> links = vm->artistLinks();
    // A fatal check, because the lines below index the list.
    ASSERT_EQ(links.size(), 2) << "the credit splits on \"&\"";
    EXPECT_EQ(links[0].name, QStringLiteral("Aurora"));
    EXPECT_EQ(links[1].name, QStringLiteral("The Hounds"));
    EXPECT_TRUE(vm->canPlay());
    EXPECT_TRUE(vm->offersLibraryActions());

    // Search, then the liked-only filter with nothing liked.
    vm->setTypeFilterText(QStringLiteral("midn"));
    EXPECT_EQ(trackTitles(*vm), QStringList{QStringLiteral("Midnight")});
    // The search is cleared before the liked filter is set, since a search without a match would
    // be reported ahead of the missing likes.
    vm->clearFilter();
    vm->setShowLikedOnly(true);
    EXPECT_EQ(vm->emptyKind(), AlbumEmptyKind::noLiked);
    EXPECT_FALSE(vm->canPlay()) << "nothing listed: play and shuffle are off";
    // Counts the liked filter alone: the search that was cleared above no longer adds to it.
    EXPECT_EQ(vm->filterCount(), 1);
    vm->showAllTracks();
    EXPECT_EQ(vm->tracks().rowCount(), 3);
}

TEST_F(AlbumDetailViewModelServerTest, ATappedTrackPlaysTheListedTracksFromIt)
{
    auto vm = page(nightDrive_);
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, std::chrono::milliseconds(30000)));
    // Taken before any filter is set, so it holds the complete listed order that the later steps
    // compare with.
    const QStringList all = [&] {
        QStringList ids;
        for (const SongsTableData& song : vm->visibleSongs()) {
            ids.append(song.id);
        }
        return ids;
    }();
    const int before = int(handler_->replaced.size());
    // The album has one disc and therefore no header rows, so position 2 is the third song,
    // "Midnight".
    vm->playTrack(2);
    ASSERT_TRUE(test::waitUntil([&] { return (int(handler_->replaced.size())) == (before + 1); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(handler_->replaced.last().ids, all);
    EXPECT_EQ(handler_->replaced.last().startIndex, 2);

    // A filter that hides the first two: the listed track alone plays from 0.
    vm->setTypeFilterText(QStringLiteral("midnight"));
    // The position counts within the filtered list, so 0 now means the song that stood at 2
    // before.
    vm->playTrack(0);
    ASSERT_TRUE(test::waitUntil([&] { return (int(handler_->replaced.size())) == (before + 2); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(handler_->replaced.last().ids, QStringList{all[2]});
    EXPECT_EQ(handler_->replaced.last().startIndex, 0);

    // Shuffle keeps the listed order as the original one.
    vm->clearFilter();
    // A fixed seed makes the shuffle repeatable. The checks still do not depend on the particular
    // order it gives.
    vm->setShuffleSeed(7);
    vm->playAll(true);
    ASSERT_TRUE(test::waitUntil([&] { return (int(handler_->replaced.size())) == (before + 3); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(handler_->replaced.last().originalOrder, std::optional<QStringList>(all));
    // Both lists are sorted before they are compared: shuffling may change the order but must
    // neither lose nor double a track.
    QStringList shuffled = handler_->replaced.last().ids;
    shuffled.sort();
    QStringList sorted = all;
    sorted.sort();
    EXPECT_EQ(shuffled, sorted);
}

TEST_F(AlbumDetailViewModelServerTest, PlayNowFromASongMenuPlaysWithinTheListedTracksOrTheSongAlone)
{
    auto vm = page(nightDrive_);
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, std::chrono::milliseconds(30000)));
    QStringList all;
    for (const SongsTableData& song : vm->visibleSongs()) {
        all.append(song.id);
    }
    // The cases use the second song, and its start index of 1 shows that the whole list was handed
    // over and not just that song.
    ASSERT_GE(all.size(), 3);
    struct Case {
        const char* name;
        bool likedOnly;
        bool downloadedOnly;
        QStringList ids;
        int startIndex;
    };
    // Nothing of the album is liked or downloaded: either filter hides it all.
    const QList<Case> cases{
        {"listed", false, false, all, 1},
        {"hidden by liked-only", true, false, QStringList{all[1]}, 0},
        {"hidden by downloaded-only", false, true, QStringList{all[1]}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both filters are set in each pass, so the one from the previous case does not linger.
        vm->setShowLikedOnly(c.likedOnly);
        vm->setDownloadedOnly(c.downloadedOnly);
        const int before = int(handler_->replaced.size());
        // The song is named by id, so it can be one that the filter hides. While it is listed,
        // playback gets all the tracks and starts at 1. Once hidden, it gets that song alone and
        // starts at 0.
        vm->playSongById(all[1]);
        ASSERT_TRUE(test::waitUntil([&] { return int(handler_->replaced.size()) == before + 1; },
                                    std::chrono::milliseconds(30000)));
        EXPECT_EQ(handler_->replaced.last().ids, c.ids);
        EXPECT_EQ(handler_->replaced.last().startIndex, c.startIndex);
    }
}

TEST_F(AlbumDetailViewModelServerTest, AnUnknownAlbumLoadsThenFailsWithRetryAndSearch)
{
    Controlled controlled;
    auto vm = page(QStringLiteral("no-such-album"), controlled.inputs(), QStringLiteral("Lost Album"),
                   QStringLiteral("Nobody"));
    // The shimmer lasts until the first local read is in. The hydration is still unanswered after
    // that, so the page moves on to loading and not to failed.
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() != AlbumViewState::shimmer; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->viewState(), AlbumViewState::loading);
    EXPECT_EQ(vm->loadingMessage(), QStringLiteral("Loading Album…"));
    EXPECT_EQ(vm->entityName(), QStringLiteral("Lost Album"));
    ASSERT_EQ(controlled.hydrations.size(), 1);

    // Connected before the answer is given, so the signal cannot be missed.
    QSignalSpy settled(vm.get(), &AlbumDetailViewModel::hydrationSettled);
    // An empty answer is not a failure in itself. The phase fails because there is still no album
    // row afterwards.
    controlled.hydrations[0].complete(std::nullopt);
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::failed) << "no album row after the sync";
    EXPECT_EQ(vm->viewState(), AlbumViewState::failed);
    EXPECT_EQ(vm->searchActionLabel(), QStringLiteral("Search for Lost Album"));
    vm->searchForAlbum();
    // The search text joins the name and the artist that the opener passed, as there is no row to
    // take them from.
    EXPECT_EQ(controlled.searches, QStringList{QStringLiteral("Lost Album Nobody")});

    // Retry runs a refresh: running again until its sync answers.
    vm->refresh();
    EXPECT_TRUE(vm->refreshing());
    EXPECT_EQ(vm->viewState(), AlbumViewState::loading);
    // A refresh asks through the sync wire and not through the hydration wire, which is why its
    // request shows up in the other list.
    ASSERT_EQ(controlled.syncs.size(), 1);
    controlled.syncs[0].complete(LibrarySyncState::cancelled());
    // Waits for a further signal. The one from the first run has already been received.
    ASSERT_TRUE(settled.wait(10000));
    ASSERT_TRUE(test::waitUntil([&] { return !vm->refreshing(); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->viewState(), AlbumViewState::failed);
    EXPECT_TRUE(controlled.notices.isEmpty()) << "without content the failed view speaks, not a notice";
}

TEST_F(AlbumDetailViewModelServerTest, ARemoteAlbumWaitsForItsSongsAndRefusesLikes)
{
    Controlled controlled;
    auto vm = page(QStringLiteral("ext-deezer-album-4242"), controlled.inputs(), QStringLiteral("Far Away"));
    // Read right after construction without waiting, so a remote id must start in the loading
    // state.
    EXPECT_EQ(vm->viewState(), AlbumViewState::loading) << "no shimmer for a remote id";
    EXPECT_EQ(vm->loadingMessage(), QStringLiteral("Loading Remote Album…"));
    EXPECT_FALSE(vm->offersLibraryActions());

    // The argument is the liked state that the tap started from, so false asks for a like. For a
    // remote album the call ends with a notice, and the heart stays as it was.
    runTask(vm->toggleAlbumLike(false));
    EXPECT_FALSE(vm->liked());
    EXPECT_FALSE(vm->likeBusy());
    ASSERT_EQ(controlled.notices.size(), 1);
    // The queue is searched for this album instead of being expected empty, because other tests
    // may have left operations in it.
    for (const StarSyncDao::Row& row : runTask(StarSyncDao(graph_->database()).getQueuedOperations())) {
        EXPECT_NE(row.itemId, vm->albumId()) << "an outside album's like is never queued";
    }

    QSignalSpy settled(vm.get(), &AlbumDetailViewModel::hydrationSettled);
    // The hydration brings no songs, and a remote album without songs has no content, so the page
    // ends as failed.
    controlled.hydrations[0].complete(std::nullopt);
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(vm->viewState(), AlbumViewState::failed);
}

TEST_F(AlbumDetailViewModelServerTest, NoAnswerIn20SecondsFailsAndALateAnswerSettles)
{
    Controlled controlled;
    auto vm = page(nightDrive_, controlled.inputs());
    // The synced rows are enough to show the album, although the hydration has not been answered.
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::running);

    vm->refresh();
    ASSERT_TRUE(vm->refreshing());
    // 19999 ms must not be enough, and the next millisecond completes the 20 seconds. The two
    // steps pin the exact limit.
    controlled.timers->advance(19999ms);
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::running);
    controlled.timers->advance(1ms);
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::failed) << "the refresh's watchdog fired";
    EXPECT_FALSE(vm->refreshing()) << "the watchdog ends the refresh indication";
    EXPECT_EQ(vm->viewState(), AlbumViewState::data) << "content shows whatever the phase";

    // The start-up run answers after the refresh began: it is overtaken.
    QSignalSpy settled(vm.get(), &AlbumDetailViewModel::hydrationSettled);
    // This answer belongs to the older run and must not settle anything, or the count of signals
    // checked below would be two.
    controlled.hydrations[0].complete(std::nullopt);
    ASSERT_EQ(controlled.syncs.size(), 1);
    controlled.syncs[0].complete(LibrarySyncState::cancelled());
    ASSERT_TRUE(settled.wait(10000));
    ASSERT_EQ(settled.size(), 1) << "only the newest run settles";
    // The signal carries the number of its run, which has to be that of the newest one.
    EXPECT_EQ(settled[0][0].toInt(), vm->hydrationGeneration());
    EXPECT_EQ(vm->phase(), DetailHydrationPhase::settled) << "a late answer settles: the album row is there";
    // The refresh's own sync failed while content shows: a notice says so.
    ASSERT_TRUE(test::waitUntil([&] { return (controlled.notices) == (QStringList{QLatin1String(AlbumDetailViewModel::kRefreshFailed)}); }, std::chrono::milliseconds(30000)));
}

TEST_F(AlbumDetailViewModelServerTest, ClosingThePageWhileHydratingChangesNothingLater)
{
    Controlled controlled;
    auto vm = page(QStringLiteral("no-such-album"), controlled.inputs());
    // The page may be closed only after its request is out, or there would be no pending answer to
    // test.
    ASSERT_TRUE(test::waitUntil([&] { return (controlled.hydrations.size()) == (qsizetype(1)); }, std::chrono::milliseconds(30000)));
    vm.reset();
    // The answer and the 20 second limit both come due after the page is gone, so a continuation
    // that still used it would be caught here.
    controlled.hydrations[0].complete(std::nullopt);
    controlled.timers->advance(30s);
    EXPECT_TRUE(controlled.notices.isEmpty());
}

TEST_F(AlbumDetailViewModelServerTest, LikeAndRatingWriteLocallyAndFollowTheRow)
{
    auto vm = page(nightDrive_);
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, std::chrono::milliseconds(30000)));
    // Needs the album to be unliked, and the test therefore takes its like back at the end for the
    // tests that follow.
    ASSERT_FALSE(vm->liked());

    // The write can end before the call returns: the busy state is seen as
    // it changes.
    bool sawBusy = false;
    QObject::connect(vm.get(), &AlbumDetailViewModel::changed, vm.get(),
                     [&] { sawBusy = sawBusy || vm->likeBusy(); });
    // The task is started but not yet waited for, so the next check sees the heart before the
    // write has been confirmed.
    auto like = vm->toggleAlbumLike(false);
    EXPECT_TRUE(vm->liked()) << "the heart changes at once";
    runTask(std::move(like));
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(vm->likeBusy());
    // The row is read again after the write, and only then can the page drop its temporary value
    // in favour of the stored one.
    ASSERT_TRUE(test::waitUntil([&] { return vm->album() && vm->album()->album.starred.has_value(); }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(vm->likedOverride().has_value()) << "the override goes once the row agrees";
    EXPECT_TRUE(vm->liked());

    vm->tapStar(3);
    ASSERT_TRUE(test::waitUntil([&] { return (vm->rating()) == (3); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->ratingLabel(), QStringLiteral("3/5"));
    // Tapping the star that is already set clears the rating, so a second 3 gives 0 and not 3
    // again.
    vm->tapStar(3);
    ASSERT_TRUE(test::waitUntil([&] { return (vm->rating()) == (0); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->ratingLabel(), QStringLiteral("Rate"));

    // True says that the album was liked before, so this call removes the like.
    runTask(vm->toggleAlbumLike(true));
    ASSERT_TRUE(test::waitUntil([&] { return vm->album() && !vm->album()->album.starred.has_value(); }, std::chrono::milliseconds(30000)));
    EXPECT_FALSE(vm->liked());
}

// Keeps the order of the entries, so the comparisons also check how the sheet is arranged.
QStringList overflowKeys(const AlbumDetailViewModel& vm)
{
    QStringList keys;
    for (const AlbumSheetItem& entry : vm.overflowEntries()) {
        keys.append(entry.key);
    }
    return keys;
}

TEST_F(AlbumDetailViewModelServerTest, TheOverflowSheetOffersTheAlbumsActionsAndItsLikeWaitsForARunningOne)
{
    QList<QStringList> playlists;
    AlbumDetailViewModel::Inputs inputs = test::albumDetailInputsOver(*graph_);
    inputs.addToPlaylist = [&playlists](QStringList ids) { playlists.append(ids); };
    auto vm = page(nightDrive_, inputs);
    ASSERT_TRUE(test::waitUntil([&] { return vm->viewState() == AlbumViewState::data; }, 30000ms));
    EXPECT_FALSE(vm->showsMoreButton()) << "the desktop form has no more button";
    vm->openOverflow();
    // The artist entry depends on the row having an artist id, so the expected list is built from
    // the same row.
    const bool hasArtist = !vm->album()->album.artistId.value_or(QString()).isEmpty();
    QStringList expected{QStringLiteral("showAlbumArt")};
    if (hasArtist) {
        expected.append(QStringLiteral("openArtist"));
    }
    expected << QStringLiteral("like") << QStringLiteral("rating") << QStringLiteral("addToPlaylist")
             << QStringLiteral("download");
    EXPECT_EQ(overflowKeys(*vm), expected);
    // A like leaves the sheet open, whereas starting a download closes it.
    EXPECT_FALSE(vm->overflowClosesSheet(AlbumSheetEntry::like));
    EXPECT_TRUE(vm->overflowClosesSheet(AlbumSheetEntry::download));

    vm->chooseOverflow(AlbumSheetEntry::addToPlaylist);
    // Read from the album itself and not from the visible songs, because the playlist must get all
    // tracks whatever the filter.
    QStringList ids;
    for (const SongsTableData& song : vm->album()->songs) {
        ids.append(song.id);
    }
    EXPECT_EQ(playlists, QList<QStringList>{ids}) << "every song of the album, in album order";

    // The sheet's like while the header's runs: it flips what the header
    // wrote, not the row it saw before.
    ASSERT_FALSE(vm->album()->album.starred.has_value());
    // Both are started before either is waited for. The header's call writes a like. The sheet's
    // call waits for it, sees the like and removes it, so the row ends unliked. Had it used the
    // earlier unliked state, it would have written a second like and the row would end liked.
    auto header = vm->toggleAlbumLike(false);
    auto sheet = vm->toggleLikeFromSheet();
    runTask(std::move(header));
    runTask(std::move(sheet));
    LibraryDao dao(graph_->database());
    EXPECT_FALSE(runTask(dao.getAlbumById(nightDrive_))->starred.has_value()) << "liked, then unliked";
    // The database is already right at this point, but the page's own copy of the row follows a
    // little later.
    ASSERT_TRUE(test::waitUntil([&] { return !vm->album()->album.starred.has_value() && !vm->likeBusy(); }, 30000ms));
    EXPECT_FALSE(vm->liked());
    vm->closeOverflow();

    // An outside album: only its art and artist.
    auto remote = page(QStringLiteral("ext-deezer-album-77"));
    // This id has no row, so there is neither a cover nor an artist to offer beyond the art entry.
    remote->openOverflow();
    EXPECT_EQ(overflowKeys(*remote), QStringList{QStringLiteral("showAlbumArt")});
    QSignalSpy viewer(remote.get(), &AlbumDetailViewModel::coverArtViewerRequested);
    remote->chooseOverflow(AlbumSheetEntry::showAlbumArt);
    EXPECT_EQ(viewer.count(), 0) << "no cover, nothing to show";
    // Chooses an entry that the sheet did not offer. It must have no effect on the queue of likes
    // to send.
    remote->chooseOverflow(AlbumSheetEntry::like);
    for (const StarSyncDao::Row& row : runTask(StarSyncDao(graph_->database()).getQueuedOperations())) {
        EXPECT_NE(row.itemId, remote->albumId());
    }
}

// Assumes that no earlier test hydrated this artist, since the sync session is shared by the
// suite.
TEST_F(AlbumDetailViewModelServerTest, AnArtistIsFetchedOncePerSessionAndARefreshAlwaysSyncs)
{
    LibraryDao dao(graph_->database());
    const std::optional<AlbumsTableData> album = runTask(dao.getAlbumById(nightDrive_));
    ASSERT_TRUE(album && album->artistId);
    const QString artist = *album->artistId;
    LibrarySyncController& sync = graph_->librarySync().controller();

    // The menu's prefetch and the page's own request share one run.
    sync.prefetchArtist(artist);
    const std::optional<LibrarySyncState> first = runTask(sync.hydrateArtist(artist), 60s);
    ASSERT_TRUE(first.has_value()) << "not hydrated in this session yet: it syncs";
    EXPECT_EQ(first->status, LibrarySyncStatus::succeeded);
    EXPECT_FALSE(sync.isArtistKnownEmpty(artist));

    const std::optional<ArtistsTableData> row = runTask(dao.getArtistById(artist));
    // The album count is part of what makes the mirrored artist complete, which the next call
    // relies on to skip its sync.
    ASSERT_TRUE(row && row->albumCount) << "the server gave the album count";
    EXPECT_FALSE(runTask(sync.hydrateArtist(artist), 60s).has_value())
        << "hydrated in this session with a complete mirror: no second sync";
    // A refresh returns a state and not an optional one: it syncs even though the artist was
    // hydrated a moment ago.
    EXPECT_EQ(runTask(sync.refreshArtist(artist), 60s).status, LibrarySyncStatus::succeeded);
    // A blank id starts no sync and gives an empty answer.
    EXPECT_FALSE(runTask(sync.hydrateArtist(QStringLiteral("  ")), 60s).has_value());
}

// Last: it stops the suite's server.
TEST_F(AlbumDetailViewModelServerTest, WithTheServerStoppedAHydratedAlbumOpensAndARefreshReportsFailure)
{
    // Nothing starts the server again, so a test that needs it has to be placed before this one.
    server_->stop();
    QStringList notices;
    AlbumDetailViewModel::Inputs inputs = test::albumDetailInputsOver(*graph_);
    inputs.notice = [&notices](QString message, DetailNoticeLevel) { notices.append(message); };
    auto vm = page(nightDrive_, inputs);
    // It may settle before a spy could be connected: the phase tells.
    ASSERT_TRUE(test::waitUntil([&] { return vm->phase() == DetailHydrationPhase::settled; }, std::chrono::milliseconds(30000)))
        << "a hydrated album needs no server";
    // The three rows come from the local database, as the server can no longer be asked.
    ASSERT_TRUE(test::waitUntil([&] { return (vm->tracks().rowCount()) == (3); }, std::chrono::milliseconds(30000)));

    // Waits for the whole refresh, including its failure, so the checks below need no polling.
    runTask(vm->refreshAlbum(), 120s);
    EXPECT_FALSE(vm->refreshing());
    // Exactly one notice is expected. The view keeps showing the tracks, because a failed refresh
    // must not take away content that is already there.
    EXPECT_EQ(notices, QStringList{QLatin1String(AlbumDetailViewModel::kRefreshFailed)});
    EXPECT_EQ(vm->viewState(), AlbumViewState::data);
}

} // namespace
} // namespace tarlo
