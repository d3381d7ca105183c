/*
 * Drives SameVibesDeezerPool through the real Deezer client, catalog, resolver and cache, with a
 * loopback HTTP server in place of Deezer. FakeDeezer builds each answer from the request path,
 * and PoolFixture wires the chain so that tests can compare what the pool returns with the
 * requests the server recorded. The pool's budget runs on values the tests own: a hand-moved
 * elapsed time and an injected delay. Legs run through a runner that checks one session token, so
 * cancelling that token stops the pools made by the fixture.
 */
#include "common/operation_cancelled_exception.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/integrations/data/same_vibes_deezer_pool.h"
#include "integration_test_support.h"
#include "utils/metadata_normalization.h"

#include <QTemporaryDir>

#include "common/completer.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

QByteArray trackJson(qint64 id, qint64 artistId, const QString& artist, const QString& title)
{
    // The chained calls fill %1 and %2, then the two-string arg fills %3 and %4 in a single pass,
    // so the artist comes before the title although the JSON has them the other way round. Text
    // goes in unescaped and must not hold quotes or backslashes.
    return QStringLiteral(R"({"id":%1,"title":"%4","bpm":120,"release_date":"2001-01-01","artist":{"id":%2,"name":"%3"}})")
        .arg(id)
        .arg(artistId)
        .arg(artist, title)
        .toUtf8();
}

// A small Deezer: one seed artist (100) with `related` related artists
// (201...), radios and top lists for each, and track details.
struct FakeDeezer {
    int related = 3;
    bool seedKnown = true;
    bool seedRadioEmpty = false;
    int delayMs = 0;
    std::function<void(const QString&)> onPath;

    Response answer(const LoopbackHttpServer::Request& request) const
    {
        // The hook runs before the answer is built and before its delay starts, so a clock moved
        // here has already moved when the client sees the reply.
        if (onPath) {
            onPath(request.path);
        }
        Response response = Response::json(body(request));
        response.delayMs = delayMs;
        return response;
    }
    // Paths without a branch, /search/track among them, fall through to an empty data list: a
    // valid reply with no hits rather than an HTTP error.
    QByteArray body(const LoopbackHttpServer::Request& request) const
    {
        // "/artist/201/radio" becomes artist, 201, radio. The branches read parts with value(),
        // which yields an empty string past the end, so short paths simply match nothing.
        const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
        if (request.path == QLatin1String("/search/artist")) {
            return seedKnown ? R"({"data":[{"id":100,"name":"Seed Artist","nb_fan":5}]})" : R"({"data":[]})";
        }
        if (parts.value(0) == QLatin1String("artist") && parts.value(2) == QLatin1String("related")) {
            QByteArray items;
            for (int i = 0; i < related; ++i) {
                // Both %1 take the same number: i = 1 gives id 202 named "The Related 202". The
                // leading article is there for the test that looks names up by their article-free
                // key.
                items += (i ? "," : "") + QStringLiteral(R"({"id":%1,"name":"The Related %1"})").arg(201 + i).toUtf8();
            }
            return "{\"data\":[" + items + "]}";
        }
        if (parts.value(0) == QLatin1String("artist") && (parts.value(2) == QLatin1String("radio") || parts.value(2) == QLatin1String("top"))) {
            const qint64 artist = parts.value(1).toLongLong();
            // Holds for the seed's top list as well as its radio, since both paths share this
            // branch.
            if (artist == 100 && seedRadioEmpty) {
                return R"({"data":[]})";
            }
            // Keeps track ids apart across artists and lists: artist 201 gets 20100 to 20102 for
            // its radio and 20150 to 20152 for its top list, and the seed's radio gets 10000 to
            // 10002.
            const int base = int(artist) * 100 + (parts.value(2) == QLatin1String("top") ? 50 : 0);
            QByteArray items;
            for (int i = 0; i < 3; ++i) {
                items += (i ? "," : "") + trackJson(base + i, artist, QStringLiteral("Artist %1").arg(artist),
                                                    QStringLiteral("Song %1").arg(base + i));
            }
            return "{\"data\":[" + items + "]}";
        }
        if (parts.value(0) == QLatin1String("track")) {
            const qint64 id = parts.value(1).toLongLong();
            return trackJson(id, 100, QStringLiteral("Seed Artist"), QStringLiteral("Track %1").arg(id));
        }
        return R"({"data":[]})";
    }
};

