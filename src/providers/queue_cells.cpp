/*
 * Connects the QueueController to the graph: playback snapshots go in as engine queues, and its
 * state changes come out through the queue cell. Cells are handed to the graph, while the
 * controller and the relinker are owned here and reach the rest through callbacks. A remap of song
 * identities raises the shared generation counter, and a new replacement epoch or the start of
 * radio clears the retained artist queue. Because cells can be disposed before the objects calling
 * them, many callbacks check isDisposed() first.
 */
#include "providers/queue_cells.h"

#include "database/daos/library_dao.h"
#include "database/daos/song_identity_dao.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/song_identity_reconciler.h"
#include "features/player/data/external_copy_relinker.h"
#include "providers/app_graph.h"
#include "providers/async_value.h"
#include "providers/library_sync_cells.h"

#include <QPointer>

namespace tarlo {

QueueCells::QueueCells(AppGraph& graph)
    : graph_(graph)
    , libraryDao_(&graph.database().libraryDao())
    , songIdentityDao_(&graph.database().songIdentityDao())
{
    AppGraph* g = &graph;
    epoch_ = graph.add(std::make_unique<RegularQueueReplacementEpoch>());
    retained_ = graph.add(std::make_unique<RetainedArtistQueue>());
    identityGeneration_ =
        graph.add(std::make_unique<ValueCell<qint64>>(QStringLiteral("songIdentityGenerationProvider"), 0));
    errors_ = graph.add(
        std::make_unique<EventStreamCell<PlaybackActionError>>(QStringLiteral("playbackActionErrorProvider")));
    queueCell_ = graph.add(std::make_unique<StateCell>(QStringLiteral("queueProvider")));

    ValueCell<qint64>* generation = identityGeneration_;
    EventStreamCell<PlaybackActionError>* errors = errors_;
    ExternalCopyRelinker::Inputs relink{
        .relinkExternalCopies =
            [dao = songIdentityDao_](QStringList songIds,
                                           std::function<std::optional<QString>()> readActiveSongId,
                                           std::function<QCoro::Task<void>(QHash<QString, QString>)> beforeRemap) {
                return relinkExternalCopiesOf(*dao, std::move(songIds), std::move(readActiveSongId),
                                              std::move(beforeRemap));
            },
        .readHandler = [g] { return g->isDisposed() ? nullptr : g->audioHandler(); },
        .beforeIdentitiesMove =
            [g, generation] {
                // A relink is asynchronous and may get here after the graph was disposed; the
                // engine must not be touched then.
                if (g->isDisposed()) {
                    return;
                }
                // Both counters move before the identities do, so work begun under the old ones
                // can be told apart from work begun later.
                g->librarySync().engine().bumpSongIdentityRevision();
                if (!generation->isDisposed()) {
                    generation->setValue(generation->value() + 1);
                }
            },
    };
    relinker_ = std::make_unique<ExternalCopyRelinker>(std::move(relink));

    QueueController::Inputs inputs{
        .readHandler = [g] { return g->isDisposed() ? nullptr : g->audioHandler(); },
        .readBootstrap = [g] { return g->audioBootstrap().state(); },
        .libraryDao = libraryDao_,
        .epoch = epoch_,
        .relinkExternalCopies = [this](QStringList ids) { return relinkExternalCopies(std::move(ids)); },
        .lyricsPrewarm = [this](QString id) { return lyricsPrewarm(std::move(id)); },
        .publishError = [errors](const PlaybackActionError& error) { errors->push(error); },
    };
    controller_ = std::make_unique<QueueController>(std::move(inputs));

    QueueController* controller = controller_.get();
    StateCell* queue = queueCell_;
    // The cell holds no value of its own; it passes the signal on, and readers then ask the
    // controller.
    QObject::connect(controller, &QueueController::stateChanged, queue, [queue] {
        if (!queue->isDisposed()) {
            emit queue->changed();
        }
    });
    // Only the queue ids move the controller, never position ticks.
    EventStreamCell<PlaybackSnapshot>& snapshots = graph.playbackState().playbackSnapshot();
    RetainedArtistQueue* retained = retained_;
    // The flag for the last radio state is shared by pointer, because connect() keeps a copy of
    // this lambda while the direct call below uses another. Clearing happens on the step into
    // radio: for off, on, on, off, on it runs at the second and the fifth snapshot.
    auto follow = [controller, &snapshots, retained, queue, radio = std::make_shared<bool>(false)] {
        if (queue->isDisposed()) {
            return;
        }
        // Before the first snapshot a default one stands in, so the controller still gets a
        // defined queue.
        const PlaybackSnapshot snapshot = snapshots.latest().value_or(PlaybackSnapshot{});
        controller->setEngineQueue(snapshot.queueSongIds);
        const bool radioNow = snapshot.radioStation.has_value();
        if (radioNow && !*radio) {
            retained->clear();
        }
        *radio = radioNow;
    };
    QObject::connect(&snapshots, &StateCell::changed, queue, follow);
    // Takes in a snapshot that arrived before the connection was made.
    follow();
    QObject::connect(epoch_, &StateCell::changed, retained_, [retained] { retained->clear(); });
    // Cuts every outgoing connection of the controller, including those made by other objects,
    // once the queue cell is disposed.
    queue->onDispose([controller] { QObject::disconnect(controller, nullptr, nullptr, nullptr); });
}

// Defined here because the header only forward-declares ExternalCopyRelinker, and unique_ptr needs
// the full type to delete it. The controller is declared last and so destroyed first, while the
// relinker its callback uses still exists.
QueueCells::~QueueCells() = default;

void QueueCells::resetPlaybackActionErrors()
{
    errors_->reset();
}

QCoro::Task<QHash<QString, QString>> QueueCells::relinkExternalCopies(QStringList songIds)
{
    return relinker_->relink(std::move(songIds));
}

QCoro::Task<void> QueueCells::lyricsPrewarm(QString songId)
{
    // Held until resolved: the member lives while someone holds it.
    const std::shared_ptr<AsyncCell<LyricsResolution>> cell = graph_.playbackState().lyrics(songId);
    // Nothing to wait for: the lyrics are settled, or the cell is disposed and will report no
    // more.
    if (!cell->state().loading || cell->isDisposed()) {
        co_return;
    }
    Completer<Unit> resolved;
    auto finish = [resolved] {
        // Both a change and the disposal can call this, and the completer may be completed just
        // once.
        if (!resolved.isCompleted()) {
            resolved.complete();
        }
    };
    // Captures the raw pointer on purpose: a shared_ptr inside the cell's own connection would
    // keep the cell alive for good.
    QObject::connect(cell.get(), &StateCell::changed, cell.get(), [cell = cell.get(), finish] {
        if (!cell->state().loading) {
            finish();
        }
    });
    // Disposal ends the wait too; otherwise a cell dropped while loading would leave the caller
    // suspended.
    cell->onDispose(finish);
    co_await resolved.wait();
}

QCoro::Task<bool> QueueCells::queueSeedStoredLookup(QString songId)
{
    co_return (co_await libraryDao_->getSongById(songId)).has_value();
}

} // namespace tarlo
