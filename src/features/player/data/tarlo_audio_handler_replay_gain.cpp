// ReplayGain decisions and the deck volumes.
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"

#include <cmath>

namespace tarlo {

namespace {

// A missing or non-numeric extra gives no value instead of 0.0, because 0.0 is itself a valid
// gain.
std::optional<double> realExtra(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok) {
        return std::nullopt;
    }
    return d;
}

// Missing and empty ids both mean no album. Two neighbours with empty ids would otherwise compare
// equal and pass for one album.
std::optional<QString> albumIdOf(const PlaybackQueueItem& item)
{
    const QVariant v = item.extras.value(QString::fromUtf8("albumId"));
    if (!v.isValid() || v.toString().isEmpty()) {
        return std::nullopt;
    }
    return v.toString();
}

// The values fill the struct by position: track gain, album gain, track peak, album peak. A change
// in the order of its fields must be followed here.
ReplayGainTags tagsOf(const PlaybackQueueItem& item)
{
    return {realExtra(item, "replayGainTrackGain"), realExtra(item, "replayGainAlbumGain"),
            realExtra(item, "replayGainTrackPeak"), realExtra(item, "replayGainAlbumPeak")};
}

// Keeps one entry for each row, without a value where the album is missing or empty, so an index
// into the rows is also valid in this list.
QList<std::optional<QString>> albumIdsOf(const QList<SongsTableData>& rows)
{
    QList<std::optional<QString>> albums;
    albums.reserve(rows.size());
    for (const auto& row : rows) {
        albums.append(row.albumId && !row.albumId->isEmpty() ? row.albumId : std::nullopt);
    }
    return albums;
}

// Gives no value when the source is null or its tag holds no queue item.
std::optional<PlaybackQueueItem> itemOfSource(const std::shared_ptr<IndexedAudioSource>& source)
{
    if (!source || !source->tag.canConvert<PlaybackQueueItem>()) {
        return std::nullopt;
    }
    return source->tag.value<PlaybackQueueItem>();
}

} // namespace

// One deck with a limiter is enough, and either deck may be absent.
bool TarloAudioHandler::limiterSupported() const
{
    if (!inputs_.mpvBackend) {
        return false;
    }
    return (player_ && player_->limiterSupported()) || (secondDeck_ && secondDeck_->limiterSupported());
}

// The list holds the sources weakly, so a remembered context does not keep a source alive. Entries
// whose source has gone are swept out at each lookup.
std::optional<SmartAlbumContext> TarloAudioHandler::sourceAlbumContext(const std::shared_ptr<IndexedAudioSource>& source)
{
    std::erase_if(sourceAlbumContexts_, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& [weak, context] : sourceAlbumContexts_) {
        if (weak.lock() == source) {
            return context;
        }
    }
    return std::nullopt;
}

