#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace required_library_rebuild_enums {
Q_NAMESPACE
// Why the library must be rebuilt before use; the router carries it as
// "initial-login", "manual-cache-reset", "cache-upgrade" or
// "playback-recovery".
enum class RequiredLibraryRebuildReason { initialLogin, manualCacheReset, cacheUpgrade, playbackRecovery };
Q_ENUM_NS(RequiredLibraryRebuildReason)
enum class RequiredLibraryRebuildStatus {
    idle,
    checkingNetwork,
    waitingForNetwork,
    waitingForMobileConsent,
    clearingCache,
    syncing,
    cancelling,
    complete,
    failed
};
Q_ENUM_NS(RequiredLibraryRebuildStatus)
enum class RequiredLibraryRebuildFailure { incomplete, cacheResetFailed, signOutFailed, cacheRenewalPending };
Q_ENUM_NS(RequiredLibraryRebuildFailure)
} // namespace required_library_rebuild_enums

using required_library_rebuild_enums::RequiredLibraryRebuildFailure;
using required_library_rebuild_enums::RequiredLibraryRebuildReason;
using required_library_rebuild_enums::RequiredLibraryRebuildStatus;

// "RequiredLibraryRebuildReason.initialLogin" and the like.
QString toString(RequiredLibraryRebuildReason reason);
QString toString(RequiredLibraryRebuildStatus status);
QString toString(RequiredLibraryRebuildFailure failure);

// Where a rebuild stands. A failure only with status failed; a message
// only with failure incomplete.
struct RequiredLibraryRebuildState {
    RequiredLibraryRebuildStatus status = RequiredLibraryRebuildStatus::idle;
    std::optional<RequiredLibraryRebuildFailure> failure;
    std::optional<QString> message;

    bool operator==(const RequiredLibraryRebuildState&) const = default;

    static RequiredLibraryRebuildState of(RequiredLibraryRebuildStatus status) { return {status, {}, {}}; }
    static RequiredLibraryRebuildState failed(RequiredLibraryRebuildFailure failure,
                                              std::optional<QString> message = std::nullopt)
    {
        return {RequiredLibraryRebuildStatus::failed, failure,
                failure == RequiredLibraryRebuildFailure::incomplete ? std::move(message) : std::nullopt};
    }
};

} // namespace tarlo
