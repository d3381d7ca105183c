/*
 * Translates the player messages to and from ordered JSON maps. Reading goes through find(), which
 * reports a missing key and a null value alike; the typed readers built on it raise
 * AudioFormatError when a value has the wrong kind, and each fromMap decides whether an absent
 * value stays unset, takes a default or fails. In the other direction, helpers such as textOrNull
 * turn an unset optional into an explicit null. Messages that contain others, such as a load
 * request or a concatenating source, call the toMap or fromMap of their parts.
 */
#include "audio/player_interface/player_messages.h"

#include "audio/player_interface/audio_errors.h"

#include <cmath>

namespace tarlo {

namespace {

std::string key(const char* k) { return std::string(k); }

// Callers see one "absent" case for a missing key and for null. Anything but an object throws,
// even before the key is looked up. The result points into map, so it must not outlive it.
const OrderedJson* find(const OrderedJson& map, const char* k)
{
    if (!map.is_object()) {
        throw AudioFormatError(QStringLiteral("expected a map"));
    }
    auto it = map.find(key(k));
    if (it == map.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Reading a text where optInt expects a number for "duration" gives "type 'value' is not a subtype
// of 'int' for 'duration'"; the first name is fixed and does not show the real type. Being
// noreturn, it lets callers end without a return statement.
[[noreturn]] void typeFailure(const char* k, const char* expected)
{
    throw AudioFormatError(QStringLiteral("type '%1' is not a subtype of '%2' for '%3'")
                               .arg(QStringLiteral("value"), QString::fromLatin1(expected), QString::fromLatin1(k)));
}

OrderedJson textOrNull(const std::optional<QString>& v)
{
    return v ? OrderedJson(v->toStdString()) : OrderedJson(nullptr);
}
template <typename T>
OrderedJson numOrNull(const std::optional<T>& v)
{
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
OrderedJson microsOrNull(const OptMicros& v)
{
    return v ? OrderedJson(static_cast<qint64>(v->count())) : OrderedJson(nullptr);
}
OrderedJson intList(const QList<int>& list)
{
    OrderedJson out = OrderedJson::array();
    for (int v : list) {
        out.push_back(v);
    }
    return out;
}

// A negative duration counts as unknown: -1 gives nullopt, while 0 is kept as a real duration of
// zero. Positions are read with optInt directly and keep their sign.
OptMicros readDuration(const OrderedJson& map, const char* k)
{
    auto v = map_read::optInt(map, k);
    if (!v || *v < 0) {
        return std::nullopt;
    }
    return Micros(*v);
}

// Integer fields of the equalizer messages accept any number and truncate.
std::optional<qint64> eqInt(const OrderedJson& map, const char* k)
{
    const OrderedJson* v = find(map, k);
    if (!v) {
        return std::nullopt;
    }
    // Integers are read without a detour through double, which could not hold every value above
    // 2^53 exactly.
    if (v->is_number_integer()) {
        return v->get<qint64>();
    }
    // Truncation goes toward zero: 48000.7 becomes 48000 and -1.5 becomes -1.
    if (v->is_number()) {
        return static_cast<qint64>(std::trunc(v->get<double>()));
    }
    typeFailure(k, "num");
}

// For fields that a message cannot do without: missing and null both throw, with the same text as
// a value of the wrong type.
qint64 eqIntRequired(const OrderedJson& map, const char* k)
{
    auto v = eqInt(map, k);
    if (!v) {
        typeFailure(k, "num");
    }
    return *v;
}

} // namespace

namespace map_read {

// Strict, unlike eqInt: a number stored as floating point, such as 5.0, is rejected even when it
// has no fraction.
std::optional<qint64> optInt(const OrderedJson& map, const char* k)
{
    const OrderedJson* v = find(map, k);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_number_integer()) {
        typeFailure(k, "int");
    }
    return v->get<qint64>();
}

// Integers are accepted too, so a volume sent as 1 reads as 1.0.
std::optional<double> optDouble(const OrderedJson& map, const char* k)
{
    const OrderedJson* v = find(map, k);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_number()) {
        typeFailure(k, "double");
    }
    return v->get<double>();
}

// Numbers are not converted: 0 or 1 in place of false or true throws.
std::optional<bool> optBool(const OrderedJson& map, const char* k)
{
    const OrderedJson* v = find(map, k);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        typeFailure(k, "bool");
    }
    return v->get<bool>();
}

// An empty string is a present value and stays distinct from nullopt.
std::optional<QString> optText(const OrderedJson& map, const char* k)
{
    const OrderedJson* v = find(map, k);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        typeFailure(k, "String");
    }
    return QString::fromStdString(v->get<std::string>());
}

} // namespace map_read

