#pragma once

#include "database/database_errors.h"
#include "database/database_interceptor.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tarlo {

// The holder's library-sync execution lease was taken over (or is gone):
// the fenced write is rolled back.
class SyncLeaseLostException : public DatabaseException {
public:
    SyncLeaseLostException();
    const char* typeName() const override { return "SyncLeaseLostException"; }
};

// A fresh lease owner token: `byteCount` secure random bytes as lower-case
// hex, two digits each. The fence's own default is 12 bytes; the sync
// coordinator's execution lease uses kExecutionLeaseOwnerTokenBytes.
inline constexpr int kExecutionLeaseOwnerTokenBytes = 24;
QString newSyncLeaseOwnerToken(int byteCount = 12);

// The fence of one lease holding. It is the scope handle that the holder
// passes to every database call of its run (and that its transactions hand
// to everything run through them): each write under it is bracketed by a
// renewal of the lease row and a test that the row still names the holder,
// in the same transaction as the write. Work that is not given the handle
// is never fenced.
class SyncWriteFence final : public OperationScope {
public:
    static constexpr std::chrono::seconds kLeaseExtension{600};

    SyncWriteFence(qint64 serverId, QString ownerToken, std::function<QDateTime()> clock = {},
                   std::chrono::seconds leaseExtension = kLeaseExtension);

    qint64 serverId() const { return serverId_; }
    const QString& ownerToken() const { return ownerToken_; }

    // On the writer, inside the write's transaction. Throw
    // SyncLeaseLostException when the row no longer names the holder.
    void extendLease(Connection& connection) const;
    void checkLease(Connection& connection) const;

    // Plain queries (text beginning with SELECT) run unfenced.
    static bool isFencedSql(const QString& sql);
    bool routesToWriter(const QString& sql) const override { return isFencedSql(sql); }

private:
    qint64 serverId_;
    QString ownerToken_;
    std::function<QDateTime()> clock_;
    std::chrono::seconds leaseExtension_;
};

// The outermost link of the executor chain: applies the fence of an
// operation's scope, and remembers which open transaction belongs to which
// fence and whether the lease was renewed inside it.
class SyncWriteFenceInterceptor final : public DatabaseInterceptor {
public:
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override;

private:
    struct Entry {
        std::shared_ptr<const SyncWriteFence> fence;
        bool renewed = false;
    };

    void forget(quint64 transactionId);

    std::mutex mutex_;
    std::unordered_map<quint64, Entry> transactions_;
};

} // namespace tarlo
