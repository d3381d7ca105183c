// The ReplayGain levels: the decision for a song and the album neighbours a
// smart decision looked at.
#include "features/player/data/tarlo_audio_handler_support_replay_gain.h"

#include <algorithm>

namespace tarlo {

namespace {

// Decides the ReplayGain level of a song and stores it on the source a deck will open. In smart
// mode a song whose album matches the previous or next song's gets the album gain, otherwise the
// track gain. The neighbours come from a play order the caller passes or from the queue window,
// and can be remembered per song id and per source for later decisions. The attach and stamp
// methods build such an order for songs the window does not hold yet and pass it to decide().
std::optional<double> realExtra(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A stored 0 is a real value and stays apart from a missing or unreadable one, which gives
    // nullopt.
    if (!v.isValid() || !ok) {
        return std::nullopt;
    }
    return d;
}

ReplayGainTags tagsOf(const PlaybackQueueItem& item)
{
    return {realExtra(item, "replayGainTrackGain"), realExtra(item, "replayGainAlbumGain"),
            realExtra(item, "replayGainTrackPeak"), realExtra(item, "replayGainAlbumPeak")};
}

} // namespace

PlaybackReplayGain::PlaybackReplayGain(Deps deps)
    : deps_(std::move(deps))
{
}

std::optional<QString> PlaybackReplayGain::albumIdOf(const PlaybackQueueItem& item)
{
    const QVariant v = item.extras.value(QString::fromUtf8("albumId"));
    // An empty id counts as no album; otherwise two songs without one would look like album
    // neighbours.
    if (!v.isValid() || v.toString().isEmpty()) {
        return std::nullopt;
    }
    return v.toString();
}

QList<std::optional<QString>> PlaybackReplayGain::albumIdsOf(const QList<SongsTableData>& rows)
{
    QList<std::optional<QString>> albums;
    albums.reserve(rows.size());
    for (const auto& row : rows) {
        // A row without an album still gets an entry, so positions in the result match those in
        // `rows`.
        albums.append(row.albumId && !row.albumId->isEmpty() ? row.albumId : std::nullopt);
    }
    return albums;
}

std::optional<SmartAlbumContext> PlaybackReplayGain::sourceAlbumContext(const std::shared_ptr<IndexedAudioSource>& source)
{
    // The entries are weak and keep no source alive; dead ones are dropped at each lookup so the
    // list does not pile up.
    std::erase_if(sourceContexts_, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& [weak, context] : sourceContexts_) {
        if (weak.lock() == source) {
            return context;
        }
    }
    return std::nullopt;
}

SmartAlbumContext PlaybackReplayGain::smartAlbumContext(const PlaybackQueueItem& item, bool freeze,
                                                      const std::shared_ptr<IndexedAudioSource>& heard,
                                                      const std::optional<ReplayGainPlayOrder>& playOrder,
                                                      const std::shared_ptr<IndexedAudioSource>& source)
{
    // Frozen neighbours win over the window and over `heard`. An explicit play order passes them
    // by and is judged on its own.
    if (!playOrder) {
        const auto frozen = smartContexts_.constFind(item.id);
        if (frozen != smartContexts_.constEnd()) {
            return *frozen;
        }
    }
    const RevisionedList<PlaybackQueueItem>& windowItems = deps_.windowItems();
    const int n = playOrder ? int(playOrder->albumIds.size()) : windowItems.size();
    int i = -1;
    if (playOrder) {
        i = playOrder->index;
    } else {
        // A song can be in the window twice, so the known positions are tried before the search by
        // id. In A, B, A with index 2 playing, the search alone would stop at 0.
        const auto [current, currentIndex] = deps_.currentEntry();
        const std::optional<int> targetIndex = deps_.crossfadeTargetIndex();
        if (targetIndex && *targetIndex >= 0 && *targetIndex < windowItems.size()
            && windowItems[*targetIndex].id == item.id) {
            i = *targetIndex;
        } else if (current && current->id == item.id && currentIndex) {
            i = *currentIndex;
        } else {
            for (int k = 0; k < windowItems.size(); ++k) {
                if (windowItems[k].id == item.id) {
                    i = k;
                    break;
                }
            }
        }
    }
    // With a single song, wrapping would make it its own neighbour, hence at least two. In a
    // wrapping queue of 5, index 4 has 3 before it and 0 after it; without wrapping, 5 is out of
    // range and gives no neighbour.
    const bool wrap = n >= 2 && deps_.wrapsAround();
    auto albumAt = [&](int k) -> std::optional<QString> {
        if (k < 0 || k >= n) {
            return std::nullopt;
        }
        if (playOrder) {
            return playOrder->albumIds[k];
        }
        return albumIdOf(windowItems[k]);
    };
    SmartAlbumContext context;
    // A song that was not found keeps both neighbours empty, which a smart decision turns into
    // track gain.
    if (i >= 0) {
        context.prev = albumAt(wrap && i == 0 ? n - 1 : i - 1);
        context.next = albumAt(wrap && i + 1 == n ? 0 : i + 1);
    }
    // What was recorded for the heard source replaces the neighbours just worked out, so its level
    // does not shift when the queue around it changes.
    if (deps_.mpvBackend && heard) {
        if (const auto heardContext = sourceAlbumContext(heard)) {
            context = *heardContext;
        }
    }
    if (source) {
        // The old entry goes first, so a source has one record and the lookup cannot hit an
        // outdated one.
        std::erase_if(sourceContexts_, [&](const auto& entry) {
            return entry.first.expired() || entry.first.lock() == source;
        });
        sourceContexts_.emplace_back(source, context);
    }
    // A decision made while the queue is still filling must not freeze its
    // neighbours: they are looked at again once the queue is complete.
    if (freeze && !playOrder && i >= 0 && deps_.queueSettled()) {
        smartContexts_.insert(item.id, context);
    }
    return context;
}

std::optional<ReplayGainDecision> PlaybackReplayGain::decide(
    const PlaybackQueueItem& item, bool freeze, const std::shared_ptr<IndexedAudioSource>& heard,
    const std::optional<ReplayGainPlayOrder>& playOrder, const std::shared_ptr<IndexedAudioSource>& source)
{
    // A station's stream has no tags to level by.
    if (deps_.radioStationSet()) {
        return std::nullopt;
    }
    const ReplayGainSettings rg = deps_.settings();
    ReplayGainMode resolved = rg.mode;
    if (rg.mode == ReplayGainMode::smart) {
        const SmartAlbumContext context = smartAlbumContext(item, freeze, heard, playOrder, source);
        const auto album = albumIdOf(item);
        // `album` must be set before comparing, because two empty optionals are equal and a song
        // without an album would match a missing neighbour.
        resolved = album && (context.next == album || context.prev == album) ? ReplayGainMode::album
                                                                             : ReplayGainMode::track;
    }
    return tarlo::decideReplayGain(rg, resolved, tagsOf(item), deps_.limiterSupported(), deps_.mpvBackend);
}

void PlaybackReplayGain::attachLevel(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source,
                                   const std::optional<ReplayGainPlayOrder>& playOrder, bool record)
{
    if (!deps_.mpvBackend || !source) {
        return;
    }
    // The neighbours are recorded for the source only with an explicit order or on request;
    // otherwise the level is set but nothing is remembered.
    const auto decision =
        decide(item, false, {}, playOrder, playOrder || record ? source : std::shared_ptr<IndexedAudioSource>());
    // For a station the level is cleared; for a song without a decision it becomes 0 dB, which
    // changes nothing.
    if (!decision && deps_.radioStationSet()) {
        source->replayGainDb.reset();
        return;
    }
    source->replayGainDb = decision ? decision->effectiveDb() : 0.0;
}

void PlaybackReplayGain::attachInsertedLevels(const QList<PreparedQueueItem>& items, int at)
{
    if (!deps_.mpvBackend || items.isEmpty()) {
        return;
    }
    // A source prepared alone was judged without neighbours; the deck may
    // open it before the next resend of the levels.
    const RevisionedList<PlaybackQueueItem>& windowItems = deps_.windowItems();
    // Builds the order as it will be after the insertion. With 4 songs in the window and 2
    // inserted at 2, the new ones get indexes 2 and 3 and the old index 2 moves to 4. An `at` past
    // the end means appending.
    const int split = std::clamp(at, 0, int(windowItems.size()));
    QList<std::optional<QString>> albums;
    albums.reserve(windowItems.size() + items.size());
    for (int k = 0; k < split; ++k) {
        albums.append(albumIdOf(windowItems[k]));
    }
    for (const auto& item : items) {
        albums.append(albumIdOf(item.item));
    }
    for (int k = split; k < windowItems.size(); ++k) {
        albums.append(albumIdOf(windowItems[k]));
    }
    for (int k = 0; k < items.size(); ++k) {
        attachLevel(items[k].item, items[k].audioSource, ReplayGainPlayOrder{albums, split + k});
    }
}

void PlaybackReplayGain::stampStart(const PreparedQueueItem& prepared, const QList<SongsTableData>& rows, int index)
{
    if (!deps_.mpvBackend || index < 0 || index >= rows.size()) {
        return;
    }
    attachLevel(prepared.item, prepared.audioSource, ReplayGainPlayOrder{albumIdsOf(rows), index});
}

void PlaybackReplayGain::keepSmartAlbumContextsOf(const std::optional<QString>& current,
                                                const std::optional<QString>& crossfadeTarget)
{
    // With neither id given, every frozen entry is dropped. Records kept per source are not
    // touched.
    for (auto it = smartContexts_.begin(); it != smartContexts_.end();) {
        if ((current && it.key() == *current) || (crossfadeTarget && it.key() == *crossfadeTarget)) {
            ++it;
        } else {
            it = smartContexts_.erase(it);
        }
    }
}

void PlaybackReplayGain::noteMode(ReplayGainMode mode)
{
    // `lastMode_` starts empty, so the first call also clears. Repeating the same mode keeps the
    // frozen neighbours.
    if (lastMode_ != mode) {
        lastMode_ = mode;
        smartContexts_.clear();
    }
}

} // namespace tarlo
