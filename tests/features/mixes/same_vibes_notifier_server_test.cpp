// Same Vibes against loopback stand-ins: a Subsonic server (song lookup,
// search and the similar-songs calls), Last.fm and Deezer, on a clock that
// moves only when the test moves it.

#include "api/deezer_api_client.h"
#include "api/lastfm_api_client.h"
#include "api/subsonic_api_client.h"
#include "api/support/server_test_support.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/integrations/integration_test_support.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "support/fake_playback_clock.h"
#include "support/recording_mix_queue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FakePlaybackClock;
using test::LoopbackHttpServer;
using test::RecordingMixQueue;
using test::runTask;
using test::waitUntil;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

const QString kPassword = QStringLiteral("stub+secret");

QJsonObject songJson(const QString& id, const QString& artist, const QString& title, const QString& albumId = {})
{
    QJsonObject song{{"id", id}, {"title", title}, {"artist", artist}};
    // Without an album id both album members are left out, instead of being sent as empty strings.
    if (!albumId.isEmpty()) {
        song.insert("albumId", albumId);
        song.insert("album", QStringLiteral("Album ") + albumId);
    }
    return song;
}

// Gives one JSON member without the outer braces, ready to be placed inside the Subsonic envelope.
// For the name "song" and a value {"id":"a"} the text {"song":{"id":"a"}} becomes
// "song":{"id":"a"}.
QByteArray members(const char* name, const QJsonValue& value)
{
    QJsonObject wrapper{{QString::fromLatin1(name), value}};
    // The compact form matters: the indented one ends with a line break, and cutting one character
    // from each end would then leave the closing brace in place.
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// The library the Subsonic stub knows: songs by id, searchable by any
// query that holds their title.
struct SubsonicStub {
    // A hash has no fixed order, so the order of search results is not fixed either, and tests
    // must not rely on it.
    QHash<QString, QJsonObject> songs;
    std::optional<QJsonArray> similar;   // none: every similar-songs call is missing
    std::optional<int> similarErrorCode; // a Subsonic error for getSimilarSongs2
    QStringList searches;
    // Counts getSimilarSongs2 requests, including those answered with an error or a 404.
    int similarCalls = 0;

    void add(const QString& id, const QString& artist, const QString& title, const QString& albumId = {})
    {
        songs.insert(id, songJson(id, artist, title, albumId));
    }

    Response answer(const Request& request)
    {
        // Only the last part of the path picks the answer, so the base path in front of it does
        // not matter.
        const QString endpoint = request.path.section(u'/', -1);
        if (endpoint == QLatin1String("getSong.view")) {
            const QString id = request.queryValue(QStringLiteral("id"));
            if (!songs.contains(id)) {
                // An unknown song is a Subsonic error inside a normal reply, unlike the 404 that
                // stands for a missing endpoint.
                return Response::subsonicError(70, "Song not found");
            }
            return Response::subsonicOk(members("song", songs.value(id)));
        }
        if (endpoint == QLatin1String("search3.view")) {
            const QString query = request.queryValue(QStringLiteral("query"));
            searches << query;
            QJsonArray found;
            for (const QJsonObject& song : std::as_const(songs)) {
                // The query has to contain the title, not the other way round. "Artist 11 Tune 11"
                // therefore finds both "Tune 1" and "Tune 11", and the code under test has to pick
                // the right one.
                if (query.contains(song.value("title").toString(), Qt::CaseInsensitive)) {
                    found.append(song);
                }
            }
            return Response::subsonicOk(members("searchResult3", QJsonObject{{"song", found}}));
        }
        if (endpoint == QLatin1String("getSimilarSongs2.view")) {
            ++similarCalls;
            if (similarErrorCode) {
                return Response::subsonicError(*similarErrorCode, "Server error");
            }
            // No value and an empty array mean different things: the first makes the call itself
            // missing, the second is a server that knows the call but has nothing to offer. Tests
            // choose between them to get different errors.
            if (!similar) {
                Response missing;
                missing.status = 404;
                missing.reason = "Not Found";
                return missing;
            }
            return Response::subsonicOk(members("similarSongs2", QJsonObject{{"song", *similar}}));
        }
        // These two calls are missing at all times, so getSimilarSongs2 is the only one that can
        // supply songs.
        if (endpoint == QLatin1String("getSimilarSongs.view") || endpoint == QLatin1String("getInstantMix.view")) {
            Response missing;
            missing.status = 404;
            missing.reason = "Not Found";
            return missing;
        }
        return Response::subsonicError(0, "unexpected");
    }
};

// track.getsimilar answers; a JSON body and its status.
struct LastFmStub {
    // By default the reply is valid and empty, so a test that sets nothing gets "no results" and
    // not a failure.
    QByteArray body = R"({"similartracks":{"track":[]}})";
    int status = 200;
    int calls = 0;

    // Replaces the whole reply. The match value drops by 0.01 for each track, which keeps the
    // ranking in the order of the list.
    void recommend(const QList<std::pair<QString, QString>>& tracks)
    {
        QJsonArray list;
        double match = 1.0;
        for (const auto& [artist, title] : tracks) {
            list.append(QJsonObject{{"name", title}, {"artist", QJsonObject{{"name", artist}}}, {"match", match}});
            match -= 0.01;
        }
        body = QJsonDocument(QJsonObject{{"similartracks", QJsonObject{{"track", list}}}}).toJson(QJsonDocument::Compact);
    }
    Response answer(const Request& request)
    {
        // Only track.getsimilar is counted, so the counter stands for refill attempts and other
        // Last.fm calls don't disturb it.
        if (request.queryValue(QStringLiteral("method")) == QLatin1String("track.getsimilar")) {
            ++calls;
        }
        // This answer ignores body and status, so an error set by a test affects the
        // similar-tracks call alone.
        if (request.queryValue(QStringLiteral("method")) == QLatin1String("artist.getsimilar")) {
            return Response::json(R"({"similarartists":{"artist":[]}})");
        }
        // Tests may put a Last.fm error into the body and leave the status at 200; the code under
        // test then has to find it in the JSON.
        return Response::json(body, status, status == 200 ? "OK" : "Error");
    }
};

// A Deezer whose seed artist (100) has one related artist (201); every
// radio and top list holds tracks named "Deezer <n>".
Response deezerAnswer(const Request& request)
{
    // Empty parts are skipped, so "/artist/100/related" gives "artist", "100" and "related". A
    // missing part reads as an empty string through value().
    const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    // QString::arg replaces each occurrence of the lowest marker, so the first call fills the id
    // and the title together, and the second fills both places of the artist.
    auto track = [](qint64 id, qint64 artist) {
        return QStringLiteral(R"({"id":%1,"title":"Deezer %1","bpm":120,"release_date":"2001-01-01","artist":{"id":%2,"name":"Deezer Artist %2"}})")
            .arg(id)
            .arg(artist);
    };
    if (request.path == QLatin1String("/search/artist")) {
        return Response::json(R"({"data":[{"id":100,"name":"Seed Artist","nb_fan":5}]})");
    }
    // This has to come before the general artist branch, which would otherwise answer the related
    // call with tracks.
    if (parts.value(0) == QLatin1String("artist") && parts.value(2) == QLatin1String("related")) {
        return Response::json(R"({"data":[{"id":201,"name":"The Related"}]})");
    }
    if (parts.value(0) == QLatin1String("artist")) {
        const qint64 artist = parts.value(1).toLongLong();
        // The ids are built so that lists don't overlap: artist 100 has tracks 1000 to 1002 on the
        // radio and 1005 to 1007 in the top list, and artist 201 starts at 2010. Tests use these
        // numbers to name matching songs on the Subsonic stub.
        const qint64 base = artist * 10 + (parts.value(2) == QLatin1String("top") ? 5 : 0);
        QStringList items;
        for (int i = 0; i < 3; ++i) {
            items << track(base + i, artist);
        }
        return Response::json(("{\"data\":[" + items.join(u',') + "]}").toUtf8());
    }
    if (parts.value(0) == QLatin1String("track")) {
        return Response::json(track(parts.value(1).toLongLong(), 100).toUtf8());
    }
    return Response::json(R"({"data":[]})");
}

// Holds the stubs, their servers, the Deezer parts and one notifier. Tests shape the stubs and the
// queue snapshot, then drive the notifier through start, snapshot changes and positions. Members
// are built in the order of their declaration, and several depend on earlier ones, so moving a
// field can break construction or teardown.
class SameVibesTest : public ::testing::Test {
public:
    SameVibesTest()
        : subsonicServer_([this](const Request& r) { return subsonic_.answer(r); })
        , lastFmServer_([this](const Request& r) { return lastFm_.answer(r); })
        , deezerServer_([this](const Request& r) {
            Response response = deezerAnswer(r);
            // The delay is read for each request, so a test can set it after the server has
            // started.
            response.delayMs = deezerDelayMs_;
            return response;
        })
        , deezerClient_(harness_.factory.createExternalHttpClient(
                            IntegrationService::deezer,
                            DeezerApiClient::baseOptions(deezerServer_.baseUrl().resolved(QUrl(QStringLiteral("/"))))),
                        manual_.clock(), [](std::chrono::milliseconds) {})
        , catalog_(deezerClient_, cache_, manual_.clock(), [](const QString&) {})
        , resolver_(deezerClient_, cache_, QStringLiteral("scope"), [](const QString&) {})
    {
    }

    // Also called again in the middle of some tests to begin afresh. It adds the seed and the old
    // queue to whatever the stubs hold, so a test that wants clean stubs must replace them before
    // the call.
    void SetUp() override
    {
        client_ = std::shared_ptr<SubsonicApiClient>(test::makeClient(
            subsonicServer_.baseUrl(),
            SubsonicAuthConfig{QStringLiteral("stubuser"), kPassword, QStringLiteral("1.16.1"), SubsonicAuthType::token}));
        lastFmClient_ = std::make_unique<LastFmApiClient>(
            harness_.factory.createExternalHttpClient(
                IntegrationService::lastFm,
                LastFmApiClient::baseOptions(lastFmServer_.baseUrl().resolved(QUrl(QStringLiteral("/2.0"))))),
            QStringLiteral("own-lastfm-key"));
        subsonic_.add(QStringLiteral("seed"), QStringLiteral("Seed Artist"), QStringLiteral("Seed Song"));
        // The old queue is playing and has songs of its own, so a test can tell whether it was
        // replaced and whether it came back with playback on.
        queue_.snapshot.queueSongIds = {QStringLiteral("old1"), QStringLiteral("old2")};
        queue_.snapshot.currentIndex = 0;
        queue_.snapshot.currentSongId = QStringLiteral("old1");
        queue_.snapshot.playing = true;
        build();
    }

    void TearDown() override
    {
        // The notifier goes first, while the queue, clock, coordinator and servers it uses are
        // still there.
        notifier_.reset();
        test::rememberStubSecrets(subsonicServer_);
    }

    // The inputs point at members of the fixture, and the callbacks read them when called, so a
    // test can change the mode, the allowed features or the snapshot later on. Calling it again
    // replaces the notifier, and the new one is built before the old one is destroyed. The lists
    // from storage are empty and the random choice is fixed at 0, which keeps the results
    // repeatable.
    void build()
    {
        SameVibesInputs inputs{
            .coordinator = &coordinator_,
            .queue = &queue_,
            .clock = &clock_,
            .readSnapshot = [this] { return queue_.snapshot; },
            .readEngineQueueIds = [] { return std::optional<QStringList>(); },
            .readCurrentItem = [] { return std::optional<PlaybackQueueItem>(); },
            .client = [this] { return client_; },
            .readMode = [this] { return mode_; },
            .allowsFeature = [this](IntegrationFeature feature) { return allowed_.contains(feature); },
            .lastFm = [this] { return lastFmClient_.get(); },
            .lastFmBundledKey = [] { return false; },
            .queueSongKeys = [](QStringList) -> QCoro::Task<QSet<QString>> { co_return {}; },
            .albumSongCounts = [](QStringList) -> QCoro::Task<QHash<QString, std::optional<qint64>>> { co_return {}; },
            .downloadedIds = []() -> QCoro::Task<QSet<QString>> { co_return {}; },
            .cachedIds = []() -> QCoro::Task<QSet<QString>> { co_return {}; },
            .makeDeezerPool =
                [this](SameVibesDeezerPool::LegRunner runner, std::optional<QString>) {
                    // Each pool gets its own runner but shares the fixture's catalog, client and
                    // resolver.
                    return std::make_unique<SameVibesDeezerPool>(catalog_, deezerClient_,
                                                                 DeezerArtistResolver::AlbumTitleLoader{}, resolver_,
                                                                 std::move(runner));
                },
            .random = [](int) { return 0; },
        };
        notifier_ = std::make_unique<SameVibesNotifier>(std::move(inputs));
    }

    // Recommendations of distinct artists, each known to the server.
    void recommendKnown(int count, const QString& prefix = QStringLiteral("Tune"))
    {
        QList<std::pair<QString, QString>> tracks;
        for (int i = 0; i < count; ++i) {
            const QString artist = QStringLiteral("Artist %1").arg(i);
            const QString title = QStringLiteral("%1 %2").arg(prefix).arg(i);
            tracks.append({artist, title});
            // Ids take the form "Tune-0". Another prefix gives new songs by the same artists,
            // which a second refill needs because the first batch is already queued.
            subsonic_.add(QStringLiteral("%1-%2").arg(prefix).arg(i), artist, title);
        }
        // The recommendations replace the earlier ones, while the songs added to the server stay.
        lastFm_.recommend(tracks);
    }

    // These songs exist only in the similar-songs reply. The search can't find them, so when they
    // turn up in the queue they came from the server fallback. Even a count of 0 makes the call
    // available.
    void similarSongs(int count)
    {
        QJsonArray list;
        for (int i = 0; i < count; ++i) {
            list.append(songJson(QStringLiteral("sim%1").arg(i), QStringLiteral("Server Artist %1").arg(i),
                                 QStringLiteral("Similar %1").arg(i)));
        }
        subsonic_.similar = list;
    }

    void show(std::optional<int> currentIndex)
    {
        // A failed check leaves only this function, not the test that called it, and the notifier
        // is then not told of any change.
        ASSERT_TRUE(!currentIndex || *currentIndex < queue_.snapshot.queueSongIds.size());
        queue_.snapshot.currentIndex = currentIndex;
        // Index and song id are set together, so the notifier doesn't see a snapshot in which they
        // disagree.
        queue_.snapshot.currentSongId =
            currentIndex ? std::optional<QString>(queue_.snapshot.queueSongIds.at(*currentIndex)) : std::nullopt;
        notifier_->onSnapshotChanged(std::nullopt, queue_.snapshot);
        FakePlaybackClock::settle();
    }

    void startAndWait(const QString& seed = QStringLiteral("seed")) { runTask(notifier_->start(seed), 60s); }

    bool waitForRefill()
    {
        // True at once when no refill is running, so the refill has to be started before this is
        // called.
        return waitUntil([this] { return !notifier_->state().refilling; }, 30s);
    }

    // Gives -1 for an empty queue.
    int lastIndex() const { return int(queue_.snapshot.queueSongIds.size()) - 1; }

    // The stubs and the delay come before the servers, whose handlers use them. The servers are
    // therefore destroyed first.
    SubsonicStub subsonic_;
    LastFmStub lastFm_;
    int deezerDelayMs_ = 0;
    LoopbackHttpServer subsonicServer_;
    LoopbackHttpServer lastFmServer_;
    LoopbackHttpServer deezerServer_;
    test::IntegrationHarness harness_;
    test::ManualClock manual_;
    QTemporaryDir home_;
    // Reads its folder from home_ and its time from manual_, so both are declared above it.
    IntegrationJsonCache cache_{[this] { return home_.path(); }, [this] { return manual_.wall; }, [](const QString&) {}};
    DeezerApiClient deezerClient_;
    DeezerCatalog catalog_;
    DeezerArtistResolver resolver_;
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<LastFmApiClient> lastFmClient_;
    RecommendationSessionCoordinator coordinator_;
    RecordingMixQueue queue_;
    // Drives the notifier's timers. The Deezer client and the cache follow manual_ instead, so
    // advancing this clock doesn't age cached entries.
    FakePlaybackClock clock_;
    PreferredMixMode mode_ = PreferredMixMode::sameVibesLastFm;
    // Deezer is allowed as well by default, which makes it available to take over when the Last.fm
    // leg fails. Tests that want no takeover remove it.
    QSet<IntegrationFeature> allowed_{IntegrationFeature::lastFmSameVibes, IntegrationFeature::deezerSameVibes};
    // Declared last and so destroyed first, before anything it points to.
    std::unique_ptr<SameVibesNotifier> notifier_;
};

TEST_F(SameVibesTest, AFirstRefillWithEnoughMappedSongsPlaysTheSeedAndAsksTheServerForNothingElse)
{
    recommendKnown(12);
    // The server has songs to offer, so the zero calls checked below mean that it wasn't asked,
    // not that it had nothing.
    similarSongs(5);
    startAndWait();
    EXPECT_EQ(subsonic_.similarCalls, 0) << "ten mapped: no server fallback";
    ASSERT_TRUE(notifier_->lastRefill());
    const SameVibesRefillRecord& record = *notifier_->lastRefill();
    EXPECT_EQ(record.fallbackReason, QStringLiteral("mapping_sufficient"));
    // Ten of the twelve recommendations are enough; the queue then holds the seed and these ten,
    // eleven songs in all.
    EXPECT_EQ(record.mapped, 10);
    EXPECT_EQ(record.inserted, 10);
    EXPECT_EQ(record.mixSource, QStringLiteral("lastFm"));
    EXPECT_TRUE(record.isInitial);
    // Only the first three calls are compared, since the calls that add the songs come after them.
    EXPECT_EQ(queue_.calls.mid(0, 3), (QStringList{QStringLiteral("persist:seed"), QStringLiteral("retain:seed"),
                                                   QStringLiteral("prewarm:seed/seed")}))
        << "the seed is stored, then made the whole queue";
    EXPECT_EQ(queue_.snapshot.queueSongIds.first(), QStringLiteral("seed"));
    EXPECT_EQ(queue_.snapshot.queueSongIds.size(), 11);
    // The whole state is compared, so a leftover error or a refill flag still set would fail here
    // too.
    EXPECT_EQ(notifier_->state(), (SameVibesState{.enabled = true,
                                                  .seedSongId = QStringLiteral("seed"),
                                                  .pendingSnackbar = QStringLiteral("10")}));
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::active);
    EXPECT_EQ(coordinator_.status().insertedCount, 10);
    EXPECT_EQ(coordinator_.status().source, QStringLiteral("lastFm"));
}

