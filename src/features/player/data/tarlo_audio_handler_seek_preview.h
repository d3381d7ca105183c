#pragma once

#include "audio/player/audio_source.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LibraryDao;
class PlaybackClock;
class PlaybackTimer;
class SeekPreviewRequest;
struct TarloPlaybackTimeouts;

enum class SeekPlan { native, offset, offsetPendingRanges, bridge, bridgeAfterGuard, cachedBridge };
QString seekPlanName(SeekPlan plan);
// Where a seek stands; its text is the diagnostics' "stage".
enum class SeekPhase { waitingForSource, seeking, confirming, waitingForCache, recovering, done };
QString seekPhaseName(SeekPhase phase);

// One seek in flight; the engine keeps at most one as the pending seek and
// every step checks that its seek is still that one.
struct PendingSeek {
    int generation = 0;
    QString songId;
    std::optional<int> queueIndex;
    Micros target{0};
    bool isRemoteRecovery = false;
    SeekPhase phase = SeekPhase::waitingForSource;
    std::optional<QString> outcome;
    int recoveryAttempts = 0;
    std::optional<QString> path;
    OptMicros previewPosition;
    // The seek-preview download this seek took over; closed unless the seek completes.
    std::shared_ptr<SeekPreviewRequest> previewRequest;
    QList<QVariantMap> unsettled;

    void setPhase(SeekPhase p) { phase = p; }
    // The preview download a seek took over must not keep running once the
    // seek gave up on it: the server would go on streaming into a buffer
    // nobody reads.
    void cancelAdoptedPreview() const;
    void dropAdoptedPreview();
};
using SeekHandle = std::shared_ptr<PendingSeek>;

// What a seek preview was opened for; a seek may take it over only when
// all of it still holds.
struct SeekPreviewKey {
    bool bridge = false;
    Micros offset{0};
    int index = 0;
    PlaybackSourceResolver::StreamParameters streamParameters;
    QString songId;
    bool operator==(const SeekPreviewKey&) const = default;
};

struct SeekPreview {
    SeekPreviewKey key;
    std::optional<ResolvedPlaybackSource> source;
    std::shared_ptr<SeekPreviewRequest> request;
    int id = 0;
};

// Seeking: the seek in flight, the user's last seek, the hold after a failed
// seek and the target the cache aims at; and the seek preview: while the seek
// bar is dragged over a transcoded stream, the offset request the seek would
// make is opened ahead, so that the seek can take over a download that
// already runs.
class PlaybackSeek : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        PlaybackSourceResolver* sourceResolver;
        // None: only rows the engine already knows are previewed.
        LibraryDao* libraryDao;
        RequiredHook<bool()> isDisposed;
        RequiredHook<bool()> isLoading;
        RequiredHook<bool()> radioPlaying;
        // The song the snapshot shows as current.
        RequiredHook<std::optional<QString>()> currentSongId;
        RequiredHook<std::optional<PlaybackQueueItem>()> currentItem;
        // The queue index a seek now lands on: the navigation's target while
        // one runs, else the current one.
        RequiredHook<std::optional<int>()> targetIndex;
        RequiredHook<SeekPlan(Micros target, const QString& songId)> chooseSeekPlan;
        // How far the song plays without a new request.
        RequiredHook<OptMicros(const QString& songId, const PlaybackQueueItem& item)> reachableExtent;
        // A row the engine holds for the song (the sidecar's, else the queue's).
        RequiredHook<std::optional<SongsTableData>(const QString& songId)> knownRow;
    };

    explicit PlaybackSeek(Deps deps);
    ~PlaybackSeek() override;

    // ---- the seek in flight
    const SeekHandle& pendingSeek() const { return pending_; }
    // The user's last seek, pending or ended.
    const SeekHandle& latestSeek() const { return latest_; }
    int generation() const { return generation_; }
    // A seek the user asked for: it becomes the pending and the latest seek,
    // ends the hold of a failed seek and aims the cache at its target.
    SeekHandle beginSeek(const QString& songId, std::optional<int> queueIndex, Micros target);
    // A stream recovery's own seek: pending, but not the user's.
    SeekHandle beginRecoverySeek(const QString& songId, int queueIndex, Micros target);
    // Ends the pending seek as superseded and closes the download it took
    // over; false when none was pending.
    bool supersedePending();
    void clearPending() { pending_.reset(); }
    // The seek that loads a queue restored as metadata; that load's
    // transport reset must not cancel it.
    void setRestoringSeek(SeekHandle seek) { restoring_ = std::move(seek); }
    bool restoreRunsForPendingSeek() const { return restoring_ && restoring_ == pending_; }
    // The "seek" map of the engine's diagnostics: the user's last seek.
    QVariant latestSeekDiagnostics() const;

    // ---- the hold after a failed seek: the song played on, so it is neither
    // skipped nor recovered while it keeps playing
    bool failureHold() const { return failureHold_; }
    void setFailureHold(bool hold, Micros position)
    {
        failureHold_ = hold;
        failureHoldPosition_ = position;
    }
    void releaseFailureHold() { failureHold_ = false; }
    // The hold ends once the deck has played five seconds past where the
    // seek failed.
    void releaseFailureHoldPast(Micros position);

    // ---- the position the cache aims at while a seek is on its way
    const std::optional<std::pair<Micros, QString>>& targetHint() const { return targetHint_; }
    void clearTargetHint() { targetHint_.reset(); }
    // Forgets the hint unless it is for `songId`.
    void keepTargetHintOnlyFor(const std::optional<QString>& songId);
    OptMicros targetHintFor(const QString& songId) const;

    // ---- seek preview
    QCoro::Task<void> previewSeek(Micros position);
    void cancelSeekPreview();
    const std::optional<SeekPreview>& seekPreview() const { return preview_; }
    // The seek to `target` may take the open preview over.
    bool canAdoptSeekPreview(Micros target, bool bridge);
    // The seek about to prepare its source may take the preview over; none
    // forgets that.
    void setPreviewClaimant(SeekHandle seek) { previewClaimant_ = std::move(seek); }
    // The seek's source plays the preview's download when the preview fits it.
    std::shared_ptr<IndexedAudioSource> claimSeekPreview(const SongsTableData& row, const ResolvedPlaybackSource& source,
                                                         const PlaybackQueueItem& item);
    // The "seekPreview" map of the engine's diagnostics; none without a preview.
    QVariant previewDiagnostics() const;

private:
    friend class TarloAudioHandlerTestAccess;

    std::optional<SeekPreviewKey> previewKeyFor(Micros position);

    Deps deps_;
    SeekHandle pending_;
    SeekHandle latest_;
    SeekHandle restoring_;
    int generation_ = 0;
    std::optional<std::pair<Micros, QString>> targetHint_;
    bool failureHold_ = false;
    Micros failureHoldPosition_{0};
    std::optional<SeekPreview> preview_;
    std::unique_ptr<PlaybackTimer> previewTimer_;
    int previewCounter_ = 0;
    // The seek whose source preparation may take the preview over.
    SeekHandle previewClaimant_;
};

} // namespace tarlo
