// The home cells in the state graph: album lists from supysonic, the
// refresh, and the weekly-playlist feed against a ListenBrainz stub.

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/fake_reachability_inputs.h"
#include "graph_test_support.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "providers/cover_art_cells.h"
#include "support/counting_proxy.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

// Looks at the loading flag alone, so a cell that ended in an error counts as settled too. Callers
// check the value separately afterwards.
template <typename T>
bool settled(const AsyncCell<T>& cell)
{
    return !cell.state().loading;
}

// Weekly playlists of one track each, and a token that validates as Ann.
struct ListenBrainzStub {
    // The handler captures this, so the stub has to stay at one address for as long as its server
    // runs; it must not be copied or moved.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& r) { return answer(r); }};
    // Routes by path alone: the token check, the list of recommended playlists, and the one
    // playlist that list names. Other paths get a 404, so an unexpected request shows up as a
    // failure and not as an empty success.
    Response answer(const LoopbackHttpServer::Request& r)
    {
        if (r.path == QLatin1String("/1/validate-token")) {
            return Response::json(R"({"code":200,"valid":true,"user_name":"Ann"})");
        }
        // The same playlist is built in two forms: the list carries it with an empty track array,
        // and the playlist's own path adds the track "Two" by Zed. The track is therefore seen
        // only after the second request.
        auto playlist = [](const char* uuid, const char* patch, bool tracks) {
            return QByteArray(R"({"playlist":{"identifier":"https://listenbrainz.org/playlist/)") + uuid +
                   R"(","title":"Weekly","date":"2026-04-27T00:00:00+00:00","extension":{"https://musicbrainz.org/doc/jspf#playlist":{"additional_metadata":{"algorithm_metadata":{"source_patch":")" +
                   patch + R"("}}}},"track":[)" + (tracks ? R"({"title":"Two","creator":"Zed"})" : "") + "]}}";
        };
        // Used for the list and for the path below, so the id that the list gives out is the one
        // that can be fetched.
        constexpr char kJams[] = "00000000-0000-4000-8000-000000000002";
        if (r.path.endsWith(QLatin1String("/playlists/recommendations"))) {
            return Response::json("{\"playlists\":[" + playlist(kJams, "weekly-jams", false) + "]}");
        }
        if (r.path == QLatin1String("/1/playlist/") + QLatin1String(kJams)) {
            return Response::json(playlist(kJams, "weekly-jams", true));
        }
        return Response::json("{}", 404, "Not Found");
    }
    // Counts fetches of the recommendations list and leaves out token checks and single playlists,
    // so one full refetch adds exactly one.
    int lists() const
    {
        int count = 0;
        for (const auto& r : server.requests()) {
            count += r.path.endsWith(QLatin1String("/playlists/recommendations")) ? 1 : 0;
        }
        return count;
    }
};

