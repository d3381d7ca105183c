#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/songs_table.h"
#include "features/settings/domain/download_quality_preference.h"

#include <QString>

#include <optional>

namespace tarlo {

class AppLocalizations;

// One concrete quality of a download; neither bit rate nor format is the
// original file.
struct DownloadQualityChoice {
    std::optional<QString> maxBitRate;
    std::optional<QString> format;
    bool fromPreference = false;

    bool isOriginal() const { return !maxBitRate && !format; }
    static DownloadQualityChoice original(bool fromPreference = false) { return {std::nullopt, std::nullopt, fromPreference}; }
    bool operator==(const DownloadQualityChoice&) const = default;
};

// "Original Quality", "320 kbps", "320 kbps MP3", or the format alone when
// the bit rate does not parse. English texts without localisations.
QString choiceLabel(const DownloadQualityChoice& choice, const AppLocalizations* texts = nullptr);
QString formatLabel(const std::optional<QString>& format);

// None for `ask`: the user is to be asked.
std::optional<DownloadQualityChoice> choiceFromPreference(const DownloadQualityPreference& preference);

// Trimmed, lower case, first "." removed; m4a/mp4/aac -> aac, oga/ogg -> ogg.
QString normalizeAudioFormat(const QString& format);
bool sameAudioFormat(const QString& a, const QString& b);

bool isOriginalQualityCopy(std::optional<qint64> copyBitRate, const QString& copyFormat,
                           std::optional<qint64> songBitRate, const std::optional<QString>& songSuffix);

DownloadQualityChoice currentDownloadQuality(const CachedTracksTableData& track, const SongsTableData* song);

} // namespace tarlo
