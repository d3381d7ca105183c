#pragma once

#include "routing/desktop_window_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarlo {

class AppSettingsCell;
class DesktopWindowController;
class TarloDatabase;
class TrackedTasks;

// The "Desktop" settings page over the window controller and the two
// sidebar settings; it keeps no state of its own.
class DesktopSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a screen")
    Q_PROPERTY(bool desktop READ desktop CONSTANT)
    Q_PROPERTY(bool miniPlayer READ miniPlayer NOTIFY changed)
    Q_PROPERTY(QString miniPlayerButtonText READ miniPlayerButtonText NOTIFY changed)
    Q_PROPERTY(bool miniPlayerButtonEnabled READ miniPlayerButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool alwaysOnTopSupported READ alwaysOnTopSupported NOTIFY changed)
    Q_PROPERTY(bool alwaysOnTopChecked READ alwaysOnTopChecked NOTIFY changed)
    Q_PROPERTY(QString alwaysOnTopSubtitle READ alwaysOnTopSubtitle NOTIFY changed)
    Q_PROPERTY(QString navbarStyle READ navbarStyle NOTIFY changed)
    Q_PROPERTY(bool navbarAutohide READ navbarAutohide NOTIFY changed)
public:
    struct Deps {
        // The two sidebar settings, read from the settings and written in turn.
        AppSettingsCell& appSettings;
        TarloDatabase& database;
        TrackedTasks& settingsWrites;
    };

    DesktopSettingsViewModel(Deps deps, DesktopWindowController* window, bool desktop, QObject* parent = nullptr);

    // "comfortable" and "icons" as stored; anything else is "compact".
    static QString shownNavbarStyle(const QString& stored);
    // No desktop-view bounds remembered, or at least 800 x 600.
    static bool canLeaveMiniPlayer(const DesktopWindowStateRecord& state);

    bool desktop() const { return desktop_; }
    bool miniPlayer() const;
    QString miniPlayerButtonText() const;
    bool miniPlayerButtonEnabled() const;
    bool alwaysOnTopSupported() const;
    bool alwaysOnTopChecked() const;
    QString alwaysOnTopSubtitle() const;
    QString navbarStyle() const;
    bool navbarAutohide() const;

    Q_INVOKABLE void toggleMiniPlayer();
    Q_INVOKABLE void setAlwaysOnTop(bool onTop);
    Q_INVOKABLE void chooseNavbarStyle(const QString& style);
    Q_INVOKABLE void setNavbarAutohide(bool autohide);
    Q_INVOKABLE void openShortcuts();
    void setOpenShortcuts(std::function<void()> open) { openShortcuts_ = std::move(open); }

signals:
    void changed();

private:
    Deps deps_;
    QPointer<DesktopWindowController> window_;
    bool desktop_ = true;
    std::function<void()> openShortcuts_;
};

} // namespace tarlo