using namespace map_read;

OrderedJson PlaybackEventMessage::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["processingState"] = static_cast<int>(processingState);
    // An invalid time is written as 0, which fromMap reads back as the epoch, a valid time.
    m["updateTime"] = updateTime.isValid() ? updateTime.toMSecsSinceEpoch() : 0;
    m["updatePosition"] = static_cast<qint64>(updatePosition.count());
    m["bufferedPosition"] = static_cast<qint64>(bufferedPosition.count());
    m["duration"] = microsOrNull(duration);
    // Info and headers are independent: either can be null inside a present icyMetadata, which
    // differs from icyMetadata being null as a whole.
    if (icyMetadata) {
        OrderedJson icy = OrderedJson::object();
        if (icyMetadata->info) {
            // A brace list made only of pairs that start with a string becomes a JSON object, not
            // an array. Unset members keep their key with a null value.
            icy["info"] = {{"title", textOrNull(icyMetadata->info->title)}, {"url", textOrNull(icyMetadata->info->url)}};
        } else {
            icy["info"] = nullptr;
        }
        if (icyMetadata->headers) {
            const auto& h = *icyMetadata->headers;
            icy["headers"] = {{"bitrate", numOrNull(h.bitrate)}, {"genre", textOrNull(h.genre)},
                              {"name", textOrNull(h.name)}, {"metadataInterval", numOrNull(h.metadataInterval)},
                              {"url", textOrNull(h.url)}, {"isPublic", numOrNull(h.isPublic)}};
        } else {
            icy["headers"] = nullptr;
        }
        m["icyMetadata"] = icy;
    } else {
        m["icyMetadata"] = nullptr;
    }
    m["currentIndex"] = numOrNull(currentIndex);
    m["androidAudioSessionId"] = numOrNull(androidAudioSessionId);
    m["errorCode"] = numOrNull(errorCode);
    m["errorMessage"] = textOrNull(errorMessage);
    return m;
}

PlaybackEventMessage PlaybackEventMessage::fromMap(const OrderedJson& map)
{
    PlaybackEventMessage e;
    const auto state = optInt(map, "processingState").value_or(0);
    // The cast below would accept any number, so the range is checked first. The accepted values
    // are 0 to 4, and an absent state counts as 0.
    if (state < 0 || state > 4) {
        throw AudioFormatError(QStringLiteral("processingState out of range"));
    }
    e.processingState = static_cast<ProcessingStateMessage>(state);
    e.updateTime = QDateTime::fromMSecsSinceEpoch(optInt(map, "updateTime").value_or(0));
    e.updatePosition = Micros(optInt(map, "updatePosition").value_or(0));
    e.bufferedPosition = Micros(optInt(map, "bufferedPosition").value_or(0));
    e.duration = readDuration(map, "duration");
    // An empty map still yields a present icyMetadata with neither info nor headers; only a
    // missing key or null leaves it unset.
    if (const OrderedJson* icy = find(map, "icyMetadata")) {
        IcyMetadataMessage meta;
        if (const OrderedJson* info = find(*icy, "info")) {
            meta.info = IcyInfoMessage{optText(*info, "title"), optText(*info, "url")};
        }
        if (const OrderedJson* h = find(*icy, "headers")) {
            IcyHeadersMessage headers;
            if (auto b = optInt(*h, "bitrate")) headers.bitrate = static_cast<int>(*b);
            headers.genre = optText(*h, "genre");
            headers.name = optText(*h, "name");
            if (auto mi = optInt(*h, "metadataInterval")) headers.metadataInterval = static_cast<int>(*mi);
            headers.url = optText(*h, "url");
            headers.isPublic = optBool(*h, "isPublic");
            meta.headers = headers;
        }
        e.icyMetadata = meta;
    }
    // The assignment runs only when a value is there, so a missing index keeps the state the
    // message was constructed with.
    if (auto v = optInt(map, "currentIndex")) e.currentIndex = static_cast<int>(*v);
    if (auto v = optInt(map, "androidAudioSessionId")) e.androidAudioSessionId = static_cast<int>(*v);
    if (auto v = optInt(map, "errorCode")) e.errorCode = static_cast<int>(*v);
    e.errorMessage = optText(map, "errorMessage");
    return e;
}

