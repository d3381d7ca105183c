/*
 * Shows or hides a one-time notice and records its dismissal. Closing and opening both go through
 * markSeen, which hides the card in memory before it waits for the settings write, so a slow or
 * failing write doesn't keep the card on screen. Opening then asks for the settings page by
 * signal.
 */
#include "features/integrations/presentation/integrations_notice_card.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"

#include <QPointer>

namespace tarlo {

IntegrationsNoticeCardModel::IntegrationsNoticeCardModel(TarloDatabase& database, QObject* parent)
    : QObject(parent)
    , database_(database)
{
}

void IntegrationsNoticeCardModel::setNoticeVisible(bool visible)
{
    if (visible != noticeVisible_) {
        noticeVisible_ = visible;
        emit changed();
    }
}

void IntegrationsNoticeCardModel::open()
{
    launchDetached(openPage(), QStringLiteral("integrations notice"));
}

void IntegrationsNoticeCardModel::close()
{
    launchDetached(markSeen(), QStringLiteral("integrations notice"));
}

QCoro::Task<void> IntegrationsNoticeCardModel::markSeen()
{
    if (dismissed_) {
        co_return;
    }
    dismissed_ = true;
    emit changed();
    // Nothing after the wait touches a member, so the write may finish when the model is already
    // gone.
    TarloDatabase& database = database_;
    try {
        co_await database.appSettingsDao().setIntegrationsNoticeDismissed();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Could not record the Integrations notice: ")
                           + errorText(std::current_exception()));
    }
}

QCoro::Task<void> IntegrationsNoticeCardModel::openPage()
{
    // The model can be destroyed during the wait, hence the guarded pointer.
    QPointer<IntegrationsNoticeCardModel> self(this);
    co_await markSeen();
    if (self) {
        emit self->openRequested(QStringLiteral("/settings/integrations"));
    }
}

} // namespace tarlo
