/*
 * Checks where the seeds of an artist's top-track list come from: Deezer's top list first, then a
 * Deezer track search, then Last.fm when those give too few. One loopback server plays both
 * services and answers from fields that a test sets before it calls fetch. Since the server logs
 * its requests, the tests can tell a cached answer from a fresh one and see whether Last.fm was
 * asked at all.
 */
#include "../integrations/integration_test_support.h"

#include "api/deezer_api_client.h"
#include "api/lastfm_api_client.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/library/data/artist_top_track_sources.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// The id the stubbed artist search returns. It also forms the path of the top list and is the
// default owner of the tracks, so the three have to agree.
constexpr qint64 kArtist = 77;

// One track as Deezer's JSON. The title goes in unescaped and before the later arg calls, so it
// must hold no double quote, backslash or percent placeholder.
QByteArray deezerTrack(qint64 id, const QString& title, qint64 rank, qint64 artist = kArtist)
{
    return QStringLiteral(R"({"id":%1,"title":"%2","duration":200,"rank":%3,"artist":{"id":%4,"name":"Band"},)"
                          R"("album":{"id":5,"title":"Record"}})")
        .arg(id)
        .arg(title)
        .arg(rank)
        .arg(artist)
        .toUtf8();
}

QByteArray list(const QList<QByteArray>& items)
{
    QByteArray body = R"({"data":[)";
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The comma goes before each item but the first, so two items give {"data":[a,b]} and none
        // gives {"data":[]}.
        body += (i ? "," : "") + items.at(i);
    }
    return body + "]}";
}

class ArtistTopTrackSourcesTest : public ::testing::Test {
protected:
    // The handler captures this and reads the answer fields only when a request arrives, by which
    // time the members declared after stub are initialised.
    ArtistTopTrackSourcesTest()
        : stub([this](const LoopbackHttpServer::Request& r) { return answer(r); })
    {
        // Deezer gets the server's root and Last.fm gets /2.0, so the path alone tells which
        // service a request was meant for.
        deezer = std::make_unique<DeezerApiClient>(harness.factory.createExternalHttpClient(
            IntegrationService::deezer, DeezerApiClient::baseOptions(stub.baseUrl().resolved(QUrl("/")))));
        resolver = std::make_unique<DeezerArtistResolver>(*deezer, cache, QStringLiteral("scope"));
        lastFm = std::make_unique<LastFmApiClient>(
            harness.factory.createExternalHttpClient(IntegrationService::lastFm,
                                                     LastFmApiClient::baseOptions(stub.baseUrl().resolved(QUrl("/2.0")))),
            QStringLiteral("key"));
        // Takes plain pointers to the clients and the resolver. They are declared before sources
        // and so are destroyed after it.
        sources = std::make_unique<ArtistTopTrackSources>(cache, deezer.get(), resolver.get(), lastFm.get());
    }

    Response answer(const LoopbackHttpServer::Request& r)
    {
        if (r.path == QLatin1String("/search/artist")) {
            return Response::json(QStringLiteral(R"({"data":[{"id":%1,"name":"Band","nb_fan":10}]})").arg(kArtist).toUtf8());
        }
        if (r.path == QStringLiteral("/artist/%1/top").arg(kArtist)) {
            // Runs before the answer is sent, so a test can change a setting while the fetch is
            // still waiting for Deezer.
            if (onTopRequest) {
                onTopRequest();
            }
            return Response::json(list(top));
        }
        if (r.path == QLatin1String("/search/track")) {
            // The failure is an error object in the JSON body in place of the data array.
            return searchFails ? Response::json(R"({"error":{"type":"Exception","message":"no","code":100}})")
                               : Response::json(list(search));
        }
        if (r.path.startsWith(QLatin1String("/2.0"))) {
            QByteArray tracks;
            // Track i is "Hit i" with 10 * i listeners and rank i, both numbers sent as strings:
            // the third is "Hit 3" with "30" listeners. The first arg call fills the name and the
            // rank, since both use the same placeholder.
            for (int i = 1; i <= lastFmCount; ++i) {
                tracks += (i > 1 ? "," : "") + QStringLiteral(R"({"name":"Hit %1","listeners":"%2","artist":)"
                                                              R"({"name":"Band"},"@attr":{"rank":"%1"}})")
                                                   .arg(i)
                                                   .arg(i * 10)
                                                   .toUtf8();
            }
            return Response::json(R"({"toptracks":{"track":[)" + tracks + R"(],"@attr":{"artist":"Band"}}})");
        }
        return Response::json(R"({"data":[]})");
    }

