/*
 * Turns the engine's diagnostics map into ordered JSON and implements the few members of the
 * handler interface that are not pure virtual. The conversion walks the nested maps and lists
 * recursively, carrying a dotted place string that selects the key order for each map. The handler
 * part connects equalizer listeners to a signal and keeps two mix callbacks, which are installed
 * as a pair and run later as coroutines. Starting or toggling before an installation completes
 * without doing anything.
 */
#include "features/player/data/tarlo_playback_handler_contract.h"

#include <QJsonValue>

namespace tarlo {

namespace {

// Key orders by place in the map: "" is the top level, "a.b" the map under
// "b" in the map under "a"; entries of a list share their list's place.
const QHash<QString, QStringList>& diagnosticsKeyOrders()
{
    // Built once, on the first call, and then shared by reference; later calls only look up places
    // in it.
    static const QHash<QString, QStringList> orders = [] {
        // Splits at every single space, and the compiler joins the adjacent literals first. A
        // continued line must therefore end with a space: without it "deferredLength " and
        // "deferredHeadLength" would fuse into one key that matches nothing, and both would fall
        // back to the sorted tail.
        auto words = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
        QHash<QString, QStringList> o;
        o.insert(QString(),
                 words("songId radio currentIndex queueLength playerSequenceLength materializedLength deferredLength "
                       "deferredHeadLength queueSettled playerVolume playerMatchesQueue crossfade shuffleEnabled "
                       "replayGain replayGainBoost replayGainLoudness replayGainLimiter proxy native queueFill counters "
                       "slowPersistence persistence playing processingState isLoading loadingSongId positionMs "
                       "bufferedPositionMs durationMs shuffleMode systemShuffleMode repeatMode sourceKind "
                       "positionOffsetMs lockCachingBypassed lockCachingBypassedSongIds cacheActivity "
                       "partialCacheBytes sidecarCacheActiveSongId sidecar fastSeekBridge playerPositionMs "
                       "playerBufferedPositionMs drawnBufferedPositionMs drawnAheadStartMs drawnAheadEndMs "
                       "cachedPlayablePositionMs cachedPlayableSource cachedExtentProbes userVolume "
                       "effectivePlayerVolume playbackSpeed playbackPitchSemitones lockPitchToSpeed playerSpeed "
                       "playerPitchFactor crossfadeSpeed crossfadePitchFactor seekPreview seekEvents anomalies "
                       "transportTrace seekBar cacheProgress positionStreamLastEmitAgoMs seek navigation queueLane "
                       "recovery queueRestoreOutcome queueRestoreDeferredReason queueRestoreRetries startupAttempts"));
        o.insert(QStringLiteral("radio"),
                 words("stationId stationName streamHost metadataSource nowPlayingTitle nowPlayingArtist "
                       "nowPlayingArtHost nowPlayingArtHash publishedArtHost publishedArtHash"));
        o.insert(QStringLiteral("crossfade"),
                 words("enabled active disabledReason lastFailure outgoing incoming inactiveDeckSequenceLength "
                       "inactiveDeckMatchesQueue activeDeckSources inactiveDeckSources phases"));
        o.insert(QStringLiteral("crossfade.outgoing"), words("playing volume positionMs"));
        o.insert(QStringLiteral("crossfade.incoming"), words("playing volume positionMs"));
        o.insert(QStringLiteral("crossfade.activeDeckSources"), words("writer follower copy other"));
        o.insert(QStringLiteral("crossfade.inactiveDeckSources"), words("writer follower copy other"));
        o.insert(QStringLiteral("replayGain"), words("mode resolvedMode source db cutDb boostDb offsetDb limited"));
        o.insert(QStringLiteral("proxy"), words("running port"));
        o.insert(QStringLiteral("native"), words("index shuffleEnabled sequenceIds effectiveIndices mpvTransport mpvCurrent"));
        o.insert(QStringLiteral("counters"),
                 words("tailReleases tailReleasedSongs tailDroppedSongs snapshotBroadcasts queueEmissions "
                       "queueEmittedItems timedPlayerOperations nativeMoves"));
        o.insert(QStringLiteral("persistence"), words("operations runMs byContext"));
        o.insert(QStringLiteral("cacheActivity"), words("status songId progress"));
        o.insert(QStringLiteral("sidecar"), words("paused bytesPerSecond"));
        o.insert(QStringLiteral("fastSeekBridge"), words("format offsetMs"));
        o.insert(QStringLiteral("seekPreview"), words("offsetMs bridge opened"));
        o.insert(QStringLiteral("seekBar"), words("songId bufferedMs"));
        o.insert(QStringLiteral("cacheProgress"), words("receivedBytes totalBytes"));
        o.insert(QStringLiteral("seek"), words("generation requestedPositionMs pending stage outcome recoveryAttempts"));
        o.insert(QStringLiteral("navigation"),
                 words("revision desiredIndex confirmedIndex pending pendingAgeMs supersededCount completedCount "
                       "timeoutCount pendingQueueMutations"));
        o.insert(QStringLiteral("recovery"), words("stage inProgress"));
        o.insert(QStringLiteral("startupAttempts"), words("attempt external sourceKind events"));
        // No list index appears in a place, so one entry serves every event of every attempt.
        o.insert(QStringLiteral("startupAttempts.events"), words("stage elapsedMs"));
        return o;
    }();
    return orders;
}

// Rebuilds one value and, through recursion, all below it. For example the top-level key
// "crossfade" is converted with place "crossfade", and its "outgoing" map with
// "crossfade.outgoing", which finds the order playing, volume, positionMs.
OrderedJson orderedDiagnosticsValue(const QVariant& value, const QString& place)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        OrderedJson out = OrderedJson::object();
        // A place without an entry yields an empty list, so all keys of such a map are written by
        // the second loop.
        const QStringList order = diagnosticsKeyOrders().value(place);
        auto placeOf = [&place](const QString& key) { return place.isEmpty() ? key : place + QLatin1Char('.') + key; };
        // A listed key that the map lacks is skipped, not written as null, so the list may name
        // keys that appear only in some states.
        for (const QString& key : order) {
            if (const auto it = map.constFind(key); it != map.constEnd()) {
                out[key.toStdString()] = orderedDiagnosticsValue(*it, placeOf(key));
            }
        }
        // QVariantMap iterates in ascending key order, which is what sorts the unlisted keys.
        // Given seek keys "stage", "alpha" and "pending", the output is pending, stage, alpha. A
        // new diagnostics key thus shows up even before it is added to the order.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!order.contains(it.key())) {
                out[it.key().toStdString()] = orderedDiagnosticsValue(it.value(), placeOf(it.key()));
            }
        }
        return out;
    }
    // The type ids are compared exactly: a QStringList does not enter this branch but is converted
    // as a whole by the last line, which is enough because it holds no maps to order.
    if (value.typeId() == QMetaType::QVariantList) {
        OrderedJson out = OrderedJson::array();
        for (const QVariant& entry : value.toList()) {
            out.push_back(orderedDiagnosticsValue(entry, place));
        }
        return out;
    }
    // Leaves end up here. An invalid QVariant becomes JSON null, so a key with no value stays
    // visible in the output.
    return orderedJsonFromQJson(QJsonValue::fromVariant(value));
}

} // namespace

