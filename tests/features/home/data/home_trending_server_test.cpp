/*
 * Runs runHomeTrending against two loopback servers, one for the Deezer chart and one for the
 * searches on the user's Subsonic server, and checks when the chart is fetched, what is published
 * and how many searches overlap. The fixture's context turns each callback of the run into a
 * member the test can read or set: the idle gate, the open screen, the manual request and the
 * published lists. A test sets these first, starts the run as a task, and then opens the gate or
 * releases held searches while it goes on.
 */
#include "features/home/data/home_trending.h"
#include "common/app_localizations.h"
#include "features/home/domain/home_showcase_items.h"

#include "api/support/server_test_support.h"
#include "database/daos/library_dao_fixture.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/integrations/integration_test_support.h"
#include "features/library/data/artist_top_track_resolver.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

// A chart of `size` tracks "Hit <n>" by "Band <n>"; track 1 has id 5.
QByteArray chartBody(int size)
{
    // The rank falls as the position rises, 899999 for track 1 and 899998 for track 2, so both
    // give the same order. Track 2 has id 102. A size of 0 gives a valid empty chart.
    QByteArray items;
    for (int n = 1; n <= size; ++n) {
        if (!items.isEmpty()) {
            items += ',';
        }
        const QByteArray number = QByteArray::number(n);
        items += R"({"id":)" + QByteArray::number(n == 1 ? 5 : 100 + n) + R"(,"title":"Hit )" + number
            + R"(","duration":200,"rank":)" + QByteArray::number(900000 - n) + R"(,"artist":{"id":)" + number
            + R"(,"name":"Band )" + number + R"("},"album":{"id":)" + number + R"(,"title":"Record )" + number
            + R"("}})";
    }
    return R"({"data":[)" + items + "]}";
}

class HomeTrendingTest : public test::LibraryDaoTest {
protected:
    // The client needs the address of the Deezer server and the catalogue needs client and cache,
    // so these members are declared in that order. What depends on the DAO waits for SetUp.
    HomeTrendingTest()
        : deezer([this](const LoopbackHttpServer::Request& request) { return chartAnswer(request); })
        , subsonic([this](const LoopbackHttpServer::Request& request) { return searchAnswer(request); })
        , client(harness.factory.createExternalHttpClient(
                     IntegrationService::deezer, DeezerApiClient::baseOptions(deezer.baseUrl().resolved(QUrl("/")))),
                 clock.clock(), [](std::chrono::milliseconds) {})
        , catalog(client, cache, clock.clock())
    {
    }

