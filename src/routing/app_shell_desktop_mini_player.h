#pragma once

#include "common/required_hook.h"
#include "routing/app_shell_desktop_player_bar.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace tarlo {

class DesktopWindowController;

// What fills the Mini Player surface.
enum class MiniPlayerContent { undersized, empty, nowPlaying, compact };
QString miniPlayerContentName(MiniPlayerContent content);
MiniPlayerContent miniPlayerContentFor(bool hasItem, double width, double height);

// The entries of the compact layout's menu, in order; each a map of
// action, label, icon and active.
QVariantList miniPlayerMenuEntries(const PlaybackSnapshot& snapshot, bool equalizerSupported);

inline constexpr const char* kWaylandAlwaysOnTopTooltip =
    "Always-on-top is unavailable in this Linux Wayland session. Your desktop compositor controls window stacking.";

// The Mini Player surface's view-model: which content shows, the compact
// layout's texts and menu, and the two floating window buttons.
class DesktopMiniPlayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY viewChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY viewChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY viewChanged)
    Q_PROPERTY(bool overlayActive READ overlayActive WRITE setOverlayActive NOTIFY viewChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(tarlo::DesktopPlaybackProgressState* progress READ progress CONSTANT)

public:
    using Deps = PlayerTransportDeps;
    struct Inputs {
        AppShellPlayback* playback = nullptr;
        QPointer<DesktopWindowController> window;
        RequiredHook<bool()> equalizerSupported;
    };

    DesktopMiniPlayerModel(Deps deps, Inputs inputs, QObject* parent = nullptr);

    QVariantMap view() const { return view_; }
    QVariantList menuEntries() const { return menu_; }
    double width() const { return width_; }
    void setWidth(double width);
    double height() const { return height_; }
    void setHeight(double height);
    bool overlayActive() const { return overlayActive_; }
    void setOverlayActive(bool active);
    double volume() const;
    DesktopPlaybackProgressState* progress() const { return progress_.get(); }

    Q_INVOKABLE void playPause();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void runMenuAction(const QString& action);
    Q_INVOKABLE void toggleAlwaysOnTop();
    Q_INVOKABLE void exitMiniPlayer();
    Q_INVOKABLE void setVolumeLive(double value);
    // The source names the control in the volume log line.
    Q_INVOKABLE void setVolumeSettled(double value,
                                      const QString& source = QStringLiteral("desktop_mini_player_settle"));
    Q_INVOKABLE void toggleMute(const QString& source = QStringLiteral("desktop_mini_player_icon"));

signals:
    void viewChanged();
    void volumeChanged();
    // Menu entries that open a page or panel the shell shows.
    void pageRequested(QString page);

private:
    void rebuild();

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<DesktopPlaybackProgressState> progress_;
    QVariantMap view_;
    QVariantList menu_;
    double width_ = 720;
    double height_ = 405;
    bool overlayActive_ = false;
};

} // namespace tarlo
