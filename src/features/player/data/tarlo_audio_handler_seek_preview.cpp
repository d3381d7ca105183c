// Seek preview: while the seek bar is dragged over a transcoded stream, the
// offset request the seek would make is opened ahead, so the seek can take
// over a download that already runs.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/seek_preview_request.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }
constexpr Micros kAdoptWindow{2'000'000};
} // namespace

std::optional<TarloAudioHandler::SeekPreviewKey> TarloAudioHandler::previewKeyFor(Micros position)
{
    const auto songId = lastSnapshot_.currentSongId;
    if (!songId || disposed_ || isLoading_ || pendingSeek_ || radio_.station()) {
        return std::nullopt;
    }
    const SeekPlan plan = chooseSeekPlan(position, *songId);
    if (plan != SeekPlan::offset && plan != SeekPlan::bridge) {
        return std::nullopt;
    }
    const auto entry = currentEntry();
    if (!entry.item || entry.item->id != *songId) {
        return std::nullopt;
    }
    const OptMicros offset = transcodeOffsetFor(position, *entry.item);
    if (!offset) {
        return std::nullopt;
    }
    const auto reachable = playableExtent(*songId, durationOf(entry.item)).first;
    if (reachable && *reachable >= position) {
        return std::nullopt;
    }
    const auto index = intent_.active() && intent_.target() ? intent_.target() : currentLogicalIndex();
    if (!index) {
        return std::nullopt;
    }
    return SeekPreviewKey{plan == SeekPlan::bridge, *offset, *index, inputs_.sourceResolver->streamParameters(),
                          *songId};
}

void TarloAudioHandler::cancelSeekPreview()
{
    if (seekPreviewTimer_) {
        seekPreviewTimer_->cancel();
    }
    if (!seekPreview_) {
        return;
    }
    const auto request = seekPreview_->request;
    seekPreview_.reset();
    if (request) {
        request->cancel();
    }
}

QCoro::Task<void> TarloAudioHandler::previewSeek(Micros position)
{
    const QPointer<TarloAudioHandler> self(this);
    position = std::max(position, Micros(0));
    const auto key = previewKeyFor(position);
    if (key && seekPreview_ && seekPreview_->key == *key) {
        co_return;
    }
    cancelSeekPreview();
    if (!key) {
        co_return;
    }
    const int id = ++seekPreviewCounter_;
    seekPreview_ = SeekPreview{*key, std::nullopt, nullptr, id};
    auto active = [this, self, id] { return self && seekPreview_ && seekPreview_->id == id; };
    seekPreviewTimer_->start(timeouts_.seekPreviewLifetime, [this, active] {
        if (active()) {
            cancelSeekPreview();
        }
    });
    try {
        // The sidecar keeps the row of the song it downloads, which may be
        // gone from the library by now; external songs are only known here.
        std::optional<SongsTableData> row;
        if (const auto it = sidecarSongRows_.constFind(key->songId); it != sidecarSongRows_.constEnd()) {
            row = *it;
        } else if (knownSongRows_.contains(key->songId)) {
            row = knownSongRows_.value(key->songId);
        } else if (inputs_.libraryDao) {
            QStringList wanted;
            wanted << key->songId;
            const auto rows = co_await inputs_.libraryDao->getSongsByIds(wanted);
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
        const ResolvedPlaybackSource source = co_await inputs_.sourceResolver->resolve(*row, options);
        if (!active()) {
            co_return;
        }
        if (previewKeyFor(position) != key || source.kind == PlaybackSourceKind::file
            || source.positionOffset != key->offset) {
            cancelSeekPreview();
            co_return;
        }
        seekPreview_->source = source;
        seekPreview_->request = std::make_shared<SeekPreviewRequest>(source.uri, SeekPreviewTimeouts{}, clock_);
    } catch (...) {
        if (active()) {
            cancelSeekPreview();
        }
        AppLogger::debug(text("Seek preview unavailable: ") + typeNameOf(std::current_exception()));
    }
}

bool TarloAudioHandler::canAdoptSeekPreview(Micros target, bool bridge)
{
    if (!seekPreview_ || !seekPreview_->request || seekPreview_->request->cancelled()
        || seekPreview_->request->failed()) {
        return false;
    }
    const auto entry = currentEntry();
    if (!entry.item || !transcodeOffsetFor(target, *entry.item)) {
        return false;
    }
    const SeekPreviewKey& key = seekPreview_->key;
    const auto index = intent_.active() && intent_.target() ? intent_.target() : currentLogicalIndex();
    const Micros ahead = target - key.offset;
    return key.songId == lastSnapshot_.currentSongId && index == key.index
        && key.streamParameters == inputs_.sourceResolver->streamParameters() && key.bridge == bridge
        && ahead >= Micros(0) && ahead <= kAdoptWindow;
}

std::shared_ptr<IndexedAudioSource> TarloAudioHandler::claimSeekPreview(const SongsTableData& row,
                                                                        const ResolvedPlaybackSource& source,
                                                                        const PlaybackQueueItem& item)
{
    if (!pendingSeek_ || pendingSeek_ != previewClaimant_ || pendingSeek_->songId != row.id || !seekPreview_) {
        return nullptr;
    }
    const SeekPreview& preview = *seekPreview_;
    const auto index = intent_.active() && intent_.target() ? intent_.target() : currentLogicalIndex();
    const bool usable = preview.source && preview.request && !preview.request->cancelled()
        && !preview.request->failed() && preview.key.songId == row.id && preview.key.index == index
        && preview.key.streamParameters == inputs_.sourceResolver->streamParameters();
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
    seekPreview_.reset();
    seekPreviewTimer_->cancel();
    pendingSeek_->previewPosition = source.positionOffset;
    pendingSeek_->previewRequest = request;
    return std::make_shared<SeekPreviewAudioSource>(request, source.positionOffset, QVariant::fromValue(item));
}

} // namespace tarlo
