#pragma once

#include <QUrlQuery>

// A deterministic harness for the playback engine: a clock moved by hand,
// a fake deck that can hang or fail any call and emit events on demand, a
// resolver that hands out file sources, and a real database with songs.

#include "audio/player_interface/audio_errors.h"
#include "database/dao_test_fixture.h"
#include "database/database_interceptor.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/play_queue_dao.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/tarlo_audio_handler_test_access.h"
#include "support/standalone_engine_inputs.h"
#include "support/fake_playback_clock.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tarlo::test {

// ---------------------------------------------------------------- deck

inline QCoro::Task<void> yieldToEventLoop()
{
    Completer<Unit> next;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.complete(); }, Qt::QueuedConnection);
    co_await next.wait();
}

inline QString songOf(const std::shared_ptr<IndexedAudioSource>& source)
{
    return source->tag.value<PlaybackQueueItem>().id;
}

// Shared by all decks one factory makes, so a test can plan faults for
// decks that do not exist yet (the rebuilt ones).
struct DeckPlan {
    // Calls that never complete, by name; -1 = every call.
    std::map<QString, int> hang;
    // Calls that fail with a runtime error, by name.
    std::map<QString, int> fail;
    // setAudioSources hangs when its first source is one of these songs.
    QSet<QString> hangingSongs;
    // setAudioSources takes the sources, then reports an error and fails,
    // leaving the deck idle, when the source it opens (the initial index) is
    // one of these songs (a stream the native player cannot open, as libmpv
    // does).
    QSet<QString> unopenableSongs;
    int focusDenials = 0;
    bool limiter = false;
    QStringList calls;
};

class FakeDeck : public PlaybackDeck {
public:
    explicit FakeDeck(std::shared_ptr<DeckPlan> plan)
        : plan_(std::move(plan))
    {
    }

    const PlaybackEvent& playbackEvent() const override { return event_; }
    bool playing() const override { return playing_; }
    Micros position() const override { return event_.updatePosition; }
    std::optional<Micros> bufferedPosition() const override { return buffered_; }
    std::optional<int> currentIndex() const override
    {
        return sequence_.isEmpty() ? std::nullopt : std::optional<int>(index_);
    }
    IndexedSourceList sequence() const override { return sequence_; }
    LoopMode loopMode() const override { return loopMode_; }
    bool shuffleModeEnabled() const override { return false; }
    QList<int> effectiveIndices() const override
    {
        QList<int> order;
        for (int i = 0; i < sequence_.size(); ++i) {
            order << i;
        }
        return order;
    }
    double volume() const override { return volume_; }
    double speed() const override { return speed_; }
    double pitch() const override { return pitch_; }
    QStringList songIds() const
    {
        QStringList ids;
        for (const auto& s : sequence_) {
            ids << songOf(s);
        }
        return ids;
    }

