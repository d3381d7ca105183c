#pragma once

#include "common/ordered_json.h"
#include "database/database_errors.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tarlo {

namespace damage_verdict_enums {
Q_NAMESPACE
// What a check of the database file found.
enum class DamageVerdict { damaged, clean, unknown };
Q_ENUM_NS(DamageVerdict)
} // namespace damage_verdict_enums

using damage_verdict_enums::DamageVerdict;

// The bare value name ("damaged", "clean", "unknown").
QString damageVerdictName(DamageVerdict verdict);

// One confirmed damage of the database file, as kept in memory and in the
// marker file beside it.
struct DatabaseDamage {
    // SQLite primary result code (11 or 26); 0 when the error was no SQLite
    // error, and in the stand-in record of an unreadable marker.
    int code = 0;
    // "query" or "open".
    QString stage = QStringLiteral("open");
    // UTC.
    QDateTime at;
    std::optional<QString> statement;
    std::optional<QString> appVersion;
    // The set-aside copy reserved by a repair.
    std::optional<qint64> setAside;

    OrderedJson toJson() const;
    // Throws DatabaseDamageFormatException for a value of the wrong type.
    static DatabaseDamage fromJson(const OrderedJson& json);
    DatabaseDamage withSetAside(qint64 number) const;
    bool operator==(const DatabaseDamage&) const = default;
};

// The stand-in for a marker that exists but cannot be read.
DatabaseDamage unreadableMarkerDamage();

// ISO 8601 in UTC with milliseconds and a trailing "Z".
QString formatDamageTime(const QDateTime& at);

// Every statement and every open fails with this while a damage is recorded.
class DatabaseDamagedException : public DatabaseException {
public:
    explicit DatabaseDamagedException(DatabaseDamage damage);
    const DatabaseDamage& damage() const { return damage_; }
    const char* typeName() const override { return "DatabaseDamagedException"; }

private:
    DatabaseDamage damage_;
};

// A marker object with a member of the wrong JSON type.
class DatabaseDamageFormatException : public DatabaseException {
public:
    using DatabaseException::DatabaseException;
    const char* typeName() const override { return "DatabaseDamageFormatException"; }
};

// SQLITE_CORRUPT or SQLITE_NOTADB underneath the worker wrappers.
bool isDatabaseDamageError(const std::exception_ptr& error);

// "PRAGMA integrity_check" on a connection of its own, on the calling
// thread. Never throws.
DamageVerdict checkDatabaseFileNow(const QString& path);
// The same on a thread of its own; resumes on the caller's thread.
QCoro::Task<DamageVerdict> checkDatabaseFile(QString path);

// Marker file: the database path followed by ".damage".
// Written through a ".tmp" file moved into place; throws FileSystemException.
void writeDatabaseDamageMarker(const QString& databaseFile, const DatabaseDamage& damage);
// Nothing without a marker; a marker that cannot be read gives
// unreadableMarkerDamage().
std::optional<DatabaseDamage> readDatabaseDamageMarker(const QString& databaseFile);
// A missing marker is no error; throws FileSystemException otherwise.
void deleteDatabaseDamageMarker(const QString& databaseFile);

} // namespace tarlo
