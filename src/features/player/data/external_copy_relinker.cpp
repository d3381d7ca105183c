/*
 * Cleans a list of song ids, hands it to the relink hook with two callbacks, and turns the aliases
 * that come back into a hash from old id to new. One callback reads the player's current song at
 * the moment it is called; the other passes the moves to the caches and then to the player. The
 * coroutines share the inputs through a shared pointer, so they do not reach back into the
 * relinker object.
 */
#include "features/player/data/external_copy_relinker.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "database/daos/song_identity_dao.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

namespace tarlo {

namespace {

// Caches keyed by song id and the player follow each move before the
// database makes it, so a queue item never names an id that is gone.
QCoro::Task<void> handOverMoves(std::shared_ptr<const ExternalCopyRelinker::Inputs> inputs,
                                QHash<QString, QString> aliases)
{
    inputs->beforeIdentitiesMove();
    // Read at the time of the move, as the handler may have changed since the call was queued. The
    // await lets beforeRemap finish only once the player has taken the aliases.
    if (const std::shared_ptr<TarloPlaybackHandler> handler = inputs->readHandler()) {
        co_await handler->applySongIdentityAliases(std::move(aliases));
    }
}

QCoro::Task<QHash<QString, QString>> relinkOnce(std::shared_ptr<const ExternalCopyRelinker::Inputs> inputs,
                                                QStringList songIds)
{
    songIds.removeDuplicates();
    songIds.removeAll(QString());
    // The ids [a, a, b] become [a, b]; if nothing is left, the hook is not called.
    if (songIds.isEmpty()) {
        co_return QHash<QString, QString>{};
    }
    QHash<QString, QString> moved;
    std::exception_ptr failure;
    try {
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        std::function<std::optional<QString>()> readActiveSongId = [inputs]() -> std::optional<QString> {
            const std::shared_ptr<TarloPlaybackHandler> handler = inputs->readHandler();
            return handler ? handler->playbackSnapshot().currentSongId : std::nullopt;
        };
        std::function<QCoro::Task<void>(QHash<QString, QString>)> beforeRemap =
            [inputs](QHash<QString, QString> aliases) { return handOverMoves(inputs, std::move(aliases)); };
        QCoro::Task<QList<SongIdentityAlias>> relink =
            inputs->relinkExternalCopies(songIds, std::move(readActiveSongId), std::move(beforeRemap));
        const QList<SongIdentityAlias> aliases = co_await std::move(relink);
        for (const SongIdentityAlias& alias : aliases) {
            // If two aliases share an old id, the later one wins.
            moved.insert(alias.oldId, alias.newId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Error text may quote a request with its credentials, so it is redacted before logging.
        AppLogger::debug(QStringLiteral("Remote copy relink skipped: ") + redactCredentials(errorText(failure)));
        co_return QHash<QString, QString>{};
    }
    co_return moved;
}

} // namespace

ExternalCopyRelinker::ExternalCopyRelinker(Inputs inputs)
    : inputs_(std::make_shared<const Inputs>(std::move(inputs)))
{
}

ExternalCopyRelinker::~ExternalCopyRelinker() = default;

QCoro::Task<QHash<QString, QString>> ExternalCopyRelinker::relink(QStringList songIds)
{
    // The closure owns its inputs and ids because the lane may start it after earlier calls;
    // relinkOnce then takes both by value into its own frame.
    return lane_.run([inputs = inputs_, songIds] { return relinkOnce(inputs, songIds); });
}

} // namespace tarlo