TEST_F(SameVibesTest, LastFmFindingNothingFallsBackToTheServersSimilarSongs)
{
    // The Last.fm stub keeps its empty reply, so all six queued songs have to come from this list.
    similarSongs(6);
    startAndWait();
    EXPECT_EQ(subsonic_.similarCalls, 1);
    ASSERT_TRUE(notifier_->lastRefill());
    EXPECT_EQ(notifier_->lastRefill()->fallbackReason, QStringLiteral("lastfm_no_results"));
    EXPECT_EQ(notifier_->lastRefill()->inserted, 6);
    EXPECT_EQ(notifier_->lastRefill()->mixSource, QStringLiteral("server"));
    EXPECT_EQ(coordinator_.status().source, QStringLiteral("server"));
}

TEST_F(SameVibesTest, ARejectedLastFmKeyHandsTheRefillToDeezer)
{
    lastFm_.body = R"({"error":26,"message":"Suspended API key"})";
    lastFm_.status = 403;
    // The titles carry the ids from the Deezer stub's radio lists, 1000 to 1002 for the seed
    // artist and 2010 to 2012 for the related one. Without these copies the Deezer tracks could
    // not be mapped to anything playable.
    for (int i = 0; i < 3; ++i) {
        // The ranked Deezer tracks that the server also has.
        subsonic_.add(QStringLiteral("dz%1").arg(i), QStringLiteral("Deezer Artist 100"),
                      QStringLiteral("Deezer %1").arg(1000 + i));
        subsonic_.add(QStringLiteral("dr%1").arg(i), QStringLiteral("Deezer Artist 201"),
                      QStringLiteral("Deezer %1").arg(2010 + i));
    }
    startAndWait();
    ASSERT_TRUE(notifier_->lastRefill());
    const SameVibesRefillRecord& record = *notifier_->lastRefill();
    EXPECT_EQ(record.mixSource, QStringLiteral("deezer"));
    // How many songs get in depends on the ranking of the pool, so only the fact that some did is
    // checked.
    EXPECT_GT(record.inserted, 0);
    ASSERT_TRUE(record.deezer);
    EXPECT_FALSE((*record.deezer)["skipped"].get<bool>());
    // The record keeps the Last.fm outcome beside the Deezer one, so it still shows which leg was
    // tried first.
    EXPECT_TRUE(record.lastFmOutcome) << "Last.fm was the chosen leg";
    EXPECT_EQ(notifier_->legSource(), QStringLiteral("deezer"));
    EXPECT_TRUE(notifier_->state().enabled);
}

