#pragma once

// Writes of a sync run are guarded by the execution lease it holds: each
// write first pushes the lease's expiry on (and fails when the run no longer
// holds it), so a run that lost its lease cannot overwrite the work of the
// run that took over.

#include "database/sqlite/connection.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tarlo {

// A guarded write whose lease row no longer matches the fence; the write was
// rolled back.
class SyncLeaseLostException : public std::runtime_error {
public:
    SyncLeaseLostException(qint64 serverId, const QString& step);
    qint64 serverId() const { return serverId_; }
    static const char* typeName() { return "SyncLeaseLostException"; }

private:
    qint64 serverId_;
};

class SyncWriteFence {
public:
    static constexpr std::chrono::seconds kWriteValidity{600};

    SyncWriteFence(qint64 serverId, QString ownerToken)
        : serverId_(serverId)
        , ownerToken_(std::move(ownerToken))
    {
    }

    qint64 serverId() const { return serverId_; }
    const QString& ownerToken() const { return ownerToken_; }
    bool operator==(const SyncWriteFence&) const = default;

    // expires_at = now + 600 s where server and token match; throws
    // SyncLeaseLostException unless exactly one row changed.
    void extend(Connection& connection, const QDateTime& now) const;
    // Throws SyncLeaseLostException when no lease row with server and token
    // exists any more.
    void confirmHeld(Connection& connection) const;

    // A guarded write outside a transaction: one transaction of its own with
    // the extension before the write and the holder check after it.
    template <typename Fn>
    auto write(Connection& connection, const QDateTime& now, Fn&& work) const -> decltype(work())
    {
        if (connection.inTransaction()) {
            throw std::logic_error("SyncWriteFence::write inside an open transaction; bind the transaction instead");
        }
        Transaction transaction(connection, Transaction::Kind::Immediate);
        extend(connection, now);
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            confirmHeld(connection);
            transaction.commit();
        } else {
            auto result = work();
            confirmHeld(connection);
            transaction.commit();
            return result;
        }
    }

private:
    qint64 serverId_;
    QString ownerToken_;
};

// The fence an open transaction is bound to. The first guarded write of the
// transaction extends the lease and binds it; later writes under the same
// fence do nothing more; a write under another fence fails.
class SyncFenceBinding {
public:
    void guard(Connection& connection, const SyncWriteFence& fence, const QDateTime& now);
    const std::optional<SyncWriteFence>& fence() const { return fence_; }

private:
    std::optional<SyncWriteFence> fence_;
};

} // namespace tarlo
