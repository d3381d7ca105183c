// Seek preview: while the seek bar is dragged over a transcoded stream, the
// offset request the seek would make is opened ahead, so the seek can take
// over a download that already runs.
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/seek_preview_request.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }
// A target may lie at most two seconds past the preview's offset, and never before it. With an
// offset of 60'000'000, a target of 61'500'000 is 1'500'000 ahead and fits, while 62'000'001 or
// 59'999'999 does not.
constexpr Micros kAdoptWindow{2'000'000};
} // namespace

PlaybackSeek::PlaybackSeek(Deps deps)
    : deps_(std::move(deps))
    , previewTimer_(deps_.clock->createTimer())
{
}

PlaybackSeek::~PlaybackSeek() = default;

// Cancels but keeps the pointer, so the seek still records which request it had taken over;
// dropAdoptedPreview() is the variant that forgets it.
void PendingSeek::cancelAdoptedPreview() const
{
    if (previewRequest) {
        previewRequest->cancel();
    }
}

void PendingSeek::dropAdoptedPreview()
{
    cancelAdoptedPreview();
    previewRequest.reset();
    // Cleared together with the request, so that no position is left describing a download the
    // seek has given up.
    previewPosition.reset();
}

// ---------------------------------------------------------------- the seek in flight

SeekHandle PlaybackSeek::beginSeek(const QString& songId, std::optional<int> queueIndex, Micros target)
{
    ++generation_;
    auto pending = std::make_shared<PendingSeek>();
    pending->generation = generation_;
    pending->songId = songId;
    pending->queueIndex = queueIndex;
    pending->target = target;
    failureHold_ = false;
    pending_ = pending;
    // Both handles share one object, so phase and outcome set on the pending seek still show in
    // the diagnostics after pending_ is cleared.
    latest_ = pending;
    targetHint_ = std::make_pair(pending->target, songId);
    return pending;
}

// Unlike beginSeek(), this leaves latest_, the target hint and the failure hold untouched, so the
// user's own seek stays the one reported.
SeekHandle PlaybackSeek::beginRecoverySeek(const QString& songId, int queueIndex, Micros target)
{
    ++generation_;
    auto seek = std::make_shared<PendingSeek>();
    seek->generation = generation_;
    seek->songId = songId;
    seek->queueIndex = queueIndex;
    seek->target = target;
    seek->isRemoteRecovery = true;
    pending_ = seek;
    return seek;
}

bool PlaybackSeek::supersedePending()
{
    if (!pending_) {
        return false;
    }
    // The outcome and phase are written before the handle is released, because coroutines and
    // latest_ may still hold this seek and read how it ended.
    pending_->cancelAdoptedPreview();
    pending_->outcome = text("superseded");
    pending_->setPhase(SeekPhase::done);
    pending_.reset();
    return true;
}

QVariant PlaybackSeek::latestSeekDiagnostics() const
{
    if (!latest_) {
        return {};
    }
    const PendingSeek& seek = *latest_;
    return QVariantMap{
        {QStringLiteral("generation"), seek.generation},
        {QStringLiteral("requestedPositionMs"), qint64(seek.target.count() / 1000)},
        // A recovery's own seek is pending too, but it is not this seek.
        {QStringLiteral("pending"), pending_ != nullptr && pending_ == latest_},
        {QStringLiteral("stage"), seekPhaseName(seek.phase)},
        {QStringLiteral("outcome"), seek.outcome ? QVariant(*seek.outcome) : QVariant()},
        {QStringLiteral("recoveryAttempts"), seek.recoveryAttempts},
    };
}

void PlaybackSeek::releaseFailureHoldPast(Micros position)
{
    // The comparison is strict against one microsecond less than five seconds, so exactly five
    // seconds releases the hold. After a failure at 30'000'000, position 34'999'999 keeps it and
    // 35'000'000 ends it.
    if (failureHold_ && position > failureHoldPosition_ + Micros(4'999'999)) {
        failureHold_ = false;
    }
}

void PlaybackSeek::keepTargetHintOnlyFor(const std::optional<QString>& songId)
{
    // An empty songId compares unequal to every string, so passing none drops the hint as well.
    if (targetHint_ && targetHint_->second != songId) {
        targetHint_.reset();
    }
}

