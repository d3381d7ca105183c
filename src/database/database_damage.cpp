/*
 * Judges whether a database file is damaged and keeps the finding in a JSON marker file whose path
 * is derived from the database's path. isDatabaseDamageError classifies an error already caught,
 * while checkDatabaseFile examines the file itself on a separate thread. DatabaseDamage converts
 * the finding to and from JSON for the marker functions. Reading is lenient, so a marker that
 * exists but cannot be understood still counts as damage; writing and deleting throw on failure.
 */
#include "database/database_damage.h"

#include "common/file_system_exception.h"
#include "database/database_file_location.h"
#include "common/completer.h"
#include "database/sqlite/connection.h"
#include "database/sqlite/sqlite_error.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <memory>
#include <thread>

namespace tarlo {

namespace {

// SQLite's primary result codes for a corrupt file and for a file that is not a database. Extended
// codes carry the primary one in their low byte, for example 267 = 11 + 256, so comparisons need
// the primary code.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Stands for an unknown time in markers without a usable "at".
const QDateTime& epoch()
{
    static const QDateTime value = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return value;
}

[[noreturn]] void wrongType(const char* key)
{
    throw DatabaseDamageFormatException(QStringLiteral("damage marker member \"%1\" has the wrong type")
                                            .arg(QLatin1String(key)));
}

// An absent key and an explicit null both give nullopt; any other type than a string throws.
std::optional<QString> optionalText(const OrderedJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        wrongType(key);
    }
    return qStringOf(*it);
}

// Accepts whole JSON numbers only: 11 passes, while 11.0 or "11" throws.
std::optional<qint64> optionalInteger(const OrderedJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_number_integer()) {
        wrongType(key);
    }
    return it->get<qint64>();
}

OrderedJson textOrNull(const std::optional<QString>& text)
{
    return text ? jsonString(*text) : OrderedJson(nullptr);
}

// The integrity check also reports rows that break a CHECK or NOT NULL rule. Those concern stored
// values, not the file's structure, so they are not damage. Prefixes are compared because the
// messages go on to name the table or column.
bool benignRow(const Statement& row)
{
    if (row.columnType(0) != ColumnType::Text) {
        return false;
    }
    const QString value = row.columnText(0);
    return value == QLatin1String("ok") || value.startsWith(QLatin1String("CHECK constraint failed"))
        || value.startsWith(QLatin1String("NULL value in"));
}

} // namespace

QString damageVerdictName(DamageVerdict verdict)
{
    return QString::fromLatin1(QMetaEnum::fromType<DamageVerdict>().valueToKey(static_cast<int>(verdict)));
}

// The conversion to UTC must come before the literal Z is added: 14:30:05.120 at UTC+2 is written
// as 12:30:05.120Z.
QString formatDamageTime(const QDateTime& at)
{
    // QDateTime keeps milliseconds, so the microsecond digits are always zero
    // and never written.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

OrderedJson DatabaseDamage::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["code"] = code;
    json["stage"] = jsonString(stage);
    json["statement"] = textOrNull(statement);
    json["at"] = jsonString(formatDamageTime(at));
    json["appVersion"] = textOrNull(appVersion);
    json["setAside"] = setAside ? OrderedJson(*setAside) : OrderedJson(nullptr);
    return json;
}

// Missing members fall back to code 0, stage "open" and the epoch, so an empty object reads like
// unreadableMarkerDamage(). A date string that does not parse also keeps the epoch, whereas a
// member of the wrong type throws.
DatabaseDamage DatabaseDamage::fromJson(const OrderedJson& json)
{
    if (!json.is_object()) {
        throw DatabaseDamageFormatException(QStringLiteral("damage marker is not a JSON object"));
    }
    DatabaseDamage damage;
    damage.code = static_cast<int>(optionalInteger(json, "code").value_or(0));
    damage.stage = optionalText(json, "stage").value_or(QStringLiteral("open"));
    damage.statement = optionalText(json, "statement");
    damage.at = epoch();
    if (const auto at = optionalText(json, "at")) {
        const QDateTime parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
        if (parsed.isValid()) {
            damage.at = parsed.toUTC();
        }
    }
    damage.appVersion = optionalText(json, "appVersion");
    damage.setAside = optionalInteger(json, "setAside");
    return damage;
}

DatabaseDamage DatabaseDamage::withSetAside(qint64 number) const
{
    DatabaseDamage copy = *this;
    copy.setAside = number;
    return copy;
}

DatabaseDamage unreadableMarkerDamage()
{
    DatabaseDamage damage;
    damage.code = 0;
    damage.stage = QStringLiteral("open");
    damage.at = epoch();
    return damage;
}