    QCoro::Task<void> setAudioSources(IndexedSourceList sources, std::optional<int> initialIndex,
                                      OptMicros initialPosition, bool) override
    {
        const bool hangs = !sources.isEmpty() && plan_->hangingSongs.contains(songOf(sources.first()));
        co_await enter(QStringLiteral("setAudioSources"), hangs);
        sequence_ = sources;
        index_ = std::clamp(initialIndex.value_or(0), 0, std::max(0, int(sequence_.size()) - 1));
        if (!sequence_.isEmpty() && plan_->unopenableSongs.contains(songOf(sequence_[index_]))) {
            playing_ = false;
            setState(ProcessingState::idle, Micros(0));
            emit currentIndexChanged(currentIndex());
            const PlayerException error(2000, QStringLiteral("stream could not be opened"));
            emit errorOccurred(error);
            throw error;
        }
        setState(sequence_.isEmpty() ? ProcessingState::idle : ProcessingState::ready, initialPosition.value_or(Micros(0)));
        emit currentIndexChanged(currentIndex());
    }
    QCoro::Task<void> addAudioSources(IndexedSourceList sources) override
    {
        co_await enter(QStringLiteral("addAudioSources"));
        sequence_.append(sources);
    }
    QCoro::Task<void> insertAudioSources(int index, IndexedSourceList sources) override
    {
        co_await enter(QStringLiteral("insertAudioSources"));
        for (int k = 0; k < sources.size(); ++k) {
            sequence_.insert(index + k, sources[k]);
        }
        if (sequence_.size() > sources.size() && index <= index_) {
            index_ += int(sources.size());
            // The latest event names the index the deck is at, as a real deck's does.
            event_.currentIndex = currentIndex();
            emit currentIndexChanged(currentIndex());
        }
    }
    QCoro::Task<void> moveAudioSource(int from, int to) override
    {
        co_await enter(QStringLiteral("moveAudioSource"));
        const auto current = sequence_[index_];
        sequence_.move(from, to);
        const int moved = int(sequence_.indexOf(current));
        if (moved != index_) {
            index_ = moved;
            event_.currentIndex = currentIndex();
            emit currentIndexChanged(currentIndex());
        }
    }
    QCoro::Task<void> removeAudioSourceAt(int index) override { return removeAudioSourceRange(index, index + 1); }
    QCoro::Task<void> removeAudioSourceRange(int start, int end) override
    {
        co_await enter(QStringLiteral("removeAudioSourceRange"));
        if (start < 0 || end < start || end > sequence_.size()) {
            throw std::out_of_range("range outside the playlist");
        }
        const int before = index_;
        sequence_.remove(start, end - start);
        if (index_ >= end) {
            index_ -= end - start;
        } else if (index_ >= start) {
            index_ = std::min(start, std::max(0, int(sequence_.size()) - 1));
        }
        if (index_ != before) {
            event_.currentIndex = currentIndex();
            emit currentIndexChanged(currentIndex());
        }
    }
    QCoro::Task<void> play() override
    {
        co_await enter(QStringLiteral("play"));
        if (plan_->focusDenials > 0) {
            --plan_->focusDenials;
            throw AudioFocusDeniedException();
        }
        playing_ = true;
        setState(event_.processingState, event_.updatePosition);
    }
    QCoro::Task<void> pause() override
    {
        co_await enter(QStringLiteral("pause"));
        playing_ = false;
        setState(event_.processingState, event_.updatePosition);
    }
    QCoro::Task<void> stop() override
    {
        co_await enter(QStringLiteral("stop"));
        playing_ = false;
        setState(ProcessingState::idle, event_.updatePosition);
    }
    QCoro::Task<void> seek(OptMicros position, std::optional<int> index) override
    {
        co_await enter(QStringLiteral("seek"));
        const int before = index_;
        if (index) {
            index_ = *index;
        }
        setState(sequence_.isEmpty() ? ProcessingState::idle : ProcessingState::ready, position.value_or(Micros(0)));
        if (index_ != before) {
            emit currentIndexChanged(currentIndex());
        }
    }
    QCoro::Task<void> setLoopMode(LoopMode mode) override
    {
        co_await enter(QStringLiteral("setLoopMode"));
        loopMode_ = mode;
        emit loopModeChanged(mode);
    }
    QCoro::Task<void> setVolume(double volume) override
    {
        co_await enter(QStringLiteral("setVolume"));
        volume_ = volume;
    }
    QCoro::Task<void> dispose() override
    {
        co_await enter(QStringLiteral("dispose"));
        disposed_ = true;
    }
    QCoro::Task<void> setReplayGainLevels(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource,
                                          bool live) override
    {
        co_await enter(QStringLiteral("setReplayGainLevels"));
        levels_.clear();
        for (const auto& [source, db] : dbBySource) {
            levels_[songOf(source)] = db;
        }
        lastLevelsLive_ = live;
    }
    bool limiterSupported() const override { return plan_->limiter; }
    QCoro::Task<void> setSpeed(double speed) override
    {
        co_await enter(QStringLiteral("setSpeed"));
        speed_ = speed;
    }
    QCoro::Task<void> setPitch(double pitch) override
    {
        co_await enter(QStringLiteral("setPitch"));
        pitch_ = pitch;
    }
    QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration) override
    {
        co_await enter(QStringLiteral("setEqualizer"));
        equalizer_ = configuration;
        EqualizerStateMessage state;
        state.enabled = configuration.enabled;
        state.sampleRate = 48000;
        co_return state;
    }
    QCoro::Task<EqualizerStateMessage> equalizerState() override
    {
        co_await enter(QStringLiteral("equalizerState"));
        EqualizerStateMessage state;
        state.enabled = equalizer_.enabled;
        state.sampleRate = 48000;
        co_return state;
    }
    std::unique_ptr<PositionStream> createPositionStream(Micros, Micros) override
    {
        auto stream = std::make_unique<PositionStream>();
        streams_.append(stream.get());
        return stream;
    }

    // The deck moves to another processing state where it is.
    void setProcessing(ProcessingState state) { setState(state, event_.updatePosition); }
    void setBuffered(std::optional<Micros> buffered) { buffered_ = buffered; }

    // The deck reports a new position of the current item.
    void reportPosition(Micros position)
    {
        setState(event_.processingState, position);
        for (const auto& stream : streams_) {
            // A stream the engine has dropped (after the decks swapped) is gone.
            if (stream) {
                emit stream->position(position);
            }
        }
    }

    // The deck reaches the end of its last item, or moves on to the next.
    void completeCurrent()
    {
        if (index_ + 1 < sequence_.size() && loopMode_ != LoopMode::one) {
            const PlaybackEvent previous = event_;
            ++index_;
            setState(ProcessingState::ready, Micros(0));
            emit positionDiscontinuity({PositionDiscontinuityReason::autoAdvance, previous, event_});
            emit currentIndexChanged(currentIndex());
        } else {
            PlaybackEvent e = event_;
            e.processingState = ProcessingState::completed;
            e.updatePosition = e.duration.value_or(Micros(0));
            e.updateTime = QDateTime::currentDateTime();
            event_ = e;
            emit playbackEventChanged(event_);
        }
    }

    bool disposed_ = false;
    // Calls of this deck alone that fail once.
    QSet<QString> failHere;
    // Calls of this deck alone that wait for the gate (every call by that
    // name while it is set), and the calls that reached one.
    std::map<QString, Completer<Unit>> holdHere;
    QStringList held;
    // Every call this deck took, in order.
    QStringList ownCalls;
    double speed_ = 1.0;
    double pitch_ = 1.0;
    EqualizerConfigurationMessage equalizer_;
    std::optional<Micros> buffered_;
    // The last ReplayGain levels sent, by song id.
    std::map<QString, double> levels_;
    bool lastLevelsLive_ = false;

