/*
 * Turns a suspected corruption into a recorded damage and later moves the broken database out of
 * the way. A suspicion enters through verifyDamage, whose callers share one running check;
 * confirmDamage then writes the marker file, sets the notifier and closes the pool. From then on
 * beforeOpen refuses opens, except those of a running repair, until recheckMarkedFile or repair
 * ends in clearDamage. A repair closes the pool, moves the files and replaces the delegate before
 * the callback runs, and the number kept in the marker lets a later attempt resume. The executor
 * can be detached while a coroutine is suspended, so executor_ has to be tested again after a
 * wait.
 */
#include "database/database_damage_monitor.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/file_moves.h"
#include "common/file_system_exception.h"
#include "database/database_file_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tarlo {

namespace {

// The files SQLite keeps beside a database. A write-ahead log can hold transactions that the main
// file lacks, so they have to travel with it.
const QStringList& sideFileSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    return suffixes;
}

// For a side file whose regular set-aside name is taken, or that is found after the main move:
// "x.corrupt-wal" leads to a free name based on "x.corrupt-wal.late".
QString lateName(const QString& target)
{
    return findFreeNumberedPath(target + QStringLiteral(".late")).second;
}

// Gives -1 for a missing file, so both a missing and an empty file fail the "> 0" test in
// setAsideDamagedFiles.
qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// Null means that body succeeded. Callers that drop the result treat the step as best effort.
std::exception_ptr errorOf(auto&& body)
{
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The error must not be null, as rethrowing a null pointer is undefined.
QString whatOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

void DamageNotifier::setValue(std::optional<DatabaseDamage> value)
{
    if (value_ == value) {
        return;
    }
    // Stored before the signal goes out, so a slot that reads value() sees the new state.
    value_ = std::move(value);
    Q_EMIT changed();
}

// Number 0 gives "x.corrupt" and number 2 gives "x.corrupt.2".
QString setAsideFileName(const QString& databaseFile, qint64 number)
{
    if (number == 0) {
        return databaseFile + QStringLiteral(".corrupt");
    }
    return databaseFile + QStringLiteral(".corrupt.") + QString::number(number);
}

qint64 reserveSetAsideNumber(const QString& databaseFile)
{
    const QString base = databaseFile + QStringLiteral(".corrupt");
    int from = 0;
    for (;;) {
        const auto [number, name] = findFreeNumberedPath(base, sideFileSuffixes(), from);
        // O_EXCL makes the call fail when the name exists, so two processes cannot reserve the
        // same number.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
            return number;
        }
        // Read errno at once, since the existence test below may overwrite it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        // No file under that name means the race was not lost: the folder may be read-only or the
        // disk full, and trying further numbers would not end.
        if (!entityExists(name)) {
            throw FileSystemException(reason, name);
        }
        from = number + 1; // another process took it meanwhile
    }
}

DatabaseDamageMonitor::DatabaseDamageMonitor(ReopeningExecutor& executor, Options options)
    : executor_(&executor)
    , options_(std::move(options))
    , notifier_(std::make_unique<DamageNotifier>())
{
    // Empty hooks get their defaults here, so the rest of the class calls them without a test.
    if (!options_.checkFile) {
        options_.checkFile = [](QString path) { return checkDatabaseFile(std::move(path)); };
    }
    if (!options_.clock) {
        options_.clock = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!options_.rename) {
        options_.rename = [](QString from, QString to) { return renameWithRetry(std::move(from), std::move(to)); };
    }
}

DatabaseDamageMonitor::~DatabaseDamageMonitor() = default;

// Throws after detach(). Code that can just stop in that case tests executor_ itself.
ReopeningExecutor& DatabaseDamageMonitor::executor()
{
    if (!executor_) {
        throw DatabaseStateException(QStringLiteral("database closed"));
    }
    return *executor_;
}

QDateTime DatabaseDamageMonitor::now() const
{
    return options_.clock().toUTC();
}

// False during a repair although the damage is still recorded, because the callback has to open
// the fresh file.
bool DatabaseDamageMonitor::blocksOpen() const
{
    return damage().has_value() && !repairing_;
}

