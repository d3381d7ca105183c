/*
 * Reads and writes the server profile rows, with the capabilities text as the one column that is
 * edited in place. Plain changes run as single statements or short write jobs. Capability edits
 * read the stored text, call the caller's edit function and write the result inside one write job,
 * so the edit works on current text. Of these methods, only changeActiveCapabilities joins the
 * transaction given to the second constructor; the others go through the database object.
 */
#include "database/daos/server_dao.h"

#include "database/daos/dao_support.h"
#include "database/rules/server_config_rules.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// Neither query has an ORDER BY, so with several matching rows SQL leaves open which one comes
// back. That is settled only while the table holds one row.
constexpr char kActiveServerSql[] = "SELECT * FROM server_config WHERE is_authenticated = 1 LIMIT 1";
constexpr char kFirstServerSql[] = "SELECT * FROM server_config LIMIT 1";

std::optional<ServerConfigTableData> serverRow(Connection& connection, const QString& sql)
{
    return dao::firstRow<ServerConfigTable>(connection, sql);
}

SqlValue timeValue(const std::optional<QDateTime>& time)
{
    if (!time) {
        return SqlValue();
    }
    return SqlValue(dateTimeToSeconds(*time));
}

} // namespace

ServerDao::ServerDao(TarloDatabase& database, ScopePtr scope)
    : database_(database)
    , scope_(std::move(scope))
{
}

// Keeps a plain pointer, so the transaction must outlive this object. scope_ stays empty here.
ServerDao::ServerDao(TarloDatabase& database, DatabaseTransaction& transaction)
    : database_(database)
    , transaction_(&transaction)
{
}

QCoro::Task<std::optional<ServerConfigTableData>> ServerDao::firstRow(QString sql)
{
    auto job = [sql](Connection& connection) { return serverRow(connection, sql); };
    co_return co_await database_.read(job);
}

QCoro::Task<std::optional<ServerConfigTableData>> ServerDao::getActiveServer()
{
    co_return co_await firstRow(QLatin1String(kActiveServerSql));
}

// The table list decides which commits re-run the query, so it must name every table the query
// reads. The query captures nothing and does not depend on this ServerDao staying alive.
std::unique_ptr<Watch<std::optional<ServerConfigTableData>>> ServerDao::watchActiveServer()
{
    return database_.watch<std::optional<ServerConfigTableData>>({ServerConfigTable::info()},
        [](Connection& connection) { return serverRow(connection, QLatin1String(kActiveServerSql)); });
}

QCoro::Task<std::optional<ServerConfigTableData>> ServerDao::getFirstServer()
{
    co_return co_await firstRow(QLatin1String(kFirstServerSql));
}

QCoro::Task<void> ServerDao::replaceServer(ServerConfigTableCompanion change)
{
    auto job = [change](Connection& connection) {
        // The delete has to come first, as it has no filter and would take the new row too.
        // Sharing one job with the insert means a failed insert does not leave the table empty.
        connection.execute(QStringLiteral("DELETE FROM server_config"));
        TableWriter(connection).insert(tablesOf(connection).serverConfigTable(), change);
    };
    co_await database_.write(job, scope_);
}

QCoro::Task<int> ServerDao::updateServer(qint64 id, ServerConfigTableCompanion change)
{
    auto job = [id, change](Connection& connection) {
        const SqlParams where{id};
        return TableWriter(connection).update(tablesOf(connection).serverConfigTable(), change, QStringLiteral("id = ?"), where);
    };
    co_return co_await database_.write(job, scope_);
}

QCoro::Task<int> ServerDao::setCapabilities(std::optional<QString> capabilitiesJson)
{
    // The presence test guards the dereference after it. The UPDATE has no WHERE, so the value
    // goes to every row, signed in or not.
    const SqlParams params{capabilitiesJson && !capabilitiesJson->isEmpty() ? SqlValue(*capabilitiesJson) : SqlValue()};
    co_return co_await database_.execute(QStringLiteral("UPDATE server_config SET capabilities = ?"), params, scope_);
}

