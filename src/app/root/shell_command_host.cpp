/*
 * Lets desktop keyboard commands act on a mounted shell. The constructor builds a command runner
 * that calls back into this object, then the global key handler that feeds the runner. Commands
 * return through the methods below, which turn them into router moves or changes to the shell's
 * overlay stack. Most of those methods check the shell or router first and do nothing, or give a
 * neutral answer, when it is gone.
 */
#include "app/root/shell_command_host.h"

#include "app/root/desktop_global_keys.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "features/library/presentation/library_sync_controller.h"
#include "routing/app_routes.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/router_view_model.h"

#include <QQuickItem>
#include <QTimer>

namespace tarlo {

// The graph and the shell must be set, as both are dereferenced here; the shell also becomes the
// QObject parent and so deletes this object. The shell item and the router may be null.
ShellKeyboard::ShellKeyboard(Inputs inputs)
    : QObject(inputs.shell)
    , graph_(*inputs.graph)
    , shell_(inputs.shell)
    , shellItem_(inputs.shellItem)
    , router_(inputs.router)
{
    // A given controller belongs to the caller and outlives the shell.
    std::shared_ptr<PlaybackAdjustmentPort> adjustments =
        inputs.adjustments ? std::shared_ptr<PlaybackAdjustmentPort>(inputs.adjustments, [](PlaybackAdjustmentPort*) {})
                           : std::make_shared<HandlerPlaybackAdjustments>(graph_);
    DesktopCommandRunner::Inputs run;
    run.shell = this;
    run.window = inputs.window;
    run.history = inputs.history;
    run.adjustments = adjustments;
    run.quickSearch = inputs.shell->quickSearch();
    AppGraph* graph = &graph_;
    run.syncs.syncNow = [graph]() -> QCoro::Task<void> { co_await graph->librarySync().controller().syncNow(); };
    // Built before the key handler, which takes a raw pointer to it.
    runner_ = std::make_unique<DesktopCommandRunner>(graph_, std::move(run));
    inputs.shell->setDestinationSelector([this](int branch) { selectDestination(branch); });

    DesktopGlobalKeys::Inputs keys;
    // Read once: an item not yet placed in a window gives null here.
    keys.window = inputs.shellItem ? inputs.shellItem->window() : nullptr;
    keys.runner = runner_.get();
    keys.bindings = inputs.bindings;
    // The lambdas below can outlive the item, so they hold a guarded pointer that turns null when
    // it is deleted.
    QPointer<QQuickItem> item = inputs.shellItem;
    keys.policy = [item] {
        if (!item) {
            return AdaptiveInputPolicy{false, false, false, false, false};
        }
        return AdaptiveInputPolicy::fromContext(
            AdaptiveContext(true, QMarginsF(), QSizeF(item->width(), item->height())));
    };
    keys.rootNode = [item]() -> QQuickItem* { return item; };
    keys.typeFilterActive = [this] { return typeFilterActive(); };
    // Copied before the move on the next line, which would leave keys.policy unspecified; the
    // resize handler needs it too.
    const std::function<AdaptiveInputPolicy()> policy = keys.policy;
    keys_ = std::make_unique<DesktopGlobalKeys>(std::move(keys));
    // The size signals fire only on a change, so the starting size is applied by hand.
    keys_->update(policy());
    // Every build of the shell (a new size) decides again.
    if (item) {
        auto rebuild = [this, policy] { keys_->update(policy()); };
        connect(item, &QQuickItem::widthChanged, this, rebuild);
        connect(item, &QQuickItem::heightChanged, this, rebuild);
    }
}

ShellKeyboard::~ShellKeyboard() = default;

int ShellKeyboard::currentBranch() const
{
    return router_ ? router_->branchIndex() : -1;
}

QString ShellKeyboard::currentLocation() const
{
    return router_ ? router_->location() : QString();
}

void ShellKeyboard::selectDestination(int branch)
{
    if (router_) {
        router_->selectBranch(branch);
    }
}

void ShellKeyboard::selectLibrarySection(LibrarySection section)
{
    section_ = section;
    if (shell_) {
        shell_->overlays().clear();
    }
    if (router_) {
        router_->go(librarySectionLocation(librarySectionName(section)));
    }
}

bool ShellKeyboard::queueOverlayVisible() const
{
    return shell_ && shell_->queueOverlayVisible();
}

bool ShellKeyboard::playerSheetExpanded() const
{
    return shell_ && shell_->nowPlayingOpen();
}

void ShellKeyboard::showQueueOverlay(bool)
{
    if (shell_) {
        shell_->overlays().openQueueOverlay();
    }
}

void ShellKeyboard::requestQueueDismissal()
{
    closeQueueOverlayImmediately();
}

// Rebuilds the stack without the queue: with routes A, queue, B it clears all three, then pushes A
// and B in that order. The filtered list is a separate copy, so clearing the stack does not empty
// it.
void ShellKeyboard::closeQueueOverlayImmediately()
{
    if (!shell_) {
        return;
    }
    QList<PlayerOverlayRoute> keep = shell_->overlays().routes();
    keep.removeAll(PlayerOverlayRoute::queue);
    shell_->overlays().clear();
    for (PlayerOverlayRoute route : keep) {
        shell_->overlays().push(route);
    }
}

// Closes at most one surface per call. With quick search and queue both open, the first call
// closes the search, the second the queue, and the third returns false.
bool ShellKeyboard::dismissTopSurface()
{
    if (!shell_) {
        return false;
    }
    // The quick search first, then the queue; now playing is the caller's.
    if (shell_->quickSearch()->isOpen()) {
        shell_->quickSearch()->close();
        return true;
    }
    if (shell_->queueOverlayVisible()) {
        closeQueueOverlayImmediately();
        return true;
    }
    return false;
}

// Empties the whole overlay stack, so an open queue goes too.
void ShellKeyboard::closeNowPlaying()
{
    if (shell_) {
        shell_->overlays().clear();
    }
}

bool ShellKeyboard::rootCanPop() const
{
    return router_ && router_->canPop();
}

void ShellKeyboard::popRoot()
{
    if (router_) {
        router_->pop();
    }
}

QCoro::Task<bool> ShellKeyboard::confirmRepairLibrary()
{
    // The confirmation dialog of the shell is not wired yet: nothing is repaired.
    co_return false;
}

AppNoticeController& ShellKeyboard::notices()
{
    return *shell_->notices();
}

// Runs the action from the event loop, never inside this call; it is dropped if this object is
// destroyed first.
void ShellKeyboard::afterFrame(std::function<void()> action)
{
    QTimer::singleShot(0, this, std::move(action));
}

} // namespace tarlo