// Absent keys supply no default here, so a receiver can tell a setting that was not reported from
// one reported as false or 0.
PlayerDataMessage PlayerDataMessage::fromMap(const OrderedJson& map)
{
    PlayerDataMessage d;
    d.playing = optBool(map, "playing");
    d.volume = optDouble(map, "volume");
    d.speed = optDouble(map, "speed");
    d.pitch = optDouble(map, "pitch");
    if (auto v = optInt(map, "loopMode")) d.loopMode = static_cast<LoopModeMessage>(*v);
    if (auto v = optInt(map, "shuffleMode")) d.shuffleMode = static_cast<ShuffleModeMessage>(*v);
    return d;
}

QString AudioSourceMessage::typeName() const
{
    // With no default case, a compiler can warn when a new kind is not handled; the return below
    // covers numbers outside the enum.
    switch (kind) {
    case Kind::progressive: return QStringLiteral("ProgressiveAudioSourceMessage");
    case Kind::dash: return QStringLiteral("DashAudioSourceMessage");
    case Kind::hls: return QStringLiteral("HlsAudioSourceMessage");
    case Kind::concatenating: return QStringLiteral("ConcatenatingAudioSourceMessage");
    }
    return {};
}

OrderedJson AudioSourceMessage::toMap() const
{
    OrderedJson m = OrderedJson::object();
    // Indexed by the number of the kind, so the order here must match the enum's values. A new
    // kind needs its entry at the same position.
    static const char* const kTypes[] = {"progressive", "dash", "hls", "concatenating"};
    m["type"] = kTypes[static_cast<int>(kind)];
    m["id"] = id.toStdString();
    // A concatenating source converts its children recursively, in list order, and returns early:
    // its own map has no uri, headers or replayGainDb key.
    if (kind == Kind::concatenating) {
        OrderedJson list = OrderedJson::array();
        for (const auto& child : children) {
            list.push_back(child.toMap());
        }
        m["children"] = list;
        m["useLazyPreparation"] = useLazyPreparation;
        m["shuffleOrder"] = intList(shuffleOrder);
        return m;
    }
    m["uri"] = uri.toStdString();
    if (headers) {
        OrderedJson h = OrderedJson::object();
        for (const auto& [k, v] : *headers) {
            h[k.toStdString()] = v.toStdString();
        }
        m["headers"] = h;
    } else {
        m["headers"] = nullptr;
    }
    m["replayGainDb"] = numOrNull(replayGainDb);
    // Three outcomes: dash and hls sources have no options key, a progressive source without
    // options has a null one, and one with options has a map whose first entry carries the flag.
    if (kind == Kind::progressive) {
        if (options) {
            m["options"] = {{"androidUseDefaultLoadErrorHandling", *options},
                            {"androidExtractorOptions", nullptr},
                            {"darwinAssetOptions", nullptr}};
        } else {
            m["options"] = nullptr;
        }
    }
    return m;
}

OrderedJson LoadRequest::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["audioSource"] = audioSource.toMap();
    m["initialPosition"] = microsOrNull(initialPosition);
    m["initialIndex"] = numOrNull(initialIndex);
    return m;
}

// A missing, null or negative duration gives a response without a duration instead of an error.
LoadResponse LoadResponse::fromMap(const OrderedJson& map)
{
    return LoadResponse{readDuration(map, "duration")};
}

OrderedJson SeekRequest::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["position"] = static_cast<qint64>(position.count());
    m["index"] = numOrNull(index);
    return m;
}

OrderedJson EqualizerFilterMessage::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["type"] = type.toStdString();
    m["frequencyHz"] = frequencyHz;
    m["gainDb"] = gainDb;
    m["q"] = q;
    m["enabled"] = enabled;
    return m;
}

OrderedJson EqualizerConfigurationMessage::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["enabled"] = enabled;
    m["preampDb"] = preampDb;
    m["autoHeadroom"] = autoHeadroom;
    OrderedJson list = OrderedJson::array();
    // Disabled filters are written as well, and the order of the list is kept, so the receiver
    // gets the configuration entry by entry.
    for (const auto& f : filters) {
        list.push_back(f.toMap());
    }
    m["filters"] = list;
    return m;
}

