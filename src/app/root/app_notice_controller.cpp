/*
 * Holds one notice at a time: a new one replaces the text, level and timer, and the timeout runs
 * the same dismissal that callers can invoke.
 */
#include "app/root/app_notice_controller.h"

namespace tarlo {

AppNoticeController::AppNoticeController(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AppNoticeController::dismiss);
}

void AppNoticeController::show(const QString& text, const QString& level, int durationMs)
{
    if (text.trimmed().isEmpty()) {
        return;
    }
    const bool error = level == QLatin1String("error");
    if (level_ == QLatin1String("error") && !error) {
        return;
    }
    text_ = text;
    level_ = level;
    // A timer left running from an earlier notice would otherwise clear the error that replaced
    // it.
    timer_.stop();
    if (!error) {
        timer_.start(durationMs);
    }
    emit changed();
}

void AppNoticeController::dismiss()
{
    timer_.stop();
    if (text_.isEmpty() && level_.isEmpty()) {
        return;
    }
    text_.clear();
    level_.clear();
    emit changed();
}

} // namespace tarlo
