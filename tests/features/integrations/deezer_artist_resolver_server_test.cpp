/*
 * Runs the artist resolver against a local HTTP server, with a JSON cache in a temporary directory
 * and a clock that the tests move by hand. A test states what the server answers, resolves a name,
 * and then compares the resolution, the requests that arrived and the cache entry left behind.
 * Together the tests fix the order of decisions: an id inside the library id, then the cache, then
 * a search ranked by name, shared albums and fans. They also cover callers that share one search
 * and what happens when one of them cancels.
 */
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/integration_json_cache.h"
#include "integration_test_support.h"
#include "utils/title_match_key.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Members are built in declaration order, and the order matters: the client needs the harness and
// the address of the running server, and the resolver needs the client and the cache. The handler
// starts empty, and calling an empty std::function throws, so a test has to call serve() before
// the first request.
struct ResolverFixture : ::testing::Test {
    ResolverFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
        , client(harness.factory.createExternalHttpClient(
                     IntegrationService::deezer, DeezerApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/"))))),
                 clock.clock(), [](std::chrono::milliseconds) {})
        , resolver(client, cache, QStringLiteral("scope-1"), [this](const QString& l) { debugLines.append(l); })
    {
    }
    // The titles live in the closure and not in the coroutine frame, so the closure has to outlive
    // the task it returns.
    static DeezerArtistResolver::AlbumTitleLoader loader(QStringList titles)
    {
        return [titles]() -> QCoro::Task<QStringList> { co_return titles; };
    }
    // Search answers and per-artist album lists.
    void serve(QByteArray searchData, QHash<QString, QByteArray> albums = {}, int searchDelayMs = 0)
    {
        // Everything is captured by value because the handler runs long after serve() has
        // returned. Another call to serve() replaces all answers at once.
        handler = [searchData, albums, searchDelayMs](const LoopbackHttpServer::Request& request) {
            if (request.path == QLatin1String("/search/artist")) {
                auto response = Response::json(R"({"data":[)" + searchData + "]}");
                response.delayMs = searchDelayMs;
                return response;
            }
            // The leading slash makes section 0 empty, so in a path that starts with /artist/10/
            // section 2 is "10".
            const QString id = request.path.section(QLatin1Char('/'), 2, 2);
            // The word "fail" in place of an album list makes that artist's request end in a 500.
            // An id that is not in the table gets an empty list instead.
            if (albums.value(id) == "fail") {
                return Response::json("{}", 500, "Oops");
            }
            return Response::json(R"({"data":[)" + albums.value(id) + "]}");
        };
    }
    int searches() const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.path == QLatin1String("/search/artist");
        }
        return n;
    }
    std::optional<IntegrationCacheHit> cached(const QString& libraryId, const QString& name)
    {
        // Builds the key from the library id and the normalised name, so a test can look at the
        // stored entry without going through resolveArtist().
        return cache.read(DeezerArtistResolver::kNamespace, resolver.lookupKey(libraryId, titleMatchKey(name)));
    }
    DeezerArtistResolution resolve(const QString& name, DeezerArtistResolver::AlbumTitleLoader titles = {},
                                   const QString& libraryId = QStringLiteral("ar-1"))
    {
        // The library id is part of the cache key. A test that resolves the same name twice and
        // wants a fresh search must pass a different id.
        return runTask(resolver.resolveArtist(libraryId, false, CancellationToken(), name, titles));
    }

    std::function<Response(const LoopbackHttpServer::Request&)> handler;
    test::IntegrationHarness harness;
    test::ManualClock clock;
    QTemporaryDir home;
    // Expiry is measured on the manual clock's wall time, so clock.advance() ages the entries
    // without waiting.
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return clock.wall; }, [](const QString&) {}};
    QStringList debugLines;
    LoopbackHttpServer server;
    DeezerApiClient client;
    DeezerArtistResolver resolver;
};

TEST_F(ResolverFixture, LibraryIdFormAndEmptyNameNeedNothing)
{
    serve("");
    // The id is read from the library id itself, ignoring case and surrounding spaces, so the name
    // "x" plays no part.
    EXPECT_EQ(resolve(QStringLiteral("x"), {}, QStringLiteral(" EXT-DEEZER-ARTIST-27 ")),
              (DeezerArtistResolution{true, 27}));
    // A name made of punctuation alone has nothing to search for. The answer is a settled "no
    // artist", not a failure.
    EXPECT_EQ(resolve(QStringLiteral("!!!")), (DeezerArtistResolution{true, std::nullopt}));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QDir(home.path()).exists(QStringLiteral("integration_cache/deezer.artist-id")));
}

