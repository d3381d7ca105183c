#pragma once

#include "features/downloads/domain/download_quality_prompt.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DownloadTransferWorker;

// A download the user starts from a song: the quality step, then the song
// queued in the chosen quality, then "Download queued." (with the remembered
// quality's label) while the screen is still there. Nothing is queued when
// the step gives no choice or the screen went meanwhile.
QCoro::Task<void> downloadSongWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                DownloadTransferWorker& worker, QString songId,
                                                std::optional<QString> albumId,
                                                std::function<void(const QString&)> successNotice);

} // namespace tarlo
