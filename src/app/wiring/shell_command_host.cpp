/*
 * Joins desktop commands and global keys to one mounted shell. The key handler is given the
 * command runner, and the runner gets the ShellKeyboard as its shell, so a command comes back here
 * and is forwarded to the shell state. Shell, item and router are held through QPointer: once the
 * shell is gone, choosing a destination or section falls back to the router, while the plain shell
 * actions do nothing. Search focus travels the other way, from the shell's request counter out
 * through a signal.
 */
#include "app/wiring/shell_command_host.h"

#include "app/root/desktop_global_keys.h"
#include "app/wiring/shell_wiring.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "features/library/data/library_sync_controller.h"
#include "routing/app_routes.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/router_view_model.h"
#include "routing/shell_requests.h"

#include <QQuickItem>
#include <QTimer>

#include <algorithm>

namespace tarlo {

// Needs a graph and a shell, both dereferenced here; the item and the router may be null. The
// shell becomes the QObject parent, so the keyboard is deleted with it.
ShellKeyboard::ShellKeyboard(Inputs inputs)
    : QObject(inputs.shell)
    , graph_(*inputs.graph)
    , shell_(inputs.shell)
    , shellItem_(inputs.shellItem)
    , router_(inputs.router)
    , typeFilterOwners_(inputs.typeFilterOwners)
{
    // A given controller belongs to the caller and outlives the shell.
    std::shared_ptr<PlaybackAdjustmentPort> adjustments =
        inputs.adjustments ? std::shared_ptr<PlaybackAdjustmentPort>(inputs.adjustments, [](PlaybackAdjustmentPort*) {})
                           : std::make_shared<ControllerPlaybackAdjustments>(graph_.playbackAdjustments());
    DesktopCommandRunner::Inputs run;
    run.shell = this;
    run.window = inputs.window;
    run.history = inputs.history;
    run.adjustments = adjustments;
    run.quickSearch = inputs.shell->quickSearch();
    AppGraph* graph = &graph_;
    // The closure is itself a coroutine, so its capture lives in the stored function and not in
    // the coroutine's frame. The graph is read before the await can suspend, and nothing reads it
    // afterwards.
    run.syncs.syncNow = [graph]() -> QCoro::Task<void> { co_await graph->librarySync().controller().syncNow(); };
    run.syncs.requestFullResync = [graph]() -> QCoro::Task<void> {
        co_await graph->librarySync().controller().requestFullResync();
    };
    // Made before the key handler, which takes the raw pointer. The member order matters too:
    // keys_ is declared after runner_ and so is destroyed first.
    runner_ = std::make_unique<DesktopCommandRunner>(desktopCommandRunnerDepsOf(graph_), std::move(run));
    inputs.shell->setDestinationSelector([this](int branch) { selectDestination(branch); });
    // searchFocusRequestProvider is the shell's counter: the focus command
    // and a second choice of the Search destination raise the same one.
    connect(&inputs.shell->requests(), &ShellRequests::requested, this, [this](ShellRequest request) {
        // Other kinds of request pass through the same signal and are ignored here.
        if (request == ShellRequest::searchFocus) {
            emit searchFocusRequested(searchFocusRequest());
        }
    });

    QPointer<QQuickItem> item = inputs.shellItem;
    // Worked out from the item's size at the time of the call, so one closure serves both the
    // first update and later resizes. It holds the item weakly because the key handler stores it.
    const std::function<AdaptiveInputPolicy()> policy = [item] {
        if (!item) {
            return AdaptiveInputPolicy{false, false, false, false, false};
        }
        return AdaptiveInputPolicy::fromContext(
            AdaptiveContext(true, QMarginsF(), QSizeF(item->width(), item->height())));
    };
    QPointer<AppShellState> shell = inputs.shell;
    // The window is read once, at this point, and is null without an item or while the item is in
    // no window. The other surface checks are closures, asked again when needed.
    keys_ = std::make_unique<DesktopGlobalKeys>(DesktopGlobalKeys::Inputs{
        .window = inputs.shellItem ? inputs.shellItem->window() : nullptr,
        .runner = runner_.get(),
        .bindings = inputs.bindings,
        .policy = policy,
        .rootNode = [item]() -> QQuickItem* { return item; },
        .typeFilterActive = [this] { return typeFilterActive(); },
        .quickSearchOpen = [shell] { return shell && shell->quickSearch() && shell->quickSearch()->isOpen(); },
        .modalPopupOpen =
            [shell] {
                if (!shell) {
                    return false;
                }
                const QList<QObject*> popups = shell->openPopups();
                // A popup without a modal property yields an invalid variant, which counts as
                // false. With a plain menu and a modal dialog open, the dialog alone makes this
                // true.
                return std::any_of(popups.cbegin(), popups.cend(),
                                   [](QObject* popup) { return popup->property("modal").toBool(); });
            },
    });
    keys_->update(policy());
    // Every build of the shell (a new size) decides again.
    if (item) {
        auto rebuild = [this, policy] { keys_->update(policy()); };
        // Width and height report separately, so a resize that changes both updates the keys
        // twice.
        connect(item, &QQuickItem::widthChanged, this, rebuild);
        connect(item, &QQuickItem::heightChanged, this, rebuild);
    }
}

// Defined here because the header only forward-declares DesktopGlobalKeys, and unique_ptr needs
// the full type to delete it.
ShellKeyboard::~ShellKeyboard() = default;

// Emits nothing itself; searchFocusRequested comes from the handler the constructor put on the
// shell's requests.
void ShellKeyboard::bumpSearchFocusRequest()
{
    if (shell_) {
        shell_->requests().bump(ShellRequest::searchFocus);
    }
}

int ShellKeyboard::searchFocusRequest() const
{
    return shell_ ? shell_->requests().searchFocus() : 0;
}

// Gives -1 without a router, which no real branch index can equal.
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
    // The shell's own choice: a second press on the current one acts as a tap on it.
    if (shell_) {
        shell_->onDestinationSelected(branch);
    } else if (router_) {
        router_->selectBranch(branch);
    }
}