// Member order matters here. The server's handler reads deezer, the cache reads home and clock,
// and the client needs the server's address, so each is declared after what it uses and destroyed
// before it.
struct PoolFixture : ::testing::Test {
    PoolFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return deezer.answer(request); })
        , client(harness.factory.createExternalHttpClient(
                     IntegrationService::deezer, DeezerApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/"))))),
                 clock.clock(), [](std::chrono::milliseconds) {})
        , catalog(client, cache, clock.clock(), [](const QString&) {})
        , resolver(client, cache, QStringLiteral("scope"), [](const QString&) {})
    {
    }
    std::unique_ptr<SameVibesDeezerPool> makePool(SameVibesDeezerPool::Delay delay = {})
    {
        // A std::function made from {} is empty, which selects the default delay.
        if (!delay) {
            // The budget passes only when a test says so: a slow machine
            // must not run it out.
            delay = [never = budgetNeverEnds](std::chrono::milliseconds) -> QCoro::Task<void> {
                co_await never.wait();
            };
        }
        // Checks the token before starting a leg, so a cancelled session reaches the pool as an
        // exception and the body never runs. The body is a by-value parameter and thus lives in
        // this coroutine's frame until the leg it started has ended. The bool is ignored.
        SameVibesDeezerPool::LegRunner runner = [this](SameVibesDeezerPool::LegBody body, bool) -> QCoro::Task<void> {
            if (session.isCancelled()) {
                throw OperationCancelledException(QStringLiteral("Same Vibes stopped"));
            }
            QCoro::Task<void> running = body(session);
            co_await std::move(running);
        };
        // The pool measures its budget on elapsed, while the client, catalog and cache read the
        // separate manual clock. Moving elapsed therefore does not age cached entries.
        return std::make_unique<SameVibesDeezerPool>(catalog, client, DeezerArtistResolver::AlbumTitleLoader{}, resolver,
                                                     runner, [this] { return elapsed; }, std::move(delay));
    }
    // Matches the whole path, so a count for one artist's radio takes in neither the top list nor
    // other artists.
    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.path == path;
        }
        return n;
    }
    // The default id carries no Deezer track number, which makes the pool search for the seed
    // track. Tests that want the direct route pass an id of the ext-deezer-song form.
    static SameVibesPoolSeed seed(const QString& songId = QStringLiteral("s1"))
    {
        return {songId, QStringLiteral("ar-1"), QStringLiteral("Seed Artist"), QStringLiteral("Seed Song")};
    }

    // The destructor body runs before any member is destroyed, so the default delay is released
    // while the server and session still exist.
    ~PoolFixture() override { budgetNeverEnds.complete(); }

    Completer<Unit> budgetNeverEnds;
    FakeDeezer deezer;
    test::IntegrationHarness harness;
    test::ManualClock clock;
    std::chrono::milliseconds elapsed{0};
    CancellationToken session;
    QTemporaryDir home;
    // Rooted in this fixture's temporary directory, so no test starts with entries left by
    // another, while pools made within one test share it.
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return clock.wall; }, [](const QString&) {}};
    LoopbackHttpServer server;
    DeezerApiClient client;
    DeezerCatalog catalog;
    DeezerArtistResolver resolver;
};

TEST_F(PoolFixture, PrepareFillsTheSlotsOfTheRelatedArtistsThereAre)
{
    auto pool = makePool();
    const auto inputs = runTask(pool->prepare(seed()));
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->artistId, 100);
    EXPECT_EQ(inputs->relatedIds, (QList<qint64>{201, 202, 203}));
    EXPECT_EQ(inputs->seedRadio.size(), 3);
    ASSERT_EQ(inputs->relatedSlots.size(), 6);
    // Three related artists fill slots 0 to 2. The other three keep empty optionals, which is
    // different from holding an empty list.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(inputs->relatedSlots[i].radio.has_value(), i < 3) << i;
        EXPECT_EQ(inputs->relatedSlots[i].top.has_value(), i < 3) << i;
    }
    EXPECT_FALSE(pool->budgetExpired());
    // The server said "The Related 202", so this finds it only because both sides drop the
    // article.
    EXPECT_EQ(pool->artistIdsByName().value(articleFreeKey(QStringLiteral("Related 202"))), 202);
    EXPECT_EQ(pool->artistIdsByName().value(articleFreeKey(QStringLiteral("Seed Artist"))), 100);

    // A second prepare fetches the seed radio again, and nothing else.
    const auto before = server.requests().size();
    runTask(pool->prepare(seed()));
    EXPECT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/artist/100/radio")), 2);
}