private:
    QCoro::Task<void> enter(const QString& name, bool hangsForSong = false)
    {
        plan_->calls << name;
        ownCalls << name;
        co_await yieldToEventLoop();
        if (const auto gate = holdHere.find(name); gate != holdHere.end()) {
            const Completer<Unit> wait = gate->second;
            held << name;
            co_await wait.wait();
        }
        auto take = [&](std::map<QString, int>& counts) {
            auto it = counts.find(name);
            if (it == counts.end() || it->second == 0) {
                return false;
            }
            if (it->second > 0) {
                --it->second;
            }
            return true;
        };
        if (hangsForSong || take(plan_->hang)) {
            co_await Completer<Unit>().wait(); // never completes
        }
        if (take(plan_->fail) || failHere.remove(name)) {
            throw std::runtime_error(("deck " + name + " failed").toStdString());
        }
    }

    void setState(ProcessingState state, Micros position)
    {
        event_.processingState = state;
        event_.updatePosition = position;
        event_.updateTime = QDateTime::currentDateTime();
        event_.currentIndex = currentIndex();
        event_.duration = Micros(180'000'000);
        emit playbackEventChanged(event_);
    }

    std::shared_ptr<DeckPlan> plan_;
    IndexedSourceList sequence_;
    int index_ = 0;
    bool playing_ = false;
    LoopMode loopMode_ = LoopMode::off;
    double volume_ = 1.0;
    PlaybackEvent event_;
    QList<QPointer<PositionStream>> streams_;
};

// ---------------------------------------------------------------- resolver