OrderedJson EqualizerFormatStreamMessage::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["sampleRate"] = sampleRate;
    m["channels"] = channels;
    m["processedFrames"] = processedFrames;
    m["levelDeltaDb"] = numOrNull(levelDeltaDb);
    return m;
}

// The three counts are required and may arrive as floating-point numbers, which are truncated;
// only levelDeltaDb may be absent.
EqualizerFormatStreamMessage EqualizerFormatStreamMessage::fromMap(const OrderedJson& map)
{
    EqualizerFormatStreamMessage s;
    s.sampleRate = static_cast<int>(eqIntRequired(map, "sampleRate"));
    s.channels = static_cast<int>(eqIntRequired(map, "channels"));
    s.processedFrames = eqIntRequired(map, "processedFrames");
    s.levelDeltaDb = optDouble(map, "levelDeltaDb");
    return s;
}

EqualizerStateMessage EqualizerStateMessage::fromMap(const OrderedJson& map)
{
    EqualizerStateMessage s;
    auto enabled = optBool(map, "enabled");
    // The one top-level field that must be present; without it the whole state is refused.
    if (!enabled) {
        typeFailure("enabled", "bool");
    }
    s.enabled = *enabled;
    s.sampleRate = optDouble(map, "sampleRate");
    s.responseSampleRate = optDouble(map, "responseSampleRate");
    // Fields read with value_or cannot tell an absent value from a reported 0 or false. Those
    // assigned straight from a reader, such as levelDeltaDb, stay unset when absent.
    s.headroomDb = optDouble(map, "headroomDb").value_or(0.0);
    s.reason = optText(map, "reason");
    s.pending = optBool(map, "pending").value_or(false);
    s.replayGainCurrentKey = optText(map, "replayGainCurrentKey");
    s.replayGainAppliedDb = optDouble(map, "replayGainAppliedDb").value_or(0.0);
    s.boostRequestedDb = optDouble(map, "boostRequestedDb").value_or(0.0);
    s.boostAppliedDb = optDouble(map, "boostAppliedDb").value_or(0.0);
    s.boostClipSamples = eqInt(map, "boostClipSamples").value_or(0);
    s.limitedFrames = eqInt(map, "limitedFrames").value_or(0);
    s.boostGuarded = optBool(map, "boostGuarded").value_or(false);
    s.replayGainCutDb = optDouble(map, "replayGainCutDb");
    s.replayGainNextCutDb = optDouble(map, "replayGainNextCutDb");
    s.processedFrames = eqInt(map, "processedFrames");
    s.levelDeltaDb = optDouble(map, "levelDeltaDb");
    s.resetCount = eqInt(map, "resetCount");
    s.tapPrepareCount = eqInt(map, "tapPrepareCount");
    s.flushCount = eqInt(map, "flushCount");
    // A missing list stays unset, while an empty array gives an empty list. A null inside the
    // array is not skipped: like any other entry that is not a number, it fails the whole message.
    if (const OrderedJson* gaps = find(map, "transitionGapsMs")) {
        if (!gaps->is_array()) {
            typeFailure("transitionGapsMs", "List");
        }
        QList<double> list;
        for (const auto& g : *gaps) {
            if (!g.is_number()) {
                typeFailure("transitionGapsMs", "num");
            }
            list.append(g.get<double>());
        }
        s.transitionGapsMs = list;
    }
    s.pitchCents = eqInt(map, "pitchCents");
    // A value of the wrong type is ignored here and for frequencyScale, leaving the field as it
    // was, where the typed readers would throw.
    if (const OrderedJson* v = find(map, "timePitchAlgorithm"); v && v->is_string()) {
        s.timePitchAlgorithm = QString::fromStdString(v->get<std::string>());
    }
    if (const OrderedJson* v = find(map, "frequencyScale"); v && v->is_number()) {
        s.frequencyScale = v->get<double>();
    }
    s.pitchActive = optBool(map, "pitchActive");
    s.pitchLatencyFrames = eqInt(map, "pitchLatencyFrames");
    s.pitchResetCount = eqInt(map, "pitchResetCount");
    s.pitchInputHz = optDouble(map, "pitchInputHz");
    s.pitchOutputHz = optDouble(map, "pitchOutputHz");
    s.pitchPullMismatches = eqInt(map, "pitchPullMismatches");
    s.pitchReason = optText(map, "pitchReason");
    if (const OrderedJson* streams = find(map, "formatStreams")) {
        if (!streams->is_array()) {
            typeFailure("formatStreams", "List");
        }
        QList<EqualizerFormatStreamMessage> list;
        // Each entry must be a map with its three required counts, so one incomplete stream makes
        // the whole state unreadable.
        for (const auto& f : *streams) {
            list.append(EqualizerFormatStreamMessage::fromMap(f));
        }
        s.formatStreams = list;
    }
    s.unmatchedFrames = eqInt(map, "unmatchedFrames");
    s.overlapBlocks = eqInt(map, "overlapBlocks");
    s.livePipelines = eqInt(map, "livePipelines");
    s.prepareCalls = eqInt(map, "prepareCalls");
    s.unprepareCalls = eqInt(map, "unprepareCalls");
    s.clampedUnprepares = eqInt(map, "clampedUnprepares");
    return s;
}

