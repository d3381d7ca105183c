/*
 * Holds at most one notice and a single-shot timer that clears it. show sets the notice and starts
 * or stops the timer, dismiss clears both, and changed is emitted when the notice is set or
 * cleared. replaceWithSuccess and runAction go through dismiss first.
 */
#include "routing/app_notice_controller.h"

#include <QMetaEnum>

namespace tarlo {

// expiry_ is a member as well as a child: members are destroyed before the QObject base deletes
// its children, so the timer is not deleted twice.
AppNoticeController::AppNoticeController(QObject* parent)
    : QObject(parent)
{
    // A child, so a test can find the dismiss timer and fire it.
    expiry_.setParent(this);
    expiry_.setObjectName(QStringLiteral("noticeDismissTimer"));
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &AppNoticeController::dismiss);
}

AppNoticeLevel AppNoticeController::levelOf(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<AppNoticeLevel>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? static_cast<AppNoticeLevel>(value) : AppNoticeLevel::info;
}

void AppNoticeController::show(const QString& message, AppNoticeLevel level, std::chrono::milliseconds duration,
                               std::optional<QString> actionLabel, std::function<void()> onAction)
{
    if (message.trimmed().isEmpty()) {
        return;
    }
    if (current_ && current_->level == AppNoticeLevel::error && level != AppNoticeLevel::error) {
        return;
    }
    current_ = AppNotice{++counter_, message, level, std::move(actionLabel), std::move(onAction)};
    if (level == AppNoticeLevel::error) {
        // A notice replaced by this error may have left the timer running, which would dismiss the
        // error.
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

void AppNoticeController::replaceWithSuccess(const QString& message)
{
    dismiss();
    show(message, AppNoticeLevel::success);
}

void AppNoticeController::runAction()
{
    if (!hasAction()) {
        return;
    }
    // Dismissing drops the notice; keep the callback alive for the call.
    const std::function<void()> action = current_->onAction;
    dismiss();
    // Runs last, so a notice the callback shows is not dismissed.
    action();
}

QString AppNoticeController::levelName() const
{
    if (!current_) {
        return {};
    }
    return QString::fromLatin1(QMetaEnum::fromType<AppNoticeLevel>().valueToKey(int(current_->level)));
}

} // namespace tarlo
