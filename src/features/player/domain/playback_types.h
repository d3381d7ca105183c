#pragma once

#include "audio/player/audio_player_types.h"
#include "common/error_description.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>
#include <random>
#include <stdexcept>

namespace tarlo {

// The extras of a queue item: keys in the order they were written; a key
// may be present with an absent (invalid) value.
class QueueItemExtras {
public:
    void set(const QString& key, const QVariant& value);
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    const QList<QPair<QString, QVariant>>& entries() const { return entries_; }
    bool operator==(const QueueItemExtras&) const = default;

private:
    QList<QPair<QString, QVariant>> entries_;
};

// One queue entry as the media session and the decks' tags carry it.
struct PlaybackQueueItem {
    QString id;
    QString title;
    std::optional<QString> album;
    std::optional<QString> artist;
    OptMicros duration;
    std::optional<QUrl> artUri;
    bool playable = true;
    QueueItemExtras extras;
    bool operator==(const PlaybackQueueItem&) const = default;
};

namespace playback_enums {
Q_NAMESPACE
enum class PlaybackSourceKind { file, directStream, lockCachedStream };
Q_ENUM_NS(PlaybackSourceKind)
enum class ShuffleModeValue { none, all };
Q_ENUM_NS(ShuffleModeValue)
enum class RepeatModeValue { none, one, all };
Q_ENUM_NS(RepeatModeValue)
enum class QueueDropReason { insert, rebuild, release };
Q_ENUM_NS(QueueDropReason)
enum class PlaybackNavigationOutcome { next, previous, restart, unavailableNext, unavailablePrevious };
Q_ENUM_NS(PlaybackNavigationOutcome)
enum class TransportVisualIntent { next, previous, restartCurrent, unavailableNext, unavailablePrevious };
Q_ENUM_NS(TransportVisualIntent)
enum class ManualTrackChangeDirection { next, previous };
Q_ENUM_NS(ManualTrackChangeDirection)
} // namespace playback_enums
// Apart from the others: the rows' QML reads it, and the others' shared
// member names would clash there.
namespace song_playback_indicator_enums {
Q_NAMESPACE
enum class SongPlaybackIndicatorState { current, loading, inactive };
Q_ENUM_NS(SongPlaybackIndicatorState)
} // namespace song_playback_indicator_enums
using playback_enums::ManualTrackChangeDirection;
using song_playback_indicator_enums::SongPlaybackIndicatorState;
using playback_enums::PlaybackNavigationOutcome;
using playback_enums::PlaybackSourceKind;
using playback_enums::QueueDropReason;
using playback_enums::RepeatModeValue;
using playback_enums::ShuffleModeValue;
using playback_enums::TransportVisualIntent;

QString sourceKindName(PlaybackSourceKind kind);

struct ResolvedPlaybackMetadata {
    std::optional<QString> format;
    std::optional<int> bitRate;
    std::optional<int> sampleRate;
    std::optional<bool> transcodingApplied;
    bool operator==(const ResolvedPlaybackMetadata&) const = default;
};

struct ResolvedPlaybackSource {
    PlaybackSourceKind kind = PlaybackSourceKind::directStream;
    QUrl uri;
    ResolvedPlaybackMetadata metadata;
    std::optional<QString> cachedFilePath;
    std::optional<QString> sidecarCacheFilePath;
    std::optional<QUrl> sidecarUri;
    Micros positionOffset{0};
    std::optional<QString> bridgeFormat;
    std::optional<int> bridgeBitRate;
    bool operator==(const ResolvedPlaybackSource&) const = default;
};

// The internet radio station that plays, with what it plays now.
struct RadioStationMetadata {
    QString stationId;
    QString stationName;
    QString streamUrl;
    std::optional<QString> homePageUrl;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> artUrl;
    bool operator==(const RadioStationMetadata&) const = default;
};

// Which media controls the OS and the desktop may offer.
struct TarloOsControlCapabilities {
    bool canPlay = false;
    bool canPause = false;
    bool canStop = false;
    bool canSeek = false;
    bool canSkipToNext = false;
    bool canSkipToPrevious = false;
    bool canChangeModes = false;
    bool operator==(const TarloOsControlCapabilities&) const = default;

