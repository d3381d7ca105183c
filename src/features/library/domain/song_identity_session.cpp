/*
 * Maps each match reason to its bare name, spelled out by hand, so a new enumerator needs its own
 * case.
 */
#include "features/library/domain/song_identity_session.h"

namespace tarlo {

QString songIdentityMatchReasonName(SongIdentityMatchReason reason)
{
    switch (reason) {
    case SongIdentityMatchReason::sameId:
        return QStringLiteral("sameId");
    case SongIdentityMatchReason::recordingMbid:
        return QStringLiteral("recordingMbid");
    case SongIdentityMatchReason::exactMetadata:
        return QStringLiteral("exactMetadata");
    case SongIdentityMatchReason::singleCopy:
        return QStringLiteral("singleCopy");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("sameId");
}

} // namespace tarlo