// Returning lets the open go on, throwing refuses it. The damage in memory is asked first; the
// marker is read only while openedOnce is false.
QCoro::Task<void> DatabaseDamageMonitor::beforeOpen(QString databaseFile, bool openedOnce)
{
    auto self = shared_from_this();
    if (repairing_) {
        co_return;
    }
    if (const auto recorded = damage()) {
        throw DatabaseDamagedException(*recorded);
    }
    if (openedOnce) {
        co_return;
    }
    const std::optional<DatabaseDamage> marker = readDatabaseDamageMarker(databaseFile);
    if (!marker) {
        co_return;
    }
    // With a number in the marker a repair has begun, so the file here may be half moved or newly
    // made and a check of it would prove nothing. Keeping the record in memory makes later opens
    // fail too.
    if (marker->setAside) {
        notifier_->setValue(marker);
        throw DatabaseDamagedException(*marker);
    }
    if (!entityExists(databaseFile)) {
        // A fresh file: the downloads must be matched with the new library.
        writeEmptyFileFlushed(repairMarkerFile(databaseFile));
        // Deleted only after the repair marker is written: a crash in between leaves the damage
        // marker, and the next start repeats both steps. A failed delete does not stop the open.
        errorOf([&] { deleteDatabaseDamageMarker(databaseFile); });
        AppLogger::info(QStringLiteral("Database damage marker dropped: file is missing"));
        co_return;
    }
    if (markerExamined_) {
        co_return;
    }
    // Set before the wait, so an open that arrives during the check does not start a second one.
    markerExamined_ = true;
    const DamageVerdict verdict = co_await options_.checkFile(databaseFile);
    if (verdict == DamageVerdict::damaged) {
        notifier_->setValue(marker);
        throw DatabaseDamagedException(*marker);
    }
    // An unknown verdict takes neither branch: the marker stays and the open goes on.
    if (verdict == DamageVerdict::clean) {
        errorOf([&] { deleteDatabaseDamageMarker(databaseFile); });
        AppLogger::info(QStringLiteral("Database damage marker dropped: file is clean"));
    }
}

QCoro::Task<void> DatabaseDamageMonitor::afterCorruptOpen(std::exception_ptr error)
{
    auto self = shared_from_this();
    // Forced, so the quiet time cannot suppress the check. If no damage is confirmed, this returns
    // normally.
    co_await verifyDamage(error, true, QStringLiteral("open"));
    if (const auto recorded = damage()) {
        throw DatabaseDamagedException(*recorded);
    }
}

QCoro::Task<DamageVerdict> DatabaseDamageMonitor::verifyDamage(std::exception_ptr error, bool force, QString stage,
                                                               std::optional<QString> statement)
{
    auto self = shared_from_this();
    if (damage()) {
        co_return DamageVerdict::damaged;
    }
    // Whoever starts the check supplies error, stage and statement; a caller that joins gets the
    // same verdict and its own arguments are dropped.
    auto state = pendingVerification_;
    if (!state) {
        // With the default 600 seconds and a check that ended at 12:00:00, an unforced call at
        // 12:05:00 gets unknown without a check, while one at 12:10:00 starts a new check.
        if (!force && quietUntil_ && now() < *quietUntil_) {
            co_return DamageVerdict::unknown;
        }
        state = std::make_shared<detail::CompletionState<DamageVerdict>>();
        // Stored before the start, because the coroutine runs at once up to its first suspension
        // and clears this member when it ends. The local state still carries the result.
        pendingVerification_ = state;
        runVerification(state, std::move(error), std::move(stage), std::move(statement)); // runs on by itself
    }
    co_return co_await detail::Completion<DamageVerdict, true>(state);
}

// Nobody awaits this task, so every outcome, exceptions included, has to reach the waiters through
// state.
QCoro::Task<void> DatabaseDamageMonitor::runVerification(
    std::shared_ptr<detail::CompletionState<DamageVerdict>> state, std::exception_ptr error, QString stage,
    std::optional<QString> statement)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    DamageVerdict verdict = DamageVerdict::unknown;
    try {
        verdict = co_await confirmDamage(std::move(stage), std::move(statement), std::move(error));
    } catch (...) {
        failure = std::current_exception();
    }
    // Freed before the waiters are completed, so one that calls verifyDamage again starts a new
    // check rather than joining the finished one.
    if (pendingVerification_ == state) {
        pendingVerification_.reset();
    }
    if (failure) {
        state->setError(failure);
    } else {
        state->setValue(verdict);
    }
}