    void SetUp() override
    {
        LibraryDaoTest::SetUp();
        api = test::makeClient(subsonic.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"),
                                                                      QStringLiteral("1.16.1"),
                                                                      SubsonicAuthType::token});
        store = std::make_unique<ArtistTopTrackMatchStore>(QStringLiteral("acct"), cache,
                                                           QStringLiteral("trending.matches"));
        // The resolver holds on to the client, the DAO and the store, so it is made after them and
        // must go before them.
        resolver = std::make_unique<ArtistTopTrackResolver>(api.get(), *dao_, nullptr, *store);
        // One artist is enough to get a run past its check for an empty library; the tests about
        // the chart rely on it.
        seedArtist(QStringLiteral("ar-1"), artistChange(QStringLiteral("ar-1"), QStringLiteral("Band 1")));
    }
    void TearDown() override
    {
        // First the resolver, then the store it uses, and last the base class with the DAO.
        resolver.reset();
        store.reset();
        LibraryDaoTest::TearDown();
    }

    Response chartAnswer(const LoopbackHttpServer::Request&)
    {
        ++chartRequests;
        // Counts down with each failed answer, so a test sets how many requests in a row fail: 4
        // lets the fifth one through. The quota error travels in the body, not in the status.
        if (chartFailures > 0) {
            --chartFailures;
            return Response::json(R"({"error":{"type":"Exception","message":"Quota limit exceeded","code":4}})");
        }
        return Response::json(chartBody(chartSize));
    }

    // Every search is held until the test lets it go, and finds nothing.
    Response searchAnswer(const LoopbackHttpServer::Request& request)
    {
        Response response = Response::subsonicOk(R"("searchResult3":{})");
        // Looked up when the request comes in. Requests other than search3 are answered at once
        // and do not count towards the peak.
        if (request.path.endsWith(QLatin1String("search3.view")) && holdSearches) {
            response.defer = [this](std::function<void()> send) {
                held.append(std::move(send));
                peak = std::max(peak, int(held.size()));
            };
        }
        return response;
    }

    HomeTrendingContext context()
    {
        HomeTrendingContext c;
        c.enabled = true;
        c.library = dao_.get();
        c.catalog = &catalog;
        c.resolver = resolver.get();
        c.recorder = &harness.recorder;
        c.cancel = cancel;
        c.isCurrent = [] { return true; };
        c.screenOpen = [this] { return screenOpen; };
        c.waitIdle = [this]() -> QCoro::Task<bool> {
            // Counted before the wait, so a test can see that the run has reached the gate while
            // the gate is still shut.
            ++idleWaits;
            const bool open = co_await gate.wait();
            co_return open;
        };
        c.setWaitingForIdle = [this](bool waiting) { waitingForIdle = waiting; };
        // Reading the request also clears it, so a manual refresh applies to one run and the next
        // is automatic again.
        c.consumeManualRequest = [this] { return std::exchange(manual, false); };
        // Lists are collected, not replaced, so a test can compare the first published state with
        // the last.
        c.publish = [this](QList<ResolvedArtistTopTrack> rows) { lists.append(rows); };
        return c;
    }

    struct Outcome {
        bool done = false;
        std::optional<QString> failure;
    };
    // Static and with its arguments by value, so context and outcome live in the coroutine frame.
    // An exception becomes text in `failure`, and `done` is set either way, so a wait on it also
    // ends for a failed run.
    static QCoro::Task<void> drive(HomeTrendingContext c, std::shared_ptr<Outcome> out)
    {
        try {
            co_await runHomeTrending(std::move(c));
        } catch (const std::exception& error) {
            out->failure = QString::fromUtf8(error.what());
        }
        out->done = true;
    }
    std::shared_ptr<Outcome> start(HomeTrendingContext c)
    {
        auto out = std::make_shared<Outcome>();
        // Kept in `tasks`, the last member of the fixture and so the first to be destroyed, before
        // the members the callbacks refer to.
        tasks.push_back(drive(std::move(c), out));
        return out;
    }
    // Runs to its end; the failure it ended with, if any.
    std::optional<QString> run(HomeTrendingContext c)
    {
        const std::shared_ptr<Outcome> out = start(std::move(c));
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(waitUntil([out] { return out->done; }, 60s));
        return out->failure;
    }

    std::optional<IntegrationSpan> span() const
    {
        // Takes the last span of that name, since some tests run the load more than once and want
        // the latest numbers.
        std::optional<IntegrationSpan> last;
        for (const IntegrationSpan& s : harness.recorder.recentSpans()) {
            if (s.name == QLatin1String("home.trending")) {
                last = s;
            }
        }
        return last;
    }

    test::IntegrationHarness harness;
    test::ManualClock clock;
    QTemporaryDir home;
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return clock.wall; }, [](const QString&) {}};
    LoopbackHttpServer deezer;
    LoopbackHttpServer subsonic;
    DeezerApiClient client;
    DeezerCatalog catalog;
    std::unique_ptr<SubsonicApiClient> api;
    std::unique_ptr<ArtistTopTrackMatchStore> store;
    std::unique_ptr<ArtistTopTrackResolver> resolver;
    CancellationToken cancel;
    // Stays open once completed: a test that completes it at the start lets its later runs pass
    // without a stop.
    Completer<bool> gate;
    int chartSize = 3;
    int chartFailures = 0;
    int chartRequests = 0;
    int idleWaits = 0;
    bool screenOpen = false;
    bool waitingForIdle = false;
    bool manual = false;
    bool holdSearches = false;
    QList<std::function<void()>> held;
    int peak = 0;
    QList<QList<ResolvedArtistTopTrack>> lists;
    std::vector<QCoro::Task<void>> tasks;
};

