/*
 * Mirrors the damage state of the current database for screens and runs the repair they ask for.
 * The notifier copies the value from the database's own notifier and signals only real changes.
 * The controller checks the file again first and lets that verdict decide between stopping,
 * refreshing, and signing out before the file is repaired. Its status goes to repairing and ends
 * as idle or failed.
 */
#include "database/database_repair_controller.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/tarlo_database.h"

namespace tarlo {

namespace {

void warnWithType(const char* what, const std::exception_ptr& error)
{
    AppLogger::warning(QString::fromLatin1(what) + typeNameOf(error) + QLatin1Char('.'));
}

} // namespace

DatabaseDamageNotifier::DatabaseDamageNotifier(TarloDatabase* database, QObject* parent)
    : QObject(parent)
{
    setDatabase(database);
}

void DatabaseDamageNotifier::setDatabase(TarloDatabase* database)
{
    // Drops the previous database first, so its later signals cannot overwrite the value of the
    // new one.
    disconnect(listening_);
    if (!database) {
        update(std::nullopt);
        return;
    }
    DamageNotifier* source = &database->damageListenable();
    listening_ = connect(source, &DamageNotifier::changed, this, [this, source] { update(source->value()); });
    // The signal reports only later changes; damage already present has to be fetched here.
    update(source->value());
}

void DatabaseDamageNotifier::update(std::optional<DatabaseDamage> value)
{
    if (value_ == value) {
        return;
    }
    value_ = std::move(value);
    Q_EMIT changed();
}

DatabaseRepairController::DatabaseRepairController(TarloDatabase& database,
                                                   std::shared_ptr<DatabaseRepairSession> session, QObject* parent)
    : QObject(parent)
    , database_(database)
    , session_(std::move(session))
{
}

void DatabaseRepairController::setStatus(DatabaseRepairStatus status)
{
    if (status_ != status) {
        status_ = status;
        Q_EMIT statusChanged();
    }
}

QCoro::Task<void> DatabaseRepairController::repair()
{
    if (status_ == DatabaseRepairStatus::repairing) {
        co_return;
    }
    // The controller may be destroyed while the coroutine is suspended. After the first co_await
    // only these locals are used, and self is checked before the status is set. The database
    // itself must outlive the repair.
    QPointer<DatabaseRepairController> self(this);
    setStatus(DatabaseRepairStatus::repairing);
    TarloDatabase& database = database_;
    const auto session = session_;
    std::exception_ptr failure;
    DatabaseRepairStatus outcome = DatabaseRepairStatus::idle;
    try {
        const DamageVerdict verdict = co_await database.recheckDamage();
        if (verdict == DamageVerdict::unknown) {
            AppLogger::warning(QStringLiteral("Database repair stopped: the file check failed."));
            outcome = DatabaseRepairStatus::failed;
        } else if (verdict == DamageVerdict::clean) {
            database.notifyAllTablesUpdated();
            session->restartAudioBootstrapIfCreated();
        } else {
            // Signing out and reloading the configuration may fail without stopping the repair; an
            // error from repairDatabaseFile ends it as failed.
            try {
                co_await session->signOut(false);
            } catch (...) {
                warnWithType("Repair sign-out failed: ", std::current_exception());
            }
            co_await repairDatabaseFile(database);
            try {
                co_await session->reloadServerConfig();
            } catch (...) {
                warnWithType("Repair session refresh failed: ", std::current_exception());
            }
            session->restartAudioBootstrapIfCreated();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warnWithType("Database repair failed: ", failure);
        outcome = DatabaseRepairStatus::failed;
    }
    if (self) {
        setStatus(outcome);
    }
}

} // namespace tarlo