// Finds the albums before and after the song. Without a play order, a frozen context is returned
// at once. Otherwise the place comes from the order or the window, a context recorded for the
// heard source replaces the neighbours found, and the result is recorded for source and frozen if
// the conditions allow.
SmartAlbumContext TarloAudioHandler::smartAlbumContext(const PlaybackQueueItem& item, bool freeze,
                                                       const std::shared_ptr<IndexedAudioSource>& heard,
                                                       const std::optional<ReplayGainPlayOrder>& playOrder,
                                                       const std::shared_ptr<IndexedAudioSource>& source)
{
    // A play order describes a place that the window may not show, so it must not be answered with
    // a context frozen from the window.
    if (!playOrder) {
        const auto frozen = smartAlbumContexts_.constFind(item.id);
        if (frozen != smartAlbumContexts_.constEnd()) {
            return *frozen;
        }
    }
    const int n = playOrder ? int(playOrder->albumIds.size()) : windowItems_.size();
    int i = -1;
    if (playOrder) {
        i = playOrder->index;
    } else {
        const auto entry = currentEntry();
        const auto target = windowItemAt(crossfade_.targetIndex);
        // The crossfade target goes first, then the current entry, and only then the first match
        // by id. For a song queued at 3 and 8 that is fading in at 8, a plain search would pick
        // the neighbours of 3.
        if (target && target->id == item.id) {
            i = *crossfade_.targetIndex;
        } else if (entry.item && entry.item->id == item.id && entry.index) {
            i = *entry.index;
        } else {
            for (int k = 0; k < windowItems_.size(); ++k) {
                if (windowItems_[k].id == item.id) {
                    i = k;
                    break;
                }
            }
        }
    }
    // With songs held back at either end, the edge of the window is not the edge of the queue, so
    // its first and last songs are not neighbours.
    const bool wrap = loopMode_ == LoopMode::all && n >= 2 && deferredHead_.isEmpty() && deferredTail_.isEmpty();
    auto albumAt = [&](int k) -> std::optional<QString> {
        if (k < 0 || k >= n) {
            return std::nullopt;
        }
        if (playOrder) {
            return playOrder->albumIds[k];
        }
        return albumIdOf(windowItems_[k]);
    };
    SmartAlbumContext context;
    if (i >= 0) {
        // In a looped queue of five, index 0 has 4 before it and index 4 has 0 after it. Without
        // the wrap these lookups are out of range and give no album.
        context.prev = albumAt(wrap && i == 0 ? n - 1 : i - 1);
        context.next = albumAt(wrap && i + 1 == n ? 0 : i + 1);
    }
    // The context recorded for the heard source wins over the window, so an edit of the queue does
    // not change the basis on which the sounding song was judged.
    if (inputs_.mpvBackend && heard) {
        if (const auto heardContext = sourceAlbumContext(heard)) {
            context = *heardContext;
        }
    }
    // The source's former entry is removed first, so a source has one entry at most and a lookup
    // finds the latest context.
    if (source) {
        std::erase_if(sourceAlbumContexts_, [&](const auto& entry) {
            return entry.first.expired() || entry.first.lock() == source;
        });
        sourceAlbumContexts_.emplace_back(source, context);
    }
    // A decision made while the queue is still filling must not freeze its
    // neighbours: they are looked at again once the queue is complete.
    if (freeze && !playOrder && !isLoading_ && !pendingLogicalIds_ && i >= 0) {
        // From now on edits around the song no longer change its mode. applyReplayGain drops the
        // entry once the song is neither current nor the crossfade target.
        smartAlbumContexts_.insert(item.id, context);
    }
    return context;
}

std::optional<ReplayGainDecision> TarloAudioHandler::decideReplayGain(
    const PlaybackQueueItem& item, bool freeze, const std::shared_ptr<IndexedAudioSource>& heard,
    const std::optional<ReplayGainPlayOrder>& playOrder, const std::shared_ptr<IndexedAudioSource>& source)
{
    // A station's stream has no tags to level by.
    if (radio_.station()) {
        return std::nullopt;
    }
    const auto settings = inputs_.readRuntimeSettings();
    const ReplayGainSettings& rg = settings.replayGain;
    ReplayGainMode resolved = rg.mode;
    // Only smart mode looks at neighbours, so in the other modes no context is frozen or recorded.
    if (rg.mode == ReplayGainMode::smart) {
        const SmartAlbumContext context = smartAlbumContext(item, freeze, heard, playOrder, source);
        const auto album = albumIdOf(item);
        // One neighbour from the same album is enough. With albums A, A, B in a row and no wrap,
        // the first two songs resolve to album and the third to track. A song without an album
        // resolves to track.
        resolved = album && (context.next == album || context.prev == album) ? ReplayGainMode::album
                                                                             : ReplayGainMode::track;
    }
    return tarlo::decideReplayGain(rg, resolved, tagsOf(item), limiterSupported(), inputs_.mpvBackend);
}

// Asks without freezing and without a source, so no context is stored by the query.
std::optional<ReplayGainDecision> TarloAudioHandler::currentReplayGainDecision()
{
    const auto entry = currentEntry();
    if (!entry.item) {
        return std::nullopt;
    }
    return decideReplayGain(*entry.item, false);
}

// Puts the level on the source itself, so it is there when the deck opens the source. Other
// backends get their gain through deckVolumeFor.
void TarloAudioHandler::attachReplayGainLevel(const PlaybackQueueItem& item,
                                              const std::shared_ptr<IndexedAudioSource>& source,
                                              const std::optional<ReplayGainPlayOrder>& playOrder, bool record)
{
    if (!inputs_.mpvBackend || !source) {
        return;
    }
    // The context is recorded for the source only with a play order or on request. Otherwise
    // neighbours judged without a known place would later be taken as the heard context.
    const auto decision =
        decideReplayGain(item, false, {}, playOrder, playOrder || record ? source : std::shared_ptr<IndexedAudioSource>());
    // For a station the level is removed, whereas a song without a decision gets 0.0 dB, which
    // leaves its loudness unchanged.
    if (!decision && radio_.station()) {
        source->replayGainDb.reset();
        return;
    }
    source->replayGainDb = decision ? decision->effectiveDb() : 0.0;
}