TEST_F(SameVibesTest, ASlowDeezerPoolIsSkippedAtSixSecondsAndTheServerFillsIn)
{
    mode_ = PreferredMixMode::sameVibesDeezer;
    // Longer than the six seconds allowed, and it runs in real time, while the limit itself
    // follows the fake clock.
    deezerDelayMs_ = 7000;
    similarSongs(4);
    // The task is kept and not awaited yet, because the clock has to move while the start is still
    // under way.
    auto starting = notifier_->start(QStringLiteral("seed"));
    // The clock may only move once the Deezer work has begun. Time advanced before the limit
    // starts to run would not count towards it.
    ASSERT_TRUE(waitUntil([this] { return !deezerServer_.requests().isEmpty(); }, 30s)) << "the pool is being built";
    // One millisecond short of the limit nothing may have changed; the next step completes the
    // 6000 ms and releases the server fallback.
    clock_.advance(5999ms);
    EXPECT_EQ(subsonic_.similarCalls, 0) << "the leg still waits";
    clock_.advance(1ms);
    runTask(std::move(starting), 60s);
    ASSERT_TRUE(notifier_->lastRefill());
    const SameVibesRefillRecord& record = *notifier_->lastRefill();
    ASSERT_TRUE(record.deezer);
    EXPECT_TRUE((*record.deezer)["skipped"].get<bool>());
    EXPECT_EQ(record.fallbackReason, QStringLiteral("deezer_skipped"));
    EXPECT_EQ(record.inserted, 4);
    EXPECT_EQ(record.mixSource, QStringLiteral("server"));
    EXPECT_FALSE(record.lastFmOutcome) << "Deezer was the chosen leg";
}

