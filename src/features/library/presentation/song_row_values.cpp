#include "features/library/presentation/song_row_values.h"

namespace tarlo {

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
