/*
 * Backs three playlist surfaces: the add-to-playlist sheet and the create and edit dialogs. The
 * sheet model rebuilds its rows and status whenever the playlists cell changes. The dialog models
 * keep the switch state and, on submit, store a result for whoever opened the dialog to read.
 * Cells are held by reference, so they must outlive the models connected to them.
 */
#include "features/playlists/presentation/playlist_sheet_models.h"

#include "features/playlists/presentation/add_to_playlist_sheet.h"

namespace tarlo {

AddToPlaylistSheetModel::AddToPlaylistSheetModel(PlaylistCells::PlaylistsCell& playlists,
                                                 std::function<std::optional<QString>()> viewer, QObject* parent)
    : KeyedListModel(parent)
    , playlists_(playlists)
    , viewer_(std::move(viewer))
{
    // Later changes come through the signal; the direct call fills the rows from what the cell
    // holds already.
    connect(&playlists_, &StateCell::changed, this, &AddToPlaylistSheetModel::rebuild);
    rebuild();
}

int AddToPlaylistSheetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AddToPlaylistSheetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const PlaylistsTableData& row = rows_.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case SubtitleRole:
        return addToPlaylistSubtitle(row);
    case CoverArtRole:
        return row.coverArt.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> AddToPlaylistSheetModel::roleNames() const
{
    return {{IdRole, "playlistId"},
            {NameRole, "playlistName"},
            {SubtitleRole, "playlistSubtitle"},
            {CoverArtRole, "playlistCoverArt"}};
}

std::optional<PlaylistsTableData> AddToPlaylistSheetModel::playlistAt(int row) const
{
    if (row < 0 || row >= rows_.size()) {
        return std::nullopt;
    }
    return rows_.at(row);
}

void AddToPlaylistSheetModel::rebuild()
{
    const AsyncValue<QList<PlaylistsTableData>>& state = playlists_.state();
    QList<PlaylistsTableData> next;
    AddToPlaylistSheetStatus status = AddToPlaylistSheetStatus::loading;
    // A value wins over an error, so a failed reload keeps the list on show. Without a value, an
    // error counts as failed once loading has ended; during a retry the sheet reads as loading.
    if (state.value) {
        // An empty viewer function is allowed and counts as no viewer.
        next = addToPlaylistChoices(*state.value, viewer_ ? viewer_() : std::nullopt);
        status = next.isEmpty() ? AddToPlaylistSheetStatus::empty : AddToPlaylistSheetStatus::list;
    } else if (state.error && !state.loading) {
        status = AddToPlaylistSheetStatus::failed;
    }
    applyRows(
        rows_, std::move(next), [](const PlaylistsTableData& row) { return row.id; },
        [](const PlaylistsTableData& a, const PlaylistsTableData& b) { return a == b; });
    // Told after the rows are in place, so a listener that reacts to the list status finds them
    // there.
    if (status != status_) {
        status_ = status;
        emit statusChanged();
    }
}

CreatePlaylistDialogViewModel::CreatePlaylistDialogViewModel(ValueCell<bool>& available, ValueCell<bool>& remembered,
                                                             std::function<QCoro::Task<void>(bool)> writeRemembered,
                                                             QObject* parent)
    : QObject(parent)
    , available_(available)
    , remembered_(remembered)
    , model_(available.value(), remembered.value(), std::move(writeRemembered))
{
    // Going online while open enables the switch with the remembered choice.
    const auto follow = [this] {
        // Both values are passed whichever cell changed, so the dialog model never mixes a new one
        // with a stale one.
        model_.update(available_.value(), remembered_.value());
        emit changed();
    };
    connect(&available_, &StateCell::changed, this, follow);
    connect(&remembered_, &StateCell::changed, this, follow);
}

void CreatePlaylistDialogViewModel::toggle(bool value)
{
    model_.toggle(value);
    emit changed();
}

bool CreatePlaylistDialogViewModel::submit(const QString& text)
{
    // Each try replaces the last result; a refused name leaves it empty.
    result_ = model_.submit(text);
    return result_.has_value();
}

// playlist_ is declared before available_ and so is set first; available_ has to read the member,
// as the parameter has been moved from by then.
EditPlaylistDialogViewModel::EditPlaylistDialogViewModel(PlaylistsTableData playlist, bool serverAvailable,
                                                         QObject* parent)
    : QObject(parent)
    , playlist_(std::move(playlist))
    // A server playlist has nowhere to move.
    , available_(serverAvailable && playlist_.isLocal)
{
}

QString EditPlaylistDialogViewModel::subtitle() const
{
    return available_ ? QStringLiteral("Moves this playlist to the server so every device you sign in on has it. "
                                       "This cannot be undone.")
                      : QStringLiteral("Connect to the server to save this playlist on it.");
}

void EditPlaylistDialogViewModel::toggle(bool value)
{
    // Without the server the switch stays off, so saveOnServer() cannot become true for a playlist
    // that may not move.
    if (!available_ || value == saveOnServer_) {
        return;
    }
    saveOnServer_ = value;
    emit changed();
}

bool EditPlaylistDialogViewModel::submit(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return false;
    }
    // Kept untrimmed; applyPlaylistEdit trims it before comparing and renaming.
    result_ = text;
    return true;
}

} // namespace tarlo
