/*
 * Runs loadHomeNewReleases against a loopback HTTP server that plays the Deezer catalogue, and
 * checks how many artists are asked, how many album requests overlap, and what the recorded span
 * counts. The fixture seeds the library, answers searches and album lists by a few name and number
 * sets, and gives the load a context made of its own members, so a test fills those sets before it
 * starts the load. The last test needs no server: it steps waitUntilIdleForCatalogue through busy,
 * quiet and cancelled phases with timers fired by hand.
 */
#include "features/home/data/home_new_releases.h"

#include "database/daos/library_dao_fixture.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/integrations/integration_test_support.h"
#include "support/manual_timers.h"

#include <QScopeGuard>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

// Lets a test poll for the end of the load with has_value() while it keeps releasing answers. The
// optional stays empty until the load returns, and the coroutine holds its own share of it.
QCoro::Task<void> keepResult(QCoro::Task<QList<HomeNewRelease>> task,
                             std::shared_ptr<std::optional<QList<HomeNewRelease>>> out)
{
    *out = co_await std::move(task);
}

// The tests hold answers back to count what is in flight: on a busy machine
// a held answer must not run into the client's receive time-out.
ExternalHttpOptions heldAnswerOptions(const LoopbackHttpServer& server)
{
    // Resolving "/" keeps the server's scheme, host and port but drops any path, because handle()
    // compares request paths from the root.
    ExternalHttpOptions options = DeezerApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/"))));
    options.receiveTimeout = std::chrono::minutes(5);
    return options;
}

class HomeNewReleasesTest : public test::LibraryDaoTest {
protected:
    // Members are built in the order of their declaration, not of this list: the server must exist
    // before the client reads its address, and the client and cache before the resolver and the
    // catalogue. Keep that order when adding members.
    HomeNewReleasesTest()
        : server([this](const LoopbackHttpServer::Request& request) { return handle(request); })
        , client(harness.factory.createExternalHttpClient(IntegrationService::deezer, heldAnswerOptions(server)),
                 clock.clock(), [](std::chrono::milliseconds) {})
        , resolver(client, cache, QStringLiteral("scope-1"))
        , catalog(client, cache, clock.clock())
    {
    }

    // An artist with one song, so the fill-in pass picks it.
    void artistWithSong(const QString& id, const QString& name)
    {
        seedArtist(id, artistChange(id, name));
        SongsTableCompanion song;
        song.artistId = std::optional(id);
        song.artistName = std::optional(name);
        seedSong(QStringLiteral("s-") + id, song);
    }

    // "/search/artist": the exact name with the number after "Artist ";
    // "/artist/<n>/albums": one release of five days ago per artist.
    Response handle(const LoopbackHttpServer::Request& request)
    {
        if (request.path == QLatin1String("/search/artist")) {
            const QString q = request.queryValue(QStringLiteral("q"));
            // Checked before `unknown`, so a name in both sets gets the 500.
            if (failSearch.contains(q)) {
                return Response::json("{}", 500, "Oops");
            }
            // A well-formed answer without a match, which the load has to tell apart from the
            // failure above.
            if (unknown.contains(q)) {
                return Response::json(R"({"data":[]})");
            }
            // Everything after the first space becomes the catalogue id: "Artist 12" is answered
            // with id 12, which comes back later in "/artist/12/albums". A name without a space
            // would leave the id empty and the JSON broken.
            const QByteArray n = q.section(QLatin1Char(' '), 1).toUtf8();
            return Response::json(R"({"data":[{"id":)" + n + R"(,"name":")" + q.toUtf8() + R"(","nb_fan":1}]})");
        }
        // "/artist/7/albums" splits into "", "artist", "7" and "albums", so section 2 is the id.
        const QString n = request.path.section(QLatin1Char('/'), 2, 2);
        if (failAlbums.contains(n)) {
            return Response::json("{}", 500, "Oops");
        }
        // Artist 4 gets release 1004. The date is the same for every artist, which makes the order
        // of the results a matter of tie-breaking.
        Response response = Response::json(R"({"data":[{"id":)" + QByteArray::number(1000 + n.toInt())
                                            + R"(,"title":"Fresh )" + n.toUtf8()
                                            + R"(","release_date":"2026-04-26"}]})");
        if (parkAlbums) {
            // The answer is not sent but its send function is stored, so the request stays in
            // flight until a test calls it. The greatest length of `parked` is therefore the
            // number of album requests that overlapped.
            response.defer = [this](std::function<void()> send) {
                parked.append(std::move(send));
                peak = std::max(peak, int(parked.size()));
            };
        }
        return response;
    }

    // The prefix is matched from the start of the path, so "/artist/" does not count
    // "/search/artist".
    int requestsTo(const QString& prefix) const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.path.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    HomeNewReleasesContext context()
    {
        HomeNewReleasesContext c;
        c.library = dao_.get();
        c.resolver = &resolver;
        c.catalog = &catalog;
        c.recorder = &harness.recorder;
        // A fixed noon on 1 May 2026 keeps the release of 26 April five days old on whatever day
        // the test runs.
        c.clock = [] { return QDateTime(QDate(2026, 5, 1), QTime(12, 0)); };
        c.cancel = cancel;
        return c;
    }

    // Gives the first span of that name, which is enough as long as a test records one load; empty
    // when none was recorded.
    std::optional<IntegrationSpan> span() const
    {
        for (const IntegrationSpan& s : harness.recorder.recentSpans()) {
            if (s.name == QLatin1String("home.newReleases")) {
                return s;
            }
        }
        return std::nullopt;
    }

    test::IntegrationHarness harness;
    test::ManualClock clock;
    QTemporaryDir home;
    // Directory and time are read through `home` and `clock`, which are declared earlier so that
    // they outlive the cache.
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return clock.wall; }, [](const QString&) {}};
    LoopbackHttpServer server;
    DeezerApiClient client;
    DeezerArtistResolver resolver;
    DeezerCatalog catalog;
    CancellationToken cancel;
    QSet<QString> failSearch;
    QSet<QString> unknown;
    QSet<QString> failAlbums;
    bool parkAlbums = false;
    QList<std::function<void()>> parked;
    int peak = 0;
};

