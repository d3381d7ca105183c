#pragma once

#include "common/ordered_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarlo {

// What one update check saw, filled in as the check goes; never stored.
// Only its rejection reason reaches the log.
struct UpdateCheckRecord {
    // The manifest address of the check.
    QString url;
    // When the check started, in UTC.
    QDateTime timestamp;
    // None when the check ended before the signature was tested.
    std::optional<bool> signatureValid;
    std::optional<QString> payloadVersion;
    std::optional<QString> assetKey;
    std::optional<QString> rejectReason;
    std::optional<QString> tag;
    // The envelope was the stored verified one, not a fresh fetch.
    bool fromCache = false;

    // "url", "timestamp" (ISO-8601 in UTC, with "Z"), the fields that are
    // known, then "fromCache".
    OrderedJson toJson() const;
    bool operator==(const UpdateCheckRecord&) const = default;
};

} // namespace tarlo