// The tests build their graph as a local variable, so it is gone before these members are. That
// order matters: the overrides point at the connectivity reader and reach the stub through this.
class HomeCellsTest : public ::testing::Test {
protected:
    AppGraphOverrides overrides()
    {
        AppGraphOverrides o = test::graphOverrides(connections_);
        // Replaces the closed-port function from graphOverrides() as a whole. ListenBrainz goes to
        // the stub, and the other services get no address from here; a test that needs one wraps
        // this function.
        o.integrationBaseUrl = [this](IntegrationService service) -> std::optional<QUrl> {
            if (service != IntegrationService::listenBrainz) {
                return std::nullopt;
            }
            QUrl base = listenBrainz_.server.baseUrl();
            // The stub matches full paths such as /1/validate-token, so the version segment has to
            // be part of the base address.
            base.setPath(QStringLiteral("/1"));
            return base;
        };
        return o;
    }
    // Settings written through the graph's database, then read back by it.
    void signInToListenBrainz(AppGraph& graph)
    {
        // The token is stored before the settings row that calls it valid, so the graph does not
        // find a valid flag without a token behind it.
        runTask(graph.integrations().externalScrobbleCredentials().saveListenBrainzToken(QStringLiteral("tok-1")));
        AppSettingsDao settings(graph.database());
        runTask(settings.updateListenBrainz(true, true, QStringLiteral("Ann")));
        graph.appSettings().refresh();
        // A failed ASSERT leaves this helper and not the test that called it, so the test goes on
        // and fails at its next wait.
        ASSERT_TRUE(waitUntil([&] { return graph.appSettings().model().listenBrainzTokenValid(); }));
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    ListenBrainzStub listenBrainz_;
};

// Follows one stream through sign-in and two kinds of refresh. The stub's list count tells a real
// refetch from a result that was merely shown again.
TEST_F(HomeCellsTest, WeeklyPlaylistsFollowTheTokenAndItsValidation)
{
    AppGraph graph(overrides());
    HomeCells& home = graph.home();
    // Taken before the stream is first asked for, so both cells have to be live without a reader.
    const QStringList live = graph.liveCells();
    EXPECT_TRUE(live.contains(QStringLiteral("listenBrainzDiscoverStreamProvider")));
    EXPECT_TRUE(live.contains(QStringLiteral("listenBrainzLibrarySyncRefreshBridgeProvider")));
    HomeCells::DiscoverStreamCell& stream = home.listenBrainzDiscoverStream();
    // Without a token: one empty list, nothing asked.
    ASSERT_TRUE(waitUntil([&] { return stream.state().value.has_value(); }));
    EXPECT_TRUE(stream.state().value->isEmpty());

    signInToListenBrainz(graph);
    // No cache and no sync running: fetched at once, one playlist of one
    // unmatched track.
    ASSERT_TRUE(waitUntil([&] {
        // A playlist can be shown before its tracks have been looked up in the library, so its
        // arrival alone is not the end of the run.
        return stream.state().value && stream.state().value->size() == 1
            && stream.state().value->front().matchingComplete;
    }, 20s));
    EXPECT_EQ(listenBrainz_.lists(), 1);
    EXPECT_EQ(stream.state().value->front().playlist.sourcePatch, QStringLiteral("weekly-jams"));
    ASSERT_TRUE(home.listenBrainzDiscoverState().lastResolved);

    // A token validation drops the last result and refetches at once.
    graph.integrations().refreshWeeklyPlaylistsAfterTokenValidation();
    // Checked with no wait in between: the old result has to be gone by the time the call returns,
    // before the event loop can bring in a new one.
    EXPECT_FALSE(home.listenBrainzDiscoverState().lastResolved);
    // The two refresh calls in this test move the epoch by one each, to 1 here and to 2 further
    // down.
    EXPECT_EQ(graph.integrations().listenBrainzDiscoverRefreshEpoch().value(), 1);
    // The request count rises before the answer has been worked through, so the new result is
    // waited for as well.
    ASSERT_TRUE(waitUntil([&] { return listenBrainz_.lists() == 2 && home.listenBrainzDiscoverState().lastResolved; },
                          20s));
    // The home refresh's part: the same again, shown without the cache.
    home.refreshListenBrainzDiscover();
    EXPECT_EQ(graph.integrations().listenBrainzDiscoverRefreshEpoch().value(), 2);
    ASSERT_TRUE(waitUntil([&] { return listenBrainz_.lists() == 3; }, 20s));
    runTask(graph.dispose());
}

// Having no server is a normal state here: the cells must settle with an empty list, not stay
// loading and not end in an error.
TEST_F(HomeCellsTest, WithoutAServerTheAlbumListsAreEmpty)
{
    AppGraph graph(overrides());
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    HomeCells& home = graph.home();
    for (HomeCells::ServerAlbumsCell* cell : {&home.randomAlbums(), &home.frequentAlbums(), &home.recentlyAdded(),
                                              &home.randomAlbumList()}) {
        ASSERT_TRUE(waitUntil([cell] { return settled(*cell); })) << cell->name().toStdString();
        // The value is an optional, so its presence is asserted before it is read. A cell that
        // settled with an error stops the test here under its own name.
        ASSERT_TRUE(cell->state().value) << cell->name().toStdString();
        EXPECT_TRUE(cell->state().value->isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return settled(home.downloadedRandomAlbums()); }));
    EXPECT_TRUE(home.downloadedRandomAlbums().state().value->isEmpty());
    // The slides: no weekly, trending or album slide, and not loading.
    const std::shared_ptr<HomeRandomShowcaseCell> slides = home.randomShowcase(false, false);
    ASSERT_TRUE(waitUntil([&] { return !slides->state().loading; }, 20s));
    // Items that never came are reported together with the cell's error, which would otherwise be
    // lost in a bare failed check.
    ASSERT_TRUE(slides->state().items) << errorText(slides->state().error).toStdString();
    EXPECT_TRUE(slides->state().items->isEmpty());
    runTask(graph.dispose());
}

