/*
 * Plays real supysonic streams through the whole engine on libmpv decks with a null audio output,
 * and checks the queue on the deck, the scrobble rows and the rolling cache. The fixture fetches
 * song ids from the server before each test and points the shared resolver at its stream address,
 * so that made-up queue ids still lead to real audio. Each test builds its own engine from
 * inputs(), waits for ready() and then replaces the queue. Results arrive later through signals
 * and background work, so the tests wait for a condition with a time limit before they compare.
 */
#include "audio/mpv_test_fixture.h"
#include "playback_engine_fixture.h"
#include "libmpv_engine_teardown.h"

#include "api/support/server_test_support.h"
#include "audio/player/audio_player.h"
#include "database/daos/history_dao.h"
#include "database/daos/scrobble_dao.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "features/player/data/scrobble_service.h"
#include "support/supysonic_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The engine on libmpv decks playing supysonic's streams.
class StreamingEngineTest : public PlaybackEngineTest {
protected:
    // The output options and the song list have to be in place before a test builds its engine:
    // decks made afterwards play to the null output, and the resolver needs a server song for each
    // id it is asked for.
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        server_ = SupysonicServer::shared();
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        serverSongs_ = randomSongIds();
        ASSERT_FALSE(serverSongs_.isEmpty());
        resolver_.streamBase = server_->baseUrl();
        resolver_.streamFor = [this](const QString& id) {
            // Drops the one-letter prefix and wraps the number around the server's list: with 50
            // songs, q2500 gives 2500 % 50 = 0, the first one. The assertion on an empty list
            // above keeps the remainder from dividing by zero.
            const int n = id.mid(1).toInt();
            return streamUrl(serverSongs_[n % serverSongs_.size()]);
        };
    }
    void TearDown() override
    {
        // handler_ belongs to the base class and backend_ to this one, so C++ would destroy the
        // backend first. The engine therefore has to be ended here, while its backend still
        // exists.
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    QUrlQuery auth() const
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("u"), server_->username());
        // Subsonic takes a password as hex digits after "enc:", so "abc" is sent as enc:616263 and
        // needs no escaping in the query.
        q.addQueryItem(QStringLiteral("p"), QStringLiteral("enc:") + QString::fromLatin1(server_->password().toUtf8().toHex()));
        q.addQueryItem(QStringLiteral("v"), QStringLiteral("1.10.2"));
        q.addQueryItem(QStringLiteral("c"), QStringLiteral("tarlo-test"));
        return q;
    }

    QUrl streamUrl(const QString& id) const
    {
        QUrl url = server_->baseUrl();
        // Appended to the base path, so a server that lives under a sub-path keeps it.
        url.setPath(url.path() + QStringLiteral("/rest/stream.view"));
        QUrlQuery q = auth();
        q.addQueryItem(QStringLiteral("id"), id);
        url.setQuery(q);
        return url;
    }

    // Gives an empty list when the request fails, times out or returns something other than the
    // expected JSON, since each missing level reads as an empty object or array. SetUp turns that
    // into a failed assertion.
    QStringList randomSongIds()
    {
        QUrl url = server_->baseUrl();
        url.setPath(url.path() + QStringLiteral("/rest/getRandomSongs.view"));
        QUrlQuery q = auth();
        q.addQueryItem(QStringLiteral("size"), QStringLiteral("50"));
        q.addQueryItem(QStringLiteral("f"), QStringLiteral("json"));
        url.setQuery(q);
        QNetworkAccessManager manager;
        // Declared after the manager and so destroyed before it. The manager is the reply's parent
        // and would otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        waitUntil([&] { return reply->isFinished(); }, 30s);
        const auto root = QJsonDocument::fromJson(reply->readAll()).object();
        QStringList ids;
        for (const auto& song :
             root.value(QStringLiteral("subsonic-response")).toObject().value(QStringLiteral("randomSongs")).toObject()
                 .value(QStringLiteral("song")).toArray()) {
            ids << song.toObject().value(QStringLiteral("id")).toString();
        }
        return ids;
    }

    SupysonicServer* server_ = nullptr;
    MpvAudioBackend backend_;
    QStringList serverSongs_;
};

TEST_F(StreamingEngineTest, AFiveThousandSongQueuePlaysTheSelectionBeforeItsSecondPhaseEnds)
{
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    const auto ids = addSongs(5000, QStringLiteral("q"));

    QElapsedTimer watch;
    qint64 playingAt = -1;
    qint64 phase2EndAt = -1;
    // The pending flag may be false before the queue is replaced, so the second phase counts as
    // ended only once the flag has been seen set and then cleared.
    bool sawPending = false;
    QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                     [&](const PlaybackSnapshot& s) {
                         if (s.hasPendingLogicalQueue) {
                             sawPending = true;
                         }
                         // Each time is kept from the first matching snapshot; later ones do not
                         // move it.
                         if (playingAt < 0 && s.playing && s.currentSongId == QStringLiteral("q2500")) {
                             playingAt = watch.elapsed();
                         }
                         if (phase2EndAt < 0 && sawPending && !s.hasPendingLogicalQueue) {
                             phase2EndAt = watch.elapsed();
                         }
                     });
    watch.start();
    runTask(handler_->replaceQueue(ids, {.startIndex = 2500}), kLong);
    // The idle lane matters as well as the flag: the deck's sequence is compared below and must
    // not change any more.
    ASSERT_TRUE(waitUntil([&] { return phase2EndAt >= 0 && TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle(); }, kLong));
    ASSERT_GE(playingAt, 0);
    EXPECT_LE(playingAt, phase2EndAt) << "the selected song plays before the rest of the queue is placed";
    QStringList deckIds;
    for (const auto& source : handler_->mainDeck()->sequence()) {
        deckIds << songOf(source);
    }
    // 32 songs on each side plus the selection make 65, here q2468 to q2532.
    EXPECT_EQ(deckIds, ids.mid(2500 - 32, 65)) << "the window around the selection, in queue order";
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(*handler_).songIds(), ids);
    // Counted in the full queue; within the deck's window the same song is at 32.
    EXPECT_EQ(handler_->playbackSnapshot().currentIndex, 2500);
    EXPECT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > 100ms; }, kLong)) << "the stream plays";
}

