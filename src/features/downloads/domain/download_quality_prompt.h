#pragma once

#include "features/downloads/domain/download_quality.h"
#include "features/settings/domain/download_quality_preference.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class AppLocalizations;

// Bit rates the picker offers, in this order.
inline const QList<int> kOfferedDownloadBitRates{320, 256, 192, 128, 96};

struct DownloadQualitySaved {
    std::optional<qint64> maxBitRate;
    std::optional<QString> format;
    DownloadQualityMode mode = DownloadQualityMode::ask;
    bool operator==(const DownloadQualitySaved&) const = default;
};

// Original: (none, none, original); otherwise (bit rate, lower-case format,
// transcode).
DownloadQualitySaved preferenceFromChoice(const DownloadQualityChoice& choice);

// "Download queued." with a remembered 320 kbit/s MP3 preference reads
// "Download queued · 320 kbps MP3"; a choice the user just made leaves the
// notice as it is.
QString withDownloadQualitySuffix(const QString& notice, const DownloadQualityChoice& choice,
                                  const AppLocalizations* texts = nullptr);

// The screens behind the quality step: the picker and the always-use
// question, and whether the calling screen is still there.
struct DownloadQualityDialogs {
    std::function<bool()> screenAlive;
    // None when dismissed.
    std::function<QCoro::Task<std::optional<DownloadQualityChoice>>(QString format, std::optional<DownloadQualityChoice>)> showPicker;
    std::function<QCoro::Task<bool>(DownloadQualityChoice)> askAlwaysUse;
};

// What the quality step reads and writes of the settings.
struct DownloadQualitySettings {
    std::function<QCoro::Task<DownloadQualityPreference>()> read;
    std::function<QCoro::Task<void>()> markPrompted;
    std::function<QCoro::Task<void>(DownloadQualitySaved)> save;
};

// The step before every download the user starts: the saved choice, or the
// picker (and once the always-use question). None means nothing is queued.
QCoro::Task<std::optional<DownloadQualityChoice>> promptDownloadQuality(DownloadQualitySettings settings,
                                                                        DownloadQualityDialogs dialogs);

} // namespace tarlo