// The order is observed from the side: a slot on the sync controller notes the seed and the list
// generation at the moment the sync starts, and both are compared with values taken before and
// after the refresh.
TEST_F(HomeCellsTest, TheRefreshReshufflesBeforeTheSyncAndReloadsTheListsAfterIt)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    AppGraph graph(overrides());
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(*server)));
    HomeCells& home = graph.home();
    HomeCells::ServerAlbumsCell& newest = home.recentlyAdded();
    HomeCells::ServerAlbumsCell& frequent = home.frequentAlbums();
    ASSERT_TRUE(waitUntil([&] { return settled(newest) && newest.state().value && !newest.state().value->isEmpty(); },
                          30s));
    ASSERT_TRUE(waitUntil([&] { return settled(frequent); }, 30s));
    // The three generated albums, newest first.
    EXPECT_EQ(newest.state().value->size(), 3);

    LibrarySyncController& sync = graph.librarySync().controller();
    // A sync still under way from signing in could reload lists when it ends, so the starting
    // values are read only after it is over.
    ASSERT_TRUE(waitUntil([&] { return sync.state().status != LibrarySyncStatus::running; }, 120s));
    const int seedBefore = home.showcaseShuffleSeed().value();
    const quint64 newestBefore = newest.generation();
    // The counterpart to the newest albums: this list must keep its generation through the whole
    // refresh, which shows that the reload is selective.
    const quint64 frequentBefore = frequent.generation();
    const int epochBefore = graph.integrations().listenBrainzDiscoverRefreshEpoch().value();
    std::optional<int> seedWhenRunning;
    std::optional<quint64> newestWhenRunning;
    QObject::connect(&sync, &LibrarySyncController::stateChanged, &graph, [&] {
        // The controller may signal several times while running. The test on the empty optional
        // keeps the values of the first signal, which are the ones closest to the start of the
        // sync.
        if (sync.state().status == LibrarySyncStatus::running && !seedWhenRunning) {
            seedWhenRunning = home.showcaseShuffleSeed().value();
            newestWhenRunning = newest.generation();
        }
    });
    runTask(home.runHomeRefresh(), 120s);
    // Without this, a refresh that never started a sync would leave nothing to compare, and
    // reading the empty optional below would be undefined.
    ASSERT_TRUE(seedWhenRunning);
    // Reshuffled before the sync ran (the odds of the same seed are nil);
    // the lists were left alone until it ended.
    EXPECT_NE(*seedWhenRunning, seedBefore);
    // Compares an optional with a plain number; an empty optional would count as unequal and fail
    // the check.
    EXPECT_EQ(newestWhenRunning, newestBefore);
    EXPECT_GT(newest.generation(), newestBefore);
    EXPECT_EQ(frequent.generation(), frequentBefore);
    // One bump, marked as manual: the refresh is treated as the user's own request, unlike the
    // bump that follows a sync.
    EXPECT_EQ(home.trendingRefresh().value(), (HomeTrendingRefresh{1, true}));
    // The discover epoch moved once for the refresh (the bridge adds no
    // second move while the token is not valid).
    EXPECT_EQ(graph.integrations().listenBrainzDiscoverRefreshEpoch().value(), epochBefore + 1);
    // A higher generation says that a reload has begun, not that it is done, so the list has to
    // settle again before it is counted.
    ASSERT_TRUE(waitUntil([&] { return settled(newest); }, 30s));
    EXPECT_EQ(newest.state().value->size(), 3);
    runTask(graph.dispose());
}