TEST_F(ResolverFixture, ExactCandidatesByRank)
{
    struct Case {
        QByteArray search;
        qint64 expected;
    };
    // An equal name beats fame: id 1 with 3 fans wins over "Nova Band" with 900. Names that differ
    // only in case count as equal, so fans decide and 500 beats 10. On a tie the earlier search
    // result stays, which gives id 5.
    const Case cases[] = {
        {R"({"id":1,"name":"Nova","nb_fan":3},{"id":2,"name":"Nova Band","nb_fan":900})", 1},
        {R"({"id":3,"name":"Nova","nb_fan":10},{"id":4,"name":"NOVA","nb_fan":500})", 4},
        {R"({"id":5,"name":"Nova","nb_fan":10},{"id":6,"name":"nova","nb_fan":10})", 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        serve(c.search);
        // Each round uses its own library id, ar-1 to ar-3, or the second and third would be
        // answered from the first one's cache entry.
        const auto resolution = resolve(QStringLiteral("Nova"), {}, QStringLiteral("ar-%1").arg(++n));
        EXPECT_EQ(resolution, (DeezerArtistResolution{true, c.expected})) << c.search.toStdString();
    }
    // Nothing but the searches: no album was looked at.
    EXPECT_EQ(server.requests().size(), 3);
    const auto entry = cached(QStringLiteral("ar-1"), QStringLiteral("Nova"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(dumpOrderedJson(entry->value), QStringLiteral(R"({"id":1,"v":2})"));
    // A found artist is kept for 30 days. The entry is still readable one second before that and
    // gone at exactly 30 days.
    clock.advance(std::chrono::hours(24 * 30) - 1s);
    EXPECT_TRUE(cached(QStringLiteral("ar-1"), QStringLiteral("Nova")));
    clock.advance(1s);
    EXPECT_FALSE(cached(QStringLiteral("ar-1"), QStringLiteral("Nova")));
}

TEST_F(ResolverFixture, AlbumsDecideBetweenSeveral)
{
    // Both names match exactly, so the ranking by name cannot separate them and the album lists
    // are consulted.
    const QByteArray two = R"({"id":10,"name":"Echo","nb_fan":50},{"id":11,"name":"Echo","nb_fan":20})";
    // No album in common: the one with more fans keeps its place.
    serve(two, {{QStringLiteral("10"), R"({"id":1,"title":"Other"})"}, {QStringLiteral("11"), R"({"id":2,"title":"Else"})"}});
    EXPECT_EQ(resolve(QStringLiteral("Echo"), loader({QStringLiteral("Mine")}), QStringLiteral("a")),
              (DeezerArtistResolution{true, 10}));
    // The less popular one holds the library's album.
    serve(two, {{QStringLiteral("10"), R"({"id":1,"title":"Other"})"},
                {QStringLiteral("11"), R"json({"id":2,"title":"Mine (Deluxe)"},{"id":3,"title":"mine"})json"}});
    // A single shared title is enough to put id 11 with 20 fans ahead of id 10 with 50.
    EXPECT_EQ(resolve(QStringLiteral("Echo"), loader({QStringLiteral("Mine")}), QStringLiteral("b")),
              (DeezerArtistResolution{true, 11}));
}

TEST_F(ResolverFixture, NearMatchNeedsASharedAlbum)
{
    // The slash makes this name similar but not equal to "ACDC", so it is accepted only if an
    // album backs it up.
    const QByteArray near = R"({"id":20,"name":"AC/DC","nb_fan":5})";
    serve(near, {{QStringLiteral("20"), R"({"id":1,"title":"Back in Black"})"}});
    EXPECT_EQ(resolve(QStringLiteral("ACDC"), loader({QStringLiteral("Highway to Hell")}), QStringLiteral("n1")),
              (DeezerArtistResolution{true, std::nullopt}));
    auto entry = cached(QStringLiteral("n1"), QStringLiteral("ACDC"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(dumpOrderedJson(entry->value), QStringLiteral(R"({"id":null,"v":2})"));
    // "Not found" is stored too, but it lapses after 7 days where a found id lasts 30, so an
    // artist added later gets another chance.
    clock.advance(std::chrono::hours(24 * 7));
    EXPECT_FALSE(cached(QStringLiteral("n1"), QStringLiteral("ACDC")));

    // The titles differ only in the case of "In", which does not stop them from matching.
    EXPECT_EQ(resolve(QStringLiteral("ACDC"), loader({QStringLiteral("Back In Black")}), QStringLiteral("n2")),
              (DeezerArtistResolution{true, 20}));
    EXPECT_TRUE(cached(QStringLiteral("n2"), QStringLiteral("ACDC")));
}

TEST_F(ResolverFixture, FailedAlbumListIsAnsweredButNotCached)
{
    serve(R"({"id":30,"name":"Kite","nb_fan":9},{"id":31,"name":"Kite","nb_fan":1})",
          {{QStringLiteral("30"), "fail"}});
    // With the albums of 30 unavailable the fans decide, 9 against 1. The false in the result
    // marks an answer that was reached without all the facts and therefore must not be stored.
    EXPECT_EQ(resolve(QStringLiteral("Kite"), loader({QStringLiteral("Fly")})), (DeezerArtistResolution{false, 30}));
    EXPECT_FALSE(cached(QStringLiteral("ar-1"), QStringLiteral("Kite")));
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines[0].startsWith(QStringLiteral("DeezerArtistResolver: albums of 30 failed, not caching the resolution: ")));
    // The second search is the proof that nothing was kept: a stored answer would have left the
    // count at 1.
    resolve(QStringLiteral("Kite"), loader({QStringLiteral("Fly")}));
    EXPECT_EQ(searches(), 2);
}

TEST_F(ResolverFixture, OldCacheEntries)
{
    serve(R"({"id":40,"name":"Moss"})");
    const QString key = resolver.lookupKey(QStringLiteral("ar-1"), titleMatchKey(QStringLiteral("Moss")));
    // This entry lacks the "v" field that the resolver writes today. The id 27 differs from the 40
    // the server would give, so the result shows which source was used.
    cache.write(DeezerArtistResolver::kNamespace, key, OrderedJson{{"id", 27}}, 1h);
    EXPECT_EQ(resolve(QStringLiteral("Moss")), (DeezerArtistResolution{true, 27}));
    EXPECT_EQ(searches(), 0);
    // A stored null without "v" is not believed, unlike a stored id, and leads to a new search.
    cache.write(DeezerArtistResolver::kNamespace, key, OrderedJson{{"id", nullptr}}, 1h);
    EXPECT_EQ(resolve(QStringLiteral("Moss")), (DeezerArtistResolution{true, 40}));
    EXPECT_EQ(searches(), 1);
}

TEST_F(ResolverFixture, ConcurrentCallersShareOneSearch)
{
    // The delay of 150 ms keeps the first search open while the second caller arrives.
    serve(R"({"id":50,"name":"Reef"})", {}, 150);
    auto both = [this]() -> QCoro::Task<QList<DeezerArtistResolution>> {
        auto first = resolver.resolveArtist(QStringLiteral("ar-9"), false, CancellationToken(), QStringLiteral("Reef"));
        auto second = resolver.resolveArtist(QStringLiteral("ar-9"), false, CancellationToken(), QStringLiteral("reef"));
        // Both calls are already under way before anything is awaited. "Reef" and "reef" normalise
        // to the same key, so they count as one.
        EXPECT_EQ(resolver.inFlightCount(), 1);
        QList<DeezerArtistResolution> out;
        out.append(co_await std::move(first));
        out.append(co_await std::move(second));
        co_return out;
    };
    const auto results = runTask(both());
    EXPECT_EQ(results, (QList<DeezerArtistResolution>{{true, 50}, {true, 50}}));
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(resolver.inFlightCount(), 0);
}

TEST_F(ResolverFixture, CancellingFirstCallerHandsOver)
{
    serve(R"({"id":60,"name":"Tide"})", {}, 300);
    CancellationToken firstToken;
    auto both = [&]() -> QCoro::Task<std::optional<qint64>> {
        auto first = resolver.resolveArtist(QStringLiteral("ar-7"), false, firstToken, QStringLiteral("Tide"));
        auto second = resolver.resolveArtistId(QStringLiteral("ar-7"), CancellationToken(), QStringLiteral("Tide"));
        // The timer cancels through a copy of the token, which works because copies share their
        // state. At 50 ms the search, delayed by 300 ms, is still running.
        QTimer::singleShot(50, [firstToken] { firstToken.cancel(); });
        bool firstFailed = false;
        try {
            co_await std::move(first);
        } catch (const ExternalHttpException& error) {
            firstFailed = error.kind() == ExternalHttpException::Kind::cancel;
        }
        EXPECT_TRUE(firstFailed);
        co_return co_await std::move(second);
    };
    EXPECT_EQ(runTask(both()), 60);
    // The cancelled search is lost with its caller, so the second caller sends one of its own
    // instead of inheriting the cancellation.
    EXPECT_EQ(searches(), 2);
}

} // namespace
} // namespace tarlo
