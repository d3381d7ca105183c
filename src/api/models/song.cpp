/*
 * Reads song objects in two stages: SongFields::of picks the known members out of a JSON object as
 * raw FieldValues, and Song::fromFields applies the reading rules to them. ReplayGain is split the
 * same way. The name tables are indexed by enum value and serve both stages, so their order must
 * match the enums. From the finished Song the other methods build JSON, text, a hash, database
 * rows and album or artist results.
 */
#include "api/models/song.h"

#include "api/models/artist.h"
#include "api/models/model_support.h"
#include "database/tables/songs_table.h"
#include "utils/catalog_source.h"
#include "utils/genre_key.h"
#include "utils/html_entities.h"

#include <QJsonArray>

#include <cmath>

namespace tarlo {

using namespace model;

namespace {

// Member names by their enum value, and the enum value of a name.
template <std::size_t N>
struct MemberNames {
    // Entry i names enum value i. Too few initialisers still compile and leave empty views at the
    // end, whose data() is null, so a new enum member needs its name added at the same position.
    std::string_view names[N];
    template <typename Member>
    std::optional<Member> find(std::string_view key) const
    {
        // A linear, case-sensitive search whose index is the result: "albumGain" matches at i = 1,
        // which is albumGainMember. The count member has no entry and so is not returned.
        for (std::size_t i = 0; i < N; ++i) {
            if (key == names[i]) {
                return static_cast<Member>(i);
            }
        }
        return std::nullopt;
    }
    // Null-terminated: the names are literals.
    const char* name(std::size_t i) const { return names[i].data(); }
};

constexpr MemberNames<ReplayGain::memberCount> kGainMembers{{"trackGain", "albumGain", "trackPeak", "albumPeak"}};

// Two pairs of names end up in one Song field each: "samplingRate" (11) and "sampleRate" (12) in
// sampleRate, "genres" (24) and "genre" (25) in genres.
constexpr MemberNames<SongFields::memberCount> kSongMembers{
    {"id",         "title",       "album",        "albumId",     "artist",    "artistId",   "track",
     "discNumber", "year",        "duration",     "bitRate",     "samplingRate", "sampleRate", "contentType",
     "suffix",     "size",        "coverArt",     "starred",     "musicBrainzId", "userRating", "playCount",
     "created",    "isExternal",  "replayGain",   "genres",      "genre"}};

ReplayGain::Fields gainFieldsOf(const QJsonObject& json)
{
    ReplayGain::Fields fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A missing key gives an undefined QJsonValue, so each slot is filled by FieldValue::of
        // whether or not the member was sent.
        fields[i] = FieldValue::of(json.value(QLatin1String(kGainMembers.name(i))));
    }
    return fields;
}

} // namespace

const char* ReplayGain::memberName(Member member)
{
    return kGainMembers.name(member);
}

std::optional<ReplayGain::Member> ReplayGain::memberOf(std::string_view key)
{
    return kGainMembers.find<Member>(key);
}

ReplayGain ReplayGain::fromJson(const QJsonObject& json)
{
    return fromFields(gainFieldsOf(json));
}

ReplayGain ReplayGain::fromFields(const Fields& fields)
{
    // Designated initialisers must follow the declaration order of the fields, while the indexes
    // into the array come from the enum. Each value is passed with its JSON name, taken from the
    // same enum value so the two cannot drift apart.
    return ReplayGain{
        .trackGain = optionalDouble(fields[trackGainMember], memberName(trackGainMember)),
        .albumGain = optionalDouble(fields[albumGainMember], memberName(albumGainMember)),
        .trackPeak = optionalDouble(fields[trackPeakMember], memberName(trackPeakMember)),
        .albumPeak = optionalDouble(fields[albumPeakMember], memberName(albumPeakMember)),
    };
}

OrderedJson ReplayGain::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["trackGain"] = jsonOf(trackGain);
    json["albumGain"] = jsonOf(albumGain);
    json["trackPeak"] = jsonOf(trackPeak);
    json["albumPeak"] = jsonOf(albumPeak);
    return json;
}

QString ReplayGain::toString() const
{
    return TextForm("ReplayGain")
        .field("trackGain", trackGain)
        .field("albumGain", albumGain)
        .field("trackPeak", trackPeak)
        .field("albumPeak", albumPeak)
        .text();
}

std::size_t ReplayGain::hash() const
{
    return fieldsHash("ReplayGain", trackGain, albumGain, trackPeak, albumPeak);
}

