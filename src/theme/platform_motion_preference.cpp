/*
 * Follows the desktop's animation setting over D-Bus and exposes its inverse as reduceMotion. The
 * constructor subscribes to changes and sends one asynchronous read; both answers go through
 * apply, which signals only real changes. Settling happens once, after the read has succeeded,
 * failed or timed out, or at once without a bus.
 */
#include "theme/platform_motion_preference.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarlo {

namespace {

// The portal's Read wraps the value in one variant more than ReadOne does.
QVariant unwrapped(QVariant value)
{
    // Unwraps only while a D-Bus variant is on the outside, at most three layers, so both a
    // signal's value and a doubly wrapped Read reply end up plain.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

PlatformMotionPreference::PlatformMotionPreference(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
    if (!bus_.isConnected()) {
        // This emits inside the constructor, before a caller can connect, so callers must check
        // settled() as well.
        settle();
        return;
    }
    // Subscribed before the read is sent, so a change made in between is not missed.
    bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                 QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // A portal that never answers must not keep the answer unsettled.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) {
            apply(QVariant::fromValue(reply.value()));
        }
        // Comes after apply, so reduceMotion is already up to date when settledChanged fires; on
        // an error it keeps its present value.
        settle();
    });
}

void PlatformMotionPreference::onSettingChanged(const QDBusMessage& message)
{
    // (namespace, key, value)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments.at(0).toString() == QLatin1String(kNamespace)
        && arguments.at(1).toString() == QLatin1String(kKey)) {
        apply(arguments.at(2));
    }
}

void PlatformMotionPreference::apply(const QVariant& value)
{
    const QVariant plain = unwrapped(value);
    // A value of another type leaves the last known preference in place.
    if (plain.typeId() != QMetaType::Bool) {
        return;
    }
    const bool reduce = !plain.toBool();
    if (reduce != reduceMotion_) {
        reduceMotion_ = reduce;
        emit reduceMotionChanged();
    }
}

void PlatformMotionPreference::settle()
{
    if (!settled_) {
        settled_ = true;
        emit settledChanged();
    }
}

} // namespace tarlo