// A sync that throws ends the refresh: the seed has moved (that step came
// first), nothing else loads again, and the failure is logged and passed on.
TEST_F(HomeCellsTest, ARefreshWhoseSyncThrowsInvalidatesNothing)
{
    AppGraphOverrides o = overrides();
    // Takes the place of the library sync. The zero-length sleep suspends the task first, so the
    // exception arrives while the refresh is already waiting for it and not inside the call that
    // starts it.
    o.homeRefreshSync = []() -> QCoro::Task<LibrarySyncState> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw std::runtime_error("sync broke");
    };
    AppGraph graph(o);
    HomeCells& home = graph.home();
    HomeCells::ServerAlbumsCell& newest = home.recentlyAdded();
    HomeCells::ServerAlbumsCell& random = home.randomAlbums();
    // With no server saved both lists settle quickly, but they must have done so before their
    // generations are read, or the first load would look like a reload.
    ASSERT_TRUE(waitUntil([&] { return settled(newest) && settled(random); }));
    const int seedBefore = home.showcaseShuffleSeed().value();
    const quint64 newestBefore = newest.generation();
    const quint64 randomBefore = random.generation();
    const int epochBefore = graph.integrations().listenBrainzDiscoverRefreshEpoch().value();

    // The exception has to come through the refresh with its type intact, so a caller can still
    // tell what went wrong.
    EXPECT_THROW(runTask(home.runHomeRefresh()), std::runtime_error);
    EXPECT_NE(home.showcaseShuffleSeed().value(), seedBefore);
    EXPECT_EQ(newest.generation(), newestBefore);
    EXPECT_EQ(random.generation(), randomBefore);
    // Equal to a default-constructed value, so there was no bump at all, manual or automatic.
    EXPECT_EQ(home.trendingRefresh().value(), HomeTrendingRefresh{});
    EXPECT_EQ(graph.integrations().listenBrainzDiscoverRefreshEpoch().value(), epochBefore);
    const QList<LogEntry> warnings = AppLogger::warningEntries();
    // Other warnings may be in the log as well, so one entry has to hold both the refresh's own
    // prefix and the text of the exception.
    EXPECT_TRUE(std::any_of(warnings.cbegin(), warnings.cend(), [](const LogEntry& entry) {
        return entry.text.contains(QStringLiteral("Home refresh: library sync failed: "))
            && entry.text.contains(QStringLiteral("sync broke"));
    }));
    runTask(graph.dispose());
}