TEST_F(SameVibesTest, FirstRefillsThatQueueNothingTurnTheMixOff)
{
    // Each row sets up one failure and names the resulting error. Only the first row has songs to
    // queue, and only there is the old queue expected to be restored.
    struct Case {
        const char* what;
        std::function<void(SameVibesTest&)> arrange;
        SameVibesError error;
        bool restored;
    };
    const Case cases[] = {
        {"nothing could be appended",
         [](SameVibesTest& t) {
             t.recommendKnown(3);
             t.queue_.appendNothing = true;
         },
         SameVibesError::networkError, true},
        {"the server lacks every similar-songs call", [](SameVibesTest&) {}, SameVibesError::unsupported, false},
        {"the listener's own Last.fm key is rejected",
         [](SameVibesTest& t) {
             // With Deezer still allowed the rejected key would hand the refill over, so the
             // feature is removed to let the key error reach the state.
             t.lastFm_.body = R"({"error":10,"message":"Invalid API key"})";
             t.allowed_.remove(IntegrationFeature::deezerSameVibes);
             t.build();
         },
         SameVibesError::invalidKey, false},
        {"Last.fm limits requests",
         [](SameVibesTest& t) {
             t.lastFm_.body = R"({"error":29,"message":"Rate limit exceeded"})";
             // An empty list makes the similar-songs call available, which sets this row apart
             // from the one where the server lacks it. The rate limit then remains as the reason.
             t.subsonic_.similar = QJsonArray();
         },
         SameVibesError::rateLimited, false},
    };
    for (const Case& c : cases) {
        // Everything a row may have changed is replaced before SetUp, which puts the seed and the
        // old queue into the new stubs. In the other order they would be lost.
        queue_ = RecordingMixQueue();
        subsonic_ = SubsonicStub();
        lastFm_ = LastFmStub();
        allowed_ = {IntegrationFeature::lastFmSameVibes, IntegrationFeature::deezerSameVibes};
        SetUp();
        c.arrange(*this);
        startAndWait();
        // Comparing with a state that holds only the error also shows that the mix is off and the
        // seed is gone.
        EXPECT_EQ(notifier_->state(), SameVibesState{.error = c.error}) << c.what;
        EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::failed) << c.what;
        EXPECT_EQ(queue_.restored.has_value(), c.restored) << c.what;
        if (c.restored) {
            EXPECT_EQ(queue_.restored->songIds, (QStringList{QStringLiteral("old1"), QStringLiteral("old2")})) << c.what;
            // The old queue was playing when the mix began, so it has to come back playing.
            EXPECT_TRUE(queue_.restored->autoPlay) << c.what;
        }
    }
}

