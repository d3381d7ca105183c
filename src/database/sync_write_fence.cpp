/*
 * Surrounds fenced writes with a renewal and a test of the lease row, so that they fail once the
 * row names another owner. The interceptor notes the fence at Begin, renews the lease before the
 * first fenced operation of that transaction, and tests the row before passing Commit on. Outside
 * a transaction id it brackets the single operation instead. The map of open transactions is
 * guarded by a mutex, and an entry lives from Begin until Commit, Rollback or a failed Begin.
 */
#include "database/sync_write_fence.h"

#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"

#include <QRandomGenerator>

namespace tarlo {

namespace {

constexpr char kExtendLeaseSql[] =
    "UPDATE library_sync_execution_lease SET owner_token = owner_token,     expires_at = CASE WHEN ? IS NULL THEN "
    "expires_at ELSE ? END WHERE server_id = ? AND owner_token = ?";
constexpr char kCheckLeaseSql[] = "SELECT 1 FROM library_sync_execution_lease WHERE server_id = ? AND owner_token = ?";

// Where there is SQL, its text decides and the kind is ignored, so a Read that carries an UPDATE
// is still fenced.
bool isFencedOperation(const OperationInfo& operation)
{
    if (operation.sql.isEmpty()) {
        // A read job is a query; any other job may write.
        return operation.kind != OperationKind::Read;
    }
    return SyncWriteFence::isFencedSql(operation.sql);
}

} // namespace

SyncLeaseLostException::SyncLeaseLostException()
    : DatabaseException(QStringLiteral("SyncLeaseLostException"))
{
}

// Each byte is padded to two digits, 10 becoming "0a", so 12 bytes make 24 characters. The owner
// lock takes the same lower-case hex as a file name, up to 64 bytes' worth.
QString newSyncLeaseOwnerToken(int byteCount)
{
    QString token;
    token.reserve(byteCount * 2);
    QRandomGenerator* random = QRandomGenerator::system(); // the operating system's secure source
    for (int i = 0; i < byteCount; ++i) {
        token += QStringLiteral("%1").arg(random->bounded(256), 2, 16, QLatin1Char('0'));
    }
    return token;
}

SyncWriteFence::SyncWriteFence(qint64 serverId, QString ownerToken, std::function<QDateTime()> clock,
                               std::chrono::seconds leaseExtension)
    : serverId_(serverId)
    , ownerToken_(std::move(ownerToken))
    , clock_(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
    , leaseExtension_(leaseExtension)
{
}

void SyncWriteFence::extendLease(Connection& connection) const
{
    // With the clock at 1000 s and the default extension of 600 s, expires_at becomes 1600.
    const qint64 expiry = clock_().toSecsSinceEpoch() + leaseExtension_.count();
    const int changed =
        executeStatement(connection, QString::fromLatin1(kExtendLeaseSql), {expiry, expiry, serverId_, ownerToken_});
    // SQLite counts a matched row as changed even when its values stay the same, so a second
    // renewal within one second still gives 1; 0 means that no row has this server and token.
    if (changed != 1) {
        throw SyncLeaseLostException();
    }
}

void SyncWriteFence::checkLease(Connection& connection) const
{
    CachedStatement checkLease = connection.cached(QString::fromLatin1(kCheckLeaseSql));
    Statement& check = *checkLease;
    bindParams(check, {serverId_, ownerToken_});
    if (check.step() != StepResult::Row) {
        throw SyncLeaseLostException();
    }
}

// "  select 1" runs unfenced, while text that starts with WITH or a comment counts as a write.
bool SyncWriteFence::isFencedSql(const QString& sql)
{
    return !sql.trimmed().toUpper().startsWith(QLatin1String("SELECT"));
}

void SyncWriteFenceInterceptor::forget(quint64 transactionId)
{
    std::lock_guard lock(mutex_);
    transactions_.erase(transactionId);
}

void SyncWriteFenceInterceptor::intercept(const OperationInfo& operation, Connection& connection, const Next& next)
{
    // Null for a missing scope and for one of another type; both run unfenced.
    const auto fence = std::dynamic_pointer_cast<const SyncWriteFence>(operation.scope);
    switch (operation.kind) {
    case OperationKind::Begin:
        if (fence) {
            std::lock_guard lock(mutex_);
            transactions_[operation.transactionId] = Entry{fence, false};
        }
        try {
            next(connection);
        } catch (...) {
            // Otherwise a Begin that failed would leave its entry in the map.
            forget(operation.transactionId);
            throw;
        }
        return;
    case OperationKind::Commit: {
        std::shared_ptr<const SyncWriteFence> owner;
        {
            std::lock_guard lock(mutex_);
            const auto it = transactions_.find(operation.transactionId);
            if (it != transactions_.end()) {
                owner = it->second.fence;
            }
        }
        forget(operation.transactionId); // the transaction ends here, committed or not
        // Tested before next, so a lost lease throws while the commit has not yet run.
        if (owner) {
            owner->checkLease(connection);
        }
        next(connection);
        return;
    }
    case OperationKind::Rollback:
        forget(operation.transactionId);
        next(connection);
        return;
    case OperationKind::Read:
    case OperationKind::Write:
    case OperationKind::Exclusive:
        break;
    }

    // Inside a transaction the fence noted at Begin counts, not the scope of this operation;
    // without an entry it runs unfenced.
    if (operation.transactionId != 0) {
        std::shared_ptr<const SyncWriteFence> owner;
        bool renew = false;
        {
            std::lock_guard lock(mutex_);
            const auto it = transactions_.find(operation.transactionId);
            if (it != transactions_.end() && isFencedOperation(operation)) {
                owner = it->second.fence;
                renew = !it->second.renewed;
            }
        }
        if (owner && renew) {
            owner->extendLease(connection);
            std::lock_guard lock(mutex_);
            // The mutex was free during the renewal, so the entry is looked up again and may be
            // gone.
            const auto it = transactions_.find(operation.transactionId);
            if (it != transactions_.end()) {
                it->second.renewed = true;
            }
        }
        next(connection);
        return;
    }

    if (!fence || !isFencedOperation(operation)) {
        next(connection);
        return;
    }
    if (operation.kind == OperationKind::Exclusive || !connection.inTransaction()) {
        // Raw use of the writer has no transaction of its own: open one so
        // that renewal, write and test commit together or not at all.
        Transaction own(connection, Transaction::Kind::Immediate);
        fence->extendLease(connection);
        next(connection);
        fence->checkLease(connection);
        own.commit();
        return;
    }
    // The connection is already in a transaction, so these steps join it and leave the commit to
    // whoever opened it.
    fence->extendLease(connection);
    next(connection);
    fence->checkLease(connection);
}

} // namespace tarlo
