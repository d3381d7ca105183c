/*
 * Holds the state behind the create dialog and carries out its request. The switch combines server
 * availability, the remembered choice and the user's own choice in this dialog; submit freezes
 * that into a request, which createPlaylistFromDialog passes to PlaylistActions.
 */
#include "features/playlists/presentation/create_playlist_dialog.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"

namespace tarlo {

CreatePlaylistDialogModel::CreatePlaylistDialogModel(bool serverAvailable, bool remembered,
                                                     std::function<QCoro::Task<void>(bool)> writeRemembered)
    : available_(serverAvailable)
    , remembered_(remembered)
    , writeRemembered_(std::move(writeRemembered))
{
}

// Leaves ownChoice_ alone, so a choice made in this dialog outlasts a change of the remembered
// one.
void CreatePlaylistDialogModel::update(bool serverAvailable, bool remembered)
{
    available_ = serverAvailable;
    remembered_ = remembered;
}

QString CreatePlaylistDialogModel::subtitle() const
{
    return available_ ? QStringLiteral("Off keeps this playlist on this device only")
                      : QStringLiteral("Unavailable offline. The playlist stays on this device");
}

bool CreatePlaylistDialogModel::switchValue() const
{
    // Reads off while the server is unavailable, yet ownChoice_ is kept and shows again once it
    // returns.
    return available_ && ownChoice_.value_or(remembered_);
}

void CreatePlaylistDialogModel::toggle(bool value)
{
    if (!available_) {
        return;
    }
    // Set before the write starts, and the write is not awaited, so the switch answers at once.
    ownChoice_ = value;
    if (writeRemembered_) {
        launchDetached(writeRemembered_(value), QStringLiteral("Saving the playlist destination"));
    }
}

std::optional<CreatePlaylistRequest> CreatePlaylistDialogModel::submit(const QString& text) const
{
    const QString name = text.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // Uses the effective switch value, so a request made while unavailable stays on the device.
    return CreatePlaylistRequest{name, switchValue()};
}

QCoro::Task<std::optional<QString>> createPlaylistFromDialog(CreatePlaylistInputs inputs, CreatePlaylistRequest request,
                                                             QStringList songIds)
{
    std::optional<QString> id;
    try {
        id = co_await inputs.actions->create(request.name, songIds, request.onServer);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Playlist creation failed: ") + errorText(std::current_exception()));
    }
    // Only the notice depends on the screen; the id is returned either way.
    if (inputs.mounted()) {
        inputs.showNotice(id ? PlaylistNotice{PlaylistNoticeLevel::success, QStringLiteral("Playlist created")}
                             : PlaylistNotice{PlaylistNoticeLevel::error, QStringLiteral("Failed to create playlist")});
    }
    co_return id;
}

int playlistMosaicCornerRadius(bool squareShape, double size)
{
    if (squareShape) {
        return 0;
    }
    // The bounds belong to the larger radius: 39.5 gives 4, 40 gives 8, 96 gives 12.
    return size < 40 ? 4 : size < 96 ? 8 : 12;
}

} // namespace tarlo