// The library starts out known to the server only, and the stub's track is one that the sync
// brings in. The same playlist therefore changes from unmatched to matched without any change on
// the ListenBrainz side.
TEST_F(HomeCellsTest, ASyncThatEndsWellMakesTheWeeklyPlaylistsMatchAgain)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    AppGraph graph(overrides());
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(*server)));
    HomeCells& home = graph.home();
    signInToListenBrainz(graph);
    LibrarySyncController& sync = graph.librarySync().controller();
    ASSERT_TRUE(waitUntil([&] { return sync.state().status != LibrarySyncStatus::running; }, 120s));
    // The first weekly result has to be in before the epoch and the request count are read;
    // otherwise its own request would be taken for the one the sync causes.
    ASSERT_TRUE(waitUntil([&] { return home.listenBrainzDiscoverState().lastResolved.has_value(); }, 60s));
    const int epoch = graph.integrations().listenBrainzDiscoverRefreshEpoch().value();
    const int lists = listenBrainz_.lists();

    // After a library-sync bump the weekly cache is shown first, never the
    // placeholders.
    QList<ListenBrainzDiscoverPlaylists> shown;
    // Records the settled values as they pass. Placeholders that flashed up and were replaced
    // would be missed by a wait that looks at the final value alone.
    QObject::connect(&home.listenBrainzDiscoverStream(), &StateCell::changed, &graph, [&] {
        const auto& value = home.listenBrainzDiscoverStream().state().value;
        if (value && !home.listenBrainzDiscoverStream().state().loading) {
            shown.append(*value);
        }
    });
    const LibrarySyncState ended = runTask(sync.syncNow(), 120s);
    // A partial sync is accepted as well, since the weekly playlists are expected to be matched
    // again after either outcome.
    ASSERT_TRUE(ended.status == LibrarySyncStatus::succeeded || ended.status == LibrarySyncStatus::partial)
        << syncEnumText(ended.status).toStdString();
    // Waits for exactly one step, so an epoch that jumped by two would time out here.
    ASSERT_TRUE(waitUntil([&] { return graph.integrations().listenBrainzDiscoverRefreshEpoch().value() == epoch + 1; }));
    // The refresh after the sync reads the weekly cache and matches again
    // against the synced library: "Two" by Zed is a library song now.
    ASSERT_TRUE(waitUntil([&] { return listenBrainz_.lists() == lists + 1 && !home.listenBrainzDiscoverState().rematchPending; },
                          60s));
    // One playlist with one recommendation, now tied to a local song. The earlier wait covers the
    // request and the pending flag; this one covers what the stream finally shows.
    ASSERT_TRUE(waitUntil([&] {
        const auto& value = home.listenBrainzDiscoverStream().state().value;
        return value && value->size() == 1 && value->front().recommendations.size() == 1
            && isConfirmedLocalMatch(value->front().recommendations.front());
    }, 60s));
    // An empty record would let the loop below pass without checking anything.
    ASSERT_FALSE(shown.isEmpty());
    // Inside the loop lists is a recorded value and hides the request count of the same name.
    for (const ListenBrainzDiscoverPlaylists& lists : shown) {
        EXPECT_NE(lists, listenBrainzDiscoverPlaceholders());
    }
    runTask(graph.dispose());
}

// Time moves only when the test advances it, so each delay can be checked to the millisecond
// without waiting for it.
TEST_F(HomeCellsTest, AMissingCoverIsAskedForAgainAfterOneTwoAndFourSecondsThenNoMore)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    AppGraphOverrides o = overrides();
    o.timers = timers;
    AppGraph graph(o);
    std::shared_ptr<CoverColourFieldCell> field =
        graph.home().coverColourField(QStringLiteral("not-on-disk"), 0, CoverArtLoadPriority::visible);
    // The sampler may have answered inside the call already.
    int answers = field->isLoading() ? 0 : 1;
    // A change of the cell counts as one answer, whether or not a colour was found. The cover is
    // not on disk, so the answers here are all misses.
    QObject::connect(field.get(), &StateCell::changed, [&answers] { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers >= 1; }));
    ASSERT_EQ(answers, 1);
    EXPECT_FALSE(field->value());
    for (const int seconds : {1, 2, 4}) {
        SCOPED_TRACE(seconds);
        // Stops one millisecond short of the delay and then takes the last step. For 2 seconds
        // that is 1999 ms with the count still at 2, then 1 ms more and the count goes to 3.
        timers->advance(std::chrono::milliseconds(seconds * 1000 - 1));
        EXPECT_EQ(answers, 1 + (seconds == 1 ? 0 : seconds == 2 ? 1 : 2));
        timers->advance(1ms);
        // The timer only starts the new attempt and its answer may come later, so it is waited
        // for. The next delay is measured from there, which is why the steps are 1, 2 and 4
        // seconds and not points on one clock.
        ASSERT_TRUE(waitUntil([&] { return answers == (seconds == 1 ? 2 : seconds == 2 ? 3 : 4); }));
    }
    // No fourth retry, however long it is held.
    timers->advance(std::chrono::hours(1));
    // Four answers in all: the first attempt and three retries.
    EXPECT_EQ(answers, 4);
    EXPECT_EQ(field->retries(), 3);
    // Drops the test's own hold on the cell before the graph it came from is disposed of.
    field.reset();
    runTask(graph.dispose());
}

