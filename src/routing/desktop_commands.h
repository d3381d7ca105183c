#pragma once

#include "common/required_hook.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/presentation/adjustment_range.h"
#include "providers/preference_cells.h"
#include "routing/adaptive_context.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_window_controller.h"
#include "routing/navigation_history.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppNoticeController;
class PlaybackStateCells;
class QuickSearchController;
class TarloPlaybackHandler;

// The speed range the back end allows for some adjustments; a side
// without a bound is none.
using SpeedRange = AdjustmentRange;

// The playback adjustment controller of the queue and mixes layer, as the
// speed commands use it.
class PlaybackAdjustmentPort {
public:
    virtual ~PlaybackAdjustmentPort() = default;
    // None while loading or after a failure.
    virtual std::optional<PlaybackAdjustments> currentAdjustments() const = 0;
    virtual SpeedRange speedRangeFor(const PlaybackAdjustments& adjustments) const = 0;
    // False when the back end does not support them.
    virtual QCoro::Task<bool> applyAdjustments(PlaybackAdjustments adjustments) = 0;
    virtual QCoro::Task<void> flushPendingSave() = 0;
};

class PlaybackAdjustmentController;

// The port over the playback adjustment controller.
class ControllerPlaybackAdjustments : public PlaybackAdjustmentPort {
public:
    explicit ControllerPlaybackAdjustments(PlaybackAdjustmentController& controller);
    std::optional<PlaybackAdjustments> currentAdjustments() const override;
    SpeedRange speedRangeFor(const PlaybackAdjustments& adjustments) const override;
    QCoro::Task<bool> applyAdjustments(PlaybackAdjustments adjustments) override;
    QCoro::Task<void> flushPendingSave() override;

private:
    QPointer<PlaybackAdjustmentController> controller_;
};

enum class SpeedNudgeResult { changed, minimumReached, maximumReached };

QString speedNoticeText(SpeedNudgeResult result, double speed);
// step: +10, −10 (hundredths of speed) or none for a reset to 1.0.
QCoro::Task<std::optional<SpeedNudgeResult>> nudgePlaybackSpeed(PlaybackAdjustmentPort& adjustments,
                                                                std::optional<int> step);

// The next visible section after the remembered one (the first when it is
// hidden or none); none without visible sections.
std::optional<LibrarySection> nextLibrarySection(const QList<LibrarySection>& visible,
                                                 std::optional<LibrarySection> remembered);

// What the commands do to the shell around them. The shell that mounts the
// runner answers these from its own destinations, overlays and back chain.
class DesktopCommandShell {
public:
    virtual ~DesktopCommandShell() = default;
    virtual bool mounted() const = 0;
    virtual int currentBranch() const = 0;
    virtual QString currentLocation() const = 0;
    virtual void selectDestination(int branch) = 0;
    virtual void selectLibrarySection(LibrarySection section) = 0;
    virtual std::optional<LibrarySection> rememberedLibrarySection() const = 0;
    virtual void bumpSearchFocusRequest() = 0;
    virtual bool queueOverlayVisible() const = 0;
    virtual bool playerSheetExpanded() const = 0;
    virtual void showQueueOverlay(bool queueOnly) = 0;
    virtual void requestQueueDismissal() = 0;
    virtual void closeQueueOverlayImmediately() = 0;
    // True when it closed something.
    virtual bool dismissTopSurface() = 0;
    virtual void closeNowPlaying() = 0;
    virtual bool rootCanPop() const = 0;
    virtual void popRoot() = 0;
    // The shell's page is the current route (or there is none around it).
    virtual bool shellRouteCurrent() const = 0;
    virtual QCoro::Task<bool> confirmRepairLibrary() = 0;
    virtual bool typeFilterActive() const = 0;
    virtual AppNoticeController& notices() = 0;
    // After the current frame; the action runs only while the shell stands.
    virtual void afterFrame(std::function<void()> action) = 0;
};

// The library syncs the commands start.
struct LibrarySyncCommands {
    std::function<QCoro::Task<void>()> syncNow;
    std::function<QCoro::Task<void>()> requestFullResync;
};

// executeDesktopCommand and the state it reads: the shell, the window
// controller, the history, the adjustments and the quick search.
class DesktopCommandRunner : public QObject {
    Q_OBJECT
public:
    struct Deps {
        PlaybackStateCells& playbackState;
        PreferenceCells& preferences;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };
    struct Inputs {
        DesktopCommandShell* shell = nullptr;
        QPointer<DesktopWindowController> window;
        QPointer<NavigationHistoryNotifier> history;
        // Shared so that a speed change still waiting keeps it when the
        // shell goes.
        std::shared_ptr<PlaybackAdjustmentPort> adjustments;
        QuickSearchController* quickSearch = nullptr;
        LibrarySyncCommands syncs;
        bool desktopPresentation = true;
    };

    static constexpr std::chrono::milliseconds kSpeedNoticeDuration{1200};

    DesktopCommandRunner(Deps deps, Inputs inputs, QObject* parent = nullptr);

    // Starts the command without waiting. A failure of what it awaits is
    // reported (redacted) as an uncaught error of the command.
    void start(DesktopCommandAction action);
    QCoro::Task<void> execute(DesktopCommandAction action);

    void openQuickSearchOverlay();
    // Nothing in the Mini Player.
    void navigateDesktopHistory(bool forward);

signals:
    // A command ended with an error (after it was logged).
    void commandFailed(tarlo::DesktopCommandEnums::DesktopCommandAction action, QString error);

private:
    QCoro::Task<void> speedNudge(std::optional<int> step);
    QCoro::Task<void> forceRescan();
    bool inMiniPlayer() const;

    Deps deps_;
    Inputs inputs_;
};

} // namespace tarlo