QCoro::Task<DamageVerdict> DatabaseDamageMonitor::confirmDamage(QString stage, std::optional<QString> statement,
                                                                std::exception_ptr error)
{
    const QString file = co_await executor().databaseFile();
    const DamageVerdict verdict = co_await options_.checkFile(file);
    // detach() may have come during the check; the verdict is still returned, but nothing is
    // recorded.
    if (!executor_) {
        co_return verdict;
    }
    if (verdict != DamageVerdict::damaged) {
        // Both clean and unknown start the quiet time.
        quietUntil_ = now().addSecs(options_.quietTime.count());
        AppLogger::info(QStringLiteral("Database check after a corruption error: ") + damageVerdictName(verdict));
        co_return verdict;
    }
    DatabaseDamage record;
    record.code = sqlitePrimaryCode(error);
    record.stage = stage;
    // The statement lands in a file and in copied help texts.
    record.statement = statement ? std::optional(redactCredentials(*statement)) : std::nullopt;
    record.at = now();
    // A failed write is only logged: the damage still counts in memory, but a restart will not
    // find it.
    if (const auto failed = errorOf([&] { writeDatabaseDamageMarker(file, record); })) {
        AppLogger::warning(QStringLiteral("Database damage marker not written: ") + whatOf(failed));
    }
    // Set before the pool is closed, so an open that arrives during the close is already refused.
    notifier_->setValue(record);
    AppLogger::warning(QStringLiteral("Database damage confirmed: code ") + QString::number(record.code));
    co_await closeDelegateQuietly();
    co_return verdict;
}

QCoro::Task<void> DatabaseDamageMonitor::closeDelegateQuietly()
{
    if (!executor_) {
        co_return;
    }
    const auto pool = executor_->delegate();
    try {
        co_await pool->close();
    } catch (...) {
        // The pool is unusable either way.
    }
}

QCoro::Task<DamageVerdict> DatabaseDamageMonitor::recheckMarkedFile()
{
    auto self = shared_from_this();
    const QString file = co_await executor().databaseFile();
    // Memory goes before the marker. With no record in either, the answer is clean and no check
    // runs.
    std::optional<DatabaseDamage> recorded = damage();
    if (!recorded) {
        recorded = readDatabaseDamageMarker(file);
    }
    if (!recorded) {
        co_return DamageVerdict::clean;
    }
    if (recorded->setAside) {
        co_return DamageVerdict::damaged; // a repair has begun to move files
    }
    const DamageVerdict verdict = co_await options_.checkFile(file);
    if (verdict == DamageVerdict::clean) {
        co_await clearDamage(file, true);
        AppLogger::info(QStringLiteral("Database damage marker dropped: file is clean"));
    }
    co_return verdict;
}

QCoro::Task<void> DatabaseDamageMonitor::clearDamage(QString databaseFile, bool replaceDelegate)
{
    auto self = shared_from_this();
    // The pool was closed when the damage was confirmed, so it needs a replacement. A damage known
    // only from the marker leaves the delegate as it is.
    if (replaceDelegate && damage()) {
        co_await executor().replaceDelegate();
    }
    // Deleted before the memory is cleared: if this throws, the damage stays recorded in both
    // places.
    deleteDatabaseDamageMarker(databaseFile);
    notifier_->setValue(std::nullopt);
    quietUntil_.reset();
}

QCoro::Task<void> DatabaseDamageMonitor::repair(std::function<QCoro::Task<void>()> callback)
{
    auto self = shared_from_this();
    // A caller that joins a running repair waits for its outcome, and its own callback is never
    // called.
    auto state = pendingRepair_;
    if (!state) {
        state = std::make_shared<detail::CompletionState<Unit>>();
        pendingRepair_ = state;
        runRepair(state, std::move(callback)); // runs on by itself
    }
    co_await detail::Completion<Unit, true>(state);
}

QCoro::Task<void> DatabaseDamageMonitor::runRepair(std::shared_ptr<detail::CompletionState<Unit>> state,
                                                   std::function<QCoro::Task<void>()> callback)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await repairOnce(std::move(callback));
    } catch (...) {
        failure = std::current_exception();
    }
    // As in runVerification, the slot is freed before the waiters resume, so a failed repair can
    // be started again at once.
    if (pendingRepair_ == state) {
        pendingRepair_.reset();
    }
    if (failure) {
        state->setError(failure);
    } else {
        state->setValue(Unit{});
    }
}