TEST_F(HomeNewReleasesTest, FortyCandidatesGiveThirtyArtistsThreeAtATime)
{
    for (int i = 1; i <= 40; ++i) {
        // The id is padded to two digits, so "ar-02" sorts before "ar-10" as text. The name is not
        // padded, since handle() puts its number into the JSON.
        artistWithSong(QStringLiteral("ar-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Artist %1").arg(i));
    }
    parkAlbums = true;
    auto out = std::make_shared<std::optional<QList<HomeNewRelease>>>();
    QCoro::Task<void> running = keepResult(loadHomeNewReleases(context()), out);
    // A failed wait must not leave the load running on the fixture's parts.
    const auto settle = qScopeGuard([&] {
        if (running.isReady()) {
            return;
        }
        // Parking is switched off before the cancel, so an album answer that comes up while the
        // load winds down goes straight out. Otherwise the loop below could finish and leave a
        // later answer held.
        parkAlbums = false;
        cancel.cancel(QStringLiteral("test ends"));
        while (!parked.isEmpty()) {
            parked.takeFirst()();
        }
        waitUntil([&] { return running.isReady(); }, 60s);
    });
    // Each album answer waits until three are parked (or the rest of the
    // artists could not make three), then the oldest goes. The limiter lets
    // two background requests start a second, so the guard is wide.
    int released = 0;
    while (released < 30) {
        // With 27 released it still waits for three, with 28 for two and with 29 for one; a fixed
        // three would time out on the last two.
        ASSERT_TRUE(waitUntil([&] { return int(parked.size()) >= std::min(3, 30 - released); }, 120s));
        std::function<void()> send = parked.takeFirst();
        send();
        ++released;
    }
    ASSERT_TRUE(waitUntil([&] { return out->has_value(); }, 30s));
    // A narrower load would have failed the wait above, and a wider one would park a fourth answer
    // and raise the peak.
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(released, 30);
    // Ten of the forty candidates are dropped before the catalogue is asked, so they cost no
    // search either.
    EXPECT_EQ(requestsTo(QStringLiteral("/search/artist")), 30);
    EXPECT_EQ(requestsTo(QStringLiteral("/artist/")), 30);
    // Equal dates keep the artists' order: the first twelve ranked.
    ASSERT_EQ((*out)->size(), 12);
    EXPECT_EQ((*out)->front().artistName, QStringLiteral("Artist 1"));
    const auto recorded = span();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("artists")), 30);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("resolved")), 30);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("failed")), 0);
    // Counts the list after the cut to twelve, not the thirty releases that were found.
    EXPECT_EQ(recorded->counts.value(QStringLiteral("releases")), 12);
}

