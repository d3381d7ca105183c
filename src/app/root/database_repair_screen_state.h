#pragma once

#include "routing/app_notice_controller.h"
#include "database/database_damage.h"
#include "database/database_repair_controller.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class TarloDatabase;

// The folder that holds the database file: the open database's own, else
// where the database would be opened with the defaults.
QCoro::Task<QString> databaseDataFolder(TarloDatabase& database);

// The repair screen's state: the last damage seen (kept while a repair
// clears it, so that help still has details), the repair's status, and the
// screen's notice.
class DatabaseRepairScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(bool repairing READ repairing NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

public:
    struct Inputs {
        TarloDatabase* database = nullptr;
        DatabaseDamageNotifier* damage = nullptr;
        DatabaseRepairController* repair = nullptr;
    };

    static constexpr int kNoticeMs = static_cast<int>(AppNoticeController::kDefaultDuration.count());

    explicit DatabaseRepairScreenState(Inputs inputs, QObject* parent = nullptr);
    ~DatabaseRepairScreenState() override;

    bool repairing() const;
    bool failed() const;
    QString notice() const { return notice_; }
    const std::optional<DatabaseDamage>& lastDamage() const { return lastDamage_; }

    // The buttons: neither waits for its work.
    Q_INVOKABLE void repair();
    Q_INVOKABLE void getHelp();
    // Copies the damage details, shows "Details copied", opens the data folder.
    QCoro::Task<void> runGetHelp();

signals:
    void changed();

private:
    void onDamage();

    Inputs inputs_;
    std::optional<DatabaseDamage> lastDamage_;
    QString notice_;
    QTimer noticeTimer_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
