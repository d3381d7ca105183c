/*
 * Reads ListenBrainz playlists and their tracks from JSON whose fields may sit in several places
 * or have several types. The parse functions pick the list of playlist objects from a response,
 * ListenBrainzPlaylist::fromJson reads each one, and that calls the track reader for its entries.
 * Underneath, at() walks the document without failing, stringValue and intValue convert loosely
 * typed values, and additionalMetadata flattens the extension maps into one lookup table. The
 * remaining methods compare and copy the resolved recommendations and filter their songs.
 */
#include "api/models/listenbrainz_models.h"

#include "api/models/model_support.h"
#include "utils/checked_number.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarlo {

namespace {

// JSPF playlist extension key defined by the ListenBrainz documentation.
constexpr char kPlaylistExtension[] = "https://musicbrainz.org/doc/jspf#playlist";

// One shared null that outlives every caller, so at() can return a reference even when nothing was
// found and calls to at() can be chained without checks between them.
const OrderedJson& nullJson()
{
    static const OrderedJson null;
    return null;
}

// The member under key, or null for a missing key or a value that is no object.
const OrderedJson& at(const OrderedJson& object, const char* key)
{
    if (!object.is_object()) {
        return nullJson();
    }
    const auto found = object.find(key);
    // Refers into object and copies nothing. When object is a temporary, such as a flatMap result,
    // the reference must be used up within the same full expression.
    return found == object.end() ? nullJson() : *found;
}

// Renders a scalar as trimmed text: 5 and 5.0 both give "5", and true gives "true". Null, arrays,
// objects and blank strings give nullopt, which lets firstText move on to its next candidate.
std::optional<QString> stringValue(const OrderedJson& value)
{
    QString text;
    if (value.is_string()) {
        text = qStringOf(value);
    } else if (value.is_number_integer() && value.is_number_unsigned()) {
        // Tested before the signed branch because is_number_integer also holds for unsigned
        // values, and one above the int64 maximum would not survive a signed read.
        text = QString::number(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        text = QString::number(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        const auto whole = truncatedInRange<qint64>(number);
        // Whole floats below 1e15 in magnitude are printed as integers, so an id sent as
        // 123456789.0 becomes "123456789" and not exponent notation.
        text = whole && *whole == number && std::fabs(number) < 1e15 ? QString::number(*whole)
                                                                      : QString::number(number);
    } else if (value.is_boolean()) {
        text = value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        return std::nullopt;
    }
    text = text.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Accepts a list or a single scalar. ["a", "", null, 5] gives "a" and "5", while a bare "a" gives
// a list of one.
QStringList stringList(const OrderedJson& value)
{
    QStringList out;
    if (value.is_array()) {
        for (const OrderedJson& element : value) {
            if (auto text = stringValue(element)) {
                out.append(*text);
            }
        }
    } else if (auto text = stringValue(value)) {
        out.append(*text);
    }
    return out;
}

// Reads integers, floats and whole numbers as text. An unsigned value above the qint64 maximum
// gives nullopt instead of wrapping to a negative, and text such as "3.5" or "true" fails to
// parse.
std::optional<qint64> intValue(const OrderedJson& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return static_cast<qint64>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number()) {
        return roundedInRange<qint64>(value.get<double>());
    }
    const auto text = stringValue(value);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 parsed = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Copies out the object elements of an array and drops the others; a lone object becomes a list of
// one, and anything else gives an empty list.
QList<OrderedJson> mapListOf(const OrderedJson& value)
{
    QList<OrderedJson> out;
    if (value.is_array()) {
        for (const OrderedJson& element : value) {
            if (element.is_object()) {
                out.append(element);
            }
        }
    } else if (value.is_object()) {
        out.append(value);
    }
    return out;
}

// Nested maps contribute their entries in document order; a later key
// overwrites an earlier one.
OrderedJson flatMap(const OrderedJson& value)
{
    OrderedJson out = OrderedJson::object();
    if (!value.is_object()) {
        return out;
    }
    // Removes one level of nesting only: {"a":1,"x":{"a":2,"b":{"c":3}}} becomes
    // {"a":2,"b":{"c":3}}. The key "x" itself is lost.
    for (const auto& [key, entry] : value.items()) {
        if (entry.is_object()) {
            for (const auto& [nestedKey, nested] : entry.items()) {
                out[nestedKey] = nested;
            }
        } else {
            out[key] = entry;
        }
    }
    return out;
}

// The pattern is not anchored, so a UUID inside a longer link is found too. The first text that
// contains one decides the result.
std::optional<QString> firstUuid(const QStringList& texts)
{
    static const QRegularExpression uuid(QStringLiteral(
        "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"));
    for (const QString& text : texts) {
        const auto match = uuid.match(text);
        if (match.hasMatch()) {
            return match.captured(1);
        }
    }
    return std::nullopt;
}

// Flattening "extension" drops the keys that name each extension, so additional_metadata is found
// under whichever one carries it. If several do, the last one wins. The second flatMap lifts maps
// nested inside the metadata.
OrderedJson additionalMetadata(const OrderedJson& object)
{
    return flatMap(at(flatMap(at(object, "extension")), "additional_metadata"));
}

// Takes the first argument, left to right, that stringValue can turn into text, so the order of
// arguments at a call is the order of preference.
template <typename... Values>
std::optional<QString> firstText(const Values&... values)
{
    std::optional<QString> out;
    ((out = out ? out : stringValue(values)), ...);
    return out;
}

} // namespace

ListenBrainzPlaylistTrack ListenBrainzPlaylistTrack::fromJson(const QJsonObject& json)
{
    return fromJson(orderedJsonFromQJson(json));
}

ListenBrainzPlaylistTrack ListenBrainzPlaylistTrack::fromJson(const OrderedJson& json)
{
    const OrderedJson meta = additionalMetadata(json);
    ListenBrainzPlaylistTrack track;
    track.title = firstText(at(json, "title"), at(meta, "track_name"), at(meta, "recording_name"))
                      .value_or(QStringLiteral("Unknown track"));
    track.creator = firstText(at(json, "creator"), at(meta, "artist_name"));
    track.album = firstText(at(json, "album"), at(meta, "release_name"));
    track.durationMs = intValue(at(json, "duration"));
    if (!track.durationMs) {
        track.durationMs = intValue(at(meta, "duration_ms"));
    }
    if (!track.durationMs) {
        const OrderedJson& seconds = at(meta, "duration");
        // This fallback is in seconds. A number is multiplied before rounding, so 215.4 gives
        // 215400; going through intValue first would round it to 215 and lose the fraction. Text
        // such as "215" takes the other branch and gives 215000.
        if (seconds.is_number()) {
            track.durationMs = roundedInRange<qint64>(seconds.get<double>() * 1000);
        } else if (auto whole = intValue(seconds)) {
            track.durationMs = roundedInRange<qint64>(static_cast<double>(*whole) * 1000);
        }
    }
    track.identifiers = stringList(at(json, "identifier"));
    track.recordingMbid = stringValue(at(meta, "recording_mbid"));
    if (!track.recordingMbid) {
        QStringList recordings;
        for (const QString& identifier : track.identifiers) {
            // Identifiers may also point at other kinds of entity, so only recording links are
            // searched; otherwise the UUID of something else could end up as the recording's.
            if (identifier.contains(QLatin1String("/recording/"))) {
                recordings.append(identifier);
            }
        }
        track.recordingMbid = firstUuid(recordings);
    }
    track.recordingMsid = stringValue(at(meta, "recording_msid"));
    // Without an "image" this holds the value of caa_id or release_mbid, so users cannot assume it
    // is a link.
    track.image = firstText(at(json, "image"), at(meta, "caa_id"), at(meta, "release_mbid"));
    return track;
}

OrderedJson ListenBrainzPlaylistTrack::toJson() const
{
    // The keys follow the struct's members and not the input format: durationMs, for one, is not a
    // key fromJson looks for, so this output does not read back to an equal track.
    OrderedJson json = OrderedJson::object();
    json["title"] = title.toStdString();
    json["creator"] = model::jsonOf(creator);
    json["album"] = model::jsonOf(album);
    json["durationMs"] = model::jsonOf(durationMs);
    json["identifiers"] = model::jsonOf(identifiers);
    json["recordingMbid"] = model::jsonOf(recordingMbid);
    json["recordingMsid"] = model::jsonOf(recordingMsid);
    json["image"] = model::jsonOf(model::safeUrlText(image));
    return json;
}

ListenBrainzPlaylist ListenBrainzPlaylist::fromJson(const QJsonObject& json)
{
    return fromJson(orderedJsonFromQJson(json));
}

ListenBrainzPlaylist ListenBrainzPlaylist::fromJson(const OrderedJson& input)
{
    // Accepts both {"playlist": {...}} and the bare playlist object. The reference points into
    // input, which outlives this call.
    const OrderedJson& json = at(input, "playlist").is_object() ? at(input, "playlist") : input;
    const OrderedJson meta = additionalMetadata(json);
    ListenBrainzPlaylist playlist;
    const QStringList identifiers = stringList(at(json, "identifier"));
    // Preference order: an explicit MBID key, a UUID inside an identifier, the first identifier as
    // it stands, then "id". If all fail the identifier is empty, and parseListenBrainzPlaylists
    // drops the playlist.
    std::optional<QString> identifier = firstText(at(json, "playlist_mbid"), at(json, "mbid"));
    if (!identifier) {
        identifier = firstUuid(identifiers);
    }
    if (!identifier && !identifiers.isEmpty()) {
        identifier = identifiers.first();
    }
    if (!identifier) {
        identifier = stringValue(at(json, "id"));
    }
    playlist.identifier = identifier.value_or(QString());
    playlist.title = stringValue(at(json, "title")).value_or(QStringLiteral("ListenBrainz playlist"));
    playlist.creator = stringValue(at(json, "creator"));
    playlist.annotation = firstText(at(json, "annotation"), at(json, "description"));
    if (auto date = stringValue(at(json, "date"))) {
        playlist.date = model::parseIsoDate(*date);
    }
    playlist.image = stringValue(at(json, "image"));
    // Kept as text, so a boolean false becomes "false". That counts as found, and the top-level
    // "public" is then not consulted.
    playlist.isPublic = firstText(at(at(at(json, "extension"), kPlaylistExtension), "public"), at(json, "public"));
    // additionalMetadata has already lifted the entries of a directly nested algorithm_metadata,
    // so {"algorithm_metadata":{"source_patch":"p"}} is matched by the second lookup. The first
    // one matches only when that map sat one level deeper.
    playlist.sourcePatch =
        firstText(at(flatMap(at(meta, "algorithm_metadata")), "source_patch"), at(meta, "source_patch"));
    playlist.collaborators = stringList(at(json, "collaborator"));

    QList<OrderedJson> tracks = mapListOf(at(json, "track"));
    // Unwraps {"track": {"track": [...]}}, which mapListOf has turned into a list of one wrapper.
    // The wrapper is kept as the only track when its inner array holds no objects.
    if (tracks.size() == 1 && at(tracks[0], "track").is_array() && !mapListOf(at(tracks[0], "track")).isEmpty()) {
        tracks = mapListOf(at(tracks[0], "track"));
    }
    if (tracks.isEmpty() && at(json, "trackList").is_object()) {
        tracks = mapListOf(at(at(json, "trackList"), "track"));
    }
    if (tracks.isEmpty() && at(json, "track").is_object()) {
        tracks = mapListOf(at(at(json, "track"), "track"));
    }
    for (const OrderedJson& track : tracks) {
        playlist.tracks.append(ListenBrainzPlaylistTrack::fromJson(track));
    }
    // Keeps the unwrapped source object. It takes part in the defaulted ==, so playlists whose
    // fields read alike still differ when their sources do.
    playlist.json = json.is_object() ? qJsonFromOrderedJson(json).toObject() : QJsonObject();
    return playlist;
}

// Replaces the patch unconditionally: passing nullopt clears it instead of keeping the old one.
// The stored json is left as it was.
ListenBrainzPlaylist ListenBrainzPlaylist::copyWith(std::optional<QString> newSourcePatch) const
{
    ListenBrainzPlaylist copy = *this;
    copy.sourcePatch = std::move(newSourcePatch);
    return copy;
}

QList<ListenBrainzPlaylist> parseListenBrainzPlaylists(const QJsonValue& response)
{
    return parseListenBrainzPlaylists(orderedJsonFromQJson(response));
}

QList<ListenBrainzPlaylist> parseListenBrainzPlaylists(const OrderedJson& response)
{
    const OrderedJson& playlists = at(response, "playlists");
    // Covers {"playlists": [...]}, {"playlists": {"playlist": ...}} and {"playlist": ...}.
    const OrderedJson& candidates = playlists.is_array()   ? playlists
                                    : playlists.is_object() ? at(playlists, "playlist")
                                                            : at(response, "playlist");
    QList<ListenBrainzPlaylist> out;
    auto keep = [&out](const OrderedJson& entry) {
        ListenBrainzPlaylist playlist = ListenBrainzPlaylist::fromJson(entry);
        if (!playlist.identifier.trimmed().isEmpty()) {
            out.append(std::move(playlist));
        }
    };
    // A single playlist object where a list is expected is a list of one.
    const QList<OrderedJson> entries = mapListOf(candidates);
    if (!entries.isEmpty()) {
        for (const OrderedJson& entry : entries) {
            keep(entry);
        }
        return out;
    }
    // Reached when "playlists" is present but yields no objects: {"playlists": [], "playlist":
    // {...}} still gives one playlist.
    if (at(response, "playlist").is_object()) {
        keep(at(response, "playlist"));
    }
    return out;
}

bool ListenBrainzResolvedRecommendation::operator==(const ListenBrainzResolvedRecommendation& other) const
{
    if (!(track == other.track) || status != other.status || !(song == other.song)
        || localSong.has_value() != other.localSong.has_value()) {
        return false;
    }
    // The has_value comparison above ensures that both rows are set, or neither, before they are
    // dereferenced.
    return !localSong || localSong->toCompanion() == other.localSong->toCompanion();
}

ListenBrainzDiscoverPlaylist ListenBrainzDiscoverPlaylist::copyWith(
    std::optional<bool> newMatchingComplete,
    std::optional<QList<ListenBrainzResolvedRecommendation>> newRecommendations,
    std::optional<std::optional<QDateTime>> newSearchedAt) const
{
    ListenBrainzDiscoverPlaylist copy = *this;
    if (newMatchingComplete) {
        copy.matchingComplete = *newMatchingComplete;
    }
    if (newRecommendations) {
        copy.recommendations = std::move(*newRecommendations);
    }
    // The outer optional says whether to change the value, the inner one what to: an empty outer
    // keeps searchedAt, while a set outer holding an empty inner clears it.
    if (newSearchedAt) {
        copy.searchedAt = *newSearchedAt;
    }
    return copy;
}

QList<Song> ListenBrainzDiscoverPlaylist::playableSongs() const
{
    QList<Song> songs;
    for (const auto& recommendation : recommendations) {
        // Both conditions are needed: an ambiguous entry that carries a song is left out, and so
        // is a matched one without a song. The order of recommendations is kept, repeats included.
        if (recommendation.status == ListenBrainzRecommendationMatchStatus::matched && recommendation.song) {
            songs.append(*recommendation.song);
        }
    }
    return songs;
}

} // namespace tarlo
