/*
 * Declares the values exchanged with the player's back end, mostly plain structs that convert to
 * or from an OrderedJson map. Requests such as LoadRequest and SeekRequest are turned into maps by
 * toMap, with a tree of AudioSourceMessage nested inside where needed, while events and states
 * such as PlaybackEventMessage and EqualizerStateMessage are built from maps by fromMap. Fields
 * that may be absent are optionals, which keeps "no value" apart from zero, false or an empty
 * text. Positions and durations are in microseconds unless the field name carries another unit.
 */
#pragma once

#include "common/ordered_json.h"

#include <QDateTime>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

using Micros = std::chrono::microseconds;
using OptMicros = std::optional<Micros>;

namespace player_messages {
// Gives the namespace its own meta-object. Q_ENUM_NS needs it, and so does QMetaEnum::fromType in
// enumText, which would not compile for an unregistered enum.
Q_NAMESPACE
enum class ProcessingStateMessage { idle, loading, buffering, ready, completed };
// Registration makes the enumerator names readable at run time, so renaming an enumerator also
// changes the text enumText returns.
Q_ENUM_NS(ProcessingStateMessage)
enum class LoopModeMessage { off, one, all };
Q_ENUM_NS(LoopModeMessage)
enum class ShuffleModeMessage { none, all };
Q_ENUM_NS(ShuffleModeMessage)
} // namespace player_messages

using player_messages::LoopModeMessage;
using player_messages::ProcessingStateMessage;
using player_messages::ShuffleModeMessage;

// "ProcessingStateMessage.ready" and the like.
template <typename E>
QString enumText(E value)
{
    // The name comes without its namespace, so LoopModeMessage::one gives "LoopModeMessage.one". A
    // number that matches no enumerator has no key: valueToKey returns null and the text ends at
    // the dot.
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.name()) + QLatin1Char('.')
        + QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

struct IcyInfoMessage {
    std::optional<QString> title;
    std::optional<QString> url;
    // An absent optional equals only another absent one, so a missing title and an empty title
    // make two infos differ.
    bool operator==(const IcyInfoMessage&) const = default;
};

struct IcyHeadersMessage {
    std::optional<int> bitrate;
    std::optional<QString> genre;
    std::optional<QString> name;
    std::optional<int> metadataInterval;
    std::optional<QString> url;
    std::optional<bool> isPublic;
    bool operator==(const IcyHeadersMessage&) const = default;
};

struct IcyMetadataMessage {
    std::optional<IcyInfoMessage> info;
    std::optional<IcyHeadersMessage> headers;
    bool operator==(const IcyMetadataMessage&) const = default;
};

struct PlaybackEventMessage {
    ProcessingStateMessage processingState = ProcessingStateMessage::idle;
    QDateTime updateTime;
    Micros updatePosition{0};
    Micros bufferedPosition{0};
    OptMicros duration;
    std::optional<IcyMetadataMessage> icyMetadata;
    std::optional<int> currentIndex;
    std::optional<int> androidAudioSessionId;
    std::optional<int> errorCode;
    std::optional<QString> errorMessage;
    // updateTime takes part in the comparison, so two events alike in everything but their time
    // are unequal.
    bool operator==(const PlaybackEventMessage&) const = default;

    OrderedJson toMap() const;
    static PlaybackEventMessage fromMap(const OrderedJson& map);
};

// A default-constructed message carries no setting at all. A reader has to test each optional
// before using it, since an absent `playing` is not the same as false.
struct PlayerDataMessage {
    std::optional<bool> playing;
    std::optional<double> volume;
    std::optional<double> speed;
    std::optional<double> pitch;
    std::optional<LoopModeMessage> loopMode;
    std::optional<ShuffleModeMessage> shuffleMode;
    bool operator==(const PlayerDataMessage&) const = default;

    static PlayerDataMessage fromMap(const OrderedJson& map);
};

using HeaderMap = std::map<QString, QString>;

// The back end's view of an audio source. One type for every kind; `kind`
// says which fields mean something.
struct AudioSourceMessage {
    enum class Kind { progressive, dash, hls, concatenating };
    Kind kind = Kind::progressive;
    QString id;
    // URI kinds
    QString uri;
    std::optional<HeaderMap> headers;
    std::optional<double> replayGainDb;
    // progressive only: androidUseDefaultLoadErrorHandling
    std::optional<bool> options;
    // concatenating only
    QList<AudioSourceMessage> children;
    bool useLazyPreparation = true;
    QList<int> shuffleOrder;

    // Tests for the one kind that is not a URI, so a kind added to the enum counts as a URI kind
    // until this line changes.
    bool isUri() const { return kind != Kind::concatenating; }
    QString typeName() const;
    // Compares every field whatever the kind, and children recursively. Two progressive sources
    // with the same URI are still unequal if one carries a shuffleOrder that its kind gives no
    // meaning to.
    bool operator==(const AudioSourceMessage&) const = default;
    OrderedJson toMap() const;
};

struct LoadRequest {
    AudioSourceMessage audioSource;
    // No value differs from a position of zero, so a request can leave the start position
    // unstated.
    OptMicros initialPosition;
    std::optional<int> initialIndex;
    OrderedJson toMap() const;
};
struct LoadResponse {
    OptMicros duration;
    static LoadResponse fromMap(const OrderedJson& map);
};

struct SeekRequest {
    Micros position{0};
    std::optional<int> index;
    OrderedJson toMap() const;
};