class FakeSourceResolver : public PlaybackSourceResolver {
public:
    QCoro::Task<ResolvedPlaybackSource> resolve(SongsTableData row, PlaybackResolveOptions options) override
    {
        calls << qMakePair(row.id, options.preferLockCaching);
        if (gatedSongs.contains(row.id)) {
            co_await gate.wait();
        }
        if (unavailable.contains(row.id)) {
            throw PlaybackSourceUnavailableException(QStringLiteral("Downloaded file is no longer available."));
        }
        if (temporarilyUnavailable.contains(row.id)) {
            throw PlaybackSourceTemporarilyUnavailableException(
                QStringLiteral("No cached playback source available while offline."));
        }
        if (failing.contains(row.id)) {
            throw std::runtime_error("network error");
        }
        ResolvedPlaybackSource source;
        // A finished sidecar file plays in place of the stream.
        const QString sidecar = sidecarFor ? sidecarFor(row.id) : QString();
        if (!sidecar.isEmpty() && QFileInfo(sidecar).size() > 0) {
            source.kind = PlaybackSourceKind::file;
            source.uri = QUrl::fromLocalFile(sidecar);
            source.cachedFilePath = sidecar;
        } else if (streamBase.isValid()) {
            source.kind = streamKind;
            source.uri = streamFor ? streamFor(row.id) : streamBase;
            source.positionOffset = options.transcodeOffset.value_or(Micros(0));
            if (offsetsInQuery && options.transcodeOffset) {
                QUrlQuery query(source.uri);
                query.addQueryItem(QStringLiteral("timeOffset"),
                                   QString::number(options.transcodeOffset->count() / 1'000'000));
                source.uri.setQuery(query);
            }
            source.metadata = streamMetadata;
            source.bridgeFormat = streamBridgeFormat;
            if (sidecarFor) {
                source.sidecarCacheFilePath = sidecarFor(row.id);
                source.sidecarUri = source.uri;
            }
        } else {
            source.kind = PlaybackSourceKind::file;
            source.uri = QUrl::fromLocalFile(fileDir + QLatin1Char('/') + row.id + QStringLiteral(".flac"));
            source.cachedFilePath = source.uri.toLocalFile();
        }
        co_return source;
    }
    std::optional<QUrl> artworkUri(const SongsTableData& row) const override
    {
        return artFor ? artFor(row) : std::nullopt;
    }
    bool supportsTranscodeOffset() const override { return transcodeOffsets; }

    QList<QPair<QString, bool>> calls;
    QSet<QString> unavailable;
    QSet<QString> temporarilyUnavailable;
    QSet<QString> failing;
    // These songs resolve only once the gate opens.
    QSet<QString> gatedSongs;
    Completer<Unit> gate;
    QUrl streamBase;
    std::function<QUrl(const QString&)> streamFor;
    std::function<std::optional<QUrl>(const SongsTableData&)> artFor;
    bool transcodeOffsets = false;
    // Offset streams carry "timeOffset" (whole seconds) as the server's do.
    bool offsetsInQuery = false;
    // Where a stream's sidecar file goes; none: streams have no sidecar.
    std::function<QString(const QString&)> sidecarFor;
    // Streams report this metadata (format, transcoding).
    ResolvedPlaybackMetadata streamMetadata;
    // Streams play through the fast-seek bridge in this format.
    std::optional<QString> streamBridgeFormat;
    // How streams play: straight, or written to the rolling cache as well.
    PlaybackSourceKind streamKind = PlaybackSourceKind::directStream;
    // Where file sources lie.
    QString fileDir = QStringLiteral("/music");
};

// ---------------------------------------------------------------- database

// Holds every read of its database on the worker thread until released.
class HeldReads : public DatabaseInterceptor {
public:
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        if (operation.kind == OperationKind::Read) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !armed_; });
            --waiting_;
        }
        next(connection);
    }
    int waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true;
    int waiting_ = 0;
};

// ---------------------------------------------------------------- sidecar

