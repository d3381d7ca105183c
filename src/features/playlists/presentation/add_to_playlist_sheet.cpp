/*
 * Supports the add-to-playlist sheet: it filters the playlists on offer, words their subtitles and
 * runs the add once one is chosen. The add's counts, or their absence after an exception, become
 * exactly one notice, provided the calling screen is still there.
 */
#include "features/playlists/presentation/add_to_playlist_sheet.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/playlists/domain/playlist_ownership.h"

namespace tarlo {

PlaylistNotice addToPlaylistNotice(const std::optional<PlaylistAddResult>& result, const QString& playlistName)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    const QString already = QStringLiteral("Already in the playlist");
    // Failure wins when nothing was added: added 0, failed 2, alreadyThere 3 gives the error,
    // without a word on the three.
    if (!result || (result->added == 0 && result->failed > 0)) {
        return {PlaylistNoticeLevel::error, QStringLiteral("Failed to add to playlist")};
    }
    // Some songs were added here, as the check above took the rest: added 3, failed 1,
    // alreadyThere 2 reports 1 skipped, then the "already" text.
    if (result->failed >= 1) {
        QString text = l10n.addedToPlaylistSkipped(playlistName, result->failed);
        if (result->alreadyThere > 0) {
            text += QStringLiteral(" · ") + already;
        }
        return {PlaylistNoticeLevel::info, text};
    }
    if (result->alreadyThere >= 1 && result->added == 0) {
        return {PlaylistNoticeLevel::info, already};
    }
    if (result->alreadyThere >= 1) {
        return {PlaylistNoticeLevel::info, l10n.addedWithAlreadyInPlaylist(result->added, result->alreadyThere)};
    }
    return {PlaylistNoticeLevel::success, l10n.addedToPlaylist(playlistName)};
}

QList<PlaylistsTableData> addToPlaylistChoices(const QList<PlaylistsTableData>& playlists,
                                               const std::optional<QString>& viewer)
{
    QList<PlaylistsTableData> editable;
    for (const PlaylistsTableData& playlist : playlists) {
        if (isPlaylistEditableBy(playlist, viewer)) {
            editable.append(playlist);
        }
    }
    return editable;
}

QString addToPlaylistSubtitle(const PlaylistsTableData& playlist)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    // An unrecorded count shows as 0.
    const qint64 count = playlist.songCount.value_or(0);
    if (playlist.isLocal) {
        return l10n.withSongCount(QStringLiteral("On This Device"), count);
    }
    return l10n.songCount(count);
}

QCoro::Task<void> addToPlaylist(AddToPlaylistInputs inputs, PlaylistsTableData playlist, QStringList songIds)
{
    std::optional<PlaylistAddResult> result;
    try {
        result = co_await inputs.actions->addSongs(playlist, songIds);
    } catch (...) {
        // Logged and swallowed: the result stays none, which the notice reports as a failure.
        AppLogger::debug(QStringLiteral("Playlist: add failed: ") + errorText(std::current_exception()));
    }
    // Asked only after the wait, since the screen may go away meanwhile; the add still stands,
    // just unannounced.
    if (!inputs.mounted()) {
        co_return;
    }
    inputs.showNotice(addToPlaylistNotice(result, playlist.name));
}

} // namespace tarlo