TEST_F(HomeTrendingTest, SwitchedOffOrWithoutArtistsOneEmptyListAndNoCatalogueCall)
{
    HomeTrendingContext off = context();
    off.enabled = false;
    EXPECT_FALSE(run(off));
    // Removes the artist that SetUp seeded, so this run is switched on but has nobody to match.
    sql(QStringLiteral("DELETE FROM artists"));
    EXPECT_FALSE(run(context()));
    ASSERT_EQ(lists.size(), 2);
    EXPECT_TRUE(lists.at(0).isEmpty());
    EXPECT_TRUE(lists.at(1).isEmpty());
    EXPECT_EQ(chartRequests, 0);
    // Both runs end before the gate, so an empty result costs no waiting either.
    EXPECT_EQ(idleWaits, 0);
    EXPECT_FALSE(span());
}

TEST_F(HomeTrendingTest, TheChartWaitsForTheGateThenRowsComeBeforeTheirMatches)
{
    // Track 1 (id 5) is in the library as a catalogue copy; 2 and 3 are not.
    SongsTableCompanion copy = songChange(QStringLiteral("ext-deezer-song-5"), QStringLiteral("Hit 1"));
    copy.artistName = std::optional(QStringLiteral("Band 1"));
    copy.isExternal = true;
    // The 5 in the id is the chart id of track 1, which links the row to the chart without a
    // search.
    seedSong(QStringLiteral("ext-deezer-song-5"), copy);
    const std::shared_ptr<Outcome> result = start(context());
    ASSERT_TRUE(waitUntil([&] { return idleWaits == 1; }));
    EXPECT_TRUE(waitingForIdle);
    EXPECT_EQ(chartRequests, 0);
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return result->done; }, 60s));
    EXPECT_FALSE(result->failure);
    EXPECT_FALSE(waitingForIdle);
    EXPECT_EQ(chartRequests, 1);
    // At least two, because the number of lists between the first and the last depends on how the
    // matches come in.
    ASSERT_GE(lists.size(), 2);
    // The first list: the catalogue copy at once, the others pending.
    EXPECT_EQ(lists.front().size(), 3);
    EXPECT_TRUE(lists.front().at(0).song);
    EXPECT_TRUE(lists.front().at(1).matching);
    EXPECT_TRUE(lists.front().at(2).matching);
    // The card's line keeps the matching form while any row is still matched.
    const auto line = [](const QList<ResolvedArtistTopTrack>& tracks) {
        // Goes through the real showcase item, so the published rows are checked together with the
        // text the user reads: one song and two rows in matching first, then one song out of
        // three.
        return showcasePlaylistSubtitle(appLocalizationsEn(), HomeRandomShowcaseItem(HomeRandomShowcaseTrending::fromTracks(tracks)));
    };
    EXPECT_EQ(line(lists.front()), QStringLiteral("1 track available, matching"));
    EXPECT_EQ(line(lists.last()), QStringLiteral("1 of 3 available"));
    const QList<ResolvedArtistTopTrack>& last = lists.last();
    ASSERT_EQ(last.size(), 3);
    EXPECT_EQ(last.at(0).rank, 1);
    EXPECT_EQ(last.at(2).title, QStringLiteral("Hit 3"));
    ASSERT_TRUE(last.at(0).song);
    EXPECT_EQ(last.at(0).song->id, QStringLiteral("ext-deezer-song-5"));
    EXPECT_FALSE(last.at(1).song);
    const auto recorded = span();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("chart")), 3);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("playable")), 1);
    // The same track as the playable one: a catalogue copy counts as playable and as remote.
    EXPECT_EQ(recorded->counts.value(QStringLiteral("remote")), 1);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("manual")), 0);
}

