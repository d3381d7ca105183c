/*
 * Answers a settings page's reads straight from the window controller and the settings cell, and
 * passes its edits on to them. Changes in either source are re-emitted as one changed signal,
 * which makes the bindings read again. The sidebar setters only queue a database write and emit
 * nothing themselves, so a new value appears once the settings cell reports it. The window may be
 * absent, and then the mini player and always-on-top reads give false.
 */
#include "app/root/desktop_settings_view_model.h"

#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "common/tracked_tasks.h"
#include "providers/app_settings_cell.h"
#include "routing/desktop_window_controller.h"

#include <functional>

namespace tarlo {

DesktopSettingsViewModel::DesktopSettingsViewModel(Deps deps, DesktopWindowController* window, bool desktop,
                                                   QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , window_(window)
    , desktop_(desktop)
{
    if (window) {
        connect(window, &DesktopWindowController::changed, this, &DesktopSettingsViewModel::changed);
    }
    connect(&deps_.appSettings, &StateCell::changed, this, &DesktopSettingsViewModel::changed);
}

QString DesktopSettingsViewModel::shownNavbarStyle(const QString& stored)
{
    // Used for reading and for writing, so an unknown style is shown as compact and is also stored
    // as compact.
    if (stored == QLatin1String("comfortable") || stored == QLatin1String("icons")) {
        return stored;
    }
    return QStringLiteral("compact");
}

bool DesktopSettingsViewModel::canLeaveMiniPlayer(const DesktopWindowStateRecord& state)
{
    // Both limits are inclusive and both must hold: 800 x 600 passes, 1200 x 599 does not.
    return !state.normalBounds || (state.normalBounds->width() >= 800 && state.normalBounds->height() >= 600);
}

bool DesktopSettingsViewModel::miniPlayer() const
{
    return window_ && window_->mode() == DesktopWindowMode::miniPlayer;
}

QString DesktopSettingsViewModel::miniPlayerButtonText() const
{
    return miniPlayer() ? QStringLiteral("Return to Desktop View") : QStringLiteral("Open Mini Player");
}

bool DesktopSettingsViewModel::miniPlayerButtonEnabled() const
{
    if (!window_ || window_->transitioning()) {
        return false;
    }
    // The size condition applies only to leaving; opening the mini player needs just a window that
    // is not in transition.
    return !miniPlayer() || canLeaveMiniPlayer(window_->state());
}

bool DesktopSettingsViewModel::alwaysOnTopSupported() const
{
    return window_ && window_->supportsMiniAlwaysOnTop();
}

bool DesktopSettingsViewModel::alwaysOnTopChecked() const
{
    // The support check comes first because it also covers a missing window.
    return alwaysOnTopSupported() && window_->miniAlwaysOnTop();
}

QString DesktopSettingsViewModel::alwaysOnTopSubtitle() const
{
    if (alwaysOnTopSupported()) {
        return QStringLiteral("Keep the compact player above other windows. This only applies in Mini Player.");
    }
    return QStringLiteral("Always-on-top is unavailable in this Linux Wayland session. Your desktop compositor "
                          "controls window stacking.");
}

QString DesktopSettingsViewModel::navbarStyle() const
{
    const AppSettingsCell& settings = deps_.appSettings;
    // Before the settings have loaded, the empty string falls through to compact.
    return shownNavbarStyle(settings.hasModel() ? settings.model().desktopNavbarStyle() : QString());
}

bool DesktopSettingsViewModel::navbarAutohide() const
{
    const AppSettingsCell& settings = deps_.appSettings;
    return settings.hasModel() && settings.model().desktopNavbarAutohide();
}

void DesktopSettingsViewModel::toggleMiniPlayer()
{
    // Checked again here since a call need not come from an enabled button; passing it also
    // guarantees that the window exists.
    if (!miniPlayerButtonEnabled()) {
        return;
    }
    window_->setMiniPlayerActive(!miniPlayer());
}

void DesktopSettingsViewModel::setAlwaysOnTop(bool onTop)
{
    if (window_) {
        window_->setMiniAlwaysOnTop(onTop);
    }
}

void DesktopSettingsViewModel::chooseNavbarStyle(const QString& style)
{
    const QString stored = shownNavbarStyle(style);
    // The task captures the database pointer instead of this, so it does not depend on the view
    // model still existing when it runs.
    TarloDatabase* database = &deps_.database;
    std::function<QCoro::Task<void>()> write = [database, stored]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setDesktopNavbarStyle(stored);
    };
    deps_.settingsWrites.start(std::move(write), QStringLiteral("Navigation style"));
}

void DesktopSettingsViewModel::setNavbarAutohide(bool autohide)
{
    TarloDatabase* database = &deps_.database;
    // A lambda coroutine reads its captures through the closure, not from its own frame, so the
    // function object has to stay alive while the task still uses them.
    std::function<QCoro::Task<void>()> write = [database, autohide]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setDesktopNavbarAutohide(autohide);
    };
    deps_.settingsWrites.start(std::move(write), QStringLiteral("Sidebar collapse"));
}

void DesktopSettingsViewModel::openShortcuts()
{
    // Does nothing until a callback has been set.
    if (openShortcuts_) {
        openShortcuts_();
    }
}

} // namespace tarlo
