/*
 * Turns the platform's requests for one deck into LibmpvPlayer calls and mpv's signals back into
 * playback events. load() resets the state, opens the playlist and waits on a completer; signals
 * rerun the readiness check until it can complete that completer. Each load, and the release,
 * raises loadGeneration_, so a coroutine that resumes late can tell that its result is stale.
 * Seeks pass through a deferred seek that holds the target until the file can take it. Rate, pitch
 * and equaliser changes run one at a time in audioLane_, while the load hook and ReplayGain
 * updates write `af` directly. release() has to finish before the object is destroyed.
 */
#include "audio/mpv_backend/mpv_audio_player.h"

#include "audio/mpv_backend/libmpv_player.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/src/icy_metadata.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"

#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <cmath>

namespace tarlo {

namespace {

const QString kLogger = QStringLiteral("MpvAudioPlayer: ");
// applyAudio() compares an exception's message with this text to recognise a failed read-back, so
// the throw and the comparison must share the constant.
const QString kChainNotApplied = QStringLiteral("The audio backend did not apply the requested filter chain");

QString redacted(const QString& text) { return redactCredentials(text); }

// The back end's statics are copied once per player, so later changes do not reach a player that
// exists. A test output that is given but empty still takes the place of the shared one.
LibmpvPlayer::Options playerOptions(const std::optional<QList<QPair<QString, QString>>>& testOutput)
{
    LibmpvPlayer::Options o;
    o.title = MpvAudioBackend::title;
    o.logLevel = MpvAudioBackend::mpvLogLevel;
    o.bufferSize = MpvAudioBackend::bufferSize;
    o.protocolWhitelist = MpvAudioBackend::protocolWhitelist;
    o.verifyTls = MpvAudioBackend::verifyTls;
    o.extra = testOutput ? *testOutput : MpvAudioBackend::testAudioOutput();
    return o;
}

// Gives the first captured group as a number. No match and a match that is no number, such as a
// lone "-", both give an empty result, so callers cannot tell them apart.
std::optional<double> firstNumber(const QString& text, const QRegularExpression& re)
{
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

MpvAudioPlayer::MpvAudioPlayer(QString id, std::optional<EqualizerConfigurationMessage> equalizer, QObject* parent,
                               std::optional<QList<QPair<QString, QString>>> testOutput)
    : AudioPlayerPlatform(std::move(id), parent)
    , equalizer_(std::move(equalizer))
{
    chain_ = EqualizerChain::forPlayer(equalizer_, std::nullopt, 1.0, 1.0);
    // Nothing has been written to mpv yet, so the state computed with the chain is replaced by a
    // blank one.
    chain_.state = EqualizerStateMessage{};
    player_ = std::make_unique<LibmpvPlayer>(playerOptions(testOutput));

    // The second callback tells when a seek may be sent. It needs all three: open() has returned
    // for this load, mpv has given a sign that the file takes seeks, and the file is still open.
    // Until then the target is held, and the signal handlers below flush it.
    deferredSeek_ = std::make_unique<DeferredSeek>([this](Micros p) { return applySeek(p); },
                                                   [this] { return loaded_ && seekReady_ && player_->fileOpen(); });
    // The callback receives rate, pitch and equaliser, while request() takes equaliser, pitch and
    // rate. Rate and pitch have the same type, so the compiler would not notice if they were
    // swapped.
    audioRequests_ = std::make_unique<AudioRequestBatch<EqualizerConfigurationMessage>>(
        this, [this](std::optional<double> r, std::optional<double> p, std::optional<EqualizerConfigurationMessage> c) {
            return enqueueAudio([this, r, p, c]() { return applyAudio(r, p, c); });
        });

    // Without a handle no load hook can run, so the flag stays off and load() and seek() leave
    // pendingStart_ empty, relying on the deferred seek alone.
    if (player_->hasNative()) {
        player_->addOnLoadHook([this] { onPendingStartHook(); });
        loadHooksAvailable_ = true;
    }
    player_->addOnLoadHook([this] { onFilterHook(); });

    // Started here and awaited in load(), so that the observer is in place before the first file
    // is opened.
    nativeSeekingReady_ = share(observeSeeking());

    icyMetadata_ = std::make_unique<IcyMetadataObserver>(
        NativeIcyPropertySource(player_.get()), [this](const std::optional<IcyMetadataMessage>& meta) {
            icy_ = meta;
            if (!disposed_) {
                publish();
            }
        });
    icyMetadataReady_ = share(startIcyMetadata());

    subscribe();
}

MpvAudioPlayer::~MpvAudioPlayer() = default;

QCoro::Task<void> MpvAudioPlayer::observeSeeking()
{
    co_await guardedAwait(this, player_->waitInitialized());
    if (disposed_ || !player_->hasNative()) {
        co_return;
    }
    // `append` adds to the demuxer's option list instead of replacing it. With usetoc=1 FFmpeg's
    // MP3 demuxer seeks by the table of contents stored in the file.
    player_->command({QStringLiteral("change-list"), QStringLiteral("demuxer-lavf-o"), QStringLiteral("append"),
                      QStringLiteral("usetoc=1")});
    // The watcher belongs to player_, which this object owns.
    player_->observe(MpvWatch::seeking, QStringLiteral("seeking"),
                     [this](const QString& text) { onSeeking(text == QLatin1String("yes")); });
}

QCoro::Task<void> MpvAudioPlayer::startIcyMetadata()
{
    co_await guardedAwait(this, player_->waitInitialized());
    co_await icyMetadata_->start();
}

void MpvAudioPlayer::subscribe()
{
    LibmpvPlayer* p = player_.get();
    connect(p, &LibmpvPlayer::audioParamsChanged, this, [this](std::optional<double> rate) {
        // The equaliser chain is built for a sample rate, so a new rate means building and writing
        // it again. Repeated reports of the same rate stop here, which spares a rewrite of the
        // filters.
        if (rate == sampleRate_) {
            return;
        }
        sampleRate_ = rate;
        if (equalizer_) {
            launchDetached(reapplyAudio(), kLogger + QStringLiteral("audio processing for a new sample rate"));
        }
    });
    connect(p, &LibmpvPlayer::durationChanged, this, [this](OptMicros d) {
        // A positive duration shows that the file is open far enough to take seeks; zero or
        // unknown proves nothing and leaves the flag alone.
        if (d && d->count() > 0) {
            seekReady_ = true;
        }
        duration_ = d;
        // Useful outside loading as well: once loaded_ is set, the check first flushes a held
        // seek, whatever the processing state is.
        confirmReadinessNow();
        publish();
    });
    connect(p, &LibmpvPlayer::positionChanged, this, [this](Micros position) {
        // loaded_ is off from the start of a load until open() has returned, so reports that may
        // still belong to the file before are dropped.
        if (!loaded_) {
            return;
        }
        position_ = position.count() < 0 ? Micros(0) : position;
        // Remembers which entry the position belongs to, so that the playlistChanged and
        // fileStarted handlers can tell a new file from an entry that was merely moved.
        positionEntryId_ = player_->playingEntryId();
        publish();
    });
    connect(p, &LibmpvPlayer::bufferingChanged, this, [this](bool b) {
        if (processingState_ == ProcessingStateMessage::idle) {
            // A failed file stays failed: mpv's end-of-file after the error
            // must not turn it back into a ready player.
            return;
        }
        // While loading, the end of buffering does not set the state itself; it reruns the
        // readiness check, which also waits for seeks. A completed player leaves that state here
        // only when buffering starts again, not when it ends.
        if (processingState_ == ProcessingStateMessage::loading) {
            if (!b && loaded_) {
                confirmReadinessNow();
            }
        } else if (processingState_ != ProcessingStateMessage::completed || b) {
            processingState_ = b ? ProcessingStateMessage::buffering : ProcessingStateMessage::ready;
            // The playlistChanged handler clears the duration, and mpv need not report it again
            // for the same file, so it is fetched from the player.
            if (!duration_) {
                duration_ = player_->duration();
            }
        }
        errorCode_.reset();
        errorMessage_.reset();
        publish();
    });
    connect(p, &LibmpvPlayer::bufferedPositionChanged, this, [this](Micros b) {
        bufferedPosition_ = b;
        publish();
    });
    connect(p, &LibmpvPlayer::volumeChanged, this, [this](double v) {
        PlayerDataMessage d;
        // mpv counts volume in percent and the platform in fractions: 50 becomes 0.5. setVolume()
        // does the reverse.
        d.volume = v / 100.0;
        emit playerData(d);
    });
    connect(p, &LibmpvPlayer::completedChanged, this, [this](bool c) {
        if (!c || !loaded_) {
            return;
        }
        // The end of a file completes the deck only on the last entry with no looping. With three
        // entries, index 2 qualifies (3 == 2 + 1), while index 1 is just the step to the next
        // file.
        if (player_->playlist().size() == currentIndex_ + 1 && player_->playlistMode() == MpvPlaylistMode::none) {
            processingState_ = ProcessingStateMessage::completed;
        }
        errorCode_.reset();
        errorMessage_.reset();
        publish();
    });
    connect(p, &LibmpvPlayer::errorOccurred, this, [this](const QString& text) { onError(text); });
    connect(p, &LibmpvPlayer::playlistChanged, this, [this](const QList<MpvEntry>& entries, int index) {
        if (index != currentIndex_) {
            // Entries moved around the playing file leave its place in it as it was.
            if (player_->playingEntryId() != positionEntryId_) {
                resetPosition();
            }
            currentIndex_ = index;
        }
        if (loaded_ && index >= 0 && index < entries.size()) {
            const QString uri = entries.at(index).uri;
            // The metadata observer starts afresh only when the current address differs, so moving
            // entries around the playing one keeps what it has gathered.
            if (icyMetadata_->expectedPath() != uri) {
                icyMetadata_->reset(uri);
                icyMetadata_->refresh();
            }
        }
        duration_.reset();
        // An insertion or removal of several entries passes through intermediate orders. The edit
        // methods set this flag and publish once at the end, so listeners do not see those orders.
        if (!editingPlaylist_) {
            publish();
        }
    });
    connect(p, &LibmpvPlayer::playlistModeChanged, this, [this](MpvPlaylistMode mode) {
        PlayerDataMessage d;
        d.loopMode = mode == MpvPlaylistMode::loop ? LoopModeMessage::all
            : mode == MpvPlaylistMode::single      ? LoopModeMessage::one
                                                   : LoopModeMessage::off;
        emit playerData(d);
    });
    connect(p, &LibmpvPlayer::logMessage, this, [](const QString& level, const QString& prefix, const QString& text) {
        AppLogger::info(redacted(QStringLiteral("MPV: [%1] %2: %3").arg(level, prefix, text)));
    });
    connect(p, &LibmpvPlayer::audioFilterFailed, this, [this] { onAudioFilterFailed(); });
    connect(p, &LibmpvPlayer::fileLoaded, this, [this] {
        seekReady_ = true;
        // During a load the readiness check flushes the held seek itself. Afterwards, as when
        // seek() has jumped to another entry, the seek is flushed on its own, because no load is
        // left to confirm.
        if (processingState_ == ProcessingStateMessage::loading) {
            confirmReadinessNow();
        } else if (loaded_ && deferredSeek_->hasPending()) {
            launchDetached(flushRetainedSeek(loadGeneration_), kLogger + QStringLiteral("retained seek"));
        }
    });
    connect(p, &LibmpvPlayer::fileStarted, this, [this] {
        // The place reached in the file before is no place in this one.
        if (player_->playingEntryId() != positionEntryId_) {
            resetPosition();
        }
    });
    connect(p, &LibmpvPlayer::playbackRestarted, this, [this] {
        // mpv may fold a quick seeking yes/no into no change at all.
        if (seeking_) {
            onSeeking(false);
        }
    });
}

QCoro::Task<void> MpvAudioPlayer::ready()
{
    // The preparation runs once; later and concurrent callers wait for the same result.
    if (!ready_) {
        ready_ = share(runReady());
    }
    auto r = *ready_;
    co_await r.wait();
}

QCoro::Task<void> MpvAudioPlayer::runReady()
{
    co_await guardedAwait(this, player_->waitInitialized());
    if (disposed_) {
        co_return;
    }
    // Tries the limiter by writing it as the filter chain: a negative code means mpv refuses it.
    // The next line empties the chain again, so this has to finish before a real chain is written,
    // which is why load() and applyAudio() both wait for ready(). The probe bypasses writeAf(), so
    // it does not show up in the texts kept for falling back.
    limiterSupported_ = player_->setPropertyString(QStringLiteral("af"), QString::fromLatin1(kLimiterProbe)) >= 0;
    player_->setPropertyString(QStringLiteral("af"), QString());
}

PlaybackEventMessage MpvAudioPlayer::currentEvent() const
{
    PlaybackEventMessage e;
    e.processingState = processingState_;
    // A seek is shown as buffering without touching processingState_, so the state underneath is
    // still there when the seek ends. Loading and idle are reported as they are, since a seek must
    // hide neither a running load nor a failure.
    if (seeking_ && processingState_ != ProcessingStateMessage::loading && processingState_ != ProcessingStateMessage::idle) {
        e.processingState = ProcessingStateMessage::buffering;
    }
    e.updateTime = QDateTime::currentDateTime();
    e.updatePosition = position_;
    e.bufferedPosition = bufferedPosition_;
    e.duration = duration_;
    e.icyMetadata = icy_;
    e.currentIndex = currentIndex_;
    e.errorCode = errorCode_;
    e.errorMessage = errorMessage_;
    return e;
}

void MpvAudioPlayer::resetPosition()
{
    position_ = Micros(0);
    bufferedPosition_ = Micros(0);
    positionEntryId_ = player_->playingEntryId();
}

void MpvAudioPlayer::publish() { emit playbackEvent(currentEvent()); }

// Converts one source and hands back its id through levelId. The callers keep these ids in
// levelIds_ in playlist order, including empty ones, so that an index finds the right ReplayGain
// level. A source that is no URI throws before a level is recorded.
MpvEntry MpvAudioPlayer::toEntry(const AudioSourceMessage& source, std::optional<QString>& levelId)
{
    if (!source.isUri()) {
        throw UnsupportedOperationError(source.typeName() + QStringLiteral(" is currently not supported"));
    }
    if (source.replayGainDb) {
        levels_.record(source.uri, *source.replayGainDb, source.id);
    }
    levelId = source.id;
    return MpvEntry{source.uri, source.headers.value_or(HeaderMap{})};
}

QCoro::Task<LoadResponse> MpvAudioPlayer::load(LoadRequest request)
{
    if (disposed_) {
        co_return LoadResponse{};
    }
    AppLogger::debug(redacted(kLogger + QStringLiteral("load(") + dumpOrderedJson(request.toMap()) + QLatin1Char(')')));
    // A load still waiting is ended with no duration, so its caller gets an empty response instead
    // of hanging.
    if (loadCompleter_) {
        loadCompleter_->complete(std::nullopt);
    }
    const quint64 generation = ++loadGeneration_;
    Completer<OptMicros> completer;
    loadCompleter_ = completer;
    // Compares before clearing, because a newer load may have stored its own completer by the time
    // an older one ends.
    auto clearCompleter = [this, completer] {
        if (loadCompleter_ && *loadCompleter_ == completer) {
            loadCompleter_.reset();
        }
    };
    try {
        loaded_ = false;
        icyMetadata_->reset(std::nullopt);
        seekReady_ = false;
        deferredSeek_->replace(request.initialPosition);
        currentIndex_ = request.initialIndex.value_or(0);
        levels_.clear();
        levelIds_.clear();
        pendingStart_.reset();
        // The load hook can have mpv open the file at the wanted place instead of seeking after
        // the start. The same position also sits in deferredSeek_; if mpv is already there when it
        // is flushed, applySeek() finds it within half a second and sends nothing.
        if (loadHooksAvailable_ && request.initialPosition && request.initialPosition->count() >= 1) {
            pendingStart_ = std::make_pair(currentIndex_, *request.initialPosition);
        }
        position_ = Micros(0);
        bufferedPosition_ = Micros(0);
        duration_.reset();
        processingState_ = ProcessingStateMessage::loading;
        errorCode_.reset();
        errorMessage_.reset();
        publish();

        co_await guardedAwait(this, ready());
        co_await guardedAwait(this, nativeSeekingReady_.wait());
        co_await guardedAwait(this, icyMetadataReady_.wait());
        // Each wait above may have let another load or the release in, so nothing may be opened
        // for a request that is out of date.
        if (disposed_ || generation != loadGeneration_) {
            clearCompleter();
            co_return LoadResponse{};
        }

        QList<MpvEntry> entries;
        QList<std::optional<QString>> ids;
        for (const auto& child : request.audioSource.children) {
            std::optional<QString> id;
            entries.append(toEntry(child, id));
            ids.append(id);
        }
        // Set before open(), because the filter hook reads the ids while mpv is loading the file.
        levelIds_ = ids;
        // An empty playlist accepts any index. Otherwise index 3 of three entries throws here,
        // before mpv is asked to open anything.
        if (!entries.isEmpty() && (currentIndex_ < 0 || currentIndex_ >= entries.size())) {
            throw AudioStateError(QStringLiteral("Index out of range: %1").arg(currentIndex_));
        }
        icyMetadata_->reset(entries.isEmpty() ? std::optional<QString>{} : std::optional<QString>{entries.at(currentIndex_).uri});
        // play() and pause() calls made before this point only changed requestedPlaying_; here
        // that wish reaches mpv.
        co_await guardedAwait(this, player_->open(entries, currentIndex_, requestedPlaying_));

        if (generation != loadGeneration_ || disposed_) {
            clearCompleter();
            co_return LoadResponse{};
        }
        loaded_ = true;
        co_await guardedAwait(this, icyMetadata_->refresh());
        if (equalizer_) {
            co_await enqueueAudio([this] { return applyAudio(std::nullopt, std::nullopt, std::nullopt); });
        }
        // May complete the completer at once. If a seek or buffering is still under way, the
        // signal handlers repeat the check and the wait below goes on until one succeeds or the
        // load fails or is replaced.
        co_await confirmReadiness(generation);
        publish();
        // Completed with no duration when the player is released meanwhile.
        const OptMicros duration = co_await guardedAwait(this, completer.wait());
        clearCompleter();
        co_return LoadResponse{duration};
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        clearCompleter();
        throw;
    }
}

QCoro::Task<void> MpvAudioPlayer::confirmReadiness(quint64 generation)
{
    if (!loaded_ || generation != loadGeneration_) {
        co_return;
    }
    // The flush can suspend, so the generation is tested again after it. The state test makes
    // repeated checks harmless: the first one that succeeds moves the player out of loading, and
    // the others change nothing.
    co_await guardedAwait(this, deferredSeek_->flush());
    if (generation == loadGeneration_ && !deferredSeek_->hasPending() && !seeking_ && !player_->buffering()
        && processingState_ == ProcessingStateMessage::loading) {
        processingState_ = ProcessingStateMessage::ready;
        duration_ = player_->duration();
        if (loadCompleter_) {
            loadCompleter_->complete(duration_);
        }
        publish();
    }
}

void MpvAudioPlayer::confirmReadinessNow()
{
    // Passes on the generation of this moment, so a check that outlives its load finds a mismatch
    // and does nothing.
    launchDetached(confirmReadinessOrFailLoad(loadGeneration_), kLogger + QStringLiteral("readiness check"));
}

QCoro::Task<void> MpvAudioPlayer::confirmReadinessOrFailLoad(quint64 generation)
{
    try {
        co_await guardedAwait(this, confirmReadiness(generation));
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        // The load that waits for readiness reports the failure.
        if (generation == loadGeneration_ && loadCompleter_) {
            loadCompleter_->completeError(std::current_exception());
        }
    }
}

QCoro::Task<void> MpvAudioPlayer::flushRetainedSeek(quint64 generation)
{
    try {
        co_await guardedAwait(this, deferredSeek_->flush());
    } catch (const ContextGoneException&) {
        throw;
    } catch (const std::exception& e) {
        if (generation == loadGeneration_) {
            AppLogger::warning(kLogger + QStringLiteral("Retained seek could not be applied: ") + redacted(QString::fromUtf8(e.what())));
        }
    }
}

QCoro::Task<void> MpvAudioPlayer::reapplyAudio()
{
    try {
        co_await enqueueAudio([this] { return applyAudio(std::nullopt, std::nullopt, std::nullopt); });
    } catch (const ContextGoneException&) {
        throw;
    } catch (const std::exception& e) {
        // Nobody awaits a reapplication caused by a new sample rate, so its failure is kept as the
        // equaliser state, where getEqualizerState() can return it.
        recordAudioFailure(QStringLiteral("Audio processing failed: ") + QString::fromUtf8(e.what()));
    }
}

void MpvAudioPlayer::recordAudioFailure(const QString& reason)
{
    EqualizerStateMessage s;
    s.sampleRate = sampleRate_;
    s.reason = reason;
    equalizerState_ = s;
}

void MpvAudioPlayer::onError(const QString& text)
{
    // mpv carries on after these two errors, so they are logged and do not fail the deck.
    if (text.contains(QLatin1String("Error decoding audio")) || text.contains(QLatin1String("Error while decoding frame"))) {
        AppLogger::warning(kLogger + QStringLiteral("Decoder error (recovered by mpv): ") + redacted(text));
        return;
    }
    // The whole text but a closing full stop, which redaction may have taken
    // along with a credential value (and an address holds dots of its own).
    static const QRegularExpression kFailedToOpen(QStringLiteral("Failed to open (.*?)\\.?$"));
    const auto m = kFailedToOpen.match(text);
    const auto& entries = player_->playlist();
    const int index = player_->currentIndex();
    // The report comes redacted, so the current address is compared redacted too.
    const QString current = index >= 0 && index < entries.size()
        ? redacted(LibmpvPlayer::normaliseUri(entries.at(index).uri))
        : QString();
    // An open failure that names some entry other than the current one is logged and leaves the
    // state alone. A text of any other form is taken to concern the current file. The captured
    // address is compared both as reported and normalised, since mpv may print either form.
    if (m.hasMatch() && m.captured(1) != current && redacted(LibmpvPlayer::normaliseUri(m.captured(1))) != current) {
        AppLogger::error(kLogger + QStringLiteral("ERROR OCCURRED: ") + redacted(text));
        return;
    }
    // Idle also makes the bufferingChanged handler ignore later reports, which would otherwise
    // clear the error and show the deck as ready.
    processingState_ = ProcessingStateMessage::idle;
    errorCode_ = 1;
    errorMessage_ = redacted(text);
    publish();
    if (loadCompleter_) {
        loadCompleter_->completeError(std::make_exception_ptr(AudioStateError(QStringLiteral("Media source failed to load."))));
    }
    AppLogger::error(kLogger + QStringLiteral("ERROR OCCURRED: ") + redacted(text));
}

QCoro::Task<void> MpvAudioPlayer::play()
{
    // The wish is stored even when nothing is loaded: load() hands it to open(), and seek()
    // consults it after changing entries or rewinding.
    requestedPlaying_ = true;
    if (loaded_ && !disposed_) {
        co_await player_->play();
    }
}

QCoro::Task<void> MpvAudioPlayer::pause()
{
    requestedPlaying_ = false;
    if (loaded_ && !disposed_) {
        co_await player_->pause();
    }
}

QCoro::Task<void> MpvAudioPlayer::setVolume(double volume)
{
    if (disposed_) {
        co_return;
    }
    co_await player_->setVolume(volume * 100.0);
}

QCoro::Task<void> MpvAudioPlayer::setSpeed(double speed)
{
    if (disposed_) {
        co_return;
    }
    // Speed and pitch go through the shared batch because they cannot be applied apart: the filter
    // chain is built from both.
    co_await audioRequests_->request(std::nullopt, std::nullopt, speed);
}

QCoro::Task<void> MpvAudioPlayer::setPitch(double pitch)
{
    if (disposed_) {
        co_return;
    }
    co_await audioRequests_->request(std::nullopt, pitch, std::nullopt);
}

QCoro::Task<void> MpvAudioPlayer::setLoopMode(LoopModeMessage mode)
{
    if (disposed_) {
        co_return;
    }
    co_await player_->setPlaylistMode(mode == LoopModeMessage::all ? MpvPlaylistMode::loop
                                          : mode == LoopModeMessage::one ? MpvPlaylistMode::single
                                                                         : MpvPlaylistMode::none);
}

QCoro::Task<void> MpvAudioPlayer::setShuffleMode(ShuffleModeMessage mode)
{
    if (disposed_) {
        co_return;
    }
    co_await guardedAwait(this, player_->shuffle(mode != ShuffleModeMessage::none));
    PlayerDataMessage d;
    // Whatever the kind of shuffling asked for, mpv knows just on and off, so any mode other than
    // none is reported as all.
    d.shuffleMode = mode == ShuffleModeMessage::none ? ShuffleModeMessage::none : ShuffleModeMessage::all;
    emit playerData(d);
}

// ---- seeks ----

QCoro::Task<void> MpvAudioPlayer::applySeek(Micros position)
{
    // A target within half a second of the present place is not sent: at 10.3 s a seek to 10.0 s
    // differs by 300000 microseconds and returns here. When time-pos is missing or no number, the
    // seek is sent. skipPositionCheck_ turns the test off for a rewind after the end.
    if (!skipPositionCheck_) {
        const auto text = player_->getPropertyString(QStringLiteral("time-pos"));
        bool ok = false;
        const double seconds = text ? text->toDouble(&ok) : 0;
        if (ok && std::llabs(std::llround(seconds * 1e6) - position.count()) < 500000) {
            co_return;
        }
    }
    seeking_ = true;
    // Counts overlapping seeks, so that the end of one does not clear seeking_ while another is
    // under way; onSeeking() reads the same count.
    ++seeksInFlight_;
    publish();
    try {
        co_await guardedAwait(this, player_->seek(position));
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        --seeksInFlight_;
        throw;
    }
    --seeksInFlight_;
    // mpv plays from the new position now, whatever its `seeking` reports
    // said meanwhile: they can trail the command or be folded away.
    if (seeksInFlight_ == 0 && seeking_ && !disposed_) {
        onSeeking(false);
    }
}

QCoro::Task<void> MpvAudioPlayer::seek(SeekRequest request)
{
    AppLogger::debug(kLogger + QStringLiteral("seek(") + dumpOrderedJson(request.toMap()) + QLatin1Char(')'));
    if (disposed_) {
        co_return;
    }
    const bool sameItem = request.index && !player_->playlist().isEmpty() && player_->currentIndex() == *request.index;
    // A seek within a finished entry may have to bring the deck back out of the completed state.
    // Seeking to another entry goes through the jump below instead.
    bool rewind = processingState_ == ProcessingStateMessage::completed && (!request.index || sameItem);
    if (rewind) {
        OptMicros p;
        if (auto text = player_->getPropertyString(QStringLiteral("time-pos"))) {
            bool ok = false;
            const double s = text->toDouble(&ok);
            if (ok) {
                p = Micros(std::llround(s * 1e6));
            }
        }
        if (!p) {
            p = duration_ ? duration_ : player_->duration();
        }
        // Counts as a rewind only when the target lies more than half a second before the present
        // place. Finished at 200 s, a seek to 0 qualifies, while one to 199.8 s does not. With
        // neither time-pos nor a duration known it is no rewind.
        rewind = p && p->count() >= 1 && (*p - request.position).count() > 500000;
    }
    if (request.index && !sameItem) {
        // Order matters: readiness is withdrawn and both targets are stored before the jump,
        // because the load hook may read pendingStart_ while jump() is still awaited, and the
        // flush below must not send the position to the old file. Position 0 needs no start
        // option, as a file opens at its beginning.
        seekReady_ = false;
        deferredSeek_->replace(request.position);
        pendingStart_.reset();
        if (loadHooksAvailable_ && request.position.count() > 0) {
            pendingStart_ = std::make_pair(*request.index, request.position);
        }
        co_await guardedAwait(this, player_->jump(*request.index));
        // Keeps a paused deck paused, whatever the jump does to mpv's own pause state.
        if (!requestedPlaying_) {
            co_await guardedAwait(this, player_->pause());
        }
    }
    // applySeek() reads this flag during the flush, so it is cleared after success and after
    // failure alike; left on, it would force later seeks that are not needed.
    skipPositionCheck_ = rewind;
    if (!request.index || sameItem) {
        deferredSeek_->set(request.position);
    }
    try {
        co_await guardedAwait(this, deferredSeek_->flush());
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        skipPositionCheck_ = false;
        throw;
    }
    skipPositionCheck_ = false;
    // The end of a seek or of buffering leaves a completed player completed, so the state is moved
    // on here. If the seek is still held, nothing has been rewound yet and the state stays.
    if (rewind && !disposed_ && !deferredSeek_->hasPending()) {
        if (processingState_ == ProcessingStateMessage::completed) {
            processingState_ = (seeking_ || player_->buffering()) ? ProcessingStateMessage::buffering
                                                                  : ProcessingStateMessage::ready;
        }
        if (requestedPlaying_) {
            co_await guardedAwait(this, player_->play());
        }
    }
    publish();
}

void MpvAudioPlayer::onSeeking(bool value)
{
    // A "no" read before mpv ran a queued seek is not its end.
    seeking_ = value || seeksInFlight_ > 0;
    // Any `seeking` report, yes or no, is taken as a sign that the file takes seeks. The first one
    // after a load or a jump releases a held target.
    const bool first = !seekReady_;
    seekReady_ = true;
    if (!loaded_) {
        return;
    }
    if (first && deferredSeek_->hasPending()) {
        launchDetached(flushRetainedSeek(loadGeneration_), kLogger + QStringLiteral("retained seek"));
    }
    // Idle and completed are kept: a late report must not revive a failed file or undo the end of
    // the playlist. For a "no" with a seek still in flight the state may become ready, but
    // currentEvent() goes on showing buffering because seeking_ is set.
    if (processingState_ == ProcessingStateMessage::loading) {
        confirmReadinessNow();
    } else if (processingState_ != ProcessingStateMessage::idle && processingState_ != ProcessingStateMessage::completed) {
        processingState_ = (value || player_->buffering()) ? ProcessingStateMessage::buffering : ProcessingStateMessage::ready;
    }
    publish();
}

// ---- load hooks ----

void MpvAudioPlayer::onPendingStartHook()
{
    bool ok = false;
    const int index = player_->getPropertyString(QStringLiteral("playlist-pos")).value_or(QString()).toInt(&ok);
    if (!ok) {
        return;
    }
    // Used for the matching entry alone; a hook for another index leaves the stored start waiting.
    // It is cleared before the write, so opening the same entry again starts at the beginning. The
    // position goes to mpv in seconds: 1500000 microseconds become "1.500".
    if (pendingStart_ && pendingStart_->first == index) {
        const Micros position = pendingStart_->second;
        pendingStart_.reset();
        // File-local, so the next file of the playlist starts at its beginning.
        player_->setPropertyString(QStringLiteral("file-local-options/start"),
                                   QString::number(double(position.count()) / 1e6, 'f', 3));
    }
}

void MpvAudioPlayer::onFilterHook()
{
    const auto path = player_->getPropertyString(QStringLiteral("path"));
    if (!path) {
        return;
    }
    bool ok = false;
    const int index = player_->getPropertyString(QStringLiteral("playlist-playing-pos")).value_or(QString()).toInt(&ok);
    // Read before levelForFile(), which may change the applied level. If mpv then rejects the
    // filters, the old value is put back, so the record matches the filters still in place.
    const double remembered = levels_.appliedDb();
    const double level = levels_.levelForFile(*path, ok ? std::optional<int>(index) : std::nullopt, levelIds_);
    if (!writeAudioFilters(level)) {
        levels_.setAppliedDb(remembered);
        AppLogger::warning(QStringLiteral("set_property_io: on_load af write rejected by mpv for ") + redacted(*path));
    }
}

// ---- audio filters ----

double MpvAudioPlayer::clampLevel(double db) const { return boostBlocked_ ? std::min(db, 0.0) : db; }

// Builds the `af` text from the chain and the level. The limiter is added just for a boost, the
// case that can push peaks past full scale: with the limiter supported, +4 dB gives level 4 and a
// limiter, and -6 dB gives -6 and none. With limiterAllowed off, or once boostBlocked_ is set, +4
// dB is capped at 0 and there is no limiter.
QString MpvAudioPlayer::afText(const QString& chainText, double levelDb, bool limiterAllowed) const
{
    if (limiterAllowed) {
        const double level = clampLevel(levelDb);
        return composeAudioFilters(chainText, level, limiterSupported_ && level > 0);
    }
    return composeAudioFilters(chainText, std::min(levelDb, 0.0), false);
}

namespace {
// Acceptance just means that mpv took the text; a failure to build it arrives later through
// onAudioFilterFailed(). Writing A and then B leaves lastGood at A and lastWritten at B, which is
// what that fallback needs. A rejected text changes neither.
bool writeAf(LibmpvPlayer& player, const QString& text, QString& lastWritten, QString& lastGood)
{
    if (player.setPropertyString(QStringLiteral("af"), text) < 0) {
        return false;
    }
    lastGood = lastWritten;
    lastWritten = text;
    return true;
}
} // namespace

// Goes through writeAf() like the other chain writes, so the fallback knows about this text too.
bool MpvAudioPlayer::writeAudioFilterText(const QString& text)
{
    return writeAf(*player_, text, lastWrittenAf_, lastGoodAf_);
}

// Tries the full text first. If mpv rejects it and the text held a limiter, it is written once
// more without the limiter and with the level capped at 0 dB. False means that mpv kept the chain
// it had, and the callers then restore the recorded level.
bool MpvAudioPlayer::writeAudioFilters(double levelDb)
{
    if (writeAf(*player_, afText(chain_.text, levelDb, true), lastWrittenAf_, lastGoodAf_)) {
        return true;
    }
    if (!limiterSupported_) {
        return false;
    }
    if (!(clampLevel(levelDb) > 0)) {
        return false;
    }
    if (!writeAf(*player_, afText(chain_.text, levelDb, false), lastWrittenAf_, lastGoodAf_)) {
        return false;
    }
    // The limiter is blamed only now that the text without it was accepted. It stays off for the
    // life of this player, since the probe runs once.
    limiterSupported_ = false;
    boostBlocked_ = true;
    AppLogger::warning(kLogger + QStringLiteral("af with the limiter rejected by mpv; limiter off"));
    return true;
}

void MpvAudioPlayer::onAudioFilterFailed()
{
    if (disposed_) {
        return;
    }
    // mpv took the text but could not build it: the output is silent until
    // a chain it can build is in place.
    const bool hadLimiter = lastWrittenAf_.contains(QLatin1String("@tarlo_lim"));
    QString replacement;
    // Picks the likeliest culprit first: the limiter if the failed text had one, then the latest
    // change, which is undone by going back to the text before it. If neither applies, the
    // equaliser and tempo parts are left out and just an attenuating level remains.
    if (hadLimiter) {
        limiterSupported_ = false;
        boostBlocked_ = true;
        replacement = afText(chain_.text, levels_.appliedDb(), false);
        AppLogger::warning(kLogger + QStringLiteral("af with the limiter failed to build; limiter off"));
    } else if (!lastGoodAf_.isEmpty() && lastGoodAf_ != lastWrittenAf_) {
        replacement = lastGoodAf_;
        AppLogger::warning(kLogger + QStringLiteral("af failed to build; previous chain restored"));
    } else {
        replacement = composeAudioFilters(QString(), std::min(levels_.appliedDb(), 0.0), false);
        AppLogger::warning(kLogger + QStringLiteral("af failed to build; ReplayGain volume only"));
    }
    // Writing the failed text again could not help, so an empty chain is used, which leaves the
    // sound unprocessed.
    if (replacement == lastWrittenAf_) {
        replacement = QString();
    }
    writeAf(*player_, replacement, lastWrittenAf_, lastGoodAf_);
    // Playback is resumed only if it was asked for, so a deck the user paused stays paused.
    if (requestedPlaying_ && loaded_) {
        player_->setPropertyString(QStringLiteral("pause"), QStringLiteral("no"));
    }
}

// Runs the tasks one after another, so the write, the read-back and a possible rollback of one
// change end before the next change begins.
QCoro::Task<void> MpvAudioPlayer::enqueueAudio(std::function<QCoro::Task<void>()> task)
{
    // The lane runs a queued task even after its owner is gone.
    // Named, not a temporary of the co_await: g++ 12 destroys such a
    // temporary's captures twice.
    const QPointer<MpvAudioPlayer> guard(this);
    auto job = [guard, task = std::move(task)]() -> QCoro::Task<void> {
        if (!guard) {
            throw ContextGoneException();
        }
        co_await task();
    };
    co_await guardedAwait(this, audioLane_.run(std::move(job)));
}

// Reads `speed` and `af` back from mpv and throws unless they match the request. It compares the
// speed, the tempo scale, the equaliser graph and the presence of the ReplayGain filter; the
// limiter is not compared.
QCoro::Task<void> MpvAudioPlayer::checkAppliedChain(QString requested, double pitch)
{
    if (!player_->hasNative()) {
        throw UnsupportedOperationError(QStringLiteral("Native audio required"));
    }
    co_await guardedAwait(this, player_->waitInitialized());
    bool speedOk = false;
    const double speed = player_->getPropertyString(QStringLiteral("speed")).value_or(QString()).toDouble(&speedOk);
    const QString applied = player_->getPropertyString(QStringLiteral("af")).value_or(QString());
    static const QRegularExpression kRequestedScale(QStringLiteral("scale=([0-9.eE+\\-]+)"));
    // mpv may print a value plain, in double quotes or with its length in front, so scale=1.25 and
    // scale=%4%1.25 both give 1.25.
    static const QRegularExpression kAppliedScale(QStringLiteral("scale[=:](?:%\\d+%)?\"?([0-9.eE+\\-]+)"));
    const auto requestedScale = firstNumber(requested, kRequestedScale);
    const auto appliedScale = firstNumber(applied, kAppliedScale);
    const bool rgRequested = requested.contains(QLatin1String("@tarlo_rg"));
    const QString eqMarker = QStringLiteral("@tarlo_eq:lavfi=[");
    const int eqAt = requested.indexOf(eqMarker);
    const bool eqRequested = eqAt >= 0;
    QString eqGraph;
    // Takes what stands between the marker and the next "]", or the rest of the text if there is
    // none. This graph must appear unchanged in what mpv reports.
    if (eqRequested) {
        const int start = eqAt + eqMarker.size();
        const int end = requested.indexOf(QLatin1Char(']'), start);
        eqGraph = requested.mid(start, end < 0 ? -1 : end - start);
    }
    // Numbers pass through text on the way to mpv and back, so they are compared with a tolerance
    // and not for equality.
    bool ok = speedOk && std::fabs(speed - pitch) <= 0.000001;
    if (!requestedScale) {
        ok = ok && !applied.contains(QLatin1String("tarlo_tempo"));
    } else {
        ok = ok && appliedScale && std::fabs(*appliedScale - *requestedScale) <= 0.000001;
    }
    // Presence has to agree both ways: a filter left over from an earlier chain fails the check
    // just like a missing one.
    ok = ok && eqRequested == applied.contains(QLatin1String("tarlo_eq"));
    ok = ok && rgRequested == applied.contains(QLatin1String("tarlo_rg"));
    if (eqRequested) {
        ok = ok && applied.contains(eqGraph);
    }
    if (!ok) {
        throw AudioStateError(kChainNotApplied);
    }
}

QCoro::Task<void> MpvAudioPlayer::applyAudio(std::optional<double> rate, std::optional<double> pitch,
                                             std::optional<EqualizerConfigurationMessage> equalizer)
{
    co_await guardedAwait(this, ready());
    // A value that was not given keeps its present setting. The members themselves change only
    // after the new chain has passed the check, so the rollback below can still read the old ones.
    const double r = rate.value_or(rate_);
    const double p = pitch.value_or(pitch_);
    const std::optional<EqualizerConfigurationMessage> c = equalizer ? equalizer : equalizer_;
    const EqualizerChain chain = EqualizerChain::forPlayer(c, sampleRate_, r, p);
    // Kept as a named local because the captures of a coroutine lambda live in the lambda object,
    // which must outlast the waits inside it.
    auto writeAndCheck = [this](QString text, double pitchValue) -> QCoro::Task<void> {
        co_await guardedAwait(this, player_->waitInitialized());
        // With pitch correction off, mpv's `speed` changes tempo and pitch together, so it is
        // given the pitch, and the rate reaches mpv through the chain text. For rate 1.5 and pitch
        // 1.0, `speed` gets 1.0 and 1.5 goes into the chain alone.
        player_->setPropertyString(QStringLiteral("audio-pitch-correction"), QStringLiteral("no"));
        player_->setPropertyString(QStringLiteral("speed"), shortestNumberText(pitchValue));
        // The result is not used, because the read-back in the next line decides whether the chain
        // is in place.
        writeAf(*player_, text, lastWrittenAf_, lastGoodAf_);
        co_await checkAppliedChain(text, pitchValue);
    };
    // C++ allows no co_await inside a catch handler, so the error is stored and the rollback runs
    // after the block. retryWithoutLimiter below exists for the same reason.
    std::exception_ptr failure;
    try {
        const QString text = afText(chain.text, levels_.appliedDb(), true);
        bool retryWithoutLimiter = false;
        try {
            co_await writeAndCheck(text, p);
        } catch (const AudioStateError& e) {
            // Only a failed read-back of a chain with a limiter is worth a second try; other
            // errors go straight to the rollback.
            if (e.message() != kChainNotApplied || !text.contains(QLatin1String("@tarlo_lim"))) {
                throw;
            }
            retryWithoutLimiter = true;
        }
        if (retryWithoutLimiter) {
            co_await writeAndCheck(afText(chain.text, levels_.appliedDb(), false), p);
            // Set after the second try has passed. If that fails too, the limiter was not the
            // cause, and the rollback may use it again.
            limiterSupported_ = false;
            boostBlocked_ = true;
        }
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Writes the chain of the last accepted settings again. Whether or not that works, the caller
    // gets the first error; a failed rollback is recorded as the equaliser state.
    if (failure) {
        try {
            const EqualizerChain previous = EqualizerChain::forPlayer(equalizer_, sampleRate_, rate_, pitch_);
            co_await writeAndCheck(afText(previous.text, levels_.appliedDb(), true), pitch_);
        } catch (const ContextGoneException&) {
            throw;
        } catch (const std::exception& e) {
            recordAudioFailure(QStringLiteral("Audio processing could not be restored: ") + QString::fromUtf8(e.what()));
        }
        std::rethrow_exception(failure);
    }
    rate_ = r;
    pitch_ = p;
    chain_ = chain;
    if (equalizer) {
        equalizer_ = equalizer;
    }
    equalizerState_ = chain.state;
    PlayerDataMessage d;
    // Reports the requested rate, not mpv's `speed` property, which holds the pitch.
    d.speed = r;
    d.pitch = p;
    emit playerData(d);
}

QCoro::Task<EqualizerStateMessage> MpvAudioPlayer::setEqualizer(EqualizerConfigurationMessage configuration)
{
    // A player built without an equaliser configuration cannot gain one later: this is the one
    // source of new configurations, and it refuses.
    if (!equalizer_) {
        throw UnsupportedOperationError(QStringLiteral("EQ pipeline unavailable"));
    }
    co_await guardedAwait(this, audioRequests_->request(configuration, std::nullopt, std::nullopt));
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const EqualizerStateMessage state = equalizerState_;
    co_return state;
}

QCoro::Task<EqualizerStateMessage> MpvAudioPlayer::getEqualizerState()
{
    // Behind every audio change already queued.
    auto nothing = []() -> QCoro::Task<void> { co_return; };
    co_await guardedAwait(this, audioLane_.run(nothing));
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const EqualizerStateMessage state = equalizerState_;
    co_return state;
}

QCoro::Task<void> MpvAudioPlayer::setReplayGainLevels(SetReplayGainLevelsRequest request)
{
    if (disposed_) {
        co_return;
    }
    // Kept to undo the change if mpv rejects the new filters at the end.
    const double saved = levels_.appliedDb();
    const auto r = levels_.update(request.byUri, request.byId, request.live);
    if (!r) {
        co_return;
    }
    // af-command changes the running filter without rebuilding the chain. It is left out when the
    // level rises from 0 dB or below to a boost, as from -3 to +2, because the limiter is not in
    // the chain yet and the write below brings both together. From -3 to -5, or from +1 to +4, the
    // command is sent.
    if (!(limiterSupported_ && *r > 0 && !(saved > 0))) {
        const QString level = levelText(clampLevel(*r));
        if (player_->command({QStringLiteral("af-command"), QStringLiteral("tarlo_rg"), QStringLiteral("volume"),
                              level + QStringLiteral("dB")})
            < 0) {
            AppLogger::warning(kLogger
                               + QStringLiteral("af-command tarlo_rg failed (no chain yet, or libmpv without af-command); "
                                                "the af write carries the level"));
        }
    }
    // Written even after a successful command, so that the text mpv builds its filters from
    // carries the same level.
    if (!writeAudioFilters(*r)) {
        levels_.setAppliedDb(saved);
    }
}

// ---- playlist edits ----

QCoro::Task<void> MpvAudioPlayer::concatenatingInsertAll(ConcatenatingInsertAllRequest request)
{
    if (disposed_) {
        co_return;
    }
    editingPlaylist_ = true;
    try {
        for (int i = 0; i < request.children.size(); ++i) {
            std::optional<QString> id;
            const MpvEntry entry = toEntry(request.children.at(i), id);
            co_await guardedAwait(this, player_->add(entry));
            levelIds_.append(id);
            // add() puts the entry at the end, and it is then moved into place. Inserting two
            // children at index 1 of a three-entry playlist moves 3 to 1, then 4 to 2. A target
            // outside the list, or at the end already, needs no move.
            const int c = int(player_->playlist().size());
            if (c > 1) {
                const int d = request.index + i;
                if (d >= 0 && d < c - 1) {
                    co_await guardedAwait(this, player_->move(c - 1, d));
                    // The id list follows a move only while it is as long as the playlist, since
                    // otherwise the indexes would not mean the same entries.
                    if (levelIds_.size() == c) {
                        levelIds_.move(c - 1, d);
                    }
                }
            }
        }
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        editingPlaylist_ = false;
        throw;
    }
    editingPlaylist_ = false;
    publish();
}

QCoro::Task<void> MpvAudioPlayer::concatenatingRemoveRange(ConcatenatingRemoveRangeRequest request)
{
    if (disposed_) {
        co_return;
    }
    editingPlaylist_ = true;
    try {
        for (int i = request.startIndex; i < request.endIndex; ++i) {
            // Removes at the same index each time, because the entries behind it shift down. The
            // end is exclusive: start 2 and end 5 make three removals at index 2.
            co_await guardedAwait(this, player_->remove(request.startIndex));
            if (request.startIndex < levelIds_.size()) {
                levelIds_.removeAt(request.startIndex);
            }
        }
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        editingPlaylist_ = false;
        throw;
    }
    editingPlaylist_ = false;
    publish();
}

QCoro::Task<void> MpvAudioPlayer::concatenatingMove(ConcatenatingMoveRequest request)
{
    if (disposed_) {
        co_return;
    }
    const int a = request.currentIndex;
    const int b = request.newIndex;
    if (a >= 0 && a < levelIds_.size() && b >= 0 && b < levelIds_.size()) {
        levelIds_.move(a, b);
    }
    // mpv puts the entry in front of the one at the target index, counted before the move, so a
    // move towards the end needs one more: 1 to 3 is sent as (1, 4), while 3 to 1 is sent as (3,
    // 1). The id list above takes the final index directly.
    co_await player_->move(a, b >= a ? b + 1 : b);
}

// ---- diagnostics and release ----

OrderedJson MpvAudioPlayer::diagnosticsSnapshot() const
{
    OrderedJson m = OrderedJson::object();
    // Position and duration come straight from the wrapper, not from the values last published,
    // and are cut to whole milliseconds: 1234567 microseconds give 1234.
    m["positionMs"] = static_cast<qint64>(player_->position().count() / 1000);
    m["durationMs"] = player_->duration() ? OrderedJson(static_cast<qint64>(player_->duration()->count() / 1000))
                                          : OrderedJson(nullptr);
    m["playing"] = player_->playing();
    m["buffering"] = player_->buffering();
    m["requestedPlaying"] = requestedPlaying_;
    m["processingState"] = QMetaEnum::fromType<ProcessingStateMessage>().valueToKey(int(processingState_));
    m["pendingPosition"] = deferredSeek_->hasPending();
    m["seeking"] = seeking_;
    m["replayGainDb"] = clampLevel(levels_.appliedDb());
    m["limiterSupported"] = limiterSupported_;
    if (auto af = player_->getPropertyString(QStringLiteral("af"))) {
        m["audioFilters"] = af->toStdString();
    } else {
        m["audioFilters"] = nullptr;
    }
    return m;
}

QCoro::Task<void> MpvAudioPlayer::release()
{
    AppLogger::info(kLogger + QStringLiteral("releasing player resources"));
    // Set before the first wait, together with the new generation, so that suspended coroutines
    // which check either one give up when they resume.
    disposed_ = true;
    ++loadGeneration_;
    if (loadCompleter_) {
        loadCompleter_->complete(std::nullopt);
        loadCompleter_.reset();
    }
    loaded_ = false;
    pendingStart_.reset();
    // Let reports already queued by mpv drain before the handle goes.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The metadata observer reads its properties through player_, so it is shut down while the
    // player still exists.
    co_await icyMetadata_->dispose();
    co_await player_->dispose();
    disconnect(player_.get(), nullptr, this, nullptr);
}

} // namespace tarlo
