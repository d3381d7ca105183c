#pragma once

#include "database/daos/song_identity_dao.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// Trimmed, lower-cased and folded; an absent name folds to "".
QString foldEntityName(const std::optional<QString>& name);

struct EntityIdentityReconciliationSummary {
    qint64 albumAliases = 0;
    qint64 artistAliases = 0;
    qint64 review = 0;
    bool operator==(const EntityIdentityReconciliationSummary&) const = default;
};

struct EntityIdentityReconcilerOptions {
    // Decides which playlists count as the user's own.
    std::optional<QString> userName;
    // When given, every read and write joins it (the promotion's).
    DatabaseTransaction* transaction = nullptr;
    // "now" of the match times (UTC now unless given).
    std::function<QDateTime()> clock;
};

// After a catalogue promotion, finds the album or artist that replaced each
// provisional one the new generation no longer holds, by MusicBrainz id, by
// where its songs went, or (albums) by folded name. Only a single certain
// candidate becomes an alias; otherwise an entity the user cares about gets
// a review item and the rest is left alone.
class EntityIdentityReconciler {
public:
    EntityIdentityReconciler(TarloDatabase& database, EntityIdentityReconcilerOptions options = {});

    // newAlbumIds: albums of this generation the local table did not hold
    // before, in the order they were found. songs: the song identity
    // candidates of the promotion; songAliases: what their sessions made.
    QCoro::Task<EntityIdentityReconciliationSummary> reconcile(qint64 generation, QStringList newAlbumIds,
                                                               QList<SongsTableData> songs, qint64 serverId,
                                                               QList<SongIdentityAlias> songAliases);

private:
    TarloDatabase& database_;
    EntityIdentityReconcilerOptions options_;
};

} // namespace tarlo