namespace {

// The API gives the bit rate in kbit/s, but some servers (supysonic among
// them) report bit/s: 96 kb/s arrives as 96000. The file's size over its
// length says which of the two the figure is; without both it stands as
// reported.
std::optional<qint64> kilobitRate(std::optional<qint64> reported, std::optional<qint64> size,
                                  std::optional<qint64> seconds)
{
    // Below 1000 the figure would be less than 1 kbit/s if read as bit/s, so it is left alone. A
    // zero or negative size or length gives no usable measurement, and the test also keeps the
    // division below from dividing by zero.
    if (!reported || *reported < 1000 || !size || *size <= 0 || !seconds || *seconds <= 0) {
        return reported;
    }
    // Only a clear case: read as bit/s the figure lies near the measured
    // rate (tags and artwork make files a little larger), read as kbit/s it
    // is hundreds of times too high.
    const double measured = double(*size) * 8 / double(*seconds) / 1000;
    const double asBits = double(*reported) / 1000;
    // With 96000 reported for 2,400,000 bytes over 200 s, measured is 96 and asBits is 96, which
    // lies between 24 and 384, so the figure is taken as bit/s. With 1411 reported for 35,000,000
    // bytes over 200 s, measured is 1400 and asBits is 1.411, far below 350, so 1411 stays.
    const bool bits = asBits > measured / 4 && asBits < measured * 4 && double(*reported) > measured * 100;
    // Rounds to the nearest whole kbit/s, halves upwards: 96500 becomes 97.
    return bits ? std::optional<qint64>(std::llround(asBits)) : reported;
}

QString decodeGenre(const QString& text)
{
    return decodeHtmlEntities(text);
}

// Prefers the "genres" list and falls back to the single "genre" text when there is no list or
// when deduplication leaves nothing of it. A "genre" that is not text gives an empty result.
QStringList genresOf(const SongFields& fields)
{
    if (fields.members[SongFields::genres].kind == FieldValue::Kind::list) {
        QList<std::optional<QString>> names;
        names.reserve(fields.genreEntries.size());
        for (const FieldValue& value : fields.genreEntries) {
            // Absent entries add no name at all, unlike entries of an unhandled kind, which leave
            // the null string below and still go on to the deduplication.
            if (value.isAbsent()) {
                continue;
            }
            QString text;
            if (value.kind == FieldValue::Kind::text) {
                text = value.text;
            } else if (value.kind == FieldValue::Kind::number) {
                // Whole numbers are printed as integers because QString::number(double) keeps six
                // significant digits: 1234567 would turn into "1.23457e+06". The 1e15 bound also
                // keeps the cast well inside the range of qint64. A value such as 0.5 takes the
                // other branch and stays "0.5".
                const double number = value.number;
                text = number == std::trunc(number) && std::fabs(number) < 1e15
                           ? QString::number(static_cast<qint64>(number))
                           : QString::number(number);
            } else if (value.kind == FieldValue::Kind::truth) {
                text = value.truth ? QStringLiteral("true") : QStringLiteral("false");
            }
            // Decoding comes before the deduplication, so an entity-encoded name and its plain
            // spelling are compared as the same text.
            names.append(decodeGenre(text));
        }
        QStringList genres = dedupeGenresByKey(names);
        // An empty result does not return here, so a list without usable names still lets "genre"
        // supply one.
        if (!genres.isEmpty()) {
            return genres;
        }
    }
    const FieldValue& genre = fields.members[SongFields::genre];
    if (genre.kind == FieldValue::Kind::text) {
        return dedupeGenresByKey({decodeGenre(genre.text)});
    }
    return {};
}

} // namespace

const char* SongFields::memberName(Member member)
{
    return kSongMembers.name(member);
}

std::optional<SongFields::Member> SongFields::memberOf(std::string_view key)
{
    return kSongMembers.find<Member>(key);
}

SongFields SongFields::of(const QJsonObject& json)
{
    SongFields fields;
    for (std::size_t i = 0; i < fields.members.size(); ++i) {
        fields.members[i] = FieldValue::of(json.value(QLatin1String(kSongMembers.name(i))));
    }
    // The loop above has already stored this member in its slot, which fromFields uses to decide
    // whether there is a gain object. The nested values are kept apart in gain, which stays at its
    // defaults when the member is not an object.
    const QJsonValue gain = json.value(QLatin1String("replayGain"));
    if (gain.isObject()) {
        fields.gain = gainFieldsOf(gain.toObject());
    }
    const QJsonValue list = json.value(QLatin1String("genres"));
    if (list.isArray()) {
        const QJsonArray entries = list.toArray();
        fields.genreEntries.reserve(entries.size());
        for (const QJsonValue& entry : entries) {
            // A plain entry "Rock" and an object entry whose name is "Rock" give the same
            // FieldValue, so genresOf need not know which form was sent.
            fields.genreEntries.append(
                FieldValue::of(entry.isObject() ? entry.toObject().value(QLatin1String("name")) : entry));
        }
    }
    return fields;
}

Song Song::fromJson(const QJsonObject& json)
{
    return fromFields(SongFields::of(json));
}