TEST_F(SameVibesTest, FollowUpsRefillAtFourLeftAndRetryAfterThreeSixTwelveAndTwentyFourSeconds)
{
    recommendKnown(10);
    startAndWait();
    ASSERT_EQ(queue_.snapshot.queueSongIds.size(), 11);
    show(0);
    // Gets past the 1.2 s hold that follows a refill. Otherwise the missing request at index 5
    // could be due to the hold and not to the five songs left.
    clock_.advance(2s);
    // The starting point for the counts below, which are all given relative to it.
    const int asked = lastFm_.calls;
    show(5); // five of the mix's songs after it
    EXPECT_EQ(lastFm_.calls, asked);

    // From here Last.fm fails and the server has nothing.
    lastFm_.body = R"({"error":8,"message":"Operation failed"})";
    subsonic_.similar = QJsonArray();
    // The queue has indices 0 to 10, so 7, 8, 9 and 10 remain after this song.
    show(6); // four left
    ASSERT_TRUE(waitForRefill());
    EXPECT_EQ(lastFm_.calls, asked + 1);
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryPending);
    EXPECT_EQ(coordinator_.status().retryCount, 1);
    // Each wait is twice the one before. The second number is the total of requests since the
    // baseline: the failed follow-up is the first, and the four retries bring it to five.
    for (const auto [delay, calls] : {std::pair{3000, 2}, {6000, 3}, {12000, 4}, {24000, 5}}) {
        // Stopping one millisecond early and then adding it pins down the exact moment of each
        // retry.
        clock_.advance(std::chrono::milliseconds(delay - 1));
        EXPECT_EQ(lastFm_.calls, asked + calls - 1) << "not before " << delay << " ms";
        clock_.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return lastFm_.calls == asked + calls; }, 30s)) << "after " << delay << " ms";
        // The next wait starts only after this attempt has failed, so the clock must not move
        // before the refill is over.
        ASSERT_TRUE(waitForRefill());
    }
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryExhausted);
    EXPECT_EQ(coordinator_.status().retryCount, 5);
    clock_.advance(60s);
    EXPECT_EQ(lastFm_.calls, asked + 5) << "the seed is parked; no timer";
    EXPECT_TRUE(notifier_->state().enabled);
}