TEST_F(PoolFixture, ConcurrentPrepareAndRefillFetchEachSlotOnce)
{
    deezer.delayMs = 80;
    auto pool = makePool();
    auto both = [&]() -> QCoro::Task<void> {
        // QCoro tasks start running when they are called, so both are under way before the first
        // co_await. The 80 ms reply delay keeps the first requests in flight while the refill asks
        // for the same slots.
        QCoro::Task<std::optional<SameVibesPoolInputs>> preparing = pool->prepare(seed());
        QCoro::Task<void> refilling = pool->refill({});
        co_await std::move(preparing);
        co_await std::move(refilling);
    };
    runTask(both());
    // A further refill after both have finished must find the slots filled and leave the counts
    // below at one.
    runTask(pool->refill({}));
    for (int artist = 201; artist <= 203; ++artist) {
        EXPECT_EQ(requestsTo(QStringLiteral("/artist/%1/radio").arg(artist)), 1) << artist;
        EXPECT_EQ(requestsTo(QStringLiteral("/artist/%1/top").arg(artist)), 1) << artist;
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/search/artist")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/artist/100/related")), 1);
}

TEST_F(PoolFixture, BudgetCountsFromTheStartOnTheInjectedClock)
{
    // The seed artist took 2 s: 0.5 s of the budget is left for the slots.
    deezer.onPath = [this](const QString& path) {
        if (path == QLatin1String("/search/artist")) {
            elapsed += 2000ms;
        }
    };
    // Real reply time, long enough that the delay below, which returns at once, ends the wait
    // before a slot arrives.
    deezer.delayMs = 150;
    QList<std::chrono::milliseconds> waited;
    auto pool = makePool([&waited](std::chrono::milliseconds d) -> QCoro::Task<void> {
        waited.append(d);
        co_return; // the budget runs out before any slot arrives
    });
    const auto inputs = runTask(pool->prepare(seed()));
    ASSERT_TRUE(inputs);
    // The pool asks for what is left after the search, not for a full budget: 2000 ms spent plus
    // 500 ms left makes 2500 ms in all.
    EXPECT_EQ(waited, QList<std::chrono::milliseconds>{500ms});
    EXPECT_TRUE(pool->budgetExpired());
    EXPECT_EQ(pool->fetchTimeMs(), 2000);
    EXPECT_FALSE(inputs->relatedSlots[0].radio);

    // A budget already spent does not wait at all.
    deezer.onPath = [this](const QString&) { elapsed += 3000ms; };
    // Each request now moves the clock by 3000 ms, past the 2500 ms budget. Both delays append to
    // the same list, so a size still at 1 shows that this pool never called its own.
    auto late = makePool([&waited](std::chrono::milliseconds d) -> QCoro::Task<void> {
        waited.append(d);
        co_return;
    });
    ASSERT_TRUE(runTask(late->prepare(seed())));
    EXPECT_EQ(waited.size(), 1);
    EXPECT_TRUE(late->budgetExpired());
    // The fills that went on in the background serve the next refill.
    EXPECT_TRUE(test::waitUntil([&] { return pool->relatedSlots()[2].top.has_value(); }));
}