// A colour stored while signed out must not be served to the account that signs in, even under the
// same cover id.
TEST_F(HomeCellsTest, SigningInToAnAccountEmptiesTheColourCacheAndGivesTheStoreItsScope)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    AppGraph graph(overrides());
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    HomeCells& home = graph.home();
    EXPECT_FALSE(home.coverColourScope());
    // Asked for once while there is no scope, so that the second request below meets a changed
    // scope and not a first one.
    home.coverColourSampler();
    home.coverColourFieldCache().put(QStringLiteral("c"), CoverColourField::solid(0xFF010203u));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(*server)));
    const std::optional<QString> scope = home.coverColourScope();
    ASSERT_TRUE(scope);
    // The scope has a fixed length of 16 characters, whatever the length of the address and user
    // name behind it.
    EXPECT_EQ(scope->size(), 16);
    // The password of the account is nowhere in what the scope is made of.
    const QUrl address = graph.subsonicApi()->coverArtUrl(QStringLiteral("_"), 1);
    QUrl withoutQuery = address;
    withoutQuery.setQuery(QString());
    // Computed again from the bare address and the user name. An equal result shows that the
    // query, and with it the cover id, the size and the sign-in values, does not enter into the
    // scope.
    EXPECT_EQ(coverColourScopeOf(withoutQuery, server->username()), scope);
    // The cache is looked at only after the sampler has been asked for under the new scope.
    home.coverColourSampler();
    EXPECT_FALSE(home.coverColourFieldCache().peek(QStringLiteral("c")));
    runTask(graph.dispose());
}

TEST_F(HomeCellsTest, SignedOutNewReleasesAreEmptyAndAskTheCatalogueNothing)
{
    // Declared before the graph, so the stub outlives it and can still answer or count a late
    // request.
    LoopbackHttpServer deezer([](const LoopbackHttpServer::Request&) { return Response::json(R"({"data":[]})"); });
    AppGraphOverrides o = overrides();
    auto listenBrainzBase = o.integrationBaseUrl;
    // The fixture's function is copied out first and captured by value, because this assignment
    // replaces the one held in the overrides. Services other than Deezer still go through it.
    o.integrationBaseUrl = [&deezer, listenBrainzBase](IntegrationService service) -> std::optional<QUrl> {
        if (service == IntegrationService::deezer) {
            return deezer.baseUrl().resolved(QUrl(QStringLiteral("/")));
        }
        return listenBrainzBase(service);
    };
    AppGraph graph(o);
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    EXPECT_FALSE(graph.home().catalogueSyncRunning());
    HomeCells::NewReleasesCell& releases = graph.home().newReleases();
    EXPECT_TRUE(graph.liveCells().contains(QStringLiteral("homeNewReleasesProvider")));
    // Settled alone could also mean an error, so a value is required too.
    ASSERT_TRUE(waitUntil([&] { return settled(releases) && releases.state().value.has_value(); }));
    EXPECT_TRUE(releases.state().value->isEmpty());
    // The stub would answer with an empty list as well, so the empty result proves nothing by
    // itself; the request log shows that the catalogue was left alone.
    EXPECT_TRUE(deezer.requests().isEmpty());
    runTask(graph.dispose());
}

// A chart of three tracks by artists the library does not have.
Response chartAnswer(const LoopbackHttpServer::Request& r, int* charts)
{
    // Other catalogue look-ups, such as those made while matching, get an empty result and are not
    // counted, so the counter stands for chart fetches alone.
    if (!r.path.endsWith(QLatin1String("/chart/0/tracks"))) {
        return Response::json(R"({"data":[]})");
    }
    ++*charts;
    return Response::json(R"({"data":[)"
                          R"({"id":1,"title":"Far One","duration":100,"rank":3,"artist":{"id":1,"name":"Nobody A"}},)"
                          R"({"id":2,"title":"Far Two","duration":100,"rank":2,"artist":{"id":2,"name":"Nobody B"}},)"
                          R"({"id":3,"title":"Far Three","duration":100,"rank":1,"artist":{"id":3,"name":"Nobody C"}}]})");
}

