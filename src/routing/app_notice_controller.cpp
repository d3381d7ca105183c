#include "routing/app_notice_controller.h"

#include <QMetaEnum>

namespace tarlo {

AppNoticeController::AppNoticeController(QObject* parent)
    : QObject(parent)
{
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &AppNoticeController::dismiss);
}

AppNoticeLevel AppNoticeController::levelOf(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<AppNoticeLevel>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? static_cast<AppNoticeLevel>(value) : AppNoticeLevel::info;
}

void AppNoticeController::show(const QString& message, AppNoticeLevel level, std::chrono::milliseconds duration)
{
    if (message.trimmed().isEmpty()) {
        return;
    }
    if (current_ && current_->level == AppNoticeLevel::error && level != AppNoticeLevel::error) {
        return;
    }
    current_ = AppNotice{message, level};
    if (level == AppNoticeLevel::error) {
        expiry_.stop();
    } else {
        expiry_.start(duration);
    }
    emit changed();
}

void AppNoticeController::dismiss()
{
    expiry_.stop();
    if (current_) {
        current_.reset();
        emit changed();
    }
}

QString AppNoticeController::levelName() const
{
    if (!current_) {
        return {};
    }
    return QString::fromLatin1(QMetaEnum::fromType<AppNoticeLevel>().valueToKey(int(current_->level)));
}

} // namespace tarlo
