#pragma once

#include "common_widgets/type_to_filter.h"
#include "routing/desktop_commands.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickItem;

namespace tarlo {

class AppRouter;
class AppShellState;
class DesktopGlobalKeys;
class DesktopShortcutBindingsNotifier;
class LibraryTypeFilterOwners;
class RouterViewModel;

// The shell's keyboard: the command runner over the mounted shell, and the
// global key handler on its window. It lives as long as the shell state.
class ShellKeyboard : public QObject, public DesktopCommandShell {
    Q_OBJECT
public:
    struct Inputs {
        AppGraph* graph = nullptr;
        AppShellState* shell = nullptr;
        QQuickItem* shellItem = nullptr;
        RouterViewModel* router = nullptr;
        NavigationHistoryNotifier* history = nullptr;
        DesktopWindowController* window = nullptr;
        const DesktopShortcutBindingsNotifier* bindings = nullptr;
        // None: the adjustment controller of the graph.
        PlaybackAdjustmentPort* adjustments = nullptr;
        // The list screens holding typed filter text: transport and history keys step aside.
        const LibraryTypeFilterOwners* typeFilterOwners = nullptr;
    };

    explicit ShellKeyboard(Inputs inputs);
    ~ShellKeyboard() override;

    DesktopCommandRunner& runner() { return *runner_; }
    DesktopGlobalKeys& keys() { return *keys_; }

    // DesktopCommandShell
    bool mounted() const override { return !shellItem_.isNull(); }
    int currentBranch() const override;
    QString currentLocation() const override;
    void selectDestination(int branch) override;
    void selectLibrarySection(LibrarySection section) override;
    // The section the shell remembers (its cell), else the last one chosen here.
    std::optional<LibrarySection> rememberedLibrarySection() const override;
    // The shell's one counter, also raised by choosing Search again.
    void bumpSearchFocusRequest() override;
    bool queueOverlayVisible() const override;
    bool playerSheetExpanded() const override;
    void showQueueOverlay(bool queueOnly) override;
    void requestQueueDismissal() override;
    void closeQueueOverlayImmediately() override;
    bool dismissTopSurface() override;
    void closeNowPlaying() override;
    bool rootCanPop() const override;
    void popRoot() override;
    // A page pushed outside the shell's branches (none while the shell shows).
    bool rootPageCanPop() const;
    bool shellRouteCurrent() const override { return true; }
    QCoro::Task<bool> confirmRepairLibrary() override;
    bool typeFilterActive() const override { return typeFilterOwners_ && typeFilterOwners_->active(); }
    AppNoticeController& notices() override;
    void afterFrame(std::function<void()> action) override;

    int searchFocusRequest() const;

signals:
    // searchFocusRequestProvider: the counter went up.
    void searchFocusRequested(int counter);

private:
    AppGraph& graph_;
    QPointer<AppShellState> shell_;
    QPointer<QQuickItem> shellItem_;
    QPointer<RouterViewModel> router_;
    std::unique_ptr<DesktopCommandRunner> runner_;
    std::unique_ptr<DesktopGlobalKeys> keys_;
    std::optional<LibrarySection> section_;
    QPointer<const LibraryTypeFilterOwners> typeFilterOwners_;
};

} // namespace tarlo