// A sidecar downloader without network: the test moves each download on.
class FakeSidecarDownloader : public RollingCacheSidecarDownloader {
public:
    QCoro::Task<void> start(StartRequest request) override
    {
        if (active_ && active_->songId == request.songId && active_->targetPath == request.targetPath) {
            co_return;
        }
        if (active_) {
            finish();
        }
        starts << request.songId;
        measuring = false;
        active_ = std::move(request);
        received_ = 0;
        part_ = active_->targetPath + QStringLiteral(".part.1.") + QString::number(starts.size());
        co_return;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        if (active_) {
            finish();
        }
        co_return;
    }
    std::optional<QString> activeSongId() const override
    {
        return active_ ? std::optional<QString>(active_->songId) : std::nullopt;
    }
    std::optional<QString> targetPath() const override
    {
        return active_ ? std::optional<QString>(active_->targetPath) : std::nullopt;
    }
    std::optional<qint64> receivedBytes() const override { return active_ ? std::optional(received_) : std::nullopt; }
    std::optional<qint64> expectedBytes() const override { return active_ ? total : std::nullopt; }
    std::optional<QString> partPath() const override { return active_ ? part_ : std::nullopt; }
    std::optional<double> throughputBytesPerSecond() const override { return active_ ? throughput : std::nullopt; }
    void startMeasuring() override { measuring = active_.has_value(); }
    void stopMeasuring() override { measuring = false; }

    // Bytes arrived: the progress callback hears of them.
    void receive(qint64 bytes, double progress)
    {
        received_ += bytes;
        if (active_ && active_->onProgress) {
            active_->onProgress(progress);
        }
    }
    // The whole file is written and handed over, then the download ends.
    void complete(const QByteArray& body = QByteArray(4096, 'a'))
    {
        if (!active_) {
            return;
        }
        const int download = int(starts.size());
        QFile file(active_->targetPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(body);
            file.close();
        }
        auto onComplete = active_->onComplete;
        const QString path = active_->targetPath;
        if (onComplete) {
            runTask(onComplete(path));
        }
        // The completion may already have started another download.
        if (int(starts.size()) == download) {
            finish();
        }
    }
    // The download gives up without a file.
    void fail() { finish(); }

    QStringList starts;
    int cancels = 0;
    std::optional<qint64> total;
    std::optional<double> throughput;
    // Whether the engine has the transfer rate measured now.
    bool measuring = false;
    const std::optional<StartRequest>& active() const { return active_; }

private:
    void finish()
    {
        auto request = std::exchange(active_, std::nullopt);
        part_.reset();
        measuring = false;
        if (request && request->onFinished) {
            request->onFinished();
        }
    }
    std::optional<StartRequest> active_;
    qint64 received_ = 0;
    std::optional<QString> part_;
};

} // namespace tarlo::test