    static const TarloOsControlCapabilities& none();
    static TarloOsControlCapabilities resolve(std::optional<int> index, Micros duration, bool isRadio, bool playing,
                                              ProcessingState state, int queueLength);
};

// What is playing as the screens see it. Positions are not compared.
struct PlaybackSnapshot {
    QStringList queueSongIds;
    std::optional<QString> currentSongId;
    std::optional<int> currentIndex;
    bool playing = false;
    ProcessingState processingState = ProcessingState::idle;
    Micros position{0};
    Micros duration{0};
    Micros bufferedPosition{0};
    ShuffleModeValue shuffleMode = ShuffleModeValue::none;
    RepeatModeValue repeatMode = RepeatModeValue::none;
    bool liked = false;
    std::optional<RadioStationMetadata> radioStation;
    bool isLoading = false;
    bool hasPendingLogicalQueue = false;
    std::optional<int> navigationTargetIndex;
    OptMicros pendingSeekTarget;
    std::optional<QString> loadingSongId;
    std::optional<QString> failedSongId;

    bool operator==(const PlaybackSnapshot& other) const;

    // The song after the current one, as the queue will play it.
    std::optional<QString> upcomingItemId() const;
    TarloOsControlCapabilities osControlCapabilities() const;
    // The current entry's place in another list of the same songs, found by
    // (id, occurrence) so a song queued twice keeps its own place.
    std::optional<int> resolveCurrentIndex(const QStringList& otherIds) const;
    std::optional<int> currentIndexIn(const QStringList& otherIds) const;
    SongPlaybackIndicatorState indicatorFor(const QStringList& rowIds, int rowIndex,
                                            std::optional<int> currentIndexInRows) const;
};

// How far the current song is buffered. The ahead range is a second
// buffered span past the cached part, from a stream that began at an offset.
struct PlaybackBufferState {
    std::optional<QString> songId;
    Micros bufferedPosition{0}; // never negative
    std::optional<Micros> aheadStart;
    std::optional<Micros> aheadEnd;
    bool operator==(const PlaybackBufferState&) const = default;
};

struct TransportVisualCue {
    int sequence = 0;
    TransportVisualIntent intent = TransportVisualIntent::next;
    std::optional<QString> itemId;
    bool operator==(const TransportVisualCue&) const = default;
};

struct QueueSongsDropped {
    QStringList songIds;
    QueueDropReason reason = QueueDropReason::release;
    bool operator==(const QueueSongsDropped&) const = default;
};

struct PlaybackNavigationDecision {
    int generation = 0;
    std::optional<int> target;
    PlaybackNavigationOutcome outcome = PlaybackNavigationOutcome::next;
    bool operator==(const PlaybackNavigationDecision&) const = default;
};


// Where a run of navigations is heading, so rapid presses step from the
// pending target rather than from what still plays.
class PlaybackNavigationIntent {
public:
    int generation() const { return generation_; }
    std::optional<int> target() const { return target_; }
    bool active() const { return active_; }