// Applies the reading rules member by member. A rule that throws ends the reading at once, so no
// partly filled song is returned.
Song Song::fromFields(const SongFields& fields)
{
    using F = SongFields;
    const auto member = [&fields](F::Member m) -> const FieldValue& { return fields.members[m]; };
    const auto name = [](F::Member m) { return F::memberName(m); };
    Song song;
    song.id = requiredText(member(F::id), name(F::id));
    // Title, album and artist names go through the decoding readers. The ids use the plain ones,
    // since decoding could alter a key that has to match the server's.
    song.title = requiredDecodedText(member(F::title), name(F::title));
    song.album = optionalDecodedText(member(F::album), name(F::album));
    song.albumId = optionalText(member(F::albumId), name(F::albumId));
    song.artist = optionalDecodedText(member(F::artist), name(F::artist));
    song.artistId = optionalText(member(F::artistId), name(F::artistId));
    song.track = optionalInt(member(F::track), name(F::track));
    song.discNumber = optionalInt(member(F::discNumber), name(F::discNumber));
    song.year = optionalInt(member(F::year), name(F::year));
    song.duration = optionalAmount(member(F::duration), name(F::duration));
    song.bitRate = optionalInt(member(F::bitRate), name(F::bitRate));
    song.sampleRate = optionalInt(member(F::samplingRate), name(F::samplingRate));
    // Tests for presence, not for a nonzero value: a samplingRate read as 0 still wins, and
    // "sampleRate" is consulted only when the first name gave nothing.
    if (!song.sampleRate) {
        song.sampleRate = optionalInt(member(F::sampleRate), name(F::sampleRate));
    }
    song.contentType = optionalText(member(F::contentType), name(F::contentType));
    song.suffix = optionalText(member(F::suffix), name(F::suffix));
    song.size = optionalAmount(member(F::size), name(F::size));
    // Has to come after size and duration are read. Any earlier they would still be empty, and
    // kilobitRate would hand the reported figure back unchanged.
    song.bitRate = kilobitRate(song.bitRate, song.size, song.duration);
    song.coverArt = optionalText(member(F::coverArt), name(F::coverArt));
    song.starred = optionalStarred(member(F::starred), name(F::starred));
    song.musicBrainzId = optionalText(member(F::musicBrainzId), name(F::musicBrainzId));
    song.userRating = optionalInt(member(F::userRating), name(F::userRating));
    song.playCount = optionalAmount(member(F::playCount), name(F::playCount));
    song.created = optionalDate(member(F::created), name(F::created));
    song.isExternal = optionalBool(member(F::isExternal), name(F::isExternal));
    // Once this test passes, replayGain is set even if all four values inside are absent. Under
    // operator== such a song differs from one without any gain object.
    if (optionalObject(member(F::replayGain), name(F::replayGain))) {
        song.replayGain = ReplayGain::fromFields(fields.gain);
    }
    song.genres = genresOf(fields);
    return song;
}

OrderedJson Song::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = jsonText(id);
    json["title"] = jsonText(title);
    json["album"] = jsonOf(album);
    json["albumId"] = jsonOf(albumId);
    json["artist"] = jsonOf(artist);
    json["artistId"] = jsonOf(artistId);
    json["track"] = jsonOf(track);
    json["discNumber"] = jsonOf(discNumber);
    json["year"] = jsonOf(year);
    json["duration"] = jsonOf(duration);
    json["bitRate"] = jsonOf(bitRate);
    // Written under this one name whichever spelling supplied it. fromFields finds it again
    // through its fallback, so a song written here can be read back.
    json["sampleRate"] = jsonOf(sampleRate);
    json["contentType"] = jsonOf(contentType);
    json["suffix"] = jsonOf(suffix);
    json["size"] = jsonOf(size);
    json["coverArt"] = jsonOf(coverArt);
    json["starred"] = jsonOf(starred);
    json["musicBrainzId"] = jsonOf(musicBrainzId);
    json["userRating"] = jsonOf(userRating);
    json["playCount"] = jsonOf(playCount);
    json["created"] = jsonOf(created);
    json["isExternal"] = jsonOf(isExternal);
    // A missing gain is written as an explicit null, so the key is present either way.
    json["replayGain"] = replayGain ? replayGain->toJson() : OrderedJson(nullptr);
    json["genres"] = jsonOf(genres);
    return json;
}

QString Song::toString() const
{
    return TextForm("Song")
        .field("id", id)
        .field("title", title)
        .field("album", album)
        .field("albumId", albumId)
        .field("artist", artist)
        .field("artistId", artistId)
        .field("track", track)
        .field("discNumber", discNumber)
        .field("year", year)
        .field("duration", duration)
        .field("bitRate", bitRate)
        .field("sampleRate", sampleRate)
        .field("contentType", contentType)
        .field("suffix", suffix)
        .field("size", size)
        .field("coverArt", coverArt)
        .field("starred", starred)
        .field("musicBrainzId", musicBrainzId)
        .field("userRating", userRating)
        .field("playCount", playCount)
        .field("created", created)
        .field("isExternal", isExternal)
        .field("replayGain", replayGain)
        .field("genres", genres)
        .text();
}

