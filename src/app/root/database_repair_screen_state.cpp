/*
 * Joins a damage notifier and a repair controller into one state that reports through a single
 * changed signal. Damage is copied in as it arrives, while the repair status is read from the
 * controller on demand. Both button methods start detached coroutines and do nothing while a
 * repair runs. The help coroutine can outlive this object, so it checks a lifetime token before
 * touching members again.
 */
#include "app/root/database_repair_screen_state.h"

#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/database_damage_monitor.h"
#include "database/database_file_location.h"
#include "database/tarlo_database.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace tarlo {

QCoro::Task<QString> databaseDataFolder(TarloDatabase& database)
{
    QString file;
    try {
        file = co_await database.databaseFile();
    } catch (...) {
        file.clear();
    }
    // The fallback runs after the handler because co_await is not allowed inside a catch block; a
    // failed lookup and an empty path both lead here.
    if (file.isEmpty()) {
        file = co_await resolveDatabaseFile();
    }
    co_return QFileInfo(file).absolutePath();
}

DatabaseRepairScreenState::DatabaseRepairScreenState(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(kNoticeMs);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        notice_.clear();
        emit changed();
    });
    if (inputs_.damage) {
        connect(inputs_.damage, &DatabaseDamageNotifier::changed, this, &DatabaseRepairScreenState::onDamage);
    }
    if (inputs_.repair) {
        connect(inputs_.repair, &DatabaseRepairController::statusChanged, this, &DatabaseRepairScreenState::changed);
    }
    // The signal only tells of later changes, so damage already present at construction is picked
    // up here.
    onDamage();
}

DatabaseRepairScreenState::~DatabaseRepairScreenState() = default;

bool DatabaseRepairScreenState::repairing() const
{
    return inputs_.repair && inputs_.repair->status() == DatabaseRepairStatus::repairing;
}

bool DatabaseRepairScreenState::failed() const
{
    return inputs_.repair && inputs_.repair->status() == DatabaseRepairStatus::failed;
}

void DatabaseRepairScreenState::onDamage()
{
    // An emptied cell keeps the last damage: help still has details while
    // the repair finishes.
    if (inputs_.damage && inputs_.damage->value()) {
        lastDamage_ = inputs_.damage->value();
    }
    emit changed();
}

void DatabaseRepairScreenState::repair()
{
    if (!inputs_.repair || repairing()) {
        return;
    }
    launchDetached(inputs_.repair->repair(), QStringLiteral("database repair"));
}

void DatabaseRepairScreenState::getHelp()
{
    if (repairing()) {
        return;
    }
    launchDetached(runGetHelp(), QStringLiteral("database repair help"));
}

QCoro::Task<void> DatabaseRepairScreenState::runGetHelp()
{
    if (!lastDamage_) {
        co_return;
    }
    // Copied before the first suspension: a new damage may overwrite the member, or the object may
    // be destroyed, while the folder is being looked up.
    const DatabaseDamage damage = *lastDamage_;
    const std::weak_ptr<void> alive = alive_;
    std::optional<QString> folder;
    try {
        if (inputs_.database) {
            folder = co_await databaseDataFolder(*inputs_.database);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("Data folder not resolved: ") + typeNameOf(std::current_exception())
                           + QLatin1Char('.'));
        folder.reset();
    }
    // Only this object owns the token, so expiry means it was destroyed during the wait and no
    // member may be used.
    if (alive.expired()) {
        co_return;
    }
    // The report passes the export redaction: the statement may carry
    // addresses or names the user typed.
    const QString details = databaseDamageReport(damage, folder);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(details);
    }
    notice_ = QStringLiteral("Details copied");
    // Starting again restarts the full interval: a second press 1500 ms after the first keeps the
    // notice until 3500 ms.
    noticeTimer_.start();
    emit changed();
    // Without a folder the details are still copied and the notice still shows.
    if (folder) {
        openDirectoryInFileManager(*folder);
    }
}

} // namespace tarlo
