#pragma once

#include "app/wiring/screens_singleton.h"
#include "routing/shell_scopes.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickItem;

namespace tarlo {

class AppGraph;
class AppShellState;
class PreferredMix;
class SettingsScreens;
class ShellOfflineStatus;
class TarloAppState;

// The shell as the root view asks for it: its state when a shell view
// mounts, and the scopes it puts above its content. The preferred mix and
// the offline banner's state outlive a shell and are kept here. The graph,
// the root view's state and the settings wiring must outlive it.
class ShellScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    ShellScreens(AppGraph& graph, TarloAppState& state, SettingsScreens& settings, QObject* parent = nullptr);
    ~ShellScreens() override;
    // The engine's instance, none on an engine without one.
    static ShellScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<ShellScreens>(engine); }

    // The state of a shell view being mounted; it belongs to the view and
    // goes with it, and with it every listener the shell holds.
    Q_INVOKABLE tarlo::AppShellState* mountShell(QQuickItem* shell);
    // The scopes the shell puts above its content, for a desktop window of this size.
    Q_INVOKABLE tarlo::ShellAdaptiveContext adaptiveContextFor(double width, double height) const;
    Q_INVOKABLE tarlo::ShellInputPolicy inputPolicyFor(double width, double height) const;

    // The mix button's port; none before the first shell.
    PreferredMix* preferredMix() const { return preferredMix_; }

private:
    AppGraph& graph_;
    TarloAppState& state_;
    SettingsScreens& settings_;
    std::unique_ptr<ShellOfflineStatus> offline_;
    // Made with the first shell, kept from then on.
    PreferredMix* preferredMix_ = nullptr;
};

} // namespace tarlo
