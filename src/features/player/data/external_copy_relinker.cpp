#include "features/player/data/external_copy_relinker.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "database/daos/song_identity_dao.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

namespace tarlo {

namespace {

QCoro::Task<QHash<QString, QString>> relinkOnce(std::shared_ptr<const ExternalCopyRelinker::Inputs> inputs,
                                                QStringList songIds)
{
    songIds.removeDuplicates();
    songIds.removeAll(QString());
    if (songIds.isEmpty()) {
        co_return QHash<QString, QString>{};
    }
    QHash<QString, QString> moved;
    std::exception_ptr failure;
    try {
        const auto readActiveSongId = [inputs]() -> std::optional<QString> {
            const std::shared_ptr<TarloPlaybackHandler> handler = inputs->readHandler();
            return handler ? handler->playbackSnapshot().currentSongId : std::nullopt;
        };
        const QList<SongIdentityAlias> aliases = co_await inputs->relinkExternalCopies(songIds, readActiveSongId);
        for (const SongIdentityAlias& alias : aliases) {
            moved.insert(alias.oldId, alias.newId);
        }
        if (!moved.isEmpty()) {
            inputs->onIdentitiesRemapped();
            if (const std::shared_ptr<TarloPlaybackHandler> handler = inputs->readHandler()) {
                co_await handler->applySongIdentityAliases(moved);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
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
    return lane_.run([inputs = inputs_, songIds] { return relinkOnce(inputs, songIds); });
}

} // namespace tarlo