TEST_F(SameVibesTest, AFollowUpWithinTheHoldWaitsForTheBackOff)
{
    recommendKnown(10);
    startAndWait();
    show(0);
    // Past the first hold, and a quick second refill.
    clock_.advance(1300ms);
    // A new prefix is needed, as the songs named "Tune" are queued already and could not be added
    // again.
    recommendKnown(10, QStringLiteral("More"));
    show(6);
    ASSERT_TRUE(waitForRefill());
    const int after = lastFm_.calls;
    clock_.advance(1s);
    // One song is left, well below the limit of four, so nothing but the hold can keep the request
    // back.
    show(int(queue_.snapshot.queueSongIds.size()) - 2);
    EXPECT_EQ(lastFm_.calls, after) << "held back for 1.2 s after the last refill";
    // The second before this plus 249 ms makes 1249 ms. The request is due at 1250 ms, the 1200 ms
    // of the hold plus the 50 ms of margin.
    clock_.advance(249ms);
    EXPECT_EQ(lastFm_.calls, after);
    clock_.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return lastFm_.calls == after + 1; }, 30s)) << "the back-off re-evaluates 50 ms late";
}

TEST_F(SameVibesTest, AnExternalSeedWithoutAServerCopyIsNotOfferedToTheServer)
{
    // The id is known to the stub, so the seed's names can be looked up, and three similar songs
    // stand ready. The zero calls below therefore come from the form of the id alone.
    subsonic_.add(QStringLiteral("ext-deezer-song-1"), QStringLiteral("Seed Artist"), QStringLiteral("Seed Song"));
    similarSongs(3);
    startAndWait(QStringLiteral("ext-deezer-song-1"));
    EXPECT_EQ(subsonic_.similarCalls, 0);
    EXPECT_EQ(notifier_->state().error, SameVibesError::networkError);
}

