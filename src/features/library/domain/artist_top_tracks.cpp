/*
 * Turns top-track seeds and match results into ordered JSON, and derives the label and lookup key
 * of a track. Enum names come from Qt's meta-object data, so renaming a source value changes the
 * written text.
 */
#include "features/library/domain/artist_top_tracks.h"

#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

namespace tarlo {

QString artistTopTrackSourceText(ArtistTopTrackSource source)
{
    const QMetaEnum meta = QMetaEnum::fromType<ArtistTopTrackSource>();
    return QString::fromLatin1(meta.enumName()) + QLatin1Char('.') +
           QString::fromLatin1(meta.valueToKey(static_cast<int>(source)));
}

OrderedJson ArtistTopTrackSeed::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["rank"] = rank;
    json["title"] = title.toStdString();
    json["artist"] = artist.toStdString();
    // Writes the bare value name, such as "deezer", without the enum prefix that
    // artistTopTrackSourceText adds.
    json["source"] = QMetaEnum::fromType<ArtistTopTrackSource>().valueToKey(static_cast<int>(source));
    if (popularity) {
        json["popularity"] = *popularity;
    }
    if (listeners) {
        json["listeners"] = *listeners;
    }
    if (album) {
        json["album"] = album->toStdString();
    }
    if (durationSeconds) {
        json["durationSeconds"] = *durationSeconds;
    }
    if (deezerTrackId) {
        json["deezerTrackId"] = *deezerTrackId;
    }
    return json;
}

OrderedJson ArtistTopTrackMatchEntry::toJson() const
{
    OrderedJson json = OrderedJson::object();
    if (songId) {
        json["songId"] = songId->toStdString();
    }
    if (song) {
        json["song"] = song->toJson();
    }
    // Converted to UTC first, so 12:00 at +02:00 is written as 10:00 with a trailing Z.
    json["checkedAt"] = checkedAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return json;
}

TrackMatchLabelKind trackMatchKindOf(const ResolvedArtistTopTrack& track)
{
    // A found song wins even if the matching flag is still set.
    if (track.song) {
        return TrackMatchLabelKind::none;
    }
    return track.matching ? TrackMatchLabelKind::matching : TrackMatchLabelKind::unavailable;
}

QString artistTopTrackSeedKey(const ArtistTopTrackSeed& seed)
{
    // The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would give
    // the same key.
    return editionTitleKey(seed.title) + QChar(0x1F) + titleMatchKey(seed.artist);
}

} // namespace tarlo
