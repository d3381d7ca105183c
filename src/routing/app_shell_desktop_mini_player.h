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

// QML names a member through its enumeration (MiniPlayerMenu.MiniPlayerPage.queue):
// the two share member names.
namespace mini_player_enums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
// The compact layout's menu entries; the menu hands the chosen one back.
enum class MiniPlayerMenuAction { shuffle, repeat, speedPitch, equalizer, queue, lyrics };
Q_ENUM_NS(MiniPlayerMenuAction)
// What the surface opens: a page over it or a panel beside the menu's button.
enum class MiniPlayerPage { speedPitch, equalizer, queue, lyrics, equalizerScreen };
Q_ENUM_NS(MiniPlayerPage)
} // namespace mini_player_enums
using mini_player_enums::MiniPlayerMenuAction;
using mini_player_enums::MiniPlayerPage;

// One entry of the compact layout's menu; name is the action's word, for
// the entry's objectName.
struct MiniPlayerMenuEntry {
    Q_GADGET
    QML_VALUE_TYPE(miniPlayerMenuEntry)
    Q_PROPERTY(tarlo::mini_player_enums::MiniPlayerMenuAction action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(bool active MEMBER active CONSTANT FINAL)

public:
    MiniPlayerMenuAction action = MiniPlayerMenuAction::shuffle;
    QString name;
    QString label;
    QString icon;
    bool active = false;
    bool operator==(const MiniPlayerMenuEntry&) const = default;
};

// The entries of the compact layout's menu, in order.
QList<MiniPlayerMenuEntry> miniPlayerMenuEntries(const PlaybackSnapshot& snapshot, bool equalizerSupported);

inline constexpr const char* kWaylandAlwaysOnTopTooltip =
    "Always-on-top is unavailable in this Linux Wayland session. Your desktop compositor controls window stacking.";

// What the Mini Player surface shows apart from its menu and progress.
struct MiniPlayerView {
    Q_GADGET
    QML_VALUE_TYPE(miniPlayerView)
    // Which content fills the surface: "undersized", "empty", "nowPlaying" or
    // "compact"; empty before the model is there.
    Q_PROPERTY(QString content MEMBER content CONSTANT FINAL)
    Q_PROPERTY(bool radio MEMBER radio CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(bool external MEMBER external CONSTANT FINAL)
    Q_PROPERTY(QString coverArtId MEMBER coverArtId CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)
    Q_PROPERTY(QString stationName MEMBER stationName CONSTANT FINAL)
    Q_PROPERTY(bool playing MEMBER playing CONSTANT FINAL)
    Q_PROPERTY(QString playTooltip MEMBER playTooltip CONSTANT FINAL)
    Q_PROPERTY(bool playBusy MEMBER playBusy CONSTANT FINAL)
    Q_PROPERTY(QString nextTooltip MEMBER nextTooltip CONSTANT FINAL)
    Q_PROPERTY(bool alwaysOnTopSupported MEMBER alwaysOnTopSupported CONSTANT FINAL)
    Q_PROPERTY(bool alwaysOnTop MEMBER alwaysOnTop CONSTANT FINAL)
    Q_PROPERTY(bool alwaysOnTopEnabled MEMBER alwaysOnTopEnabled CONSTANT FINAL)
    Q_PROPERTY(QString alwaysOnTopTooltip MEMBER alwaysOnTopTooltip CONSTANT FINAL)
    Q_PROPERTY(bool exitEnabled MEMBER exitEnabled CONSTANT FINAL)
    Q_PROPERTY(bool overlayActive MEMBER overlayActive CONSTANT FINAL)
    Q_PROPERTY(QString currentSongId MEMBER currentSongId CONSTANT FINAL)

public:
    // Which content fills the surface: "undersized", "empty", "nowPlaying" or
    // "compact"; empty before the model is there.
    QString content;
    bool radio = false;
    QString title;
    QString artist;
    bool external = false;
    QString coverArtId;
    QString artworkUrl;
    QString stationName;
    bool playing = false;
    QString playTooltip;
    bool playBusy = false;
    QString nextTooltip;
    bool alwaysOnTopSupported = false;
    bool alwaysOnTop = false;
    bool alwaysOnTopEnabled = false;
    QString alwaysOnTopTooltip;
    bool exitEnabled = false;
    bool overlayActive = false;
    QString currentSongId;

    bool operator==(const MiniPlayerView&) const = default;
};

// The Mini Player surface's view-model: which content shows, the compact
// layout's texts and menu, and the two floating window buttons.
class DesktopMiniPlayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(tarlo::MiniPlayerView view READ view NOTIFY viewChanged)
    Q_PROPERTY(QList<tarlo::MiniPlayerMenuEntry> menuEntries READ menuEntries NOTIFY viewChanged)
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

    MiniPlayerView view() const { return view_; }
    QList<MiniPlayerMenuEntry> menuEntries() const { return menu_; }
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
    Q_INVOKABLE void runMenuAction(tarlo::mini_player_enums::MiniPlayerMenuAction action);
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
    void pageRequested(tarlo::mini_player_enums::MiniPlayerPage page);

private:
    void rebuild();

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<DesktopPlaybackProgressState> progress_;
    MiniPlayerView view_;
    QList<MiniPlayerMenuEntry> menu_;
    double width_ = 720;
    double height_ = 405;
    bool overlayActive_ = false;
};

} // namespace tarlo
