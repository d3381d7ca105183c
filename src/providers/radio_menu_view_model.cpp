/*
 * Holds the state behind a radio station's action menu: opening it, choosing an entry, confirming
 * a deletion and running that deletion detached. Each visible step updates the members and emits
 * changed(), after which a view reads menuEntries() and dialogLines() again. The station and its
 * local flag stay stored from the menu through to the dialog. Follow-up work starts only while
 * mounted, and one deletion runs at a time.
 */
#include "providers/radio_menu_view_model.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "features/library/data/radio_station_actions.h"

namespace tarlo {

RadioStationMenuViewModel::RadioStationMenuViewModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

RadioStationMenuViewModel::~RadioStationMenuViewModel() = default;

void RadioStationMenuViewModel::setMounted(bool mounted)
{
    if (mounted_ != mounted) {
        mounted_ = mounted;
        emit changed();
    }
}

QList<RadioStationMenuEntry> RadioStationMenuViewModel::menuEntries() const
{
    if (menuKind_ == RadioStationMenuKind::sheet) {
        return {{RadioStationMenuAction::edit, QStringLiteral("Edit Station"), QStringLiteral("edit"), false, false},
                {RadioStationMenuAction::delete_, QStringLiteral("Delete Station"), QStringLiteral("delete"), true, false}};
    }
    if (menuKind_ == RadioStationMenuKind::popup) {
        return {{RadioStationMenuAction::edit, QStringLiteral("Edit Station"), QString(), false, false},
                {RadioStationMenuAction::delete_, QStringLiteral("Delete Station"), QString(), true, true}};
    }
    return {};
}

// Gives three lines, or four when the station has a home page that is not empty; with the dialog
// closed the list is empty.
QStringList RadioStationMenuViewModel::dialogLines() const
{
    if (!confirmOpen_) {
        return {};
    }
    QStringList lines{station_.name, station_.streamUrl};
    if (station_.homePageUrl && !station_.homePageUrl->isEmpty()) {
        lines << *station_.homePageUrl;
    }
    lines << (isLocal_ ? QStringLiteral("Saved on this device only.")
                       : QStringLiteral("This removes the station from the server for everyone."));
    return lines;
}

void RadioStationMenuViewModel::showRadioStationActionMenu(InternetRadioStation station, std::optional<QPointF> click,
                                                           bool isLocal)
{
    station_ = std::move(station);
    isLocal_ = isLocal;
    const bool pointer = inputs_.usesPointerMenus();
    // A popup needs both a click position and pointer menus. In the sheet case the position is
    // cleared, so none is left from an earlier popup.
    if (!click || !pointer) {
        menuKind_ = RadioStationMenuKind::sheet;
        position_.reset();
    } else {
        menuKind_ = RadioStationMenuKind::popup;
        position_ = click;
    }
    emit changed();
}

// Returns whether the caller may go on: false if no menu was open or the view is unmounted, so a
// second choice on a closed menu has no effect.
bool RadioStationMenuViewModel::closeMenu()
{
    if (menuKind_ == RadioStationMenuKind::none) {
        return false;
    }
    menuKind_ = RadioStationMenuKind::none;
    position_.reset();
    emit changed();
    return mounted_;
}

void RadioStationMenuViewModel::chooseMenuEntry(RadioStationMenuAction action)
{
    // Closing leaves station_ and isLocal_ untouched, so the chosen action still has its target.
    if (!closeMenu()) {
        return;
    }
    switch (action) {
    case RadioStationMenuAction::delete_:
        confirmAndDeleteRadioStation(station_, isLocal_);
        break;
    case RadioStationMenuAction::edit:
        emit editRequested(station_, isLocal_);
        break;
    }
}

void RadioStationMenuViewModel::dismissMenu()
{
    closeMenu();
}

// The station comes by value, which lets chooseMenuEntry pass station_ itself and have it moved
// back.
void RadioStationMenuViewModel::confirmAndDeleteRadioStation(InternetRadioStation station, bool isLocal)
{
    station_ = std::move(station);
    isLocal_ = isLocal;
    confirmOpen_ = true;
    emit changed();
}

void RadioStationMenuViewModel::answerDialog(bool confirmed)
{
    // A repeated answer finds the dialog closed and is dropped.
    if (!confirmOpen_) {
        return;
    }
    confirmOpen_ = false;
    emit changed();
    // Confirming while another deletion runs closes the dialog but starts nothing.
    if (!confirmed || !mounted_ || deleting_) {
        return;
    }
    // Set before the launch, so that waitForDeletion() sees the deletion from its first moment.
    deleting_ = true;
    launchDetached(runDeletion(station_, isLocal_), QStringLiteral("Radio station deletion"));
}

QCoro::Task<void> RadioStationMenuViewModel::runDeletion(InternetRadioStation station, bool isLocal)
{
    // The view model may be destroyed during the await. The coroutine then still owns its
    // parameters and this weak pointer, and must not touch a member until the check below has
    // passed.
    std::weak_ptr<int> alive = alive_;
    bool failed = false;
    try {
        // Asked for inside the try, so a missing server connection takes the same path as a failed
        // deletion: a log line and a notice.
        RadioStationActions* actions = inputs_.actions();
        if (!actions) {
            throw NoServerConnectionException();
        }
        co_await actions->deleteStation(std::move(station), isLocal);
    } catch (...) {
        failed = true;
        AppLogger::warning(QStringLiteral("Radio station deletion failed: ") + typeNameOf(std::current_exception()));
    }
    if (alive.expired()) {
        co_return;
    }
    // Cleared before the waiters run, so code they resume no longer sees a deletion in progress.
    deleting_ = false;
    if (failed && mounted_) {
        emit noticeRequested(QString::fromLatin1(kRadioDeleteFailedNotice), QStringLiteral("error"));
    }
    // The list is taken out first, so a waiter that registers a new one does not change the list
    // being walked.
    for (const auto& waiter : std::exchange(deletionWaiters_, {})) {
        waiter();
    }
}

// Completes after success and failure alike and does not tell which; without a running deletion it
// returns at once.
QCoro::Task<void> RadioStationMenuViewModel::waitForDeletion()
{
    if (!deleting_) {
        co_return;
    }
    Completer<Unit> done;
    deletionWaiters_.push_back([done] { done.complete(); });
    co_await done.wait();
}

} // namespace tarlo
