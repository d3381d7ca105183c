/*
 * Carries out what the edit dialog asked for and turns failures into a log line and a notice.
 * applyPlaylistEdit makes a rename and then a move, each awaited through runPlaylistAction, which
 * answers with a bool instead of an exception. The notice hooks are copied into each coroutine,
 * while the actions pointer is borrowed and has to outlive the tasks.
 */
#include "features/playlists/presentation/playlist_edit_flow.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/playlists/domain/playlist_move_notice.h"

namespace tarlo {

namespace {

QCoro::Task<void> moveAndTell(PlaylistActions* actions, PlaylistPageNotices notices, QString deviceId)
{
    const PlaylistMoveResult result = co_await actions->moveToServer(deviceId);
    const QStringList lines = playlistMoveNoticeLines(result);
    // Asked after the move, because the page may have gone while it ran; a move with no lines to
    // tell stays silent.
    if (!lines.isEmpty() && notices.mounted && notices.mounted() && notices.showNotice) {
        notices.showNotice(PlaylistNotice{PlaylistNoticeLevel::info, lines.join(QLatin1Char('\n'))});
    }
}

} // namespace

QString deletePlaylistMessage(const PlaylistsTableData& playlist)
{
    const QString start = QStringLiteral("This will permanently delete \"") + playlist.name + QLatin1Char('"');
    return playlist.isLocal ? start + QStringLiteral(" from this device. It is not saved on your server.")
                            : start + QLatin1Char('.');
}

QCoro::Task<bool> runPlaylistAction(PlaylistPageNotices notices, QCoro::Task<void> action, QString failureText)
{
    // An exception thrown inside the action is held by its task and comes out at this co_await.
    try {
        co_await std::move(action);
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Playlist action failed: ") + errorText(std::current_exception()));
    }
    if (notices.mounted && notices.mounted() && notices.showNotice) {
        notices.showNotice(PlaylistNotice{PlaylistNoticeLevel::error, failureText});
    }
    co_return false;
}

QCoro::Task<bool> applyPlaylistEdit(PlaylistActions* actions, PlaylistPageNotices notices, PlaylistsTableData playlist,
                                    QString text, bool saveOnServer)
{
    const QString name = text.trimmed();
    if (name.isEmpty()) {
        co_return false;
    }
    // Compared after trimming: " Mix " typed over "Mix" is no rename.
    if (name != playlist.name) {
        QCoro::Task<void> rename = actions->rename(playlist, name);
        const QString failure = QStringLiteral("Failed to rename playlist");
        const bool renamed = co_await runPlaylistAction(notices, std::move(rename), failure);
        // The failure has already been shown, so the dialog still closes.
        if (!renamed) {
            co_return true;
        }
    }
    if (saveOnServer && playlist.isLocal) {
        QCoro::Task<void> move = moveAndTell(actions, notices, playlist.id);
        const QString failure = QStringLiteral("Failed to save playlist on server");
        co_await runPlaylistAction(notices, std::move(move), failure);
    }
    co_return true;
}

} // namespace tarlo