void TarloAudioHandler::attachInsertedReplayGainLevels(const QList<PreparedQueueItem>& items, int at)
{
    if (!inputs_.mpvBackend || items.isEmpty()) {
        return;
    }
    // A source prepared alone was judged without neighbours; the deck may
    // open it before the next resend of the levels.
    const int split = std::clamp(at, 0, int(windowItems_.size()));
    // Builds the albums as they will stand after the insertion. Two items inserted at 3 into a
    // window of ten give twelve entries, with the new ones at 3 and 4.
    QList<std::optional<QString>> albums;
    albums.reserve(windowItems_.size() + items.size());
    for (int k = 0; k < split; ++k) {
        albums.append(albumIdOf(windowItems_[k]));
    }
    for (const auto& item : items) {
        albums.append(albumIdOf(item.item));
    }
    for (int k = split; k < windowItems_.size(); ++k) {
        albums.append(albumIdOf(windowItems_[k]));
    }
    // Judged in the combined list, the new items count as neighbours of each other as well as of
    // the songs on both sides of the gap.
    for (int k = 0; k < items.size(); ++k) {
        attachReplayGainLevel(items[k].item, items[k].audioSource, ReplayGainPlayOrder{albums, split + k});
    }
}

// Takes the neighbours from the rows, not the window. An index outside the rows leaves the
// source's level untouched.
void TarloAudioHandler::stampStart(const PreparedQueueItem& prepared, const QList<SongsTableData>& rows, int index)
{
    if (!inputs_.mpvBackend || index < 0 || index >= rows.size()) {
        return;
    }
    attachReplayGainLevel(prepared.item, prepared.audioSource, ReplayGainPlayOrder{albumIdsOf(rows), index});
}

double TarloAudioHandler::deckVolumeFor(const std::optional<PlaybackQueueItem>& item)
{
    // With mpv the gain travels as a level on each source, so folding it into the deck volume as
    // well would apply it twice.
    if (inputs_.mpvBackend || !item) {
        return volume_;
    }
    // While a load places its songs the window does not hold the neighbours
    // yet; the load's own rows give the play order.
    std::optional<ReplayGainPlayOrder> order;
    const auto target = intent_.target();
    // The row at the target must be the very song asked about. For another one, such as the song
    // still sounding, the neighbours come from the window.
    if ((isLoading_ || pendingLogicalIds_) && suppliedRows_ && target && *target >= 0
        && *target < suppliedRows_->size() && (*suppliedRows_)[*target].id == item->id) {
        order = ReplayGainPlayOrder{albumIdsOf(*suppliedRows_), *target};
    }
    // Without boosts the cut is folded into the deck volume.
    const auto decision = decideReplayGain(*item, true, {}, order);
    if (!decision || !decision->cutDb) {
        return volume_;
    }
    // A cutDb of -6 gives a factor of about 0.5, so a volume of 0.8 becomes about 0.4. The clamp
    // keeps the result within the range of a deck volume.
    return std::clamp(volume_ * std::pow(10.0, *decision->cutDb / 20.0), 0.0, 1.0);
}

double TarloAudioHandler::currentDeckVolume()
{
    // Until the deck has reached the song being loaded, the current entry and the sound may not
    // belong together. The plain volume avoids applying one song's cut to another.
    if ((isLoading_ || pendingLogicalIds_) && !deckReachedLoadingSong()) {
        return volume_;
    }
    return deckVolumeFor(currentEntry().item);
}

QCoro::Task<void> TarloAudioHandler::applyDeckVolumes(std::optional<double> level)
{
    if (!player_ || disposed_) {
        co_return;
    }
    // A sidecar start mutes the song the deck holds until it reaches the target.
    PlaybackDeck* deck = player_.get();
    // The hold takes precedence even over a level passed by the caller; without either, the volume
    // comes from the current entry.
    const double volume = holdDeckOnLoadingSong() ? 0.0 : (level ? *level : currentDeckVolume());
    co_await deckCall(deck, [&] { return deck->setVolume(volume); }, QString::fromUtf8("deck volume"));
}

