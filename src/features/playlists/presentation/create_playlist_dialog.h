#pragma once

#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/add_to_playlist_sheet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

struct CreatePlaylistRequest {
    QString name;
    bool onServer = false;
    bool operator==(const CreatePlaylistRequest&) const = default;
};

// The create dialog's switch and its submission. The remembered choice is
// written only when the user turns the switch while the server can take a
// playlist; the dialog keeps its own choice whatever that write does.
class CreatePlaylistDialogModel {
public:
    // `remembered`: the create-on-server cell (false while unavailable).
    CreatePlaylistDialogModel(bool serverAvailable, bool remembered,
                              std::function<QCoro::Task<void>(bool)> writeRemembered);

    // The availability or the remembered choice changed while open.
    void update(bool serverAvailable, bool remembered);

    QString subtitle() const;
    bool switchEnabled() const { return available_; }
    bool switchValue() const;
    void toggle(bool value);
    // None for a blank name: the dialog stays open.
    std::optional<CreatePlaylistRequest> submit(const QString& text) const;

private:
    bool available_;
    bool remembered_;
    std::optional<bool> ownChoice_;
    std::function<QCoro::Task<void>(bool)> writeRemembered_;
};

struct CreatePlaylistInputs {
    PlaylistActions* actions = nullptr;
    RequiredHook<bool()> mounted;
    RequiredHook<void(const PlaylistNotice&)> showNotice;
};

// Creates what the dialog asked for; "Playlist created" or "Failed to
// create playlist" in the calling screen. The new id, none on failure.
QCoro::Task<std::optional<QString>> createPlaylistFromDialog(CreatePlaylistInputs inputs, CreatePlaylistRequest request,
                                                             QStringList songIds);

// "square" corners, else 4 below 40 px, 8 below 96 px, 12 from there.
int playlistMosaicCornerRadius(bool squareShape, double size);

} // namespace tarlo