    // Counts requests whose path begins with prefix. "/artist" therefore covers the top list but
    // not the artist search, which begins with "/search".
    int calls(const QString& prefix) const
    {
        int n = 0;
        for (const auto& r : stub.requests()) {
            n += r.path.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    // The two flags are passed on as they stand at the start. The callback is the later check on
    // Last.fm and here always agrees; one test below supplies its own.
    ArtistTopTrackSeedSet fetch(bool deezerAllowed = true, bool lastFmAllowed = true, QString name = "Band")
    {
        return runTask(sources->fetchSeeds(QStringLiteral("ar1"), name, CancellationToken(), deezerAllowed,
                                           lastFmAllowed, [] { return true; }, {}));
    }

    QTemporaryDir home;
    test::IntegrationHarness harness;
    IntegrationJsonCache cache{[this] { return home.path(); }};
    LoopbackHttpServer stub;
    std::unique_ptr<DeezerApiClient> deezer;
    std::unique_ptr<DeezerArtistResolver> resolver;
    std::unique_ptr<LastFmApiClient> lastFm;
    std::unique_ptr<ArtistTopTrackSources> sources;
    QList<QByteArray> top;
    QList<QByteArray> search;
    bool searchFails = false;
    int lastFmCount = 50;
    // Runs while Deezer's top list is being asked for.
    std::function<void()> onTopRequest;
};

TEST_F(ArtistTopTrackSourcesTest, ABlankNameAsksNobody)
{
    // A name of spaces only counts as blank: no request goes out, although both services are
    // allowed.
    const ArtistTopTrackSeedSet set = fetch(true, true, QStringLiteral("   "));
    EXPECT_TRUE(set.seeds.isEmpty());
    EXPECT_TRUE(stub.requests().isEmpty());
}

TEST_F(ArtistTopTrackSourcesTest, TwelveDeezerTracksNeedNoLastFm)
{
    // Eight tracks with ranks 1000 down to 993, already in the order they should come back.
    for (int i = 0; i < 8; ++i) {
        top.append(deezerTrack(100 + i, QStringLiteral("Top %1").arg(i), 1000 - i));
    }
    // It has the highest rank but belongs to artist 12, so it must be left out of the list.
    top.append(deezerTrack(900, QStringLiteral("Someone else's"), 5000, 12));
    // The same edition title twice: the higher rank stays.
    search = {deezerTrack(200, QStringLiteral("Deep Cut"), 10), deezerTrack(201, QStringLiteral("Deep Cut (Remastered)"), 20),
              deezerTrack(202, QStringLiteral("B-Side"), 5), deezerTrack(203, QStringLiteral("Top 1"), 999),
              deezerTrack(204, QStringLiteral("Other B"), 4), deezerTrack(205, QStringLiteral("Rare"), 3)};
    const ArtistTopTrackSeedSet set = fetch();
    // 8 from the top list plus 4 from the search: 201, 202, 204 and 205. Track 200 loses to 201,
    // and 203 repeats "Top 1".
    ASSERT_EQ(set.seeds.size(), 12);
    EXPECT_EQ(set.fromTop, 8);
    EXPECT_EQ(set.fromSearch, 4);
    EXPECT_EQ(set.fromLastFm, 0);
    for (qsizetype i = 0; i < set.seeds.size(); ++i) {
        // Ranks are positions in the merged list from 1 to 12, not Deezer's own rank numbers.
        EXPECT_EQ(set.seeds.at(i).rank, i + 1);
        EXPECT_EQ(set.seeds.at(i).source, ArtistTopTrackSource::deezer);
    }
    // Index 8 is the first seed after the top list. It is the remastered edition, whose rank of 20
    // beats the 10 of the plain title.
    EXPECT_EQ(set.seeds.at(8).deezerTrackId, 201);
    EXPECT_EQ(calls("/2.0"), 0);

    // Answered from the cache the second time.
    const int before = int(stub.requests().size());
    EXPECT_TRUE(fetch().cacheHit);
    // An unchanged total means that the artist lookup was not repeated either.
    EXPECT_EQ(int(stub.requests().size()), before);
}

TEST_F(ArtistTopTrackSourcesTest, LastFmIsAskedBelowTenDeezerSeedsWhileItIsStillAllowed)
{
    struct Case {
        const char* name;
        int deezerTracks;
        bool switchedOffDuringDeezer;
        bool asksLastFm;
    };
    // The limit is ten seeds: 10 leaves Last.fm alone and 9 asks it. The third case has 9 as well,
    // but permission is withdrawn before Last.fm's turn comes.
    const QList<Case> cases{
        {"ten from Deezer", 10, false, false},
        {"nine from Deezer", 9, false, true},
        {"nine, Last.fm switched off while Deezer answered", 9, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache each time, so every case asks the stub.
        QTemporaryDir caseHome;
        IntegrationJsonCache caseCache{[&caseHome] { return caseHome.path(); }};
        // The resolver gets the case's cache too, so no artist lookup carries over from the case
        // before.
        DeezerArtistResolver caseResolver(*deezer, caseCache, QStringLiteral("scope"));
        ArtistTopTrackSources caseSources(caseCache, deezer.get(), &caseResolver, lastFm.get());
        top.clear();
        for (int i = 0; i < c.deezerTracks; ++i) {
            top.append(deezerTrack(300 + i, QStringLiteral("Song %1").arg(i), 1000 - i));
        }
        // Shared by the server's handler, which clears it, and the callback given to fetchSeeds,
        // which reads it. Each lambda holds its own reference, and the atomic makes the access
        // sound on whatever thread they run.
        auto lastFmAllowed = std::make_shared<std::atomic<bool>>(true);
        onTopRequest = [lastFmAllowed, &c] {
            if (c.switchedOffDuringDeezer) {
                *lastFmAllowed = false;
            }
        };
        // The stub's log runs on across the cases, so only the growth since this point belongs to
        // this one.
        const int before = calls("/2.0");
        // The fixed Last.fm flag is true in each case, which leaves the callback as the only thing
        // that can refuse.
        const ArtistTopTrackSeedSet set = runTask(caseSources.fetchSeeds(
            QStringLiteral("ar1"), QStringLiteral("Band"), CancellationToken(), true, true,
            [lastFmAllowed] { return lastFmAllowed->load(); }, {}));
        EXPECT_EQ(calls("/2.0") > before, c.asksLastFm);
        EXPECT_EQ(set.fromLastFm > 0, c.asksLastFm);
        EXPECT_EQ(set.fromTop, c.deezerTracks);
    }
}

TEST_F(ArtistTopTrackSourcesTest, FewDeezerTracksAreToppedUpFromLastFm)
{
    top = {deezerTrack(1, QStringLiteral("Hit 1"), 90), deezerTrack(2, QStringLiteral("A"), 80),
           deezerTrack(3, QStringLiteral("B"), 70), deezerTrack(4, QStringLiteral("C"), 60)};
    const ArtistTopTrackSeedSet set = fetch();
    // The list stops at 50. Last.fm offers 50 tracks, but "Hit 1" is already there from Deezer, so
    // "Hit 2" to "Hit 47" fill the 46 free places.
    ASSERT_EQ(set.seeds.size(), 50);
    EXPECT_EQ(set.fromLastFm, 46);
    EXPECT_EQ(set.seeds.at(4).rank, 5);
    EXPECT_EQ(set.seeds.at(4).title, QStringLiteral("Hit 2"));
    EXPECT_EQ(set.seeds.at(4).source, ArtistTopTrackSource::lastFm);
    // A seed used to top up a Deezer list carries no listener count, unlike the seeds of a list
    // that is Last.fm's alone.
    EXPECT_FALSE(set.seeds.at(4).listeners);
}

TEST_F(ArtistTopTrackSourcesTest, WithoutDeezerLastFmSeedsComeBackWhole)
{
    lastFmCount = 3;
    const ArtistTopTrackSeedSet set = fetch(false, true);
    ASSERT_EQ(set.seeds.size(), 3);
    EXPECT_EQ(set.fromLastFm, 3);
    // The third track keeps its count, 3 * 10 = 30.
    EXPECT_EQ(set.seeds.at(2).listeners, 30);
    EXPECT_EQ(calls("/artist"), 0);
    EXPECT_TRUE(fetch(false, true).cacheHit);
}

TEST_F(ArtistTopTrackSourcesTest, AFailedSearchFillKeepsTheTopListAndCachesNothing)
{
    top = {deezerTrack(1, QStringLiteral("Only"), 90)};
    searchFails = true;
    // With one Deezer seed Last.fm is asked as well; an empty answer keeps it from adding
    // anything.
    lastFmCount = 0;
    const ArtistTopTrackSeedSet first = fetch();
    ASSERT_EQ(first.seeds.size(), 1);
    EXPECT_FALSE(first.cacheHit);
    const int topCalls = calls(QStringLiteral("/artist/%1/top").arg(kArtist));
    fetch();
    // One more request for the top list shows that the incomplete result was not served from the
    // cache.
    EXPECT_EQ(calls(QStringLiteral("/artist/%1/top").arg(kArtist)), topCalls + 1);
    // An empty Last.fm answer is not remembered either.
    EXPECT_EQ(calls("/2.0"), 2);
}

} // namespace
} // namespace tarlo
