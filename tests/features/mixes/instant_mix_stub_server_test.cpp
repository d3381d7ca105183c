// Instant Mix through the real recommendation service, against a loopback
// Subsonic server whose getSimilarSongs2 answers 50 songs (or fails), on a
// clock the test moves by hand.

#include "api/subsonic_api_client.h"
#include "api/support/server_test_support.h"
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/database_test_support.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/integrations/integration_test_support.h"
#include "features/mixes/data/instant_mix_notifier.h"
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

// Wires a real notifier, coordinator, service, DAOs and API client together, so a mix travels the
// full path from HTTP answer to queue. The queue and the clock are test doubles. Two clocks are
// therefore in play: delays run on clock_, which moves when a test advances it, while HTTP answers
// arrive in their own time and have to be waited for.
class InstantMixStubTest : public ::testing::Test {
public:
    InstantMixStubTest()
        : server_([this](const Request& r) { return answer(r); })
    {
    }

    // Answers by the last path segment, so the base URL's path does not matter. An endpoint
    // without a branch here gets a Subsonic error rather than an empty success.
    Response answer(const Request& request)
    {
        const QString endpoint = request.path.section(u'/', -1);
        if (endpoint == QLatin1String("getSimilarSongs2.view")) {
            // Counted before the failure check, so mixCalls_ is the number of attempts, failed
            // ones included. It also goes into the ids: the first answer holds m1-0 to m1-49, a
            // second would start at m2-0, so no batch repeats another's songs.
            ++mixCalls_;
            if (failing_) {
                return Response::subsonicError(0, "Server error");
            }
            QJsonArray songs;
            for (int i = 0; i < 50; ++i) {
                songs.append(QJsonObject{{"id", QStringLiteral("m%1-%2").arg(mixCalls_).arg(i)},
                                         {"title", QStringLiteral("Mix %1").arg(i)},
                                         {"artist", QStringLiteral("Artist %1").arg(i)}});
            }
            const QByteArray body = QJsonDocument(QJsonObject{{"similarSongs2", QJsonObject{{"song", songs}}}})
                                        .toJson(QJsonDocument::Compact);
            // subsonicOk takes the members without their enclosing braces, as the getSong answer
            // below shows. Compact output has no surrounding whitespace, so dropping one byte at
            // each end leaves exactly "similarSongs2":{...}.
            return Response::subsonicOk(body.mid(1, body.size() - 2));
        }
        // Echoes the requested id, so whichever seed a test starts from comes back as a song with
        // that same id.
        if (endpoint == QLatin1String("getSong.view")) {
            const QString id = request.queryValue(QStringLiteral("id"));
            return Response::subsonicOk(
                QStringLiteral(R"("song":{"id":"%1","title":"Seed","artist":"Seed Artist"})").arg(id).toUtf8());
        }
        return Response::subsonicError(0, "unexpected");
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        library_ = std::make_unique<LibraryDao>(*db_);
        cache_ = std::make_unique<CacheDao>(*db_);
        history_ = std::make_unique<HistoryDao>(*db_);
        api_ = test::makeClient(server_.baseUrl(), SubsonicAuthConfig{QStringLiteral("stubuser"), QStringLiteral("pw+1"),
                                                                      QStringLiteral("1.16.1"), SubsonicAuthType::token});
        // The service gets raw pointers to the database and the DAOs, so these must outlive it.
        // The Last.fm provider returns null, which leaves the stub server as the place songs come
        // from.
        RecommendationServiceInputs inputs{
            .database = db_.get(),
            .library = library_.get(),
            .cache = cache_.get(),
            .history = history_.get(),
            .subsonic = [this] { return api_; },
            .networkType = [] { return NetworkType::wifi; },
            .policy = [] { return test::IntegrationHarness::openPolicy(); },
            .lastFm = []() -> LastFmApiClient* { return nullptr; },
            .libraryArtistsByName = [](QStringList) -> QCoro::Task<QHash<QString, QString>> { co_return {}; },
            .cachedFileExists = [](const CachedTracksTableData&) { return true; },
        };
        service_ = std::make_unique<RecommendationService>(inputs, RecommendationServiceOptions{1});

        // One old song is queued beforehand, so a start has something to replace. The test can
        // tell a replacement from an append by the final size: 51, not 52.
        queue_.snapshot.queueSongIds = {QStringLiteral("old1")};
        queue_.snapshot.currentIndex = 0;
        queue_.snapshot.currentSongId = QStringLiteral("old1");
        // readSnapshot reads the recording queue at each call, so whatever a test or the notifier
        // does to the queue shows up in the next read.
        InstantMixInputs mix{
            .coordinator = &coordinator_,
            .queue = &queue_,
            .clock = &clock_,
            .readSnapshot = [this] { return queue_.snapshot; },
            .serverMix = [this](QString seed, CancellationToken token,
                                int count) { return service_->serverMixBatch(std::move(seed), std::move(token), count); },
            .loadSong = [this](QString id,
                               CancellationToken token) { return api_->getSong(std::move(id), SubsonicCallOptions{token}); },
        };
        mix_ = std::make_unique<InstantMixNotifier>(std::move(mix));
    }