// Covers the three ways to a trending run in turn: opening the screen past the quiet gate, the
// automatic run after a sync, and a manual request.
TEST_F(HomeCellsTest, TrendingWaitsForTheQuietGateUntilTheScreenOpensAndMatchesAgainAfterASync)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    int charts = 0;
    LoopbackHttpServer deezer([&charts](const LoopbackHttpServer::Request& r) { return chartAnswer(r, &charts); });
    // Held timers: the gate's quiet wait never ends by itself.
    auto timers = std::make_shared<test::FakeTimerSource>();
    AppGraphOverrides o = overrides();
    o.timers = timers;
    auto listenBrainzBase = o.integrationBaseUrl;
    o.integrationBaseUrl = [&deezer, listenBrainzBase](IntegrationService service) -> std::optional<QUrl> {
        if (service == IntegrationService::deezer) {
            return deezer.baseUrl().resolved(QUrl(QStringLiteral("/")));
        }
        return listenBrainzBase(service);
    };
    AppGraph graph(o);
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(*server)));
    LibrarySyncController& sync = graph.librarySync().controller();
    ASSERT_TRUE(waitUntil([&] { return sync.state().status != LibrarySyncStatus::running; }, 120s));
    // Run explicitly, so that the library is known to be filled whatever became of the sync that
    // signing in may have started.
    const LibrarySyncState synced = runTask(sync.syncNow(), 120s);
    ASSERT_TRUE(synced.status == LibrarySyncStatus::succeeded || synced.status == LibrarySyncStatus::partial)
        << syncEnumText(synced.status).toStdString();
    HomeCells& home = graph.home();
    HomeCells::TrendingCell& trending = home.trending();
    EXPECT_TRUE(graph.liveCells().contains(QStringLiteral("homeTrendingSyncRefreshBridgeProvider")));
    // The gate waits its quiet 3 s on the held timers.
    ASSERT_TRUE(waitUntil([&] { return timers->pendingCount() > 0 && home.catalogueSyncRunning() == false; }));
    EXPECT_EQ(charts, 0);

    // Opening the screen fetches now, in the foreground.
    home.trendingScreenOpen().setValue(true);
    ASSERT_TRUE(waitUntil([&] {
        const auto& value = trending.state().value;
        // The tracks can be listed while they are still being matched, so the size alone is not
        // enough; the last row must have finished as well.
        return value && value->size() == 3 && !value->at(2).matching;
    }, 60s));
    // Still a single chart fetch: the gate's own run has not added a second one.
    EXPECT_EQ(charts, 1);
    EXPECT_EQ(trending.state().value->front().title, QStringLiteral("Far One"));
    // The artist is not in the library, so the row keeps its catalogue title and has no local song
    // attached.
    EXPECT_FALSE(trending.state().value->front().song);

    // A sync that ends well: matched again, automatically (not manual).
    const HomeTrendingRefresh before = home.trendingRefresh().value();
    const LibrarySyncState ended = runTask(sync.syncNow(), 120s);
    ASSERT_TRUE(ended.status == LibrarySyncStatus::succeeded || ended.status == LibrarySyncStatus::partial);
    ASSERT_TRUE(waitUntil([&] { return home.trendingRefresh().value().epoch == before.epoch + 1; }));
    EXPECT_FALSE(home.trendingRefresh().value().manual);
    // Consuming takes a pending manual request and tells whether there was one. False shows that
    // the automatic bump did not leave one behind.
    EXPECT_FALSE(home.consumeManualTrendingRequest());
    // A manual request makes one thorough run, which takes it.
    home.bumpTrendingRefresh(true);
    // Counts finished runs in the recorded spans. The comparison adds 1 for a trending span marked
    // as manual and 0 for others, so the automatic runs before it do not disturb the count.
    auto manualRuns = [&] {
        int runs = 0;
        for (const IntegrationSpan& span : graph.integrations().callRecorder().recentSpans()) {
            runs += span.name == QLatin1String("home.trending") && span.counts.value(QStringLiteral("manual")) == 1;
        }
        return runs;
    };
    ASSERT_TRUE(waitUntil([&] { return manualRuns() == 1; }, 60s));
    // The run has already taken the request, so a later run will not be treated as manual again.
    EXPECT_FALSE(home.consumeManualTrendingRequest());
    runTask(graph.dispose());
}

