#pragma once

#include "database/rules/server_config_rules.h"
#include "features/library/domain/library_sync_state.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace tarlo {

// The keys of the engine's bookkeeping inside the "tarlo" object of the
// server's capabilities text. Every value is stored as a JSON string.
namespace sync_metadata_keys {
inline constexpr char kFreshness[] = "libraryFreshness";
inline constexpr char kIndexesCursor[] = "libraryIndexesCursor";
inline constexpr char kIndexesUnsupportedAt[] = "libraryIndexesUnsupportedAt";
inline constexpr char kHealthCheckedAt[] = "libraryHealthCheckedAt";
inline constexpr char kIndexesFingerprint[] = "libraryIndexesFingerprint";
inline constexpr char kPendingIndexesFingerprint[] = "libraryPendingIndexesFingerprint";
inline constexpr char kPendingIndexesCursor[] = "libraryPendingIndexesCursor";
inline constexpr char kPendingIndexesOffset[] = "libraryPendingIndexesOffset";
inline constexpr char kPendingIndexesArtistIds[] = "libraryPendingIndexesArtistIds";
inline constexpr char kDiscoveryDebtStreak[] = "libraryDiscoveryDebtStreak";
inline constexpr char kScanDeferralStreak[] = "libraryScanDeferralStreak";
inline constexpr char kScanUnreadableStreak[] = "libraryScanUnreadableStreak";
inline constexpr char kCandidateScanToken[] = "libraryCandidateScanToken";
inline constexpr char kBulkSongSearchWildcardQuery[] = "bulkSongSearchWildcardQuery";
inline constexpr char kIncompleteAlbumEvidence[] = "libraryIncompleteAlbumEvidence";
inline constexpr char kFailureDiagnostics[] = "librarySyncFailureDiagnostics";
inline constexpr char kFailureRecordedAt[] = "librarySyncFailureRecordedAt";
} // namespace sync_metadata_keys

// One value given to the merge: nothing removes the key; a time is stored
// as UTC ISO-8601 with "Z"; integers and truth values in their plain text.
using SyncMetadataValue = std::variant<std::monostate, QDateTime, QString, qint64, bool>;
using SyncMetadataUpdates = QList<std::pair<QString, SyncMetadataValue>>;

// The pure read-modify-write of the capabilities text: other top-level
// members stay as they are, an empty "tarlo" object is dropped and an empty
// capabilities object becomes none. Updates apply in the order given.
std::optional<QString> mergeSyncMetadataJson(const std::optional<QString>& capabilities,
                                             const SyncMetadataUpdates& updates);

// A key's text; none unless the text is a JSON object whose "tarlo" member
// is an object holding a string under the key.
std::optional<QString> readSyncMetadataValue(const std::optional<QString>& capabilities, const QString& key);
// Decimal integer; absent or unparsable reads as 0.
qint64 readSyncMetadataInt(const std::optional<QString>& capabilities, const QString& key);
// ISO-8601 time in local time; absent or unparsable reads as none.
std::optional<QDateTime> readSyncMetadataTime(const std::optional<QString>& capabilities, const QString& key);

// "libraryFreshness"; absent or unknown reads as verificationPending.
LibrarySyncFreshness readSyncFreshness(const std::optional<QString>& capabilities);

// The pending verification of the index artists: the ids (the texts of
// the stored JSON list, trimmed, blanks dropped; anything else reads as
// none), the offset clamped to 0..their number, and what is left.
struct PendingIndexesProgress {
    QStringList artistIds;
    qint64 offset = 0;
    qint64 remaining = 0;
    bool operator==(const PendingIndexesProgress&) const = default;
};
PendingIndexesProgress readPendingIndexesProgress(const std::optional<QString>& capabilities);

// The listed index artists not yet verified (readPendingIndexesProgress).
qint64 pendingIndexArtistsRemaining(const std::optional<QString>& capabilities);

// Album id -> fingerprint; only entries whose value is a text are kept.
QMap<QString, QString> readIncompleteAlbumEvidence(const std::optional<QString>& capabilities);

// Lower-case hex SHA-256 of the JSON array [name, artist id, artist name,
// song count, duration, cover-art id].
QString albumFingerprint(const std::optional<QString>& name, const std::optional<QString>& artistId,
                         const std::optional<QString>& artistName, std::optional<qint64> songCount,
                         std::optional<qint64> duration, const std::optional<QString>& coverArt);

} // namespace tarlo