    // Tears down from user to used: the notifier calls into the service and the client, the
    // service points at the DAOs, and the DAOs are built on the database, which is closed last.
    void TearDown() override
    {
        mix_.reset();
        service_.reset();
        history_.reset();
        cache_.reset();
        library_.reset();
        runTask(db_->close());
        test::rememberStubSecrets(server_);
    }

    // Plays the part of the player: moves to another queue entry and reports the old and new
    // snapshots. The copy must be taken before the change, or both arguments would be equal. The
    // index has to lie inside the queue.
    void show(int index)
    {
        const PlaybackSnapshot previous = queue_.snapshot;
        queue_.snapshot.currentIndex = index;
        queue_.snapshot.currentSongId = queue_.snapshot.queueSongIds.at(index);
        mix_->onSnapshotChanged(previous, queue_.snapshot);
        FakePlaybackClock::settle();
    }

    // Waits until the notifier has finished handling an answer. Seeing mixCalls_ rise is not
    // enough, because the server counts a request before its reply has gone out.
    bool settled()
    {
        return waitUntil([this] { return !mix_->state().refilling; }, 30s);
    }

    LoopbackHttpServer server_;
    int mixCalls_ = 0;
    bool failing_ = false;
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<CacheDao> cache_;
    std::unique_ptr<HistoryDao> history_;
    std::shared_ptr<SubsonicApiClient> api_;
    std::unique_ptr<RecommendationService> service_;
    RecommendationSessionCoordinator coordinator_;
    RecordingMixQueue queue_;
    FakePlaybackClock clock_;
    std::unique_ptr<InstantMixNotifier> mix_;
};

TEST_F(InstantMixStubTest, FiftyQueuedThenARefillAtFourLeftAndRetriesUntilExhausted)
{
    runTask(mix_->start(QStringLiteral("seed")), 60s);
    ASSERT_EQ(queue_.snapshot.queueSongIds.size(), 51) << queue_.calls.join(u' ').toStdString();
    EXPECT_EQ(queue_.snapshot.queueSongIds.first(), QStringLiteral("seed"));
    EXPECT_EQ(mix_->state().pendingSnackbar, QStringLiteral("50"));
    show(0); // the seed-only snapshot is long gone; this one has 50 left
    clock_.advance(2s);

    // The queue is the seed plus 50 songs, so the last index is 50: index 45 leaves five songs and
    // index 46 leaves four.
    show(45); // five left
    EXPECT_EQ(mixCalls_, 1);
    // Set before the move to index 46, since that move itself sends the refill request.
    failing_ = true;
    show(46); // four left
    ASSERT_TRUE(waitUntil([this] { return mixCalls_ == 2; }, 30s));
    ASSERT_TRUE(settled());
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryPending);
    // Each pair is a delay and the total number of requests once it has passed. The start and the
    // failed refill make two, and the four retries bring it to six. Stopping 1 ms short and then
    // adding it pins the delay exactly. The wait for settled() lets the notifier take in the
    // failure before the clock moves towards the next retry.
    for (const auto [delay, calls] : {std::pair{3000, 3}, {6000, 4}, {12000, 5}, {24000, 6}}) {
        clock_.advance(std::chrono::milliseconds(delay - 1));
        EXPECT_EQ(mixCalls_, calls - 1) << "not before " << delay << " ms";
        clock_.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return mixCalls_ == calls; }, 30s)) << "after " << delay << " ms";
        ASSERT_TRUE(settled());
    }
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryExhausted);
    // Five failures: the first refill and its four retries. The sixth request was the successful
    // start.
    EXPECT_EQ(coordinator_.status().retryCount, 5);
    // Longer than the 48 s another doubling would give, so a further retry would show here.
    clock_.advance(60s);
    EXPECT_EQ(mixCalls_, 6);
}

} // namespace
} // namespace tarlo
