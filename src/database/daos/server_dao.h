#pragma once

#include "database/tables/server_config_table.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The server profile rows (server_config; one row in normal use). The
// password is not here. Writes give the number of rows changed; the
// statements without a filter apply to every row.
class ServerDao {
public:
    // Writes run under the scope (library sync passes its write fence).
    explicit ServerDao(TarloDatabase& database, ScopePtr scope = {});
    // Over an open transaction: changeActiveCapabilities runs inside it.
    ServerDao(TarloDatabase& database, DatabaseTransaction& transaction);

    // The database's definitions of the tables this object keeps.
    const ServerConfigTable& serverConfigTable() const;

    // A signed-in row.
    QCoro::Task<std::optional<ServerConfigTableData>> getActiveServer();
    std::unique_ptr<Watch<std::optional<ServerConfigTableData>>> watchActiveServer();
    // A row, signed in or not.
    QCoro::Task<std::optional<ServerConfigTableData>> getFirstServer();

    // Every row out, the change set in: one transaction. Rows of other
    // tables that reference a server go with the old row.
    QCoro::Task<void> replaceServer(ServerConfigTableCompanion change);
    // The present fields only.
    QCoro::Task<int> updateServer(qint64 id, ServerConfigTableCompanion change);
    // An empty or missing text stores NULL.
    QCoro::Task<int> setCapabilities(std::optional<QString> capabilitiesJson);
    // Reads the signed-in row's capabilities text, edits it and writes the
    // result in one write transaction, so writers of different members never
    // undo each other. False when no row is signed in.
    using CapabilitiesEdit = std::function<std::optional<QString>(const std::optional<QString>&)>;
    QCoro::Task<bool> editActiveCapabilities(CapabilitiesEdit edit);
    // The same, but nothing is written when the edited text equals the
    // stored one (both absent counting as equal); true when it wrote.
    QCoro::Task<bool> changeActiveCapabilities(CapabilitiesEdit edit);
    // updateServer with the capabilities computed from the row's stored text
    // inside the same write transaction. 0 when the row is gone.
    QCoro::Task<int> updateServer(qint64 id, ServerConfigTableCompanion change, CapabilitiesEdit edit);
    QCoro::Task<int> setSyncTimes(std::optional<QDateTime> lastFullSynced, std::optional<QDateTime> lastSynced);
    QCoro::Task<int> setLastSynced(std::optional<QDateTime> lastSynced);
    QCoro::Task<int> clearSyncTimes();
    QCoro::Task<int> markAllSignedOut();
    QCoro::Task<int> deleteAllServers();

private:
    QCoro::Task<std::optional<ServerConfigTableData>> firstRow(QString sql);

    TarloDatabase& database_;
    ScopePtr scope_;
    DatabaseTransaction* transaction_ = nullptr;
};

} // namespace tarlo
