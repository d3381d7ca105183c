#pragma once

#include "database/tables/songs_table.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tarlo {

class LibraryCells;
class StateCell;

// The library row of one song, followed by its id. Following another id lets
// the old row's cell go; while an id is followed, each change of its row
// reaches `changed`.
class FollowedSongRow {
public:
    FollowedSongRow() = default;
    ~FollowedSongRow();
    FollowedSongRow(const FollowedSongRow&) = delete;
    FollowedSongRow& operator=(const FollowedSongRow&) = delete;

    // False, and nothing changes, when `id` is the id followed already.
    // Otherwise the row of `id` is read at once (no row for no id) and
    // `changed` runs after each later change, while `context` lives.
    bool follow(LibraryCells& library, const std::optional<QString>& id, QObject* context,
                std::function<void()> changed);

    const std::optional<QString>& id() const { return id_; }
    const std::optional<SongsTableData>& row() const { return row_; }

private:
    std::optional<QString> id_;
    std::shared_ptr<StateCell> cell_;
    QMetaObject::Connection connection_;
    std::optional<SongsTableData> row_;
};

} // namespace tarlo
