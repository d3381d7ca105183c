/*
 * Turns a library sync state into the texts, the kind and the progress values of the sync banner.
 * The free functions make the decisions from the state alone; LibrarySyncStatusBanner keeps the
 * last state and a dismissed flag and asks them again on each read, so no derived value can go
 * stale. A new state enters through setSyncState, which emits changed so that bound properties are
 * read again. Retry and cancel go straight to the owner's hooks and change nothing here.
 */
#include "features/library/presentation/library_sync_status_banner.h"

#include "common/app_localizations.h"
#include "common/credential_redaction.h"

#include <algorithm>

namespace tarlo {

namespace {

// Both conditions count: a song stage without ready metadata still gets the general sync text and
// an indeterminate bar.
bool fetchingDetails(const LibrarySyncState& state)
{
    return state.metadataReady && state.stage == LibrarySyncStage::fetchingSongs;
}

} // namespace

QString syncStageLabel(LibrarySyncStage stage)
{
    switch (stage) {
    case LibrarySyncStage::preparing: return QStringLiteral("Preparing");
    case LibrarySyncStage::fetchingArtists: return QStringLiteral("Fetching artists");
    case LibrarySyncStage::fetchingAlbums: return QStringLiteral("Fetching albums");
    case LibrarySyncStage::persistingMetadata: return QStringLiteral("Persisting metadata");
    case LibrarySyncStage::fetchingSongs: return QStringLiteral("Scanning songs");
    case LibrarySyncStage::fetchingStarred: return QStringLiteral("Updating liked items");
    case LibrarySyncStage::fetchingPlaylists: return QStringLiteral("Updating playlists");
    case LibrarySyncStage::finalizing: return QStringLiteral("Finalizing");
    default: return QStringLiteral("Syncing library metadata...");
    }
}

QString syncBannerProgressText(const LibrarySyncState& state, const AppLocalizations& texts)
{
    const qint64 processed = state.processed.value_or(0);
    if (!fetchingDetails(state)) {
        if (!state.total)
            return QStringLiteral("Syncing: ") + syncStageLabel(state.stage);
        return QStringLiteral("Syncing library metadata (%1/%2)").arg(processed).arg(*state.total);
    }
    // Tested before the total, so the index scan shows its own entry count even when an album
    // total is known.
    if (state.fastPathActive)
        return texts.songIndexScanning(state.songIndexEntriesScanned);
    if (!state.total || *state.total == 0)
        return QStringLiteral("Metadata ready. Fetching remaining album details...");
    const qint64 remaining = state.pendingHydrationCount.value_or(0);
    QString counts = QStringLiteral("%1/%2, %3 remaining").arg(processed).arg(*state.total).arg(remaining);
    const auto rate = state.hydrationThroughputAlbumsPerSecond;
    // An unknown or zero rate is left out. With 40 of 200 processed, 160 pending and a rate of
    // 2.5, the text in brackets is "40/200, 160 remaining, 2.5 albums/s".
    if (rate && *rate > 0)
        counts += QStringLiteral(", %1 albums/s").arg(*rate, 0, 'f', 1);
    return QStringLiteral("Metadata ready. Fetching remaining album details (%1)").arg(counts);
}

SyncBannerKind syncBannerKindOf(const LibrarySyncState& state, bool dismissed)
{
    // A databaseBusy failure falls through to none, dismissed or not. The dismissed flag hides
    // failures but has no effect on a running sync.
    if (state.status == LibrarySyncStatus::failed && state.failureCategory != QStringLiteral("databaseBusy"))
        return dismissed ? SyncBannerKind::none : SyncBannerKind::failure;
    if (state.status == LibrarySyncStatus::running)
        return SyncBannerKind::progress;
    return SyncBannerKind::none;
}

SyncBannerProgress syncBannerProgressOf(const LibrarySyncState& state)
{
    SyncBannerProgress result;
    result.showLinear = !(fetchingDetails(state) && state.fastPathActive);
    // The test for a non-zero total also guards the division below.
    result.determinate = fetchingDetails(state) && !state.fastPathActive && state.total && *state.total != 0;
    if (result.determinate) {
        const double ratio = double(state.processed.value_or(0)) / double(*state.total);
        // The counts may disagree for a while: 210 processed of 200 gives 1.05 and is shown as
        // 1.0.
        result.value = std::clamp(ratio, 0.0, 1.0);
    }
    return result;
}

QString syncBannerFailureMessage(const LibrarySyncState& state)
{
    if (!state.errorMessage)
        return QStringLiteral("Library sync failed.");
    return redactCredentials(*state.errorMessage);
}

// The texts are kept by reference and must outlive the banner.
LibrarySyncStatusBanner::LibrarySyncStatusBanner(const AppLocalizations& texts, RequiredHook<void()> onRetry,
                                                 RequiredHook<void()> onCancel, QObject* parent)
    : QObject(parent), texts_(texts), onRetry_(std::move(onRetry)), onCancel_(std::move(onCancel))
{
}

void LibrarySyncStatusBanner::setSyncState(const LibrarySyncState& state)
{
    // Compared before state_ is overwritten. The same failure delivered twice stays dismissed,
    // while a failure that follows a new run shows again even with the same text, because the
    // status changed in between.
    if (state.status != state_.status || state.errorMessage != state_.errorMessage)
        dismissed_ = false;
    state_ = state;
    emit changed();
}

QString LibrarySyncStatusBanner::title() const
{
    return failed() ? QStringLiteral("Last sync failed") : QString();
}

QString LibrarySyncStatusBanner::message() const
{
    return failed() ? syncBannerFailureMessage(state_) : QString();
}

QString LibrarySyncStatusBanner::progressText() const
{
    return kind() == SyncBannerKind::progress ? syncBannerProgressText(state_, texts_) : QString();
}

void LibrarySyncStatusBanner::retry()
{
    onRetry_();
}

void LibrarySyncStatusBanner::cancel()
{
    onCancel_();
}

void LibrarySyncStatusBanner::dismiss()
{
    // A repeated dismissal emits nothing.
    if (dismissed_)
        return;
    dismissed_ = true;
    emit changed();
}

} // namespace tarlo
