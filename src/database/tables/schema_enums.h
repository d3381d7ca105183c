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

// What a unit of library-sync work is: a run plan to resume, or a resume
// mark of the catalogue scan.
enum class LibrarySyncWorkKind {
    probe,
    targetedHydration,
    deltaReconcile,
    catalogSnapshot,
    compatibilityAudit,
    fullRepair,
    catalogAlbumPage,
    catalogNewestRanks,
};
Q_ENUM_NS(LibrarySyncWorkKind)

enum class LibrarySyncWorkStatus { queued, running, completed, failed, cancelled, awaitingConfirmation };
Q_ENUM_NS(LibrarySyncWorkStatus)

// Where the staged catalogue of a sync stands.
enum class SyncCandidateStatus { collecting, ready, applying, awaitingDeletionConfirmation };
Q_ENUM_NS(SyncCandidateStatus)

// Who holds the execution lease of the library sync. Runs take it as
// foreground or androidWorker; signout is the block that sign-out leaves.
enum class SyncLeaseOwnerKind { foreground, androidWorker, signout };
Q_ENUM_NS(SyncLeaseOwnerKind)

// The kinds of items whose server ids can change: an alias or a review of
// the sync is about one of them.
enum class IdentityKind { song, album, artist };
Q_ENUM_NS(IdentityKind)

// What a queued like or rating is about; each names the table of its id.
enum class AnnotatedItemType { song, album, artist };
Q_ENUM_NS(AnnotatedItemType)

// A queued like change. Rating rows hold the rating's number in the same
// column, so the column itself stays text.
enum class StarAction { star, unstar };
Q_ENUM_NS(StarAction)

} // namespace schema_enums

using schema_enums::AnnotatedItemType;
using schema_enums::CacheType;
using schema_enums::DownloadFailureReason;
using schema_enums::DownloadStatus;
using schema_enums::IdentityKind;
using schema_enums::LibrarySyncWorkKind;
using schema_enums::LibrarySyncWorkStatus;
using schema_enums::RepeatMode;
using schema_enums::ShuffleMode;
using schema_enums::StarAction;
using schema_enums::SyncCandidateStatus;
using schema_enums::SyncLeaseOwnerKind;

} // namespace tarlo
