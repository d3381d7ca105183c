/*
 * Keeps one cell per song id with the song's JSON from the server. make() builds a cell, wires it
 * to server, network and reconciliation changes and starts it; each start runs fetchServerSong(),
 * whose outcome is a value, an empty answer or an error. The cell's runs share one token holder,
 * so a new request or the cell's disposal cancels the one before.
 */
#include "features/player/presentation/song_server_details.h"

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/cancellation_token.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/network_cells.h"

#include <QPointer>

namespace tarlo {

namespace {

// Takes its arguments by value, as the cell that started it may be gone while the request runs.
QCoro::Task<std::optional<QJsonObject>> fetchServerSong(SongServerDetailsCells::Deps deps, QString songId,
                                                        std::shared_ptr<std::optional<CancellationToken>> token)
{
    const std::shared_ptr<SubsonicApiClient> client = deps.api();
    // Without a configured server or client there is nothing to ask: an empty answer, not an
    // error.
    if (!deps.serverConfig.model() || !client) {
        co_return std::nullopt;
    }
    const bool reachable = deps.networkType.value() != NetworkType::offline && !deps.reconciling.isReconciling();
    if (!reachable) {
        // Thrown rather than answered empty, so the cell holds an error. The handlers in make()
        // look for that error when the connection is back.
        throw MediaInfoDeferred();
    }
    if (*token) {
        (*token)->cancel();
    }
    *token = CancellationToken();
    SubsonicCallOptions options;
    options.cancelToken = **token;
    options.disableRetry = true;
    try {
        // Awaited inside the try, so a song unknown to the server ends as an empty answer here;
        // other exceptions go on to the cell as errors.
        co_return co_await client->getSongJson(songId, options);
    } catch (const SubsonicNotFoundException&) {
        co_return std::nullopt;
    }
}

} // namespace

SongServerDetailsCells::SongServerDetailsCells(Deps deps)
    : deps_(std::move(deps))
    , family_([this](const QString& id) { return make(id); })
{
}

SongServerDetailsCells::~SongServerDetailsCells() = default;

void SongServerDetailsCells::retryFailed(const QString& songId)
{
    // Checked before get(), so that a retry concerns only cells already in use.
    if (!family_.isLive(songId)) {
        return;
    }
    const std::shared_ptr<Cell> cell = family_.get(songId);
    // A cell that is loading already has a new attempt under way.
    if (cell->state().hasError() && !cell->state().loading) {
        cell->start();
    }
}

std::unique_ptr<SongServerDetailsCells::Cell> SongServerDetailsCells::make(const QString& songId)
{
    // The cancel token of the running request; cancelled with the member.
    auto token = std::make_shared<std::optional<CancellationToken>>();
    // Not a coroutine itself: the member (and this closure) may go while
    // the request runs; the coroutine holds its own copies.
    auto compute = [deps = deps_, songId, token] { return fetchServerSong(deps, songId, token); };
    auto cell = std::make_unique<Cell>(QStringLiteral("songServerDetailsProvider(%1)").arg(songId), compute, nullptr,
                                       Cell::RetryPolicy{});
    Cell* raw = cell.get();
    raw->onDispose([token] {
        if (*token) {
            (*token)->cancel();
        }
    });
    // A change of server or user computes again; so does the end of an
    // offline spell or of a reconciliation, when the member waited for it.
    QObject::connect(&deps_.apiCell, &StateCell::changed, raw, [raw] { raw->start(); });
    ValueCell<NetworkType>* networkType = &deps_.networkType;
    // Remembers the previous state, shared between calls, so that only the step from offline to
    // not offline counts. A change between two online types does nothing.
    auto offline = std::make_shared<bool>(networkType->value() == NetworkType::offline);
    QObject::connect(networkType, &StateCell::changed, raw, [networkType, raw, offline] {
        const bool now = networkType->value() == NetworkType::offline;
        const bool back = *offline && !now;
        *offline = now;
        // A cell that already has its answer is not asked again.
        if (back && raw->state().hasError()) {
            raw->start();
        }
    });
    NetworkReconcilingController* reconciler = &deps_.reconciling;
    auto reconciling = std::make_shared<bool>(reconciler->isReconciling());
    // The same edge check for reconciliation: true to false restarts a cell in error.
    QObject::connect(reconciler, &StateCell::changed, raw, [reconciler, raw, reconciling] {
        const bool now = reconciler->isReconciling();
        const bool ended = *reconciling && !now;
        *reconciling = now;
        if (ended && raw->state().hasError()) {
            raw->start();
        }
    });
    // Last, once the disposal hook and the connections are in place.
    raw->start();
    return cell;
}

} // namespace tarlo
