#pragma once

#include "database/daos/song_identity_dao.h"
#include "database/tables/songs_table.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The rule a provisional song was paired with a server song by.
enum class SongIdentityMatchReason { sameId, recordingMbid, exactMetadata, singleCopy };

// The bare value name, as aliases store it ("exactMetadata").
QString songIdentityMatchReasonName(SongIdentityMatchReason reason);

// More than one candidate fitted; nothing was applied.
struct SongIdentityAmbiguous {
    SongIdentityMatchReason reason = SongIdentityMatchReason::sameId;
    std::optional<QString> serverSongId;
    QStringList candidateIds;
    bool operator==(const SongIdentityAmbiguous&) const = default;
};

// What a song identity reconciliation has done so far in one run.
struct SongIdentityReconciliationSummary {
    QList<SongIdentityAlias> aliases;
    qint64 canonicalizedCount = 0;
    qint64 ambiguousCount = 0;
    // Provisional songs still without a server copy.
    qint64 retainedProvisionalCount = 0;
    QList<SongIdentityAmbiguous> ambiguities;
    bool operator==(const SongIdentityReconciliationSummary&) const = default;
};

// One run's matching of provisional songs to the server songs it writes.
// The reconciler itself belongs to sync coordination; the engine only
// drives a session through this face. settleClaims writes through the
// given data access, so a caller inside a transaction hands one built over
// that transaction.
class SongIdentityReconciliationSession {
public:
    virtual ~SongIdentityReconciliationSession() = default;
    virtual QCoro::Task<void> observeServerSongs(QList<SongsTableData> rows) = 0;
    virtual QCoro::Task<void> settleClaims(SongIdentityDao& dao) = 0;
    virtual SongIdentityReconciliationSummary summary() const = 0;
    // Cached files the remaps gave up; the caller deletes them once its
    // transaction has committed.
    virtual QStringList takeDeferredFileDeletions() { return {}; }
};

// Told of song ids about to move (old id -> new id); the references move
// once the future completes.
using SongIdentityRemapHook = std::function<QCoro::Task<void>(QHash<QString, QString> moved)>;

struct SongIdentitySessionCallbacks {
    SongIdentityRemapHook onBeforeSongIdentityRemap;
    std::function<std::optional<QString>()> readActiveSongId;
};

// Opens a session over the current provisional songs.
using SongIdentitySessionFactory = std::function<QCoro::Task<std::shared_ptr<SongIdentityReconciliationSession>>(
    SongIdentityDao& dao, SongIdentitySessionCallbacks callbacks)>;

} // namespace tarlo