QCoro::Task<void> DatabaseDamageMonitor::repairOnce(std::function<QCoro::Task<void>()> callback)
{
    const QString file = co_await executor().databaseFile();
    // The marker first: it may carry the number of an interrupted repair.
    std::optional<DatabaseDamage> recorded = readDatabaseDamageMarker(file);
    if (!recorded) {
        recorded = damage();
    }
    if (!recorded) {
        throw DatabaseStateException(QStringLiteral("database is not marked damaged"));
    }
    // An open connection would follow the renamed file and go on using the set-aside copy.
    co_await closeDelegateQuietly();
    const qint64 number = co_await setAsideDamagedFiles(file, *recorded);
    notifier_->setValue(recorded->withSetAside(number));
    co_await executor().replaceDelegate();
    // From here beforeOpen lets opens through although the damage is still recorded.
    repairing_ = true;
    std::exception_ptr failure;
    try {
        co_await callback();
    } catch (...) {
        // Kept for later, as co_await is not allowed inside a catch handler.
        failure = std::current_exception();
    }
    if (failure) {
        if (executor_) {
            // Drops whatever the callback had opened. The damage and the numbered marker stay, so
            // the next repair can resume.
            co_await executor_->replaceDelegate();
        }
        repairing_ = false;
        std::rethrow_exception(failure);
    }
    repairing_ = false;
    // False keeps the delegate through which the callback has just opened the fresh database.
    co_await clearDamage(file, false);
    AppLogger::info(QStringLiteral("Database repaired: set aside as .corrupt number ") + QString::number(number));
}

QCoro::Task<qint64> DatabaseDamageMonitor::setAsideDamagedFiles(QString databaseFile, DatabaseDamage damage)
{
    auto self = shared_from_this();
    const QString readopt = repairMarkerFile(databaseFile);
    // Created before the first move, so a crash after it still leaves this file in place.
    if (!entityExists(readopt)) {
        writeEmptyFileFlushed(readopt);
    }
    qint64 number = 0;
    // An interrupted repair goes on under its old number, so its files end up together.
    if (damage.setAside) {
        number = *damage.setAside;
    } else {
        number = reserveSetAsideNumber(databaseFile);
        // Before anything moves, so that a crash resumes with this number.
        writeDatabaseDamageMarker(databaseFile, damage.withSetAside(number));
    }
    const QString target = setAsideFileName(databaseFile, number);
    // The reservation is an empty file; a moved database never is.
    const bool alreadyMoved = fileSize(target) > 0;
    // The copy is filled and a database exists again, so the side files beside it belong to the
    // new one and must not be moved.
    if (alreadyMoved && entityExists(databaseFile)) {
        co_return number; // a fresh database from an interrupted repair
    }
    if (!alreadyMoved) {
        // Side files go before the main file. After a crash in between, the target is still empty
        // and the next run takes this branch again for what is left.
        for (const QString& suffix : sideFileSuffixes()) {
            const QString side = databaseFile + suffix;
            if (!entityExists(side)) {
                continue;
            }
            QString destination = target + suffix;
            if (entityExists(destination)) {
                destination = lateName(destination);
            }
            co_await options_.rename(side, destination);
        }
        if (entityExists(databaseFile)) {
            // The target exists as the empty reservation, so the rename has to replace an existing
            // file.
            co_await options_.rename(databaseFile, target);
        }
    }
    // Catches side files that appeared during the moves or were left by an interrupted run; SQLite
    // could otherwise apply an old journal to the fresh database.
    for (const QString& suffix : sideFileSuffixes()) {
        const QString side = databaseFile + suffix;
        if (entityExists(side)) {
            co_await options_.rename(side, lateName(target + suffix));
        }
    }
    co_return number;
}

QString databaseDamageReport(const DatabaseDamage& damage, const std::optional<QString>& folder)
{
    QStringList lines;
    lines << QStringLiteral("Tarlo database damage");
    // A stage other than "open" is reported as reading.
    lines << QStringLiteral("code %1, found while %2")
                 .arg(damage.code)
                 .arg(damage.stage == QLatin1String("open") ? QStringLiteral("opening") : QStringLiteral("reading"));
    if (damage.statement) {
        lines << QStringLiteral("statement: ") + *damage.statement;
    }
    lines << QStringLiteral("at ") + formatDamageTime(damage.at);
    if (damage.appVersion) {
        lines << QStringLiteral("app version: ") + *damage.appVersion;
    }
    lines << QStringLiteral("platform: ") + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    int copies = 0;
    if (folder) {
        // Matches "x.corrupt" and "x.corrupt.3" but not "x.corrupt.3-wal", so a copy counts once
        // however many side files it has. Without a folder the count stays 0.
        static const QRegularExpression setAsideCopy(QStringLiteral("\\.corrupt(\\.[0-9]+)?$"));
        const QStringList names = QDir(*folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (setAsideCopy.match(name).hasMatch()) {
                ++copies;
            }
        }
    }
    lines << QStringLiteral("earlier damaged copies: ") + QString::number(copies);
    // The text leaves the process through the clipboard.
    return redactForExport(lines.join(QLatin1Char('\n')));
}

} // namespace tarlo
