/*
 * Checks and extends the execution lease that guards a sync run's writes. SyncWriteFence::write
 * calls extend before the work and confirmHeld after it, in one transaction; for a transaction
 * opened elsewhere, SyncFenceBinding::guard extends once and remembers the fence. Server id and
 * token alone decide who holds the lease.
 */
#include "database/tables/sync_write_fence.h"

#include "database/tables/column_codec.h"

namespace tarlo {

namespace {

constexpr char kExtendSql[] =
    "UPDATE library_sync_execution_lease SET expires_at = ?, owner_token = owner_token "
    "WHERE server_id = ? AND owner_token = ?";

constexpr char kHeldSql[] = "SELECT 1 FROM library_sync_execution_lease WHERE server_id = ? AND owner_token = ?";

} // namespace

SyncLeaseLostException::SyncLeaseLostException(qint64 serverId, const QString& step)
    : std::runtime_error(
          QStringLiteral("The sync execution lease of server %1 was lost (%2)").arg(serverId).arg(step).toStdString())
    , serverId_(serverId)
{
}

void SyncWriteFence::extend(Connection& connection, const QDateTime& now) const
{
    Statement extend = connection.prepare(QString::fromLatin1(kExtendSql));
    extend.bindInt64(1, dateTimeToSeconds(now) + kWriteValidity.count());
    extend.bindInt64(2, serverId_);
    extend.bindText(3, ownerToken_);
    extend.run();
    // SQLite counts matched rows even if their values stay the same, so 0 means that no row has
    // this server and token.
    if (connection.changes() != 1) {
        throw SyncLeaseLostException(serverId_, QStringLiteral("extension"));
    }
}

void SyncWriteFence::confirmHeld(Connection& connection) const
{
    Statement held = connection.prepare(QString::fromLatin1(kHeldSql));
    held.bindInt64(1, serverId_);
    held.bindText(2, ownerToken_);
    if (held.step() != StepResult::Row) {
        throw SyncLeaseLostException(serverId_, QStringLiteral("check"));
    }
}

void SyncFenceBinding::guard(Connection& connection, const SyncWriteFence& fence, const QDateTime& now)
{
    // Once bound, now is ignored: the expiry stays at the first call's time plus 600 seconds.
    if (fence_) {
        if (!(*fence_ == fence)) {
            throw SyncLeaseLostException(fence.serverId(), QStringLiteral("transaction bound to another fence"));
        }
        return;
    }
    // Bind only after extend succeeds: a throw leaves fence_ empty, so no later write passes on a
    // lease that was not extended.
    fence.extend(connection, now);
    fence_ = fence;
}

} // namespace tarlo