// A play on libmpv decks is reported: one now-playing and one submission
// row with the play's key, sent to supysonic's scrobble.view by a flush.
TEST_F(StreamingEngineTest, APlayOnTheDecksIsScrobbledToTheServer)
{
    // A real server id, because the flush sends it back to the server, which has to know the song.
    const QString songId = serverSongs_.first();
    exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, duration) VALUES (?, 'One', 'Artist', 1)"), {songId});
    // Replaces the number mapping from SetUp, since this id already is the server's own.
    resolver_.streamFor = [this](const QString& id) { return streamUrl(id); };
    ScrobbleDao dao(*db_);
    HistoryDao history(*db_);
    std::shared_ptr<SubsonicApiClient> subsonic =
        makeClient(server_->baseUrl(), SubsonicAuthConfig{server_->username(), server_->password(),
                                                          QStringLiteral("1.16.1"), SubsonicAuthType::legacyPassword});
    DatabaseScrobbleService::Inputs serviceInputs{
        .dao = &dao,
        .subsonicClient = [subsonic] { return subsonic; },
        .serverScrobblingEnabled = [] { return true; },
        .listenBrainzCredentials = []() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
            co_return std::nullopt;
        },
        .listenBrainzClient = []() -> ListenBrainzApiClient* { return nullptr; },
        .onInvalidToken = []() -> QCoro::Task<void> { co_return; },
        .networkAvailable = [] { return true; },
    };
    DatabaseScrobbleService service(std::move(serviceInputs));

    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    in.scrobbleService = &service;
    in.historyDao = &history;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    runTask(handler_->replaceQueue({songId}, {}), kLong);
    const auto kinds = [this] {
        // Each row becomes one text such as "0:key" for now-playing or "1:key" for a submission,
        // in the order the rows were queued.
        return texts(QStringLiteral("SELECT submission || ':' || session_key FROM scrobble_queue ORDER BY id"));
    };
    ASSERT_TRUE(waitUntil([&] { return kinds().size() == 2; }, kLong)) << kinds().join(QLatin1Char(' ')).toStdString();
    const QString key = TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().sessionKey;
    EXPECT_TRUE(key.startsWith(songId + QLatin1Char('_')));
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("0:") + key, QStringLiteral("1:") + key}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM play_history WHERE song_id = ?"), {songId}), 1);

    // Rows wait in scrobble_queue until a flush delivers them, so an emptied table is the sign of
    // success.
    runTask(service.flushDue(), kLong);
    EXPECT_TRUE(kinds().isEmpty()) << "both accepted by the server";
    // Ended here and not left to TearDown: the service and both DAOs are locals, gone before
    // TearDown runs, and the engine holds pointers to them.
    runTask(handler_->dispose(), kLong);
    handler_.reset();
}

// The streamed song is copied beside playback into its rolling file, and
// the buffer state the engine publishes is the playing song's.
TEST_F(StreamingEngineTest, TheStreamedSongIsCachedBesideItAndItsBufferStateIsPublished)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RollingCacheSidecarDownloader downloader;
    // Gives every song its own file in the temporary folder, such as b0.audio, which is looked up
    // again at the end.
    resolver_.sidecarFor = [&dir](const QString& id) { return dir.filePath(id + QStringLiteral(".audio")); };
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    in.sidecarDownloader = &downloader;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    QList<PlaybackBufferState> states;
    QObject::connect(handler_.get(), &TarloPlaybackHandler::bufferStateChanged, handler_.get(),
                     [&states](const PlaybackBufferState& state) { states << state; });
    const auto ids = addSongs(2, QStringLiteral("b"));
    runTask(handler_->replaceQueue(ids, {}), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > 100ms; }, kLong)) << "the stream plays";

    const QString playing = ids.first();
    const auto buffered = [&] {
        // Searches all states seen so far, so one good state is enough even if later ones differ.
        return std::any_of(states.cbegin(), states.cend(), [&](const PlaybackBufferState& s) {
            return s.songId == playing && s.bufferedPosition > Micros(0);
        });
    };
    EXPECT_TRUE(waitUntil(buffered, kLong)) << "a buffer state above zero for the playing song";
    EXPECT_EQ(handler_->bufferState().songId, playing);
    EXPECT_GE(handler_->bufferState().bufferedPosition, Micros(0));
    EXPECT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::cache(*handler_).fullyCachedSongIds().contains(playing); }, kLong))
        << "the sidecar file was completed";
    EXPECT_GT(QFileInfo(dir.filePath(playing + QStringLiteral(".audio"))).size(), 0);
    // The downloader, the folder and the list of states are locals the engine still reaches, so it
    // has to end before they do.
    runTask(handler_->dispose(), kLong);
    handler_.reset();
}

} // namespace
} // namespace tarlo