OrderedJson orderedPlaybackDiagnostics(const QVariantMap& diagnostics)
{
    return orderedDiagnosticsValue(QVariant(diagnostics), QString());
}

TarloPlaybackHandler::~TarloPlaybackHandler() = default;

// The listener hears only later emissions, so a caller that needs the present state must obtain it
// separately. The connection ends when this handler or the context object is destroyed, or when
// the returned handle is disconnected.
QMetaObject::Connection TarloPlaybackHandler::watchEqualizerState(
    QObject* context, std::function<void(const EqApplicationState&)> onReport)
{
    return connect(this, &TarloPlaybackHandler::equalizerStateChanged, context, std::move(onReport));
}

// Both callbacks are replaced together, so passing an empty function removes the one held before.
// A mix already running is unaffected, since it works on its own copy.
void TarloPlaybackHandler::setPreferredMixCallbacks(PreferredMixCallback start, PreferredMixCallback toggle)
{
    startPreferredMix_ = std::move(start);
    togglePreferredMix_ = std::move(toggle);
}

QCoro::Task<void> TarloPlaybackHandler::startPreferredMix(QString seedSongId)
{
    // A copy: the call may install new callbacks while it runs.
    const PreferredMixCallback start = startPreferredMix_;
    // The local copy also lives in this coroutine's frame until the awaited task ends. A callback
    // that is itself a coroutine lambda reads its captures from that copy after each suspension,
    // so calling the member directly would leave them dangling once it was replaced.
    if (start) {
        QCoro::Task<void> running = start(std::move(seedSongId));
        // An exception from the callback's task passes through here to whoever awaits this one.
        co_await std::move(running);
    }
}

QCoro::Task<void> TarloPlaybackHandler::togglePreferredMix(QString seedSongId)
{
    // Copied for the same reason as in startPreferredMix: the callback may be replaced while its
    // task is suspended.
    const PreferredMixCallback toggle = togglePreferredMix_;
    if (toggle) {
        QCoro::Task<void> running = toggle(std::move(seedSongId));
        co_await std::move(running);
    }
}

} // namespace tarlo