// Two warm-ups in a row over the same three covers: the first has to fetch them, and the second
// has to do with what is on disk.
TEST_F(HomeCellsTest, TheWarmUpCachesTheFirstCoversOnceAndDecodesUpToThree)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    // Sits between the graph and the real server and counts calls by endpoint. It is declared
    // before the graph so that it outlives it.
    test::CountingProxy proxy(server->baseUrl());
    AppGraph graph(overrides());
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model = test::supysonicModel(*server);
    // The account must be saved with the proxy's address; with the server's own address the
    // requests would bypass the counter and the counts would stay at 0.
    model.url = proxy.baseUrl().toString();
    runTask(graph.serverConfigState().saveServer(model));
    LibrarySyncController& sync = graph.librarySync().controller();
    ASSERT_TRUE(waitUntil([&] { return sync.state().status != LibrarySyncStatus::running; }, 120s));
    // The sections that supply the targets need albums, so the library is filled before they are
    // collected.
    const LibrarySyncState synced = runTask(sync.syncNow(), 120s);
    ASSERT_TRUE(synced.status == LibrarySyncStatus::succeeded || synced.status == LibrarySyncStatus::partial)
        << syncEnumText(synced.status).toStdString();
    HomeCells& home = graph.home();

    // The three albums' covers: one from the random albums, the rest from
    // the next sections that show them.
    const QList<HomeArtworkWarmupTarget> targets = runTask(home.collectWarmupTargets(), 60s);
    ASSERT_EQ(targets.size(), 3);
    for (const HomeArtworkWarmupTarget& target : targets) {
        EXPECT_EQ(target.size, kHomeWarmupAlbumSize);
    }
    // Covers fetched during the sync or while collecting targets must not count, so that the 3
    // below belongs to the warm-up alone.
    proxy.resetCounts();
    QStringList decoded;
    // Stands in for the image decoder: it notes the cover id and finishes at once, so the size of
    // the list is the number of decode requests.
    HomeWarmupPrecache precache = [&decoded](HomeArtworkWarmupTarget target) -> QCoro::Task<void> {
        decoded.append(target.coverArtId);
        co_return;
    };
    HomeOnboardingWarmupSession session = home.startOnboardingWarmup(precache);
    ASSERT_TRUE(waitUntil([&] { return decoded.size() == 3; }, 60s));
    EXPECT_EQ(home.onboardingWarmupTracker().ready().size(), 3);
    // Three targets and three requests: no cover was fetched twice, and none beyond the targets
    // was asked for.
    EXPECT_EQ(proxy.count(QStringLiteral("getCoverArt")), 3);
    CoverArtCacheStore& store = graph.coverArt().coverArtCacheManager().store();
    for (const HomeArtworkWarmupTarget& target : targets) {
        // The entry is looked up by the target's own cache key, so the warm-up must have stored it
        // under the key that the target carries.
        const std::optional<CoverArtCacheEntry> entry = store.entry(target.cacheKey());
        ASSERT_TRUE(entry) << target.cacheKey().toStdString();
        // An entry in the index is not enough; the store must also be able to name its file.
        EXPECT_TRUE(store.filePath(*entry));
    }

    // Again: on disk already, so nothing is fetched, yet all are ready and
    // decoded.
    HomeOnboardingWarmupSession again = home.startOnboardingWarmup(precache);
    // The list is not cleared between the runs, so three more decodes take it from 3 to 6.
    ASSERT_TRUE(waitUntil([&] { return decoded.size() == 6; }, 60s));
    EXPECT_EQ(home.onboardingWarmupTracker().ready().size(), 3);
    // The same total as after the first run, since the counter was not reset in between.
    EXPECT_EQ(proxy.count(QStringLiteral("getCoverArt")), 3);

    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
