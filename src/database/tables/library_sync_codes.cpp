/*
 * Translates sync requests and plans into the keys, numeric codes and reason strings that identify
 * them. A request's effective intent follows from its target and feeds both its coalescing key
 * and, when passed to runPlanCode, the plan code. The reason helpers build their text by adding
 * prefixes and suffixes to enumeration names.
 */
#include "database/tables/library_sync_codes.h"

namespace tarlo {

SyncRunIntent LibrarySyncRequest::effectiveIntent() const
{
    // Only a catalog request keeps the intent it was given; for the other targets the kind decides
    // and the intent field is ignored.
    switch (target.kind) {
    case LibrarySyncTargetKind::catalog:
        return intent;
    case LibrarySyncTargetKind::starred:
    case LibrarySyncTargetKind::playlistHeaders:
        return SyncRunIntent::auxiliaryRefresh;
    case LibrarySyncTargetKind::artist:
    case LibrarySyncTargetKind::album:
    case LibrarySyncTargetKind::playlist:
        return SyncRunIntent::targetHydration;
    }
    return intent;
}

QString LibrarySyncRequest::coalescingKey() const
{
    const bool keepsOrigin = origin == SyncRunOrigin::settingsRepair || origin == SyncRunOrigin::cacheReset;
    // The key has five parts joined by colons, and a missing id or origin leaves an empty part so
    // that the others keep their places. Requests that differ just in origin share a key, except
    // for the two origins kept above.
    return QStringList{syncEnumName(effectiveIntent()), syncEnumName(target.kind), target.id.value_or(QString()),
                       syncEnumName(networkGrant), keepsOrigin ? syncEnumName(origin) : QString()}
        .join(QLatin1Char(':'));
}

qint64 runPlanCode(LibrarySyncPlanKind kind, SyncRunIntent effectiveIntent)
{
    switch (kind) {
    case LibrarySyncPlanKind::probe:
        return 0;
    case LibrarySyncPlanKind::deltaReconcile:
        return 1;
    case LibrarySyncPlanKind::fullRepair:
        return 2;
    case LibrarySyncPlanKind::targetedHydration:
        // One plan kind has two codes, chosen by intent. Both map back to targetedHydration, so
        // the code alone tells auxiliary work (4) from other targeted work (3), but the plan kind
        // does not.
        return effectiveIntent == SyncRunIntent::auxiliaryRefresh ? 4 : 3;
    case LibrarySyncPlanKind::catalogSnapshot:
        return 5;
    case LibrarySyncPlanKind::compatibilityAudit:
        return 6;
    }
    return 0;
}

LibrarySyncPlanKind planKindOfRunPlanCode(qint64 code)
{
    switch (code) {
    case 0:
        return LibrarySyncPlanKind::probe;
    case 1:
        return LibrarySyncPlanKind::deltaReconcile;
    case 2:
        return LibrarySyncPlanKind::fullRepair;
    case 3:
    case 4:
        return LibrarySyncPlanKind::targetedHydration;
    case 5:
        return LibrarySyncPlanKind::catalogSnapshot;
    case 6:
        return LibrarySyncPlanKind::compatibilityAudit;
    default:
        // An unknown code throws instead of falling back to some plan.
        throw SyncRunHistoryException(QStringLiteral("Unknown sync history plan kind"));
    }
}

std::optional<LibrarySyncPlanKind> planKindFromName(const QString& name)
{
    return syncEnumFromName<LibrarySyncPlanKind>(name);
}

QString targetedPlanReason(LibrarySyncTargetKind kind)
{
    return QStringLiteral("targeted") + syncEnumName(kind);
}

QString freshPlanReason(LibrarySyncTargetKind kind)
{
    return syncEnumName(kind) + QStringLiteral("Fresh");
}

QString resumePlanReason(LibrarySyncPlanKind kind)
{
    QString name = syncEnumName(kind);
    // Indexing an empty string is out of range, hence the check. A name such as probe becomes
    // resumeProbe.
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return QStringLiteral("resume") + name;
}

QString heldBackPlanReason(const QString& reason, LibrarySyncTargetKind kind, bool online, bool metered)
{
    // Catalog plans get the same suffix whatever the network state. For other targets being
    // offline outranks metering, so offline and metered together end in Offline.
    if (kind == LibrarySyncTargetKind::catalog) {
        return reason + QStringLiteral("Deferred");
    }
    if (!online) {
        return reason + QStringLiteral("Offline");
    }
    return reason + (metered ? QStringLiteral("MeteredDeferred") : QStringLiteral("Deferred"));
}

} // namespace tarlo
