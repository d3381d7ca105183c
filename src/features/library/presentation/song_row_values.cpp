/*
 * Flattens a song table row into the two shapes the track tiles read, a typed gadget and a
 * string-keyed map, which differ in how they show an unknown track or duration.
 */
#include "features/library/presentation/song_row_values.h"

namespace tarlo {

SongRow songRow(const SongsTableData& song)
{
    return {.id = song.id,
            .title = song.title,
            .artist = song.artistName.value_or(QString()),
            .album = song.albumName.value_or(QString()),
            .albumId = song.albumId.value_or(QString()),
            .track = int(song.track.value_or(0)),
            .duration = int(song.duration.value_or(0)),
            .coverArt = song.coverArt.value_or(QString()),
            .coverArtRevision = int(song.coverArtRevision.value_or(0)),
            .isExternal = song.isExternal};
}

// Unlike songRow, an unknown track or duration stays an invalid QVariant, so a reader can tell it
// from a stored 0. Both are widened to qint64 here, while songRow narrows them to int.
QVariantMap songRowValues(const SongsTableData& song)
{
    return {
        {QStringLiteral("id"), song.id},
        {QStringLiteral("title"), song.title},
        {QStringLiteral("artist"), song.artistName.value_or(QString())},
        {QStringLiteral("album"), song.albumName.value_or(QString())},
        {QStringLiteral("track"), song.track ? QVariant(qint64(*song.track)) : QVariant()},
        {QStringLiteral("duration"), song.duration ? QVariant(qint64(*song.duration)) : QVariant()},
        {QStringLiteral("coverArt"), song.coverArt.value_or(QString())},
        {QStringLiteral("coverArtRevision"), qint64(song.coverArtRevision.value_or(0))},
        {QStringLiteral("isExternal"), song.isExternal},
    };
}

} // namespace tarlo