TEST_F(HomeNewReleasesTest, OneArtistsFailureIsCountedAndTheRestGoOn)
{
    artistWithSong(QStringLiteral("ar-1"), QStringLiteral("Artist 1"));
    artistWithSong(QStringLiteral("ar-2"), QStringLiteral("Artist 2"));
    artistWithSong(QStringLiteral("ar-3"), QStringLiteral("Artist 3"));
    artistWithSong(QStringLiteral("ar-4"), QStringLiteral("Artist 4"));
    failSearch.insert(QStringLiteral("Artist 1"));
    unknown.insert(QStringLiteral("Artist 2"));
    // Keyed by the catalogue number, because the album path does not carry the name. Artists 1 to
    // 3 thus fall out at different steps: a failed search, an empty search and a failed album
    // list.
    failAlbums.insert(QStringLiteral("3"));

    const QList<HomeNewRelease> releases = runTask(loadHomeNewReleases(context()));
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases.front().artistName, QStringLiteral("Artist 4"));
    EXPECT_EQ(releases.front().album.id, 1004);
    const auto recorded = span();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->counts.value(QStringLiteral("artists")), 4);
    // Not in the catalogue counts neither way.
    EXPECT_EQ(recorded->counts.value(QStringLiteral("resolved")), 2);
    // Artist 1 failed at the search and artist 3 at the albums. Artist 3 had been resolved by
    // then, so it is in both counts, while artist 2 is in neither.
    EXPECT_EQ(recorded->counts.value(QStringLiteral("failed")), 2);
}

TEST_F(HomeNewReleasesTest, NoArtistsOrAClosedGateAskNothing)
{
    EXPECT_TRUE(runTask(loadHomeNewReleases(context())).isEmpty());
    // Seeded after the first load, so the second one has a candidate and it is the gate alone that
    // stops it.
    artistWithSong(QStringLiteral("ar-1"), QStringLiteral("Artist 1"));
    HomeNewReleasesContext gone = context();
    // A gate that answers false ends the load with an empty list, not with an error.
    gone.waitIdle = []() -> QCoro::Task<bool> { co_return false; };
    EXPECT_TRUE(runTask(loadHomeNewReleases(gone)).isEmpty());
    // Covers both loads, as does the missing span below.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(span());
}

TEST(CatalogueIdleGate, PollsWhileASyncRunsAndASyncDuringTheDelayReturnsToPolling)
{
    test::ManualTimers timers;
    bool syncing = true;
    std::optional<bool> open;
    CancellationToken alive;
    CatalogueDelay delay = [&timers](std::chrono::milliseconds d, CancellationToken t) { return timers.wait(d, t); };
    // The lambda captures nothing and takes its parts as parameters, which are copied into the
    // coroutine frame. `result` is a bare pointer, so the optional behind it must outlive the
    // task.
    auto gate = [](std::function<bool()> running, CatalogueDelay wait, CancellationToken token,
                   std::optional<bool>* result) -> QCoro::Task<void> {
        QCoro::Task<bool> waiting = waitUntilIdleForCatalogue(running, wait, kCatalogueStartupDelay, token);
        *result = co_await std::move(waiting);
    };
    std::function<bool()> running = [&syncing] { return syncing; };
    QCoro::Task<void> task = gate(running, delay, alive, &open);
    // A QCoro task runs at once up to its first suspension, so the first poll is already asked for
    // without a wait.
    EXPECT_EQ(timers.requested(250ms), 1);
    ASSERT_TRUE(timers.fire(250ms));
    // The count adds up over the test: the sync was still running when the first timer fired, so a
    // second poll follows.
    ASSERT_TRUE(waitUntil([&] { return timers.requested(250ms) == 2; }));
    syncing = false;
    ASSERT_TRUE(timers.fire(250ms));
    // Once a poll finds no sync, the startup delay of 3000 ms begins; the gate does not open yet.
    ASSERT_TRUE(waitUntil([&] { return timers.requested(3000ms) == 1; }));
    // A sync starts during the quiet wait: polling again.
    syncing = true;
    ASSERT_TRUE(timers.fire(3000ms));
    ASSERT_TRUE(waitUntil([&] { return timers.requested(250ms) == 3; }));
    EXPECT_FALSE(open);
    syncing = false;
    ASSERT_TRUE(timers.fire(250ms));
    ASSERT_TRUE(waitUntil([&] { return timers.requested(3000ms) == 2; }));
    ASSERT_TRUE(timers.fire(3000ms));
    ASSERT_TRUE(waitUntil([&] { return open.has_value(); }));
    EXPECT_TRUE(*open);

    // Cancelled while waiting: closed, and no further timer.
    std::optional<bool> second;
    CancellationToken gone;
    QCoro::Task<void> other = gate(running, delay, gone, &second);
    // No sync is running now, so this gate skips the polling and goes straight to the quiet wait.
    // The count of three includes the two waits of the first gate.
    ASSERT_EQ(timers.requested(3000ms), 3);
    gone.cancel();
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_EQ(timers.requested(3000ms), 3);
}

} // namespace
} // namespace tarlo