namespace {
template <typename M>
bool sameEntries(const M& a, const M& b)
{
    // With unique keys, equal sizes and every entry of a found in b are enough; b need not be
    // walked. The maps {x: 1, y: 2} and {x: 1, z: 2} have equal sizes but differ at y.
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        // Values are compared exactly, with no tolerance for rounding.
        if (it == b.end() || !(it->second == v)) {
            return false;
        }
    }
    return true;
}

// Entries are added in the iteration order of m, with the keys converted to UTF-8 text. An empty
// map gives an empty object, not null.
template <typename M>
OrderedJson mapJson(const M& m)
{
    OrderedJson out = OrderedJson::object();
    for (const auto& [k, v] : m) {
        out[k.toStdString()] = v;
    }
    return out;
}
} // namespace

bool SetReplayGainBoostRequest::operator==(const SetReplayGainBoostRequest& other) const
{
    // The order of entries in the two maps plays no part, so requests built in a different order
    // can still be equal.
    return currentDb == other.currentDb && sameEntries(byUri, other.byUri)
        && sameEntries(durationMsByUri, other.durationMsByUri);
}

OrderedJson SetReplayGainBoostRequest::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["currentDb"] = currentDb;
    m["byUri"] = mapJson(byUri);
    m["durationMsByUri"] = mapJson(durationMsByUri);
    return m;
}

bool SetReplayGainLevelsRequest::operator==(const SetReplayGainLevelsRequest& other) const
{
    // The same levels with a different live flag count as a different request.
    return live == other.live && sameEntries(byId, other.byId) && sameEntries(byUri, other.byUri);
}

OrderedJson SetReplayGainLevelsRequest::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["byId"] = mapJson(byId);
    m["byUri"] = mapJson(byUri);
    m["live"] = live;
    return m;
}

OrderedJson InitRequest::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m["id"] = id.toStdString();
    // An unset configuration leaves the key out altogether, unlike the other optional values in
    // these maps, which are written as null.
    if (equalizerConfiguration) {
        m["equalizerConfiguration"] = equalizerConfiguration->toMap();
    }
    // These load settings are constants: of the whole map, only id and equalizerConfiguration come
    // from the request.
    OrderedJson load = OrderedJson::object();
    load["minBufferDuration"] = 180000000;
    load["maxBufferDuration"] = 180000000;
    load["bufferForPlaybackDuration"] = 2500000;
    load["bufferForPlaybackAfterRebufferDuration"] = 5000000;
    load["targetBufferBytes"] = 33554432;
    load["prioritizeTimeOverSizeThresholds"] = false;
    load["backBufferDuration"] = 0;
    OrderedJson config = OrderedJson::object();
    config["darwinLoadControl"] = nullptr;
    config["androidLoadControl"] = load;
    config["androidLivePlaybackSpeedControl"] = nullptr;
    m["audioLoadConfiguration"] = config;
    // Empty lists and nulls are written out, so these keys are present in each init map even
    // though they carry no settings.
    m["androidAudioEffects"] = OrderedJson::array();
    m["darwinAudioEffects"] = OrderedJson::array();
    m["androidAudioOffloadPreferences"] = nullptr;
    m["androidOffloadSchedulingEnabled"] = false;
    m["useLazyPreparation"] = true;
    return m;
}

} // namespace tarlo
