/*
 * Collects what playback did and turns it into one map for support reports. PlaybackDiagnostics
 * holds running counters, a short history of startup traces, the transport trace and the anomaly
 * recorder; playback code feeds it through its count, mark and note methods. TarloAudioHandler
 * supplies the context stored with an anomaly and, in diagnostics(), merges those records with the
 * live state of decks, queue, crossfade, navigation and persistence. addRunDiagnostics runs last
 * and replaces several entries written earlier, so the order of the writes matters.
 */
#include "features/player/data/tarlo_audio_handler_diagnostics.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/radio_metadata_service.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>
#include <QMetaEnum>
#include <QUrl>
#include <QUrlQuery>

namespace tarlo {

// Diagnostics leave the process (support reports): every media reference is
// reduced to a song id or a file name and artwork URLs to a host and a hash,
// so no stream address with its credentials ever appears.

namespace {

// E must be registered with Qt's meta-object system. A value without a matching key gives a null
// string, not a number.
template <typename E>
QString nameOf(E value)
{
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString();
}

// Integer division drops the fraction: 1999 microseconds become 1 ms, and -1500 become -1 ms.
QVariant ms(Micros value) { return qint64(value.count() / 1000); }

// An absent value becomes an invalid QVariant, which keeps "unknown" apart from an empty string or
// from index 0.
QVariant opt(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant opt(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); }

// Sorts the deck's sources by the "sourceKind" in their queue item. A source whose tag holds no
// queue item falls back to an empty item and so counts as "other"; copy and other therefore add up
// to the sequence length. Without a deck the result is an invalid QVariant, not a map of zeros.
QVariant sourceCounts(const PlaybackDeck* deck)
{
    if (!deck) {
        return {};
    }
    int copy = 0;
    int other = 0;
    for (const auto& source : deck->sequence()) {
        const auto item = source->tag.canConvert<PlaybackQueueItem>() ? source->tag.value<PlaybackQueueItem>()
                                                                       : PlaybackQueueItem{};
        if (item.extras.value(QStringLiteral("sourceKind")).toString() == QLatin1String("lockCachedStream")) {
            ++copy;
        } else {
            ++other;
        }
    }
    // No lock-caching writer or follower sources are made on this engine.
    return QVariantMap{{QStringLiteral("writer"), 0}, {QStringLiteral("follower"), 0}, {QStringLiteral("copy"), copy},
                       {QStringLiteral("other"), other}};
}

// The same three keys are present with and without a deck, so a reader can tell a null value from
// a missing one.
QVariant deckState(const PlaybackDeck* deck)
{
    if (!deck) {
        return QVariantMap{{QStringLiteral("playing"), QVariant()},
                           {QStringLiteral("volume"), QVariant()},
                           {QStringLiteral("positionMs"), QVariant()}};
    }
    return QVariantMap{{QStringLiteral("playing"), deck->playing()},
                       {QStringLiteral("volume"), deck->volume()},
                       {QStringLiteral("positionMs"), ms(deck->position())}};
}

} // namespace

PlaybackDiagnostics::PlaybackDiagnostics(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackDiagnostics::~PlaybackDiagnostics() = default;

QVariant PlaybackDiagnostics::mediaReference(const std::optional<QString>& reference)
{
    if (!reference) {
        return {};
    }
    const QUrl url(*reference, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return {};
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QUrlQuery query(url);
        if (!query.hasQueryItem(QStringLiteral("id"))) {
            return {};
        }
        return query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    }
    // Empty segments are skipped, so a trailing slash does not lose the name: /music/album/ gives
    // album.
    const QString name = url.path().section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return name.isEmpty() ? QVariant() : QVariant(name);
}

// SHA-256 prints as 64 hex digits, of which the first 32 (128 bits) are kept. Equal URLs give
// equal hashes, so two reports can be matched without showing the URL, but a URL that differs in
// one query value hashes differently.
QVariant PlaybackDiagnostics::artworkHash(const std::optional<QString>& url)
{
    if (!url) {
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash(url->toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

void PlaybackDiagnostics::countTailRelease(int releasedSongs, int droppedSongs)
{
    ++tailReleases_;
    tailReleasedSongs_ += releasedSongs;
    tailDroppedSongs_ += droppedSongs;
}

// Counts calls and items separately, so the average size can be worked out: emissions of 100, 100
// and 50 items give 3 and 250.
void PlaybackDiagnostics::countQueueEmission(qsizetype items)
{
    ++queueEmissions_;
    queueEmittedItems_ += items;
}

QVariantMap PlaybackDiagnostics::counters() const
{
    return QVariantMap{
        {QStringLiteral("tailReleases"), tailReleases_},
        {QStringLiteral("tailReleasedSongs"), tailReleasedSongs_},
        {QStringLiteral("tailDroppedSongs"), tailDroppedSongs_},
        {QStringLiteral("snapshotBroadcasts"), snapshotsPublished_},
        {QStringLiteral("queueEmissions"), queueEmissions_},
        {QStringLiteral("queueEmittedItems"), queueEmittedItems_},
        {QStringLiteral("timedPlayerOperations"), playerOperations_},
        {QStringLiteral("nativeMoves"), nativeMoves_},
    };
}

// Does nothing when no trace is running, so callers need no check of their own. With once set, the
// stage goes through markOnce instead of mark. The history is updated after either call because it
// holds a copy of the trace.
void PlaybackDiagnostics::markTrace(const QString& stage, bool once)
{
    if (!trace_) {
        return;
    }
    if (once) {
        trace_->markOnce(stage);
    } else {
        trace_->mark(stage);
    }
    syncTraceHistory();
}

void PlaybackDiagnostics::syncTraceHistory()
{
    // The attempt number guards against writing a trace over an entry that belongs to another
    // attempt. Only the last entry is compared, since a running trace is the one appended most
    // recently.
    if (trace_ && !traceHistory_.isEmpty() && traceHistory_.last().attempt == trace_->attempt) {
        traceHistory_.last() = *trace_;
    }
}

// Begins a new attempt, numbered one higher than the last. The order of the steps counts: the old
// trace gets its "superseded" mark while it is still in trace_ and last in the history, and the
// new one is appended before "selection" is marked, as syncTraceHistory would otherwise find no
// entry to update.
void PlaybackDiagnostics::startStartupTrace(const QString& songId, bool isExternal)
{
    markTrace(QString::fromUtf8("superseded"));
    trace_ = PlaybackStartupTrace(++traceCounter_, songId, isExternal, [clock = &deps_.clock] { return clock->nowMs(); });
    traceHistory_.append(*trace_);
    markTrace(QString::fromUtf8("selection"));
    // Keeps the latest 16 attempts; the 17th pushes out the oldest.
    while (traceHistory_.size() > 16) {
        traceHistory_.removeFirst();
    }
}

// Joins the handler's side to a trace that may have been started earlier, at the user's selection.
// If that trace still waits for the handler and names the same song, it is continued and
// isExternal is ignored; otherwise a fresh one is started. Either way trace_ is set after the if,
// so it can be used without a check.
void PlaybackDiagnostics::acceptStartupTrace(const QString& songId, bool isExternal)
{
    if (!trace_ || !trace_->awaitingHandler || trace_->songId != songId) {
        startStartupTrace(songId, isExternal);
    }
    // Cleared before the mark, so that the copy markTrace writes to the history carries the new
    // value. A second accept for the same song then starts a new attempt.
    trace_->awaitingHandler = false;
    markTrace(QString::fromUtf8("handlerAccepted"));
}

// Ends the running trace without starting another. The mark must come before the reset, after
// which markTrace has nothing to write to; the attempt itself stays in the history.
void PlaybackDiagnostics::supersedeStartupTrace()
{
    if (trace_) {
        markTrace(QString::fromUtf8("superseded"));
        trace_.reset();
    }
}

void PlaybackDiagnostics::noteTracePosition(std::chrono::microseconds position)
{
    if (!trace_) {
        return;
    }
    trace_->notePosition(position);
    syncTraceHistory();
}

void PlaybackDiagnostics::setTraceSourceKind(const QString& kind)
{
    if (trace_) {
        trace_->sourceKind = kind;
    }
}

// The first call decides for good which trace is used. If there is no resolver, or it has no trace
// to share, an own one is created and kept, so the returned reference is valid in both cases.
PlaybackTransportTrace& PlaybackDiagnostics::transportTrace()
{
    // Taken on first use from the resolver, which writes to the same trace.
    if (!transportTrace_) {
        transportTrace_ = deps_.sourceResolver ? deps_.sourceResolver->transportTrace() : nullptr;
        if (!transportTrace_) {
            transportTrace_ = std::make_shared<PlaybackTransportTrace>();
        }
    }
    return *transportTrace_;
}

// Built on first use, which can also be the moment a report reads it. The context callback
// captures this, so the object must stay at its address once the recorder exists.
PlaybackAnomalyRecorder& PlaybackDiagnostics::anomalies()
{
    if (!anomalies_) {
        anomalies_ = std::make_unique<PlaybackAnomalyRecorder>([clock = &deps_.clock] { return clock->nowMs(); },
                                                               deps_.anomalyPrinter,
                                                               [this] { return deps_.anomalyContext(); });
    }
    return *anomalies_;
}

// The four listed kinds mark a deliberate break in the position, so they go through
// recordAndReset. Other kinds, such as "disc", go through record.
void PlaybackDiagnostics::recordAnomaly(const QString& kind, const QVariantMap& details)
{
    static const QSet<QString> kTransitions{QStringLiteral("transport"), QStringLiteral("seek"),
                                            QStringLiteral("loop"), QStringLiteral("swap")};
    if (kTransitions.contains(kind)) {
        anomalies().recordAndReset(kind, details);
    } else {
        anomalies().record(kind, details);
    }
}

void PlaybackDiagnostics::notePlaybackEvent(const PlaybackEvent& e, bool playing, bool seekPending)
{
    const QDateTime updated = e.updateTime;
    // The map is built only if the recorder calls this. It captures the event by reference, so it
    // must not be kept beyond this call.
    const auto details = [&e, updated] {
        return QVariantMap{
            {QStringLiteral("state"), nameOf(e.processingState)},
            {QStringLiteral("updatePositionMs"), qint64(e.updatePosition.count() / 1000)},
            {QStringLiteral("updateTimeAgoMs"), updated.msecsTo(QDateTime::currentDateTime())},
            {QStringLiteral("bufferedMs"), qint64(e.bufferedPosition.count() / 1000)},
            {QStringLiteral("index"), e.currentIndex ? QVariant(*e.currentIndex) : QVariant()},
        };
    };
    // A paused deck with a seek under way still counts as active, but a completed one never does.
    // The next argument is stricter and requires playing together with ready, so buffering is
    // active without counting as running.
    const bool active = (playing || seekPending) && e.processingState != ProcessingState::completed;
    anomalies().notePlaybackEvent(active, playing && e.processingState == ProcessingState::ready, details,
                                  e.currentIndex, nameOf(e.processingState), e.updatePosition,
                                  updated.toMSecsSinceEpoch());
}

// Tells an intended repeat from an unexpected jump. An automatic advance from index 3 to index 3
// while a replay is expected is a "loop"; the same advance without that expectation, a move from 3
// to 4, or another reason is a "disc". The choice also decides whether recordAnomaly resets the
// recorder.
void PlaybackDiagnostics::noteDiscontinuity(const PositionDiscontinuity& d, bool replayExpected)
{
    const QVariantMap details{{QStringLiteral("reason"), nameOf(d.reason)},
                              {QStringLiteral("index"), opt(d.event.currentIndex)},
                              {QStringLiteral("fromIndex"), opt(d.previousEvent.currentIndex)}};
    const bool loop = d.reason == PositionDiscontinuityReason::autoAdvance
                      && d.event.currentIndex == d.previousEvent.currentIndex && replayExpected;
    recordAnomaly(loop ? QStringLiteral("loop") : QStringLiteral("disc"), details);
}

// ---------------------------------------------------------------- the engine's report

QVariantMap TarloAudioHandler::anomalyContext()
{
    const auto entry = currentEntry();
    const auto settings = runtimeSettings();
    return QVariantMap{
        {QStringLiteral("index"), opt(absoluteIndex(entry.index))},
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("sourceKind"), entry.item ? entry.item->extras.value(QStringLiteral("sourceKind")) : QVariant()},
        {QStringLiteral("offset"), positionOffsetOf(entry.item) > Micros(0)},
        {QStringLiteral("loopMode"), nameOf(transport_.loopMode())},
        {QStringLiteral("shuffle"), transport_.shuffleEnabled()},
        {QStringLiteral("crossfade"), settings.crossfadeEnabled},
        {QStringLiteral("gapless"), settings.gaplessEnabled},
        {QStringLiteral("processingState"), nameOf(player_->processingState())},
    };
}

// Without this test a song that restarts from zero on purpose would look like a position fault to
// the anomaly recorder. It must therefore cover each case in which the same item may legitimately
// begin again.
bool TarloAudioHandler::replayOfSameItemExpected() const
{
    // A queue load, repeat one and a one-item repeat all start the same
    // item again on purpose.
    return loading_.isLoading() || holdDeckOnLoadingSong() || transport_.loopMode() == LoopMode::one
           || (transport_.loopMode() == LoopMode::all && queue_.window().size() == 1);
}

// Hands one position sample to the recorder, along with what it needs to judge it. Radio is left
// out, and so is a sample for which no queue item can be found.
void TarloAudioHandler::noteAnomalyPosition(PlaybackDeck* deck, Micros position)
{
    if (radio_.isPlaying()) {
        return;
    }
    const auto index = deck->currentIndex();
    // The deck's index may have no item in the queue, for example when it is absent, so the
    // current entry serves as fallback.
    std::optional<PlaybackQueueItem> item = queue_.itemAt(index);
    if (!item) {
        item = currentEntry().item;
    }
    if (!item) {
        return;
    }
    const Micros duration = durationOf(item);
    const ProcessingState state = deck->processingState();
    const bool playing =
        deck->playing() && (state == ProcessingState::ready || state == ProcessingState::buffering);
    const bool replayExpected = replayOfSameItemExpected();
    const auto source = mainDeckSourceAt(index);
    // A duration below one microsecond is passed as absent, so that an unknown length is not taken
    // for a song that has already ended. The source goes in as a bare address, which tells two
    // sources of the same song apart but carries no ownership.
    diagnostics_.anomalies().notePosition(duration >= Micros(1) ? std::optional<Micros>(duration) : std::nullopt,
                             source ? static_cast<const void*>(source.get()) : nullptr, playing, position,
                             replayExpected, seek_.pendingSeek() != nullptr, item->id);
}

// Builds the whole report from one snapshot plus live reads of the decks. The two can differ,
// which is useful: "positionMs" is the published position while "playerPositionMs" comes from the
// deck itself. Several keys are first set to null and filled in later by addRunDiagnostics.
QVariantMap TarloAudioHandler::diagnostics()
{
    // A QVariantMap keeps its keys sorted, not in the order they are set.
    QVariantMap d;
    const PlaybackSnapshot& s = published_.snapshot();
    const auto settings = runtimeSettings();
    const auto entry = currentEntry();
    PlaybackDeck* main = player_.get();
    PlaybackDeck* second = secondDeck_.get();

    d[QStringLiteral("songId")] = opt(s.currentSongId);
    d[QStringLiteral("radio")] = QVariant();
    d[QStringLiteral("currentIndex")] = opt(s.currentIndex);
    d[QStringLiteral("queueLength")] = int(s.queueSongIds.size());
    d[QStringLiteral("playerSequenceLength")] = int(main->sequence().size());
    d[QStringLiteral("materializedLength")] = queue_.window().size();
    d[QStringLiteral("deferredLength")] = queue_.tail().size();
    d[QStringLiteral("deferredHeadLength")] = queue_.head().size();
    // Settled means that no load is running and no ids are waiting.
    d[QStringLiteral("queueSettled")] = !loading_.isLoading() && !loading_.pendingIds();
    d[QStringLiteral("playerVolume")] = main->volume();
    d[QStringLiteral("playerMatchesQueue")] = queue_.matchesDeck(*main);

    QVariantMap crossfade;
    // The existence of a second deck is what counts as enabled. Without one the reason reads
    // "setting"; with one it is the crossfade's own refusal reason, or null.
    crossfade[QStringLiteral("enabled")] = second != nullptr;
    crossfade[QStringLiteral("active")] = crossfade_.active();
    crossfade[QStringLiteral("disabledReason")] =
        second ? opt(crossfade_.state().refusalReason) : QVariant(QStringLiteral("setting"));
    crossfade[QStringLiteral("lastFailure")] = opt(crossfade_.state().lastFailure);
    // During a crossfade the main deck is still the outgoing one and the second deck the incoming
    // one. Outside a crossfade both are null.
    crossfade[QStringLiteral("outgoing")] = crossfade_.active() ? deckState(main) : QVariant();
    crossfade[QStringLiteral("incoming")] = crossfade_.active() ? deckState(second) : QVariant();
    crossfade[QStringLiteral("inactiveDeckSequenceLength")] = second ? QVariant(int(second->sequence().size())) : QVariant();
    crossfade[QStringLiteral("inactiveDeckMatchesQueue")] = second ? QVariant(queue_.matchesDeck(*second)) : QVariant();
    crossfade[QStringLiteral("activeDeckSources")] = sourceCounts(main);
    crossfade[QStringLiteral("inactiveDeckSources")] = sourceCounts(second);
    QVariantMap phases;
    for (auto it = crossfade_.state().phases.cbegin(); it != crossfade_.state().phases.cend(); ++it) {
        phases.insert(it.key(), it.value());
    }
    crossfade[QStringLiteral("phases")] = phases;
    d[QStringLiteral("crossfade")] = crossfade;

    d[QStringLiteral("shuffleEnabled")] = transport_.shuffleEnabled();
    const auto decision = currentReplayGainDecision();
    d[QStringLiteral("replayGain")] = decision ? QVariant(decision->toJson()) : QVariant();
    d[QStringLiteral("replayGainBoost")] = QVariant();
    d[QStringLiteral("replayGainLoudness")] = nameOf(settings.replayGain.loudness);
    d[QStringLiteral("replayGainLimiter")] = inputs_.mpvBackend && limiterSupported();
    const std::optional<quint16> proxyPort = main->proxyPort();
    d[QStringLiteral("proxy")] = QVariantMap{{QStringLiteral("running"), proxyPort.has_value()},
                                             {QStringLiteral("port"), proxyPort ? QVariant(*proxyPort) : QVariant()}};

    QVariantList sequenceIds;
    const auto sequence = main->sequence();
    // Both lists stop at 64 entries to bound the report. For a deck of 200 sources "sequenceIds"
    // holds 64 ids while "playerSequenceLength" still says 200. A source without a queue item adds
    // a null, so positions keep matching the deck's.
    for (int i = 0; i < sequence.size() && i < 64; ++i) {
        sequenceIds << (sequence[i]->tag.canConvert<PlaybackQueueItem>()
                            ? QVariant(sequence[i]->tag.value<PlaybackQueueItem>().id)
                            : QVariant());
    }
    QVariantList effective;
    const auto indices = main->effectiveIndices();
    for (int i = 0; i < indices.size() && i < 64; ++i) {
        effective << indices[i];
    }
    QVariantList current;
    QVariantList transports;
    if (inputs_.mpvBackend) {
        // Each existing deck adds one entry to both lists, main deck first, so entry n of
        // "mpvTransport" and of "mpvCurrent" describe the same deck.
        for (PlaybackDeck* deck : {main, second}) {
            if (!deck) {
                continue;
            }
            transports << deck->transportDiagnostics();
            const auto index = deck->currentIndex();
            const auto list = deck->sequence();
            std::optional<QString> reference;
            // The index and the sequence are read in separate calls, so the index is checked
            // against this list before use.
            if (index && *index >= 0 && *index < list.size()) {
                if (const auto* uri = dynamic_cast<const UriAudioSource*>(list[*index].get())) {
                    reference = uri->uriValue.toString(QUrl::FullyEncoded);
                } else if (const auto* stream = dynamic_cast<const StreamAudioSource*>(list[*index].get());
                           stream && stream->proxyUri) {
                    // libmpv plays a proxied stream through its loopback address.
                    reference = stream->proxyUri->toString(QUrl::FullyEncoded);
                }
            }
            // The full address goes through mediaReference before it is stored. A deck with no
            // usable current source adds a null and keeps the lists aligned.
            current << PlaybackDiagnostics::mediaReference(reference);
        }
    }
    // Without the mpv backend the last two values are null, which differs from an empty list on a
    // backend that has no deck to report.
    d[QStringLiteral("native")] = QVariantMap{
        {QStringLiteral("index"), opt(main->currentIndex())},
        {QStringLiteral("shuffleEnabled"), main->shuffleModeEnabled()},
        {QStringLiteral("sequenceIds"), sequenceIds},
        {QStringLiteral("effectiveIndices"), effective},
        {QStringLiteral("mpvTransport"), inputs_.mpvBackend ? QVariant(transports) : QVariant()},
        {QStringLiteral("mpvCurrent"), inputs_.mpvBackend ? QVariant(current) : QVariant()},
    };
    d[QStringLiteral("queueFill")] = loading_.fillMetrics();
    d[QStringLiteral("counters")] = diagnostics_.counters();
    d[QStringLiteral("slowPersistence")] = persistence_.slowOperations();
    d[QStringLiteral("persistence")] = persistence_.operationsSummary();
    d[QStringLiteral("playing")] = s.playing;
    d[QStringLiteral("processingState")] = nameOf(s.processingState);
    d[QStringLiteral("isLoading")] = s.isLoading;
    d[QStringLiteral("loadingSongId")] = opt(s.loadingSongId);
    d[QStringLiteral("positionMs")] = ms(s.position);
    d[QStringLiteral("bufferedPositionMs")] = ms(s.bufferedPosition);
    d[QStringLiteral("durationMs")] = ms(s.duration);
    d[QStringLiteral("shuffleMode")] = nameOf(s.shuffleMode);
    d[QStringLiteral("systemShuffleMode")] = nameOf(published_.mediaSessionState().shuffleMode);
    d[QStringLiteral("repeatMode")] = nameOf(s.repeatMode);
    d[QStringLiteral("sourceKind")] = entry.item ? entry.item->extras.value(QStringLiteral("sourceKind")) : QVariant();
    d[QStringLiteral("positionOffsetMs")] = ms(positionOffsetOf(entry.item));
    // With no current song the test stops at the first operand and the value is false.
    d[QStringLiteral("lockCachingBypassed")] = s.currentSongId && cache_.bypassesLockCaching(*s.currentSongId);
    QVariantList bypassed;
    for (const auto& id : cache_.lockCacheBypassSongIds()) {
        bypassed << id;
    }
    d[QStringLiteral("lockCachingBypassedSongIds")] = bypassed;
    if (entry.item && entry.item->extras.value(QStringLiteral("bridgeFormat")).isValid()) {
        d[QStringLiteral("fastSeekBridge")] =
            QVariantMap{{QStringLiteral("format"), entry.item->extras.value(QStringLiteral("bridgeFormat"))},
                        {QStringLiteral("offsetMs"), ms(positionOffsetOf(entry.item))}};
    } else {
        // The key is written in both branches, so its absence never has to be interpreted.
        d[QStringLiteral("fastSeekBridge")] = QVariant();
    }
    d[QStringLiteral("playerPositionMs")] = ms(main->position());
    d[QStringLiteral("playerBufferedPositionMs")] = ms(main->bufferedPosition().value_or(Micros(0)));
    d[QStringLiteral("userVolume")] = volume_;
    d[QStringLiteral("effectivePlayerVolume")] = main->volume();
    d[QStringLiteral("playbackSpeed")] = published_.adjustments().speed;
    d[QStringLiteral("lockPitchToSpeed")] = published_.adjustments().lockPitchToSpeed;
    d[QStringLiteral("seekPreview")] = QVariant();
    d[QStringLiteral("anomalies")] = diagnostics_.anomalies().reportsSummary();
    QVariantList transport;
    for (const QVariantMap& entry : diagnostics_.transportTrace().entries()) {
        transport << entry;
    }
    d[QStringLiteral("transportTrace")] = transport;
    // "desiredIndex" is where navigation wants to go and "confirmedIndex" what the snapshot shows,
    // so 5 against 3 with "pending" set describes a skip still on its way.
    d[QStringLiteral("navigation")] = QVariantMap{
        {QStringLiteral("revision"), navigation_.intent().generation()},
        {QStringLiteral("desiredIndex"), opt(navigation_.intent().target())},
        {QStringLiteral("confirmedIndex"), opt(s.currentIndex)},
        {QStringLiteral("pending"), navigation_.intent().active()},
        {QStringLiteral("supersededCount"), navigation_.superseded()},
        {QStringLiteral("completedCount"), navigation_.completed()},
        {QStringLiteral("timeoutCount"), navigation_.timeouts()},
        {QStringLiteral("pendingQueueMutations"), lanes_.main().pendingMutationCount()},
    };
    d[QStringLiteral("queueLane")] = lanes_.main().diagnostics();
    d[QStringLiteral("queueRestoreOutcome")] = queueRestoreOutcomeText(persistence_.restoreOutcome());
    const auto& deferredReason = persistence_.deferredReason();
    d[QStringLiteral("queueRestoreDeferredReason")] = deferredReason ? QVariant(*deferredReason) : QVariant();
    d[QStringLiteral("queueRestoreRetries")] = persistence_.restoreRetries();
    QVariantList attempts;
    for (const auto& trace : diagnostics_.startupTraceHistory()) {
        attempts << trace.toMap();
    }
    d[QStringLiteral("startupAttempts")] = attempts;
    // Inserting a map replaces equal keys, so the cache's values win over those set above, and
    // addRunDiagnostics in turn wins over both.
    d.insert(cache_.diagnostics(s));
    addRunDiagnostics(d);
    return d;
}

// Completes the map that diagnostics() has begun and must run after it has set "navigation",
// "radio" and "seekPreview", because it extends the first and replaces the other two.
void TarloAudioHandler::addRunDiagnostics(QVariantMap& d)
{
    PlaybackDeck* main = player_.get();
    PlaybackDeck* second = secondDeck_.get();
    const bool pitchShifts = adjustmentCapabilities().supportsPitch;
    d[QStringLiteral("radio")] = radio_.diagnostics(published_.mediaItem());
    d[QStringLiteral("playbackPitchSemitones")] = published_.adjustments().effectivePitchSemitones();
    d[QStringLiteral("playerSpeed")] = main->speed();
    // Without pitch support the deck is not asked and the neutral factor 1.0 is reported, while
    // the second deck's factor becomes null.
    d[QStringLiteral("playerPitchFactor")] = pitchShifts ? main->pitch() : 1.0;
    d[QStringLiteral("crossfadeSpeed")] = second ? QVariant(second->speed()) : QVariant();
    d[QStringLiteral("crossfadePitchFactor")] = second && pitchShifts ? QVariant(second->pitch()) : QVariant();
    QVariantList events;
    for (const auto& event : recovery_.recoveryTrace()) {
        events << event;
    }
    d[QStringLiteral("seekEvents")] = events;
    // Null until a first position event has been seen, so a stream that never started differs from
    // one that just emitted, which gives a value near 0.
    d[QStringLiteral("positionStreamLastEmitAgoMs")] =
        lastPositionEventMs_ ? QVariant(clock_->nowMs() - *lastPositionEventMs_) : QVariant();
    d[QStringLiteral("seek")] = seek_.latestSeekDiagnostics();
    // toMap() returns a copy, so the added age would be lost without storing the map again under
    // its key.
    QVariantMap navigation = d.value(QStringLiteral("navigation")).toMap();
    navigation[QStringLiteral("pendingAgeMs")] = navigation_.pendingAgeMs();
    d[QStringLiteral("navigation")] = navigation;
    // An invalid preview leaves the null set earlier in place.
    if (const QVariant preview = seek_.previewDiagnostics(); preview.isValid()) {
        d[QStringLiteral("seekPreview")] = preview;
    }
    // An empty phase name is reported as null, so "stage" is either a real name or nothing.
    d[QStringLiteral("recovery")] = QVariantMap{{QStringLiteral("stage"), recovery_.queueLoadPhase().isEmpty() ? QVariant() : QVariant(recovery_.queueLoadPhase())},
                                                {QStringLiteral("inProgress"), recovery_.recoveryInProgress()}};
}

} // namespace tarlo