struct ConcatenatingInsertAllRequest {
    QString id;
    int index = 0;
    QList<AudioSourceMessage> children;
    QList<int> shuffleOrder;
};
struct ConcatenatingRemoveRangeRequest {
    QString id;
    int startIndex = 0;
    int endIndex = 0;
    QList<int> shuffleOrder;
};
struct ConcatenatingMoveRequest {
    QString id;
    int currentIndex = 0;
    int newIndex = 0;
    QList<int> shuffleOrder;
};

struct EqualizerFilterMessage {
    QString type;
    double frequencyHz = 0;
    double gainDb = 0;
    double q = 1;
    bool enabled = true;
    // Doubles compare exactly: gains of 3.0 and 3.0001 make two filters different, and a NaN makes
    // a filter unequal even to itself.
    bool operator==(const EqualizerFilterMessage&) const = default;
    OrderedJson toMap() const;
};

struct EqualizerConfigurationMessage {
    bool enabled = false;
    double preampDb = 0;
    bool autoHeadroom = false;
    QList<EqualizerFilterMessage> filters;
    bool operator==(const EqualizerConfigurationMessage&) const = default;
    OrderedJson toMap() const;
    // The defaults are the "none" value: disabled, no preamp, no headroom, no filters. A
    // configuration that is disabled but still holds one filter does not equal it.
    static EqualizerConfigurationMessage none() { return {}; }
};

struct EqualizerFormatStreamMessage {
    int sampleRate = 0;
    int channels = 0;
    qint64 processedFrames = 0;
    std::optional<double> levelDeltaDb;
    bool operator==(const EqualizerFormatStreamMessage&) const = default;
    OrderedJson toMap() const;
    OrderedJson toJson() const { return toMap(); }
    static EqualizerFormatStreamMessage fromMap(const OrderedJson& map);
};

// Plain fields fall back to their defaults, while the optionals can say that a figure was not
// reported. A processedFrames of 0 is therefore a reported count, not a missing one.
struct EqualizerStateMessage {
    bool enabled = false;
    std::optional<double> sampleRate;
    std::optional<double> responseSampleRate;
    double headroomDb = 0.0;
    std::optional<QString> reason;
    bool pending = false;
    std::optional<QString> replayGainCurrentKey;
    double replayGainAppliedDb = 0.0;
    double boostRequestedDb = 0.0;
    double boostAppliedDb = 0.0;
    qint64 boostClipSamples = 0;
    qint64 limitedFrames = 0;
    bool boostGuarded = false;
    std::optional<double> replayGainCutDb;
    std::optional<double> replayGainNextCutDb;
    std::optional<qint64> processedFrames;
    std::optional<double> levelDeltaDb;
    std::optional<qint64> resetCount;
    std::optional<qint64> tapPrepareCount;
    std::optional<qint64> flushCount;
    std::optional<QList<double>> transitionGapsMs;
    std::optional<qint64> pitchCents;
    std::optional<QString> timePitchAlgorithm;
    std::optional<double> frequencyScale;
    std::optional<bool> pitchActive;
    std::optional<qint64> pitchLatencyFrames;
    std::optional<qint64> pitchResetCount;
    std::optional<double> pitchInputHz;
    std::optional<double> pitchOutputHz;
    std::optional<qint64> pitchPullMismatches;
    std::optional<QString> pitchReason;
    // Has two kinds of nothing: no value, and a list with no streams. They compare as different.
    std::optional<QList<EqualizerFormatStreamMessage>> formatStreams;
    std::optional<qint64> unmatchedFrames;
    std::optional<qint64> overlapBlocks;
    std::optional<qint64> livePipelines;
    std::optional<qint64> prepareCalls;
    std::optional<qint64> unprepareCalls;
    std::optional<qint64> clampedUnprepares;
    // The running counters are compared too, so two states that differ only in processedFrames are
    // unequal.
    bool operator==(const EqualizerStateMessage&) const = default;

    static EqualizerStateMessage fromMap(const OrderedJson& map);
};

// Maps keyed by URI or id, compared entry by entry.
using DbMap = std::map<QString, double>;
using MsMap = std::map<QString, qint64>;

struct SetReplayGainBoostRequest {
    double currentDb = 0;
    // std::map keeps its keys sorted, so the order in which entries were added does not affect a
    // comparison.
    DbMap byUri;
    MsMap durationMsByUri;
    // NaN equals nothing, so a NaN request is always sent again.
    bool operator==(const SetReplayGainBoostRequest& other) const;
    OrderedJson toMap() const;
};

struct SetReplayGainLevelsRequest {
    DbMap byId;
    DbMap byUri;
    bool live = false;
    bool operator==(const SetReplayGainLevelsRequest& other) const;
    OrderedJson toMap() const;
};

struct InitRequest {
    QString id;
    // No value is not the same as EqualizerConfigurationMessage::none(), which is a present
    // configuration that is switched off.
    std::optional<EqualizerConfigurationMessage> equalizerConfiguration;
    OrderedJson toMap() const;
};

struct DisposePlayerRequest {
    QString id;
};

// Fails with AudioFormatError on a value of the wrong type.
namespace map_read {
// Yields 64 bits. Storing the result in an int field such as errorCode or currentIndex narrows it.
std::optional<qint64> optInt(const OrderedJson& map, const char* key);
std::optional<double> optDouble(const OrderedJson& map, const char* key);
std::optional<bool> optBool(const OrderedJson& map, const char* key);
std::optional<QString> optText(const OrderedJson& map, const char* key);
} // namespace map_read

} // namespace tarlo