void ShellKeyboard::selectLibrarySection(LibrarySection section)
{
    // Stored even when the shell takes the choice, so there is an answer left once the shell is
    // gone.
    section_ = section;
    if (shell_) {
        shell_->selectLibrarySection(section);
    } else if (router_) {
        router_->go(librarySectionLocation(librarySectionName(section)));
    }
}

std::optional<LibrarySection> ShellKeyboard::rememberedLibrarySection() const
{
    // The shell only decides which source counts; the value itself comes from the graph's
    // preferences. Without a shell the result is empty until a section has been chosen here.
    if (shell_) {
        return graph_.preferences().librarySection().value();
    }
    return section_;
}

bool ShellKeyboard::queueOverlayVisible() const
{
    return shell_ && shell_->queueOverlayVisible();
}

bool ShellKeyboard::playerSheetExpanded() const
{
    return shell_ && shell_->nowPlayingOpen();
}

void ShellKeyboard::showQueueOverlay(bool queueOnly)
{
    if (shell_) {
        shell_->showQueueOverlay(queueOnly);
    }
}

void ShellKeyboard::requestQueueDismissal()
{
    if (shell_) {
        shell_->requestQueueDismissal();
    }
}

void ShellKeyboard::closeQueueOverlayImmediately()
{
    if (shell_) {
        shell_->closeQueueOverlayImmediately();
    }
}

bool ShellKeyboard::dismissTopSurface()
{
    // The quick search first, then the queue, then the top overlay.
    return shell_ && shell_->dismissTopSurface();
}

// Clears the shell's overlays without first checking that the player is open.
void ShellKeyboard::closeNowPlaying()
{
    if (shell_) {
        shell_->overlays().clear();
    }
}

bool ShellKeyboard::rootCanPop() const
{
    // An open dialog, sheet or menu is the root navigator's top route; the
    // pages of a shell branch are the branch's, which Escape leaves alone.
    return (shell_ && !shell_->openPopups().isEmpty()) || rootPageCanPop();
}

bool ShellKeyboard::rootPageCanPop() const
{
    return router_ && !router_->inShell() && router_->canPop();
}

void ShellKeyboard::popRoot()
{
    // One layer goes per call, popups first: with a dialog over a pushed page, the first call
    // closes the dialog and the second pops the page. Keep this order in step with rootCanPop.
    if (shell_ && shell_->popTopPopup()) {
        return;
    }
    if (rootPageCanPop()) {
        router_->pop();
    }
}

QCoro::Task<bool> ShellKeyboard::confirmRepairLibrary()
{
    // A missing shell reads as a refusal, so the repair does not start without a confirmation.
    if (!shell_) {
        co_return false;
    }
    co_return co_await shell_->confirm(
        QStringLiteral("Repair Library"),
        QStringLiteral("Reconcile your local library with the server. Keeps downloads, streaming cache, and artwork."),
        QStringLiteral("Repair Library"));
}

AppNoticeController& ShellKeyboard::notices()
{
    return *shell_->notices();
}

void ShellKeyboard::afterFrame(std::function<void()> action)
{
    // A zero timer fires once control is back in the event loop, not inside this call. With this
    // as its context, the action is dropped if the keyboard is destroyed first.
    QTimer::singleShot(0, this, std::move(action));
}

} // namespace tarlo