namespace tarlo::test {

// ---------------------------------------------------------------- fixture

class PlaybackEngineTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        library_ = std::make_unique<LibraryDao>(*db_);
        queueDao_ = std::make_unique<PlayQueueDao>(*db_);
        matchFlows_ = std::make_unique<MatchFlowDao>(*db_);
        plan_ = std::make_shared<DeckPlan>();
        clock_ = std::make_shared<FakePlaybackClock>();
    }
    void TearDown() override
    {
        if (handler_) {
            // With the clock moving: work still waiting on a deadline ends
            // at it, and disposal waits for that work.
            drive(handler_->dispose());
            handler_.reset();
        }
        DaoTest::TearDown();
    }

    QStringList addSongs(int count, const QString& prefix = QStringLiteral("s"))
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids << prefix + QString::number(i);
        }
        runTask(db_->write([ids](Connection& c) {
            for (const auto& id : ids) {
                executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES (?, ?, 180)"),
                                 {id, QStringLiteral("Song ") + id});
            }
            return 0;
        }));
        return ids;
    }

    TarloAudioHandlerInputs inputs()
    {
        TarloAudioHandlerInputs in =
            test::standaloneEngineInputs(library_.get(), queueDao_.get(), matchFlows_.get(), &resolver_);
        in.readRuntimeSettings = [this] { return settings_; };
        in.onPersonalRadioProgress = [this](std::optional<std::pair<int, QString>> p) { radioProgress_ << p; };
        auto plan = plan_;
        in.deckFactory = [this, plan](std::optional<EqualizerConfigurationMessage>) -> std::unique_ptr<PlaybackDeck> {
            auto deck = std::make_unique<FakeDeck>(plan);
            decks_ << deck.get();
            return deck;
        };
        in.clock = clock_;
        in.sidecarDownloader = sidecar_;
        if (readExtent_) {
            in.options.readCachedExtent = readExtent_;
        }
        in.randomSeed = 7;
        in.mpvBackend = false;
        return in;
    }

    TarloAudioHandler& start()
    {
        handler_ = std::make_unique<TarloAudioHandler>(inputs());
        runTask(handler_->ready());
        // Without moving the clock: the restore reads the database on real
        // threads, and a clock run ahead would time it out on a busy machine.
        runTask(handler_->startupQueueRestore());
        QObject::connect(handler_.get(), &TarloPlaybackHandler::transportVisualCue, handler_.get(),
                         [this](const TransportVisualCue& cue) { cues_ << cue; });
        QObject::connect(handler_.get(), &TarloPlaybackHandler::queueSongsDropped, handler_.get(),
                         [this](const QueueSongsDropped& d) { dropped_ << d; });
        return *handler_;
    }

    FakeDeck& deck() { return *static_cast<FakeDeck*>(handler_->mainDeck()); }

    // Between the cases of one test: the engine ends on its own clock and
    // its decks and hangs go, so that the next start() is a fresh engine.
    void endEngineForNextCase()
    {
        if (handler_) {
            drive(handler_->dispose());
            handler_.reset();
        }
        decks_.clear();
        plan_->hang.clear();
    }

    // The rows of a queue: ids the library holds are read from it, the
    // others are outside songs it has no row for.
    QList<SongsTableData> queueRows(const QStringList& ids, const std::function<bool(const QString&)>& isOutside)
    {
        QList<SongsTableData> rows;
        for (const auto& id : ids) {
            if (isOutside(id)) {
                SongsTableData outside;
                outside.id = id;
                outside.title = QStringLiteral("Outside ") + id;
                outside.duration = 180;
                outside.isExternal = true;
                rows << outside;
            } else {
                rows << *runTask(library_->getSongById(id));
            }
        }
        return rows;
    }

    // Runs a handler call to its end, moving the clock on while it waits.
    template <typename T>
    T drive(QCoro::Task<T> task, std::chrono::milliseconds step = std::chrono::milliseconds(100), int steps = 2000)
    {
        auto done = share(std::move(task));
        for (int i = 0; i < steps && !done.isCompleted(); ++i) {
            clock_->advance(step);
        }
        EXPECT_TRUE(done.isCompleted()) << "the call did not finish";
        return runTask(done.wait());
    }
    void drive(QCoro::Task<void> task, std::chrono::milliseconds step = std::chrono::milliseconds(100), int steps = 2000)
    {
        auto done = share(std::move(task));
        for (int i = 0; i < steps && !done.isCompleted(); ++i) {
            clock_->advance(step);
        }
        EXPECT_TRUE(done.isCompleted()) << "the call did not finish";
        runTask(done.wait());
    }

    // Lets lane work and timers run until the engine is quiet.
    void settle(std::chrono::milliseconds span = std::chrono::milliseconds(2000))
    {
        for (int i = 0; i < span.count() / 50; ++i) {
            clock_->advance(std::chrono::milliseconds(50));
        }
    }

    // Whether a deck kept for a call of its own goes once that call has
    // ended (it is deleted later, from the event loop).
    static bool goesOnceItsCallHasEnded(const QPointer<FakeDeck>& deck)
    {
        return test::waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return deck.isNull();
            },
            std::chrono::seconds(10));
    }

    QStringList windowIds() const
    {
        QStringList ids;
        for (const auto& item : TarloAudioHandlerTestAccess::queue(*handler_).window().items()) {
            ids << item.id;
        }
        return ids;
    }

    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<PlayQueueDao> queueDao_;
    std::unique_ptr<MatchFlowDao> matchFlows_;
    std::shared_ptr<DeckPlan> plan_;
    std::shared_ptr<FakePlaybackClock> clock_;
    FakeSourceResolver resolver_;
    PlaybackRuntimeSettings settings_;
    QList<FakeDeck*> decks_;
    QList<std::optional<std::pair<int, QString>>> radioProgress_;
    QList<TransportVisualCue> cues_;
    QList<QueueSongsDropped> dropped_;
    // Set before start() to give the engine a sidecar downloader and a
    // reader of partial files.
    FakeSidecarDownloader* sidecar_ = nullptr;
    std::function<QCoro::Task<OptMicros>(QString)> readExtent_;
    std::unique_ptr<TarloAudioHandler> handler_;
};

} // namespace tarlo::test