namespace {

int updateWithCapabilities(Connection& connection, const ServerConfigTableData& row, ServerConfigTableCompanion change,
                           const ServerDao::CapabilitiesEdit& edit)
{
    // The edit's result replaces any capabilities the caller had put in the change. Empty text is
    // turned into an absent value, so that "nothing stored" has a single form.
    std::optional<QString> edited = edit(row.capabilities);
    change.capabilities = edited && !edited->isEmpty() ? edited : std::nullopt;
    const SqlParams where{row.id};
    return TableWriter(connection).update(tablesOf(connection).serverConfigTable(), change, QStringLiteral("id = ?"), where);
}

} // namespace

QCoro::Task<bool> ServerDao::editActiveCapabilities(CapabilitiesEdit edit)
{
    auto job = [edit](Connection& connection) {
        const std::optional<ServerConfigTableData> row = serverRow(connection, QLatin1String(kActiveServerSql));
        if (!row) {
            return false;
        }
        // Starting from an empty change leaves the row's other columns alone. True means a
        // signed-in row was found, even if the edit gave back the same text.
        updateWithCapabilities(connection, *row, ServerConfigTableCompanion(), edit);
        return true;
    };
    co_return co_await database_.write(job, scope_);
}

QCoro::Task<bool> ServerDao::changeActiveCapabilities(CapabilitiesEdit edit)
{
    auto job = [edit](Connection& connection) {
        const std::optional<ServerConfigTableData> row = serverRow(connection, QLatin1String(kActiveServerSql));
        if (!row) {
            return false;
        }
        std::optional<QString> edited = edit(row->capabilities);
        // Must precede the comparison. With NULL stored and an edit that returns "", the reset
        // makes both sides absent, so nothing is written and the result is false; without it, ""
        // would differ from absent and count as a change.
        if (edited && edited->isEmpty()) {
            edited.reset();
        }
        // False therefore has two meanings for the caller: no row is signed in, or the text was
        // already as wanted.
        if (edited == row->capabilities) {
            return false;
        }
        ServerConfigTableCompanion change;
        change.capabilities = edited;
        TableWriter(connection).update(tablesOf(connection).serverConfigTable(), change, QStringLiteral("id = ?"), SqlParams{row->id});
        return true;
    };
    co_return co_await dao::write(database_, transaction_, job, scope_);
}

QCoro::Task<int> ServerDao::updateServer(qint64 id, ServerConfigTableCompanion change, CapabilitiesEdit edit)
{
    // Looks the row up by id, signed in or not. The edit is not called when the row is gone.
    auto job = [id, change, edit](Connection& connection) {
        const std::optional<ServerConfigTableData> row = dao::firstRow<ServerConfigTable>(
            connection, QStringLiteral("SELECT * FROM server_config WHERE id = ?"), SqlParams{id});
        return row ? updateWithCapabilities(connection, *row, change, edit) : 0;
    };
    co_return co_await database_.write(job, scope_);
}

QCoro::Task<int> ServerDao::setSyncTimes(std::optional<QDateTime> lastFullSynced, std::optional<QDateTime> lastSynced)
{
    // Bound in the opposite order to the method's arguments: lastSynced fills the first
    // placeholder, lastFullSynced the second. Both have the same type, so a swap would compile and
    // store each time in the other's place.
    const SqlParams params{timeValue(lastSynced), timeValue(lastFullSynced)};
    co_return co_await database_.execute(QLatin1String(kSetFullSyncedSql), params, scope_);
}

QCoro::Task<int> ServerDao::setLastSynced(std::optional<QDateTime> lastSynced)
{
    const SqlParams params{timeValue(lastSynced)};
    co_return co_await database_.execute(QLatin1String(kSetLastSyncedSql), params, scope_);
}

QCoro::Task<int> ServerDao::clearSyncTimes()
{
    co_return co_await database_.execute(QLatin1String(kClearSyncTimesSql));
}

QCoro::Task<int> ServerDao::markAllSignedOut()
{
    co_return co_await database_.execute(QLatin1String(kSignOutAllSql));
}

QCoro::Task<int> ServerDao::deleteAllServers()
{
    co_return co_await database_.execute(QStringLiteral("DELETE FROM server_config"));
}

const ServerConfigTable& ServerDao::serverConfigTable() const
{
    return database_.serverConfigTable();
}

} // namespace tarlo