TEST_F(HomeTrendingTest, ChartFailuresInTheBackgroundAndTheForeground)
{
    // Closed screen, background: a quota answer is tried twice, then the
    // error ends the stream.
    gate.complete(true);
    // More than the runs can use up, so each chart request fails until the number is set again.
    chartFailures = 100;
    const std::optional<QString> background = run(context());
    ASSERT_TRUE(background);
    EXPECT_EQ(chartRequests, 2);
    // The failed background run publishes nothing, while the open screen below gets an empty list.
    EXPECT_TRUE(lists.isEmpty());

    // Open screen: fetched before any gate in the foreground (four tries),
    // then once more in the background after the gate (two), then an empty
    // chart.
    chartRequests = 0;
    // Both counters still hold the first run's numbers and have to start again from zero.
    idleWaits = 0;
    screenOpen = true;
    const std::optional<QString> foreground = run(context());
    EXPECT_FALSE(foreground) << foreground->toStdString();
    EXPECT_EQ(chartRequests, 6);
    EXPECT_EQ(idleWaits, 1);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists.front().isEmpty());

    // Open screen, the retry after the gate works: the chart is shown.
    chartRequests = 0;
    // Exactly the four foreground tries fail, so the first background try is the fifth request and
    // succeeds.
    chartFailures = 4;
    lists.clear();
    EXPECT_FALSE(run(context()));
    EXPECT_EQ(chartRequests, 5);
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists.last().size(), 3);
}

TEST_F(HomeTrendingTest, AManualRefreshSearchesSixAtATimeTheAutomaticOneTwo)
{
    // None of the twelve tracks is in the library, so each needs a search, enough to keep six
    // workers busy.
    chartSize = 12;
    gate.complete(true);
    holdSearches = true;
    struct Case {
        bool manual;
        int workers;
    };
    for (const Case c : {Case{false, 2}, Case{true, 6}}) {
        SCOPED_TRACE(c.manual);
        manual = c.manual;
        peak = 0;
        held.clear();
        lists.clear();
        const std::shared_ptr<Outcome> result = start(context());
        // Each search goes once as many as the workers are held.
        for (int released = 0; released < 12; ++released) {
            // With six workers and seven released, five are left and five are awaited; with eleven
            // released, one is. Waiting for the full number to the end would time out.
            ASSERT_TRUE(waitUntil([&] { return int(held.size()) >= std::min(c.workers, 12 - released); }, 60s))
                << released << " released, " << held.size() << " held";
            held.takeFirst()();
        }
        ASSERT_TRUE(waitUntil([&] { return result->done; }, 60s));
        // A run with too few workers fails the wait above, one with too many pushes the peak
        // beyond the expected number.
        EXPECT_EQ(peak, c.workers);
        const auto recorded = span();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->counts.value(QStringLiteral("manual")), c.manual ? 1 : 0);
        EXPECT_EQ(recorded->counts.value(QStringLiteral("chart")), 12);
        EXPECT_EQ(recorded->counts.value(QStringLiteral("playable")), 0);
        // A fresh store: the misses of this run would spare the next its
        // searches.
        resolver.reset();
        // The cache stays the same, so it is the new account name, "acct-2" after the first case,
        // that separates the stored matches.
        store = std::make_unique<ArtistTopTrackMatchStore>(QStringLiteral("acct-") + QString::number(c.workers),
                                                           cache, QStringLiteral("trending.matches"));
        resolver = std::make_unique<ArtistTopTrackResolver>(api.get(), *dao_, nullptr, *store);
    }
}

TEST_F(HomeTrendingTest, ACancelledRunEndsQuietly)
{
    HomeTrendingContext c = context();
    // Ties the run's validity to the token, so the cancel below also makes the run outdated.
    c.isCurrent = [this] { return !cancel.isCancelled(); };
    const std::shared_ptr<Outcome> result = start(c);
    ASSERT_TRUE(waitUntil([&] { return idleWaits == 1; }));
    cancel.cancel();
    // The gate opens with true after the cancel, so it is the cancelled token and not a closed
    // gate that ends the run.
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return result->done; }));
    EXPECT_FALSE(result->failure);
    EXPECT_EQ(chartRequests, 0);
    // Ending quietly means no error, no chart request, no span, and not even an empty list that
    // would replace what is on the screen.
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_FALSE(span());
}

} // namespace
} // namespace tarlo
