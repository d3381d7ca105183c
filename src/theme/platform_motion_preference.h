#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace tarlo {

// Whether the desktop asks applications to leave out animations: the
// desktop portal's "enable-animations" of org.gnome.desktop.interface,
// read without waiting and followed as it changes. Qt 6.4 has no hint for
// it. Without a portal (or a session bus) the animations stay on.
class PlatformMotionPreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
    static constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
    static constexpr char kNamespace[] = "org.gnome.desktop.interface";
    static constexpr char kKey[] = "enable-animations";

    explicit PlatformMotionPreference(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool reduceMotion() const { return reduceMotion_; }
    // The first answer came (or the portal was found missing).
    bool settled() const { return settled_; }

signals:
    void reduceMotionChanged();
    void settledChanged();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void apply(const QVariant& value);
    void settle();

    QDBusConnection bus_;
    bool reduceMotion_ = false;
    bool settled_ = false;
};

} // namespace tarlo