// The base class is initialised before damage_, so the code is read before the argument is moved
// from.
DatabaseDamagedException::DatabaseDamagedException(DatabaseDamage damage)
    : DatabaseException(QStringLiteral("DatabaseDamagedException(code %1)").arg(damage.code))
    , damage_(std::move(damage))
{
}

bool isDatabaseDamageError(const std::exception_ptr& error)
{
    const int code = sqlitePrimaryCode(error);
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

DamageVerdict checkDatabaseFileNow(const QString& path)
{
    if (!entityExists(path)) {
        return DamageVerdict::unknown;
    }
    try {
        const std::unique_ptr<Connection> connection = Connection::open(path, Connection::OpenMode::ReadWrite);
        Statement check = connection->prepare(QStringLiteral("PRAGMA integrity_check"));
        bool clean = true;
        // One row that is not benign settles the verdict, whatever the other rows say. Corruption
        // may also surface as an exception from step(), which the handler below turns into the
        // same verdict.
        while (check.step() == StepResult::Row) {
            clean = clean && benignRow(check);
        }
        return clean ? DamageVerdict::clean : DamageVerdict::damaged;
    } catch (const SqliteException& e) {
        if (e.primaryCode() == kSqliteCorrupt) {
            return DamageVerdict::damaged;
        }
        // This code alone is not taken as proof of damage: the file must also be readable and
        // hasForeignHeader must confirm it.
        if (e.primaryCode() == kSqliteNotADatabase) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return DamageVerdict::unknown;
            }
            return hasForeignHeader(path) ? DamageVerdict::damaged : DamageVerdict::unknown;
        }
        // Other failures, such as a locked database, say nothing about the content.
        return DamageVerdict::unknown;
    } catch (...) {
        return DamageVerdict::unknown;
    }
}

QCoro::Task<DamageVerdict> checkDatabaseFile(QString path)
{
    // The check reads the whole file: never on the caller's thread.
    auto state = std::make_shared<detail::CompletionState<DamageVerdict>>();
    // The thread is detached, so it captures the shared state and the path by value and stays
    // valid if the caller goes away. An exception leaving the thread function would terminate the
    // process, which is why the check turns its failures into a verdict.
    std::thread([state, path] { state->setValue(checkDatabaseFileNow(path)); }).detach();
    co_return co_await detail::Completion<DamageVerdict>(state);
}

void writeDatabaseDamageMarker(const QString& databaseFile, const DatabaseDamage& damage)
{
    const QString marker = databaseDamageMarkerFile(databaseFile);
    // The text goes to a temporary file first and is then renamed over the marker, so a reader
    // finds the old marker or the new one, not half of one.
    const QString temporary = marker + QStringLiteral(".tmp");
    const QByteArray text = QByteArray::fromStdString(dumpOrderedJsonUtf8(damage.toJson()));
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw FileSystemException(file.errorString(), temporary);
        }
        // A short write counts as a failure. The flush hands Qt's buffer to the system, which must
        // happen before fsync can cover it.
        if (file.write(text) != text.size() || !file.flush()) {
            throw FileSystemException(file.errorString(), temporary);
        }
        ::fsync(file.handle());
    }
    // POSIX rename replaces an existing marker, which QFile::rename would refuse to do.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(marker).constData()) != 0) {
        // Taken before the temporary file is removed, since that call may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        throw FileSystemException(reason, marker);
    }
}

std::optional<DatabaseDamage> readDatabaseDamageMarker(const QString& databaseFile)
{
    const QString marker = databaseDamageMarkerFile(databaseFile);
    if (!entityExists(marker)) {
        return std::nullopt;
    }
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadableMarkerDamage();
    }
    const QByteArray bytes = file.readAll();
    try {
        // Strict UTF-8: parseOrderedJsonUtf8 rejects invalid sequences.
        return DatabaseDamage::fromJson(parseOrderedJsonUtf8(bytes.toStdString()));
    } catch (...) {
        // Covers invalid UTF-8, malformed JSON and members of the wrong type alike.
        return unreadableMarkerDamage();
    }
}

// A marker that is already absent counts as success, so repeated calls are harmless. A failed
// removal throws, because the remaining marker would go on reporting damage.
void deleteDatabaseDamageMarker(const QString& databaseFile)
{
    const QString marker = databaseDamageMarkerFile(databaseFile);
    if (!entityExists(marker)) {
        return;
    }
    QFile file(marker);
    if (!file.remove()) {
        throw FileSystemException(file.errorString(), marker);
    }
}

} // namespace tarlo
