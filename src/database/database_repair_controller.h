#pragma once

#include "database/database_damage.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tarlo {

class TarloDatabase;

namespace database_repair_status_enums {
Q_NAMESPACE
enum class DatabaseRepairStatus { idle, repairing, failed };
Q_ENUM_NS(DatabaseRepairStatus)
} // namespace database_repair_status_enums

using database_repair_status_enums::DatabaseRepairStatus;

// What a repair needs of the rest of the application: the session signs
// out, the server configuration is read again from the fresh database, and
// the audio start-up restarts when it already exists.
class DatabaseRepairSession {
public:
    virtual ~DatabaseRepairSession() = default;
    virtual QCoro::Task<void> signOut(bool clearServerScopedData) = 0;
    virtual QCoro::Task<void> reloadServerConfig() = 0;
    // Restarts the audio bootstrap only when it was already created.
    virtual void restartAudioBootstrapIfCreated() = 0;
};

// The damage of the current database, for screens: follows the database's
// damage notifier, and the database it is pointed at.
class DatabaseDamageNotifier : public QObject {
    Q_OBJECT

public:
    explicit DatabaseDamageNotifier(TarloDatabase* database = nullptr, QObject* parent = nullptr);
    void setDatabase(TarloDatabase* database);
    const std::optional<DatabaseDamage>& value() const { return value_; }

Q_SIGNALS:
    void changed();

private:
    void update(std::optional<DatabaseDamage> value);

    QMetaObject::Connection listening_;
    std::optional<DatabaseDamage> value_;
};

// Drives a repair from the repair screen: a file that checks clean again
// only clears the damage; a damaged one is set aside after signing out.
class DatabaseRepairController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::database_repair_status_enums::DatabaseRepairStatus status READ status NOTIFY statusChanged)

public:
    DatabaseRepairController(TarloDatabase& database, std::shared_ptr<DatabaseRepairSession> session,
                             QObject* parent = nullptr);

    DatabaseRepairStatus status() const { return status_; }
    // Does nothing while a repair runs.
    QCoro::Task<void> repair();

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(DatabaseRepairStatus status);

    TarloDatabase& database_;
    std::shared_ptr<DatabaseRepairSession> session_;
    DatabaseRepairStatus status_ = DatabaseRepairStatus::idle;
};

} // namespace tarlo
