/*
 * Adapts the graph's cover-colour cells and tint worker to the source interface that album cards
 * read, and bundles it with album playback and download state. A synchronous lookup looks only in
 * the field cache, while the asynchronous one holds a cell until its answer is final or the cell
 * is disposed. The source watches the graph through a QPointer, so it can tell when the graph has
 * gone. The hub's closures hold a plain pointer instead and need the graph to outlive them.
 */
#include "app/wiring/album_card_colours.h"
#include "app/wiring/player_wiring.h"


#include "common/completer.h"
#include "features/home/data/cover_colour_worker.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/home_cells.h"

#include <QPointer>

#include <stdexcept>

namespace tarlo {
namespace {

CoverColourSamples samplesOf(const CoverColourField& field)
{
    return CoverColourSamples{QList<Argb>(field.colours.begin(), field.colours.end()), field.revision};
}

std::optional<CoverColourSamples> samplesOf(const std::optional<CoverColourField>& field)
{
    if (!field) {
        return std::nullopt;
    }
    return samplesOf(*field);
}

// Still on its way: loading, or missing with a retry to come (the cover may
// reach the disk after the card painted it).
bool awaitingField(const CoverColourFieldCell& cell)
{
    // Disposal is tested first, so a disposed cell is never waited on. No value and no pending
    // retry is a final miss.
    return !cell.isDisposed() && (cell.isLoading() || (!cell.value() && cell.retryPending()));
}

class GraphCoverColourSource final : public CoverColourSource {
public:
    explicit GraphCoverColourSource(AppGraph& graph)
        : graph_(&graph)
    {
    }

    std::optional<CoverColourSamples> cachedField(const QString& coverArtId) override
    {
        if (!live() || coverArtId.isEmpty()) {
            return std::nullopt;
        }
        return samplesOf(graph_->home().coverColourFieldCache().lookup(coverArtId));
    }

    QCoro::Task<std::optional<CoverColourSamples>> colourField(QString coverArtId, qint64 revision) override
    {
        if (!live() || coverArtId.isEmpty()) {
            co_return std::nullopt;
        }
        // Held until it answers, so its retries keep going meanwhile.
        std::shared_ptr<CoverColourFieldCell> cell =
            graph_->home().coverColourField(coverArtId, revision, CoverArtLoadPriority::visible);
        // A cell that already has its answer skips the wait, since no further change may come to
        // wake it.
        if (awaitingField(*cell)) {
            Completer<bool> answered;
            // Shared because the lambda is built before connect returns the handle that it has to
            // disconnect.
            auto link = std::make_shared<QMetaObject::Connection>();
            CoverColourFieldCell* watched = cell.get();
            *link = QObject::connect(watched, &StateCell::changed, watched, [watched, answered, link] {
                if (!awaitingField(*watched)) {
                    QObject::disconnect(*link);
                    if (!answered.isCompleted()) {
                        answered.complete(true);
                    }
                }
            });
            // The graph's dispose ends the cell without another change.
            watched->onDispose([answered] {
                // Change and disposal can both arrive; whichever is first completes the wait and
                // the other must not complete it again.
                if (!answered.isCompleted()) {
                    answered.complete(false);
                }
            });
            co_await answered.wait();
            // Needed for the disposal path, where the change handler never dropped its own link.
            QObject::disconnect(*link);
        }
        co_return samplesOf(cell->value());
    }

    QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) override
    {
        // A tint has no empty answer, so a lost graph reaches the awaiting caller as an exception.
        if (!live()) {
            throw std::runtime_error("the state graph is gone");
        }
        std::shared_ptr<BackgroundCoverColourWorker> worker = graph_->home().coverColourWorker();
        co_return co_await worker->tint(colour, std::move(styleArguments));
    }

private:
    bool live() const { return graph_ && !graph_->isDisposed(); }

    QPointer<AppGraph> graph_;
};

} // namespace

std::shared_ptr<CoverColourSource> albumCardColourSource(AppGraph& graph)
{
    return std::make_shared<GraphCoverColourSource>(graph);
}

AlbumCardHub::Services albumCardServices(AppGraph& graph)
{
    AppGraph* g = &graph;
    return AlbumCardHub::Services{
        .playAlbum = [g](const QString& albumId) { playAlbumFromCardOf(*g, albumId); },
        .colours = albumCardColourSource(graph),
        .albumTile = [g](const QString& albumId) { return g->downloads().albumTileDownloadState(albumId); },
    };
}

} // namespace tarlo