    PlaybackNavigationDecision begin(int target);
    PlaybackNavigationDecision decide(std::optional<int> current, Micros position, const QList<int>& order,
                                      bool isNext, bool loopAll);
    void complete(int generation);
    void reset();

private:
    int generation_ = 0;
    std::optional<int> target_;
    bool active_ = false;
};

struct QueueBatchEditResult {
    QStringList droppedSongIds;
    bool operator==(const QueueBatchEditResult&) const = default;
};

// The base of the engine's own failures.
class PlaybackEngineException : public std::runtime_error, public NamedError {
public:
    explicit PlaybackEngineException(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
    const char* typeName() const override { return "PlaybackEngineException"; }
};

class PlaybackSourceUnavailableException : public PlaybackEngineException {
public:
    using PlaybackEngineException::PlaybackEngineException;
    const char* typeName() const override { return "PlaybackSourceUnavailableException"; }
};

// "Try again later".
class PlaybackSourceTemporarilyUnavailableException : public PlaybackSourceUnavailableException {
public:
    using PlaybackSourceUnavailableException::PlaybackSourceUnavailableException;
    const char* typeName() const override { return "PlaybackSourceTemporarilyUnavailableException"; }
};

// A deck call ran past its deadline; the decks were rebuilt.
class PlaybackLoadTimeoutException : public PlaybackEngineException {
public:
    PlaybackLoadTimeoutException(QString operation, std::optional<QString> songId, std::chrono::milliseconds elapsed);
    const QString& operation() const { return operation_; }
    const std::optional<QString>& songId() const { return songId_; }
    std::chrono::milliseconds timeoutDuration() const { return elapsed_; }
    const char* typeName() const override { return "PlaybackLoadTimeoutException"; }

private:
    QString operation_;
    std::optional<QString> songId_;
    std::chrono::milliseconds elapsed_;
};

// A user selection that never started.
class PlaybackSelectionDroppedException : public PlaybackEngineException {
public:
    PlaybackSelectionDroppedException(QString songId, std::optional<QString> title);
    const QString& songId() const { return songId_; }
    const std::optional<QString>& title() const { return title_; }
    QString toString() const;
    const char* typeName() const override { return "PlaybackSelectionDroppedException"; }

private:
    QString songId_;
    std::optional<QString> title_;
};

// A navigation that could not be carried out (its text says why).
class PlaybackNavigationException : public PlaybackEngineException {
public:
    using PlaybackEngineException::PlaybackEngineException;
    const char* typeName() const override { return "PlaybackNavigationException"; }
};

// The radio stream's host is not allowed by the integration policy.
class RadioPlaybackBlockedException : public PlaybackEngineException {
public:
    using PlaybackEngineException::PlaybackEngineException;
    const char* typeName() const override { return "RadioPlaybackBlockedException"; }
};

// The radio stream could not be started.
class RadioPlaybackUnavailableException : public PlaybackEngineException {
public:
    using PlaybackEngineException::PlaybackEngineException;
    const char* typeName() const override { return "RadioPlaybackUnavailableException"; }
};

// Fisher-Yates over everything but position `first`, which leads.
template <typename T, typename Random>
QList<T> shuffledWithFirst(const QList<T>& entries, int first, Random& random)
{
    if (entries.size() < 2) {
        return entries;
    }
    QList<T> rest;
    for (int i = 0; i < entries.size(); ++i) {
        if (i != first) {
            rest.append(entries[i]);
        }
    }
    for (int i = int(rest.size()); i >= 2; --i) {
        std::uniform_int_distribution<int> pick(0, i - 1);
        const int j = pick(random);
        std::swap(rest[i - 1], rest[j]);
    }
    rest.prepend(entries[first]);
    return rest;
}

// The permutation that puts the current ids back in the unshuffled order,
// keeping songs added meanwhile after the song they followed. Entry i of the
// result is the position in `current` that goes to place i.
// Each id keyed by (id, occurrence of that id so far, from 0), so that a song
// queued twice is told apart by its place.
QList<QPair<QString, int>> occurrenceKeys(const QStringList& ids);
QList<int> restoreUnshuffledOrder(const QStringList& current, const QStringList& unshuffled);

} // namespace tarlo

Q_DECLARE_METATYPE(tarlo::PlaybackQueueItem)
Q_DECLARE_METATYPE(tarlo::PlaybackSnapshot)
Q_DECLARE_METATYPE(tarlo::TransportVisualCue)
Q_DECLARE_METATYPE(tarlo::PlaybackBufferState)
Q_DECLARE_METATYPE(tarlo::QueueSongsDropped)
