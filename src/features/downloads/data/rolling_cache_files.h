#pragma once

#include "database/tables/songs_table.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

// What the rolling-cache name depends on besides the song: the active
// streaming quality's format and what playback resolved for it.
struct RollingCacheVariant {
    std::optional<QString> qualityFormat;
    std::optional<QString> resolvedFormat;
    std::optional<qint64> resolvedBitRate;
    bool transcodingApplied = false;
    bool operator==(const RollingCacheVariant&) const = default;
};

// bit-rate key "::" format key "::" source key.
QString rollingCacheVariantKey(const SongsTableData& song, const RollingCacheVariant& variant);
QString rollingCacheExtension(const SongsTableData& song, const RollingCacheVariant& variant);

// The directory of rolling-cache audio: "rolling/audio" under the private
// cache directory (0700, ours, no link). `cacheRoot` replaces that directory
// in tests.
QString rollingCacheDirectory(const std::optional<QString>& cacheRoot = std::nullopt);

// The file a streamed song is copied into (not created): 40 hex digits of
// SHA-1(song id "::" variant key), ".", the extension. Creates the directory.
QString rollingCacheFileFor(const SongsTableData& song, const RollingCacheVariant& variant,
                            const std::optional<QString>& cacheRoot = std::nullopt);

class InvalidAppVersionException : public std::invalid_argument {
public:
    InvalidAppVersionException() : std::invalid_argument("Invalid app version") {}
};

// major * 1000 + minor of "major.minor.patch[+build]"; throws
// InvalidAppVersionException for anything else.
int libraryCacheEpochOf(const QString& version);
// The same, none with the warning "Library cache epoch unavailable: ..." on
// a bad version.
std::optional<int> libraryCacheEpoch(const QString& version);

} // namespace tarlo