QCoro::Task<void> TarloAudioHandler::setVolume(double volume)
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_) {
        co_return;
    }
    // NaN would pass through std::clamp unchanged, so a value that is not finite keeps the
    // previous volume.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : volume_;
    // Both decks get the new volume at the present point of the fade. With 2500 ms of 10000 ms
    // gone, p is 0.25: the main deck gets 0.75 of its volume and the second deck 0.25. Before the
    // fade starts p is 0, and with the handoff pending it is 1.
    if (crossfade_.active) {
        double p = 0.0;
        if (crossfadeHandoffPending()) {
            p = 1.0;
        } else if (crossfade_.fadeStartMs) {
            // Without an effective length the setting is used with at least one second, which also
            // keeps the division below from having a zero divisor.
            const qint64 length = crossfade_.effectiveFadeMs > 0
                ? crossfade_.effectiveFadeMs
                : qint64(std::max(runtimeSettings().crossfadeDurationSeconds, 1)) * 1000;
            p = std::clamp(double(clock_->nowMs() - *crossfade_.fadeStartMs) / double(length), 0.0, 1.0);
        }
        PlaybackDeck* second = secondDeck_.get();
        PlaybackDeck* main = player_.get();
        co_await deckCall(main, [&] { return main->setVolume(deckVolumeFor(currentEntry().item) * (1.0 - p)); },
                          QString::fromUtf8("cross-fade volume"));
        // The second deck may have been released or replaced while the first call ran, so the
        // stored pointer is compared with the present one before it is used.
        if (self && second && second == secondDeck_.get()) {
            co_await deckCall(second, [&] { return second->setVolume(deckVolumeFor(windowItemAt(crossfade_.targetIndex)) * p); },
                              QString::fromUtf8("cross-fade volume inactive"));
        }
        co_return;
    }
    co_await applyDeckVolumes(deckVolumeFor(currentEntry().item));
}

// Does the full pass only when nothing is loading or fading: clear old contexts, freeze the
// current one, set the deck volume, then send the levels. During a fade forceDuringCrossfade lets
// it through, but a load postpones it in any case.
QCoro::Task<void> TarloAudioHandler::applyReplayGain(bool forceDuringCrossfade, bool live)
{
    if (disposed_ || !player_) {
        co_return;
    }
    const bool busy = isLoading_ || pendingLogicalIds_.has_value();
    const bool fading = crossfade_.active && !forceDuringCrossfade;
    if (busy || fading) {
        // A postponed live request is remembered, and the next pass that gets through runs as live
        // even if its own caller did not ask for it.
        owedLiveReplayGain_ = owedLiveReplayGain_ || live;
        if (!busy) {
            co_return;
        }
        // During a load the volume can already be set once the deck holds the new song; the levels
        // still wait for a later pass.
        if (!crossfade_.active && deckReachedLoadingSong()) {
            co_await applyDeckVolumes(deckVolumeFor(currentEntry().item));
        }
        co_return;
    }
    // The debt is taken over and cleared before the first wait, so a request postponed during the
    // waits below is not wiped out.
    live = live || owedLiveReplayGain_;
    owedLiveReplayGain_ = false;
    const auto current = currentEntry();
    const auto crossfadeTarget = windowItemAt(crossfade_.targetIndex);
    // Only the current song and the crossfade target keep their frozen neighbours. The others are
    // judged anew, against the queue as it is when they are next needed.
    for (auto it = smartAlbumContexts_.begin(); it != smartAlbumContexts_.end();) {
        if ((current.item && it.key() == current.item->id) || (crossfadeTarget && it.key() == crossfadeTarget->id)) {
            ++it;
        } else {
            it = smartAlbumContexts_.erase(it);
        }
    }
    // The decision itself is not used. The call is made for its side effect: in smart mode it
    // freezes the context of the current song, preferring the one recorded for the source the deck
    // is on.
    if (inputs_.mpvBackend && current.item) {
        std::shared_ptr<IndexedAudioSource> heard;
        const auto sequence = player_->sequence();
        const auto index = player_->currentIndex();
        if (index && *index >= 0 && *index < sequence.size()) {
            heard = sequence[*index];
        }
        decideReplayGain(*current.item, true, heard);
    }
    const QPointer<TarloAudioHandler> self(this);
    co_await applyDeckVolumes(deckVolumeFor(current.item));
    if (!self) {
        co_return;
    }
    co_await sendReplayGainLevels(live);
}