TEST_F(SameVibesTest, ListenedSongsAreRememberedByTheScrobbleThreshold)
{
    recommendKnown(10);
    startAndWait();
    ASSERT_EQ(queue_.snapshot.queueSongIds.size(), 11);
    // Plays one song by reporting positions a second apart. The duration has to be in the snapshot
    // before the song is shown, because the threshold depends on it.
    auto listen = [this](int index, std::chrono::seconds duration, std::chrono::seconds listened, bool seekFirst) {
        queue_.snapshot.duration = duration;
        show(index);
        std::chrono::microseconds position{0};
        if (seekFirst) {
            // A jump this large counts as a seek: the position ends at 100 s, but only the 70 s
            // after the jump were listened to.
            position += 30s;
            notifier_->onPosition(position);
        }
        for (std::chrono::seconds s{0}; s < listened; ++s) {
            position += 1s;
            notifier_->onPosition(position);
        }
    };
    struct Case {
        const char* what;
        std::chrono::seconds duration;
        std::chrono::seconds listened;
        bool seek;
        bool liked;
    };
    // The threshold is half the song or 240 s, whichever is less. For 180 s that is 90 s, so 100
    // passes while 80 and 70 don't. Half of 600 s would be 300 s, so there the 240 s decide.
    const Case cases[] = {
        {"100 of 180 s", 180s, 100s, false, true},
        {"80 of 180 s", 180s, 80s, false, false},
        {"a seek of 30 s adds nothing", 180s, 70s, true, false},
        {"239 s of a 10-minute song", 600s, 239s, false, false},
        {"240 s of a 10-minute song", 600s, 240s, false, true},
    };
    int index = 1;
    for (const Case& c : cases) {
        listen(index, c.duration, c.listened, c.seek);
        const QString id = queue_.snapshot.queueSongIds.at(index);
        show(index + 1); // leaving the song decides
        EXPECT_EQ(notifier_->likedSongIds().contains(id), c.liked) << c.what;
        // Each case uses two songs, the one listened to and the one moved to. Five cases take
        // indices 1 to 10, exactly the songs after the seed, so a further case would need a longer
        // queue.
        index += 2;
    }
    // While a station plays, nothing is tracked: the song before it is
    // decided, and no time counts towards the station.
    queue_.snapshot.duration = 180s;
    // Song 3 was the case of 80 s, which stayed below the threshold, so the check at the end can
    // still show a wrongly added song.
    show(3);
    queue_.snapshot.radioStation = RadioStationMetadata{};
    show(3);
    // A hundred seconds would be enough for a song of 180 s. If the time went to the song before
    // the station, that song would become liked.
    for (int s = 1; s <= 100; ++s) {
        notifier_->onPosition(std::chrono::seconds(s));
    }
    queue_.snapshot.radioStation.reset();
    show(4);
    EXPECT_FALSE(notifier_->likedSongIds().contains(queue_.snapshot.queueSongIds.at(3)));
}