std::size_t Song::hash() const
{
    // Lists the same fields that the defaulted operator== compares. A field added to the struct
    // must be added here by hand; a field that equality ignores must not be, or equal songs could
    // hash differently.
    return fieldsHash("Song", id, title, album, albumId, artist, artistId, track, discNumber, year, duration, bitRate,
                      sampleRate, contentType, suffix, size, coverArt, starred, musicBrainzId, userRating, playCount,
                      created, isExternal, replayGain, genres);
}

// Year, musicBrainzId and genres are not carried into the row, so they cannot be recovered from
// it.
SongsTableData Song::toTableData() const
{
    SongsTableData row;
    row.id = id;
    row.title = title;
    row.albumId = albumId;
    row.artistId = artistId;
    row.artistName = artist;
    row.albumName = album;
    row.track = track;
    row.discNumber = discNumber;
    row.duration = duration;
    row.bitRate = bitRate;
    row.sampleRate = sampleRate;
    row.contentType = contentType;
    row.suffix = suffix;
    row.size = size;
    row.coverArt = coverArt;
    row.starred = starred;
    row.userRating = userRating;
    row.playCount = playCount;
    row.createdAt = created;
    row.isProvisional = false;
    // Computed from the id together with the reported flag, not copied from the flag.
    // toSongsCompanion makes the same call, so a song shown directly and the same song after a
    // sync agree.
    row.isExternal = isExternalCatalogId(id, isExternal);
    // Without a gain object the four columns keep the defaults of a fresh row.
    if (replayGain) {
        row.replayGainTrackGain = replayGain->trackGain;
        row.replayGainAlbumGain = replayGain->albumGain;
        row.replayGainTrackPeak = replayGain->trackPeak;
        row.replayGainAlbumPeak = replayGain->albumPeak;
    }
    return row;
}

SongsTableCompanion Song::toSongsCompanion(const std::optional<QString>& recordingMbidOverride) const
{
    // An empty ReplayGain stands in for a missing one so that the four gain columns below are
    // assigned in every case. Skipping them, as toTableData does, would let old gain values
    // survive an upsert.
    const ReplayGain gain = replayGain.value_or(ReplayGain{});
    SongsTableCompanion change;
    change.id = id;
    change.title = title;
    change.albumId = albumId;
    change.artistId = artistId;
    change.artistName = artist;
    change.albumName = album;
    change.track = track;
    change.discNumber = discNumber;
    change.duration = duration;
    change.bitRate = bitRate;
    change.sampleRate = sampleRate;
    change.contentType = contentType;
    change.suffix = suffix;
    change.size = size;
    change.coverArt = coverArt;
    change.starred = starred;
    // An override that is present wins even over a musicBrainzId from the server; without one, the
    // server's value, possibly absent, is written.
    change.recordingMbid = recordingMbidOverride ? recordingMbidOverride : musicBrainzId;
    change.userRating = userRating;
    change.playCount = playCount;
    change.createdAt = created;
    change.replayGainTrackGain = gain.trackGain;
    change.replayGainAlbumGain = gain.albumGain;
    change.replayGainTrackPeak = gain.trackPeak;
    change.replayGainAlbumPeak = gain.albumPeak;
    change.isExternal = isExternalCatalogId(id, isExternal);
    return change;
}

std::optional<TopAlbumResult> Song::topAlbumResult() const
{
    // Both the id and the name must hold something besides whitespace. Trimming serves only this
    // test: an id of blanks is refused, but a name with outer spaces is passed on with them. The
    // presence checks come first because the optionals are dereferenced right after.
    if (!albumId || albumId->trimmed().isEmpty() || !album || album->trimmed().isEmpty()) {
        return std::nullopt;
    }
    Album result;
    result.id = *albumId;
    result.name = *album;
    // Artist and year are taken from this one song and may be absent; they do not decide whether
    // there is a result.
    result.artist = artist;
    result.artistId = artistId;
    result.year = year;
    return TopAlbumResult{result};
}

std::optional<TopArtistResult> Song::topArtistResult() const
{
    // The same rule as for albums, applied to the artist: a name without an id, or an id without a
    // name, gives no result.
    if (!artistId || artistId->trimmed().isEmpty() || !artist || artist->trimmed().isEmpty()) {
        return std::nullopt;
    }
    Artist result;
    result.id = *artistId;
    result.name = *artist;
    return TopArtistResult{result};
}

} // namespace tarlo