QCoro::Task<void> TarloAudioHandler::sendReplayGainLevels(bool live)
{
    if (!inputs_.mpvBackend) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    // Repeated while a deck was replaced meanwhile.
    for (int round = 0; round < 4; ++round) {
        PlaybackDeck* main = player_.get();
        PlaybackDeck* second = secondDeck_.get();
        for (PlaybackDeck* deck : {main, second}) {
            // The second deck may have been let go while the first call ran.
            if (!deck || (deck != player_.get() && deck != secondDeck_.get())) {
                continue;
            }
            // A failure on one deck is logged, and the other deck still gets its levels.
            try {
                co_await sendDeckReplayGainLevels(deck, live);
            } catch (...) {
                AppLogger::debug(QString::fromUtf8("ReplayGain boost could not be applied: ")
                                 + errorText(std::current_exception()));
            }
            if (!self || disposed_) {
                co_return;
            }
        }
        // Unchanged pointers mean that the levels reached the decks now in use. The limit of four
        // rounds ends the work even if decks keep changing.
        if (player_.get() == main && secondDeck_.get() == second) {
            co_return;
        }
    }
}

// Works out a level for each source the deck holds and sends them in one call. The levels are also
// written to the sources, except to the current one when the pass is not live.
QCoro::Task<void> TarloAudioHandler::sendDeckReplayGainLevels(PlaybackDeck* deck, bool live)
{
    const auto sequence = deck->sequence();
    std::optional<QList<std::optional<QString>>> albums;
    // Deck positions can be read as window positions only if both have the same length. Otherwise
    // no play order is given, and neighbours are found through the song's place in the window.
    if (sequence.size() == windowItems_.size()) {
        albums.emplace();
        for (const auto& item : windowItems_.items()) {
            albums->append(albumIdOf(item));
        }
    }
    const auto current = deck->currentIndex();
    std::map<std::shared_ptr<IndexedAudioSource>, double> levels;
    for (int k = 0; k < sequence.size(); ++k) {
        const auto& source = sequence[k];
        auto own = itemOfSource(source);
        std::optional<PlaybackQueueItem> item;
        // The window's item is preferred to the one in the tag, which may carry older extras. The
        // tag serves when the window no longer has the song.
        if (own) {
            for (const auto& w : windowItems_.items()) {
                if (w.id == own->id) {
                    item = w;
                    break;
                }
            }
        }
        if (!item) {
            item = own;
        }
        if (!item) {
            continue;
        }
        // Equal lengths do not prove equal order. Where the window has another song at this place,
        // the source is skipped so that it is not judged by the wrong neighbours.
        if (albums && canonicalSongId(windowItems_[k].id) != canonicalSongId(item->id)) {
            continue;
        }
        const bool isCurrent = current == k;
        // False only for the current source in a pass that is not live: its stored level and
        // recorded context stay as they are, although the level worked out here still goes into
        // the map.
        const bool attach = !(isCurrent && !live);
        std::optional<ReplayGainPlayOrder> order;
        if (albums && !isCurrent) {
            order = ReplayGainPlayOrder{*albums, k};
        }
        // The current source gets no play order, so its frozen context can apply. On the second
        // deck it is also passed as the heard source, which brings in the context recorded for it
        // if none is frozen.
        const auto decision = decideReplayGain(*item, false, deck != player_.get() && isCurrent ? source : nullptr,
                                               order, attach ? source : nullptr);
        // A station's source is left out of the map altogether instead of being sent with 0.0 dB.
        if (!decision && radio_.station()) {
            continue;
        }
        const double level = decision ? decision->effectiveDb() : 0.0;
        levels[source] = level;
        if (attach) {
            source->replayGainDb = level;
        }
    }
    co_await deckCall(deck, [&] { return deck->setReplayGainLevels(std::move(levels), live); }, QString::fromUtf8("ReplayGain levels"));
}

// For callers that cannot wait for the pass; the reason given appears only in the label of the
// detached task.
void TarloAudioHandler::applyReplayGainDetached(const QString& why)
{
    launchDetached(applyReplayGain(), QString::fromUtf8("ReplayGain after ") + why);
}

} // namespace tarlo
