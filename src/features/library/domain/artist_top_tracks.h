#pragma once

#include "api/models/song.h"
#include "common/ordered_json.h"
#include "features/library/domain/track_match_kind.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace artist_top_track_enums {
Q_NAMESPACE

// Stored by value name.
enum class ArtistTopTrackSource { deezer, lastFm };
Q_ENUM_NS(ArtistTopTrackSource)

} // namespace artist_top_track_enums

using artist_top_track_enums::ArtistTopTrackSource;

// "ArtistTopTrackSource.deezer"
QString artistTopTrackSourceText(ArtistTopTrackSource source);

// One track of an outside top-track list.
struct ArtistTopTrackSeed {
    qint64 rank = 0;
    QString title;
    QString artist;
    ArtistTopTrackSource source = ArtistTopTrackSource::deezer;
    std::optional<qint64> popularity;
    std::optional<qint64> listeners;
    std::optional<QString> album;
    std::optional<qint64> durationSeconds;
    std::optional<qint64> deezerTrackId;

    // Absent optional members are left out, not written as null.
    OrderedJson toJson() const;
    bool operator==(const ArtistTopTrackSeed&) const = default;
};

// The stored result of matching one seed against the library.
struct ArtistTopTrackMatchEntry {
    std::optional<QString> songId;
    std::optional<Song> song;
    QDateTime checkedAt;

    OrderedJson toJson() const;
    bool operator==(const ArtistTopTrackMatchEntry&) const = default;
};

// One output row of the top-track resolver: the seed's figures and the song
// found for it, if any.
struct ResolvedArtistTopTrack {
    qint64 rank = 0;
    QString title;
    QString artist;
    std::optional<qint64> listeners;
    std::optional<Song> song;
    // Still being looked for.
    bool matching = false;
    ArtistTopTrackSource source = ArtistTopTrackSource::deezer;
    bool operator==(const ResolvedArtistTopTrack&) const = default;
};

// A row without a song is matching while it is looked for, else
// unavailable; a row with one shows no label.
TrackMatchLabelKind trackMatchKindOf(const ResolvedArtistTopTrack& track);

// The key a seed is remembered under: the edition title key of its title,
// U+001F, the title match key of its artist.
QString artistTopTrackSeedKey(const ArtistTopTrackSeed& seed);

} // namespace tarlo