TEST_F(PoolFixture, RefillsRunInOrderAndFetchFeaturesOnce)
{
    auto pool = makePool();
    // The spaces and capitals are deliberate: the id must still be read as 123, which spares the
    // track search checked below.
    ASSERT_TRUE(runTask(pool->prepare(seed(QStringLiteral(" EXT-DEEZER-SONG-123 ")))));
    // Collected from here on, after prepare, so the list holds refill traffic alone.
    QStringList trackPaths;
    deezer.onPath = [&trackPaths](const QString& path) {
        if (path.startsWith(QLatin1String("/track/"))) {
            trackPaths.append(path);
        }
    };
    deezer.delayMs = 30;
    auto both = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> first = pool->refill({1, 2, 3});
        QCoro::Task<void> second = pool->refill({4, 3, 5});
        // Awaiting the second refill first shows that the order comes from the pool and not from
        // the caller.
        co_await std::move(second);
        co_await std::move(first);
    };
    runTask(both());
    // The first refill gives the seed track 123, then 1, 2, 3. The second asks for 4, 3, 5 and
    // adds just 4 and 5, as 3 is already known.
    EXPECT_EQ(trackPaths, (QStringList{QStringLiteral("/track/123"), QStringLiteral("/track/1"), QStringLiteral("/track/2"),
                                       QStringLiteral("/track/3"), QStringLiteral("/track/4"), QStringLiteral("/track/5")}));
    EXPECT_EQ(requestsTo(QStringLiteral("/search/track")), 0);
    ASSERT_TRUE(pool->seedTrack());
    EXPECT_EQ(pool->seedTrack()->id, 123);
    ASSERT_TRUE(pool->featuresOf(5));
    EXPECT_EQ(pool->featuresOf(5)->bpm, 120.0);
    EXPECT_FALSE(pool->featuresOf(6));
}

TEST_F(PoolFixture, SeedTrackIsSearchedByArtistAndTitle)
{
    auto pool = makePool();
    ASSERT_TRUE(runTask(pool->prepare(seed())));
    runTask(pool->refill({}));
    EXPECT_EQ(requestsTo(QStringLiteral("/search/track")), 1);
    // The fake search finds nothing by the seed's artist: remembered, not asked again.
    EXPECT_FALSE(pool->seedTrack());
    // Without a seed track there is nothing to compare features with, so track 7 is not fetched
    // either.
    runTask(pool->refill({7}));
    EXPECT_EQ(requestsTo(QStringLiteral("/search/track")), 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/track/7")), 0);
}

TEST_F(PoolFixture, UnresolvedSeedOrEmptyRadioGivesNothing)
{
    deezer.seedKnown = false;
    auto pool = makePool();
    EXPECT_FALSE(runTask(pool->prepare(seed())));
    EXPECT_FALSE(runTask(pool->likedInputs({201})));
    // After a failed prepare a refill must return quietly without touching the network.
    const auto before = server.requests().size();
    runTask(pool->refill({1}));
    EXPECT_EQ(server.requests().size(), before);

    deezer.seedKnown = true;
    deezer.seedRadioEmpty = true;
    auto other = makePool();
    EXPECT_FALSE(runTask(other->prepare(seed(QStringLiteral("s2")))));
    EXPECT_FALSE(runTask(other->likedInputs({201})));
}

TEST_F(PoolFixture, LikedInputsAndStoppedSession)
{
    auto pool = makePool();
    ASSERT_TRUE(runTask(pool->prepare(seed())));
    // Three liked ids go in and two radios come back: the third is dropped, which the request
    // count for 203 confirms.
    const auto liked = runTask(pool->likedInputs({201, 202, 203}));
    ASSERT_TRUE(liked);
    EXPECT_EQ(liked->likedRadios.size(), 2);
    EXPECT_EQ(requestsTo(QStringLiteral("/artist/203/radio")), 1); // only from the slot fill

    session.cancel();
    const auto before = server.requests().size();
    // A stopped session ends the two calls differently: refill absorbs the cancellation and sends
    // nothing, while likedInputs lets the exception out to its caller.
    runTask(pool->refill({1, 2}));
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_THROW(runTask(pool->likedInputs({201})), OperationCancelledException);
    // The prefix alone is not enough; a tail that is not a number gives no id.
    EXPECT_EQ(SameVibesDeezerPool::deezerTrackIdOf(QStringLiteral("ext-deezer-song-x")), std::nullopt);
}

} // namespace
} // namespace tarlo
