#pragma once

#include "features/downloads/domain/download_quality_prompt.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DownloadTransferWorker;
class DownloadWorker;

// A download the user starts from a song: the quality step, then the song
// queued in the chosen quality, then "Download queued." (with the remembered
// quality's label) while the screen is still there. Nothing is queued when
// the step gives no choice or the screen went meanwhile.
QCoro::Task<void> downloadSongWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                DownloadTransferWorker& worker, QString songId,
                                                std::optional<QString> albumId,
                                                std::function<void(const QString&)> successNotice);

// The same for an album: the quality step, then its songs that still need
// it queued in that quality, then how many were ("All tracks already
// downloaded", "1 track queued for download", "<n> tracks queued for
// download", with the remembered quality's label) while the screen is still
// there.
QCoro::Task<void> downloadAlbumWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                 DownloadWorker& worker, QString albumId,
                                                 std::function<void(const QString&)> successNotice);

// The same for a list of songs (a ranked playlist's matched songs), each
// queued on its own: a song that fails is logged and skipped, and the notice
// counts the songs that were queued.
QCoro::Task<void> downloadSongsWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                 DownloadWorker& worker, QStringList songIds,
                                                 std::function<void(const QString&)> successNotice);

// The same for the songs of a playlist page (those it shows): the quality
// step, then those songs queued for the playlist, then how many were.
QCoro::Task<void> downloadPlaylistWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                    DownloadTransferWorker& worker, QString playlistId,
                                                    QStringList songIds,
                                                    std::function<void(const QString&)> successNotice);

} // namespace tarlo
