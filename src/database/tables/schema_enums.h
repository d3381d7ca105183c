#pragma once

#include <QObject>

namespace tarlo {

// Enumerations stored in table columns by their value names. They sit in a
// namespace of their own so that QMetaEnum can give those names.
namespace schema_enums {
Q_NAMESPACE

enum class ShuffleMode { off, all };
Q_ENUM_NS(ShuffleMode)

enum class RepeatMode { off, one, all };
Q_ENUM_NS(RepeatMode)

// Where a cached track lives: the rolling cache or a permanent download.
enum class CacheType { rolling, permanent };
Q_ENUM_NS(CacheType)

// State of a download; shared by the download queue and the cached tracks.
enum class DownloadStatus { queued, downloading, paused, complete, failed };
Q_ENUM_NS(DownloadStatus)

enum class DownloadFailureReason {
    notFound,
    serverError,
    network,
    timeout,
    notAudio,
    truncated,
    noSpace,
    folderUnavailable,
    permission,
    unknown,
};
Q_ENUM_NS(DownloadFailureReason)

} // namespace schema_enums

using schema_enums::CacheType;
using schema_enums::DownloadFailureReason;
using schema_enums::DownloadStatus;
using schema_enums::RepeatMode;
using schema_enums::ShuffleMode;

} // namespace tarlo
