#pragma once

#include "features/settings/domain/settings_enums.h"
#include "features/settings/domain/settings_row.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace tarlo {

// The stored choice of quality for downloads.
struct DownloadQualityPreference {
    DownloadQualityMode mode = DownloadQualityMode::ask;
    int maxBitRate = 320;
    QString format = QStringLiteral("mp3");
    bool prompted = false;

    // Never fails: unknown or missing inputs fall back one by one.
    static DownloadQualityPreference fromStored(const std::optional<QString>& mode,
                                                std::optional<qint64> maxBitRate,
                                                const std::optional<QString>& format,
                                                std::optional<bool> prompted);

    // The preference of a settings row, the defaults for none.
    static DownloadQualityPreference ofRow(const std::optional<SettingsRow>& row);

    bool operator==(const DownloadQualityPreference&) const = default;
    std::size_t hash() const;
};

} // namespace tarlo
