#pragma once

#include "api/models/browse_models.h"
#include "api/models/song.h"
#include "database/tables/songs_table.h"
#include "common/required_hook.h"
#include "features/player/data/queue_controller.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LibraryCells;
class TarloPlaybackHandler;

// What the collection playback flows read and drive. Every reference must
// outlive the flows started with it.
struct CollectionPlaybackDeps {
    PreferenceCells& preferences;
    QueueCells& queue;
    LibraryCells& library;
    // The library sync's hydration of an album the library has no songs of
    // yet, and the same without waiting for it.
    RequiredHook<QCoro::Task<void>(QString albumId)> hydrateAlbum;
    RequiredHook<void(QString albumId)> prefetchAlbum;
    // The playback handler; none before the engine started.
    RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
};

// The screen a flow started from. Notices and haptics reach it only while
// it is mounted; a missing function does nothing.
struct PlaybackViewContext {
    std::function<bool()> isMounted;
    // The notice showing now: its id and message.
    std::function<std::optional<std::pair<int, QString>>()> currentNotice;
    std::function<void(int)> dismissNotice;
    std::function<void(QString)> showErrorNotice;
    // "press" or "release" of the playback buttons.
    std::function<void(QString)> playbackHaptic;

    bool mounted() const { return !isMounted || isMounted(); }
};

inline constexpr char kRadioCouldNotPlay[] = "Could not play this radio station.";
inline constexpr char kRadioBlockedByIntegrations[] =
    "Online services are off. Turn them on in Integrations to play stations outside your server.";

// A tap on one song of a list: the whole list from the tapped song when the
// album queue setting is on and the list has more than one song, else the
// tapped song alone. Failures end on the action-error channel ("playNow").
template <typename Item>
void playSongInCollection(const CollectionPlaybackDeps& deps, const QList<Item>& items, int tappedIndex,
                          std::function<QCoro::Task<void>(QueueController&, QList<Item>, int)> play)
{
    if (tappedIndex < 0 || tappedIndex >= items.size()) {
        return;
    }
    const bool whole = deps.preferences.albumQueueEnabled().value() && items.size() > 1;
    QList<Item> queued = whole ? items : QList<Item>{items[tappedIndex]};
    const int start = whole ? tappedIndex : 0;
    QueueController& controller = deps.queue.controller();
    QPointer<QueueController> guard(&controller);
    controller.runAction(
        [guard, play, queued, start]() -> QCoro::Task<void> {
            if (guard) {
                co_await play(*guard, queued, start);
            }
        },
        QStringLiteral("playNow"));
}

void playLocalSongInCollection(const CollectionPlaybackDeps& deps, const QList<SongsTableData>& rows, int tappedIndex,
                               bool expandMatchFlows = false);
void playRemoteSongInCollection(const CollectionPlaybackDeps& deps, const QList<Song>& songs, int tappedIndex,
                                bool expandMatchFlows = false);
void playSongIdInCollection(const CollectionPlaybackDeps& deps, const QStringList& songIds, int tappedIndex);

// An album card's play or shuffle button. An album without stored songs is
// hydrated first (at most 20 s); the flow gives up silently when that fails,
// when the view is gone, or when other playback started meanwhile.
QCoro::Task<void> playAlbumFromCard(CollectionPlaybackDeps deps, PlaybackViewContext view, QString albumId, bool shuffle = false);

// A tap on a station: stops it when it is the one playing, else plays it.
void toggleRadioStationPlayback(const CollectionPlaybackDeps& deps, PlaybackViewContext view, InternetRadioStation station,
                                bool playingNow);

QCoro::Task<void> togglePlayPause(CollectionPlaybackDeps deps, bool playingNow, PlaybackViewContext view = {});

} // namespace tarlo