TEST_F(SameVibesTest, TheMixEndsWithTheQueueAndAParkedLastSeed)
{
    recommendKnown(10);
    startAndWait();
    show(0);
    // An empty queue ends the mix without an error, so the state returns to its default.
    queue_.snapshot.queueSongIds.clear();
    show(std::nullopt);
    EXPECT_EQ(notifier_->state(), SameVibesState{});
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::idle);

    // A refill that finds nothing for a seed with Last.fm's "not found"
    // parks it; on the last song with repeat off the mix stops.
    queue_ = RecordingMixQueue();
    SetUp();
    recommendKnown(10);
    startAndWait();
    show(0);
    // Past the hold, so that moving to the last song starts a refill at once.
    clock_.advance(2s);
    lastFm_.body = R"({"error":6,"message":"Track not found"})";
    subsonic_.similar = QJsonArray();
    show(lastIndex());
    ASSERT_TRUE(waitForRefill());
    ASSERT_TRUE(notifier_->lastRefill());
    // Nothing was added, so the last song of the queue is still the one that was used as the seed.
    EXPECT_EQ(notifier_->lastRefill()->parkedSeedId, queue_.snapshot.queueSongIds.last());
    EXPECT_FALSE(notifier_->state().enabled) << "the parked seed is the last song";
}

} // namespace
} // namespace tarlo
