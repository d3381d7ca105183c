#pragma once

#include "database/database_damage.h"
#include "common/completer.h"
#include "database/reopening_executor.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The recorded damage, or nothing. Every change is announced.
class DamageNotifier : public QObject {
    Q_OBJECT

public:
    const std::optional<DatabaseDamage>& value() const { return value_; }
    void setValue(std::optional<DatabaseDamage> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<DatabaseDamage> value_;
};

// The set-aside copy of number n: P + ".corrupt", or P + ".corrupt." + n.
QString setAsideFileName(const QString& databaseFile, qint64 number);
// Reserves a free set-aside number by creating its copy name as an empty
// file in exclusive mode; a number that another process takes meanwhile is
// skipped.
qint64 reserveSetAsideNumber(const QString& databaseFile);

struct DamageMonitorOptions {
    // checkDatabaseFile when empty.
    std::function<QCoro::Task<DamageVerdict>(QString)> checkFile;
    // The current time; the system clock when empty.
    std::function<QDateTime()> clock;
    std::chrono::seconds quietTime{600};
    // Moves a file during a repair; renameWithRetry when empty.
    std::function<QCoro::Task<void>(QString, QString)> rename;
};

// The damage state of one database: it confirms suspected corruption with
// an integrity check on a connection of its own, records a damage (in
// memory and in the marker file beside the database), refuses every open
// while one is recorded, and sets a damaged file aside for a fresh one.
//
// Lives on the UI thread together with the executor it guards.
class DatabaseDamageMonitor final : public DatabaseOpenGuard,
                                    public std::enable_shared_from_this<DatabaseDamageMonitor> {
public:
    using Options = DamageMonitorOptions;

    explicit DatabaseDamageMonitor(ReopeningExecutor& executor, Options options = {});
    ~DatabaseDamageMonitor() override;

    DamageNotifier& notifier() { return *notifier_; }
    const std::optional<DatabaseDamage>& damage() const { return notifier_->value(); }
    bool isRepairing() const { return repairing_; }

    bool blocksOpen() const override;
    QCoro::Task<void> beforeOpen(QString databaseFile, bool openedOnce) override;
    QCoro::Task<void> afterCorruptOpen(std::exception_ptr error) override;

    // Confirms a suspected damage. One check at a time (later callers join
    // it); unless forced, none within the quiet time after a check that
    // found no damage.
    QCoro::Task<DamageVerdict> verifyDamage(std::exception_ptr error, bool force = false,
                                            QString stage = QStringLiteral("query"),
                                            std::optional<QString> statement = std::nullopt);
    // Checks a marked file again; a clean file clears the damage.
    QCoro::Task<DamageVerdict> recheckMarkedFile();
    // Deletes the marker and forgets the damage and the quiet time.
    QCoro::Task<void> clearDamage(QString databaseFile, bool replaceDelegate = true);

    // Sets the damaged file aside, lets callback() open a fresh one and
    // clears the damage. One repair at a time; a crash or failure part-way
    // is resumed by the next repair from the number kept in the marker.
    QCoro::Task<void> repair(std::function<QCoro::Task<void>()> callback);
    QCoro::Task<qint64> setAsideDamagedFiles(QString databaseFile, DatabaseDamage damage);

    // Called when the database goes away; later continuations do nothing.
    void detach() { executor_ = nullptr; }

private:
    QCoro::Task<void> runVerification(std::shared_ptr<detail::CompletionState<DamageVerdict>> state,
                                      std::exception_ptr error, QString stage, std::optional<QString> statement);
    QCoro::Task<DamageVerdict> confirmDamage(QString stage, std::optional<QString> statement,
                                             std::exception_ptr error);
    QCoro::Task<void> runRepair(std::shared_ptr<detail::CompletionState<Unit>> state,
                                std::function<QCoro::Task<void>()> callback);
    QCoro::Task<void> repairOnce(std::function<QCoro::Task<void>()> callback);
    QCoro::Task<void> closeDelegateQuietly();
    ReopeningExecutor& executor();
    QDateTime now() const;

    ReopeningExecutor* executor_;
    Options options_;
    std::unique_ptr<DamageNotifier> notifier_;
    std::shared_ptr<detail::CompletionState<DamageVerdict>> pendingVerification_;
    std::shared_ptr<detail::CompletionState<Unit>> pendingRepair_;
    std::optional<QDateTime> quietUntil_;
    bool markerExamined_ = false;
    bool repairing_ = false;
};

// Copyable details of a damage for a help request: which error, when,
// on what platform, and how many set-aside copies the folder holds. SQL and
// error texts are scrubbed of credentials and server addresses.
QString databaseDamageReport(const DatabaseDamage& damage, const std::optional<QString>& folder);

} // namespace tarlo
