/*
 * Keeps a copy of one song's library row in step with the shared cell it came from. follow()
 * replaces the cell, the copy and the connection together, and the destructor cuts the connection.
 */
#include "providers/followed_song_row.h"

#include "providers/library_cells.h"

#include <QObject>

namespace tarlo {

FollowedSongRow::~FollowedSongRow()
{
    // The handler captures `this`, and its context object may outlive this row, so the connection
    // has to be cut by hand.
    QObject::disconnect(connection_);
}

bool FollowedSongRow::follow(LibraryCells& library, const std::optional<QString>& id, QObject* context,
                             std::function<void()> changed)
{
    if (id == id_) {
        return false;
    }
    QObject::disconnect(connection_);
    cell_.reset();
    row_.reset();
    id_ = id;
    if (!id) {
        return true;
    }
    std::shared_ptr<LibraryCells::SongCell> cell = library.songById(*id);
    cell_ = cell;
    LibraryCells::SongCell* raw = cell.get();
    row_ = raw->state().value ? *raw->state().value : std::nullopt;
    connection_ = QObject::connect(raw, &StateCell::changed, context,
                                   [this, raw, changed = std::move(changed)] {
                                       row_ = raw->state().value ? *raw->state().value : std::nullopt;
                                       changed();
                                   });
    return true;
}

} // namespace tarlo
