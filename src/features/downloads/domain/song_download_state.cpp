/*
 * Folds a song's cache entry and its active queue row into the one state shown for it: a permanent
 * copy outranks a queue row, and a queue row outranks a rolling cache copy.
 */
#include "features/downloads/domain/song_download_state.h"

#include <algorithm>

namespace tarlo {

std::optional<SongQueueEntry> activeQueueEntryFor(const QList<DownloadQueueTableData>& queue, const QString& songId)
{
    for (const DownloadQueueTableData& row : queue) {
        if (row.songId == songId
            && (row.status == DownloadStatus::queued || row.status == DownloadStatus::downloading)) {
            return SongQueueEntry{row.status, row.progress};
        }
    }
    return std::nullopt;
}

// A rolling copy with a queued entry shows as queued; it shows as cached only when no queued or
// downloading entry is passed.
SongDownloadState songDownloadStateOf(std::optional<CacheType> cacheType, std::optional<SongQueueEntry> queueEntry)
{
    if (cacheType == CacheType::permanent) {
        return {SongDownloadStatus::downloaded, 0.0};
    }
    if (queueEntry && queueEntry->status == DownloadStatus::downloading) {
        return {SongDownloadStatus::downloading, std::clamp(queueEntry->progress, 0.0, 1.0)};
    }
    if (queueEntry && queueEntry->status == DownloadStatus::queued) {
        return {SongDownloadStatus::queued, 0.0};
    }
    return {cacheType == CacheType::rolling ? SongDownloadStatus::cached : SongDownloadStatus::none, 0.0};
}

} // namespace tarlo
