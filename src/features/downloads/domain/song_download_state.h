#pragma once

#include "database/tables/download_queue_table.h"
#include "database/tables/schema_enums.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace song_download_enums {
Q_NAMESPACE
enum class SongDownloadStatus { none, cached, queued, downloading, downloaded };
Q_ENUM_NS(SongDownloadStatus)
} // namespace song_download_enums
using song_download_enums::SongDownloadStatus;

// What rows, menus and download icons show of one song.
struct SongDownloadState {
    SongDownloadStatus status = SongDownloadStatus::none;
    // 0 to 1 while downloading, else 0.
    double progress = 0.0;
    bool operator==(const SongDownloadState&) const = default;
};

struct SongQueueEntry {
    DownloadStatus status = DownloadStatus::queued;
    double progress = 0.0;
    bool operator==(const SongQueueEntry&) const = default;
};

// The song's first queue row that is still waiting or running. Paused,
// finished and failed rows are skipped rather than taken and discarded, so
// an older failed attempt never hides a fresh queued one.
std::optional<SongQueueEntry> activeQueueEntryFor(const QList<DownloadQueueTableData>& queue, const QString& songId);

SongDownloadState songDownloadStateOf(std::optional<CacheType> cacheType, std::optional<SongQueueEntry> queueEntry);

} // namespace tarlo