OptMicros PlaybackSeek::targetHintFor(const QString& songId) const
{
    if (targetHint_ && targetHint_->second == songId) {
        return targetHint_->first;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- seek preview

std::optional<SeekPreviewKey> PlaybackSeek::previewKeyFor(Micros position)
{
    // Works out what a preview at this position would be opened for, or none when no preview
    // should run. previewSeek() calls it again after its awaits to find out whether the answer has
    // changed, so every condition here is also a condition for keeping the result.
    const auto songId = deps_.currentSongId();
    if (!songId || deps_.isDisposed() || deps_.isLoading() || pending_ || deps_.radioPlaying()) {
        return std::nullopt;
    }
    const SeekPlan plan = chooseSeekPlan(position, *songId);
    if (plan != SeekPlan::offset && plan != SeekPlan::bridge) {
        return std::nullopt;
    }
    const auto item = deps_.currentItem();
    if (!item || item->id != *songId) {
        return std::nullopt;
    }
    const OptMicros offset = transcodeOffsetFor(position, *item);
    if (!offset) {
        return std::nullopt;
    }
    // A position inside the extent that can already be played needs no request opened ahead.
    const auto reachable = playableExtent(*songId, deps_.durationOf(*item)).first;
    if (reachable && *reachable >= position) {
        return std::nullopt;
    }
    const auto index = deps_.targetIndex();
    if (!index) {
        return std::nullopt;
    }
    return SeekPreviewKey{plan == SeekPlan::bridge, *offset, *index, deps_.sourceResolver->streamParameters(), *songId};
}

void PlaybackSeek::cancelSeekPreview()
{
    if (previewTimer_) {
        previewTimer_->cancel();
    }
    if (!preview_) {
        return;
    }
    // The request is copied out and preview_ emptied first, so code that runs during cancel()
    // already finds no preview.
    const auto request = preview_->request;
    preview_.reset();
    if (request) {
        request->cancel();
    }
}

QCoro::Task<void> PlaybackSeek::previewSeek(Micros position)
{
    const QPointer<PlaybackSeek> self(this);
    position = std::max(position, Micros(0));
    const auto key = previewKeyFor(position);
    // Dragging within the same key keeps the running preview, and its lifetime timer is not
    // restarted.
    if (key && preview_ && preview_->key == *key) {
        co_return;
    }
    cancelSeekPreview();
    if (!key) {
        co_return;
    }
    // The id tells this call's preview from a later one in the same slot, even one with an equal
    // key. After each await the call uses it to learn whether it has been replaced.
    const int id = ++previewCounter_;
    // Stored before the first await with neither source nor request, so a repeated call with the
    // same key returns early. Until the request is set, canAdoptSeekPreview() refuses it.
    preview_ = SeekPreview{*key, std::nullopt, nullptr, id};
    // self is tested first because the coroutine can resume after the object is destroyed, when
    // preview_ must not be touched.
    auto active = [this, self, id] { return self && preview_ && preview_->id == id; };
    previewTimer_->start(deps_.timeouts.seekPreviewLifetime, [this, active] {
        if (active()) {
            cancelSeekPreview();
        }
    });
    try {
        // The sidecar keeps the row of the song it downloads, which may be
        // gone from the library by now; external songs are only known here.
        std::optional<SongsTableData> row = deps_.knownRow(key->songId);
        if (!row && deps_.libraryDao) {
            QStringList wanted;
            wanted << key->songId;
            const auto rows = co_await deps_.libraryDao->getSongsByIds(wanted);
            if (!self) {
                co_return;
            }
            if (!rows.isEmpty()) {
                row = rows.first();
            }
        }
        if (!row || !active()) {
            co_return;
        }
        const PlaybackResolveOptions options{true, key->bridge, key->offset, false};
        const ResolvedPlaybackSource source = co_await deps_.sourceResolver->resolve(*row, options);
        if (!active()) {
            co_return;
        }
        // Song, queue index, stream parameters or plan may have changed while resolving, so the
        // key is computed anew; none also counts as different. A source starting at another offset
        // than the key's would make later position arithmetic wrong.
        if (previewKeyFor(position) != key || source.kind == PlaybackSourceKind::file
            || source.positionOffset != key->offset) {
            cancelSeekPreview();
            co_return;
        }
        preview_->source = source;
        preview_->request = std::make_shared<SeekPreviewRequest>(source.uri, SeekPreviewTimeouts{}, deps_.clock);
    } catch (...) {
        // A failure in a replaced call must not cancel the newer preview that now fills the slot.
        if (active()) {
            cancelSeekPreview();
        }
        AppLogger::debug(text("Seek preview unavailable: ") + typeNameOf(std::current_exception()));
    }
}

// Only answers whether the preview fits and takes nothing; claimSeekPreview() does the handover
// later and checks again, since the state can change in between.
bool PlaybackSeek::canAdoptSeekPreview(Micros target, bool bridge)
{
    if (!preview_ || !preview_->request || preview_->request->cancelled() || preview_->request->failed()) {
        return false;
    }
    const auto item = deps_.currentItem();
    if (!item || !transcodeOffsetFor(target, *item)) {
        return false;
    }
    const SeekPreviewKey& key = preview_->key;
    const auto index = deps_.targetIndex();
    const Micros ahead = target - key.offset;
    return key.songId == deps_.currentSongId() && index == key.index
        && key.streamParameters == deps_.sourceResolver->streamParameters() && key.bridge == bridge
        && ahead >= Micros(0) && ahead <= kAdoptWindow;
}

std::shared_ptr<IndexedAudioSource> PlaybackSeek::claimSeekPreview(const SongsTableData& row,
                                                                   const ResolvedPlaybackSource& source,
                                                                   const PlaybackQueueItem& item)
{
    const SeekHandle& pendingSeek = pending_;
    // A missing pending seek is ruled out first, as two null handles would compare equal. A caller
    // that is not the claimant leaves the preview open, whereas a mismatch found further down
    // cancels it.
    if (!pendingSeek || pendingSeek != previewClaimant_ || pendingSeek->songId != row.id || !preview_) {
        return nullptr;
    }
    const SeekPreview& preview = *preview_;
    const auto index = deps_.targetIndex();
    const bool usable = preview.source && preview.request && !preview.request->cancelled()
        && !preview.request->failed() && preview.key.songId == row.id && preview.key.index == index
        && preview.key.streamParameters == deps_.sourceResolver->streamParameters();
    // Offsets must match exactly here, without the two-second window. For a target of 61.5 s
    // served by a preview at 60 s, the seek's source has to be resolved at 60 s.
    const auto sameSource = [&](const ResolvedPlaybackSource& a) {
        return a.kind == source.kind && a.metadata.format == source.metadata.format
            && a.metadata.bitRate == source.metadata.bitRate && a.bridgeFormat == source.bridgeFormat
            && a.bridgeBitRate == source.bridgeBitRate && a.positionOffset == source.positionOffset;
    };
    if (!usable || !sameSource(*preview.source)) {
        cancelSeekPreview();
        return nullptr;
    }
    // The seek takes the download over: it is not cancelled here.
    const auto request = preview.request;
    // This ends the life of the object that preview refers to, so the request is copied out
    // beforehand and preview is not used afterwards.
    preview_.reset();
    previewTimer_->cancel();
    pendingSeek->previewPosition = source.positionOffset;
    // The seek shares ownership with the audio source returned below, which lets
    // cancelAdoptedPreview() stop the download if the seek is superseded.
    pendingSeek->previewRequest = request;
    return std::make_shared<SeekPreviewAudioSource>(request, source.positionOffset, QVariant::fromValue(item));
}

QVariant PlaybackSeek::previewDiagnostics() const
{
    if (!preview_) {
        return {};
    }
    // Until the source is resolved, "opened" is false although a preview exists. The offset is cut
    // to whole milliseconds, so 61'234'567 becomes 61234.
    return QVariantMap{{QStringLiteral("offsetMs"), qint64(preview_->key.offset.count() / 1000)},
                       {QStringLiteral("bridge"), preview_->key.bridge},
                       {QStringLiteral("opened"), preview_->request != nullptr}};
}

} // namespace tarlo
