/*
 * Drives the home screen's update card from three cells: the found release, the dismissed release
 * and the integration policy. A change in one of them emits changed, and the properties then work
 * the card out again through card(), so no result is stored here that could go stale. The user's
 * actions read the same cells: install opens a download dialog or falls back to the notes link,
 * and dismiss records the release's key and has the dismissed cell load again.
 */
#include "features/home/presentation/home_update_tile_model.h"

#include "common/desktop_links.h"
#include "common/detached_task.h"
#include "common/ordered_json.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/data/update_install_mode.h"
#include "features/settings/data/update_installer.h"
#include "features/settings/data/update_service.h"
#include "features/settings/domain/update_info.h"
#include "features/settings/presentation/update_check_wiring.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"

namespace tarlo {

namespace {

UpdateTileRelease tileRelease(const UpdateInfo& update)
{
    UpdateTileRelease release;
    release.tag = update.tag;
    release.build = update.build;
    release.releaseNotesUrl = update.notesUrl;
    // A store delivery cannot arise on the desktop: the download page.
    release.delivery =
        update.delivery == UpdateDelivery::storeRedirect ? UpdateDelivery::releasePage : update.delivery;
    // assetUrl stays unset for an empty address, which is what install tests before it offers a
    // download.
    if (!update.assetUrl.isEmpty()) {
        release.assetUrl = update.assetUrl;
    }
    return release;
}

} // namespace

// Keeps references to the policy cell and to updates, so both must outlive this object; the two
// update cells are held by shared pointer.
HomeUpdateTileModel::HomeUpdateTileModel(Deps deps, UpdateCells& updates, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , updates_(updates)
{
    update_ = updates.update();
    dismissed_ = updates.dismissedUpdate();
    connect(update_.get(), &StateCell::changed, this, &HomeUpdateTileModel::changed);
    connect(dismissed_.get(), &StateCell::changed, this, &HomeUpdateTileModel::changed);
    connect(&deps_.integrationPolicy, &StateCell::changed, this, &HomeUpdateTileModel::changed);
}

HomeUpdateTileModel::~HomeUpdateTileModel() = default;

std::optional<UpdateInfo> HomeUpdateTileModel::update() const
{
    const auto& state = update_->state();
    // The value is nested: the outer optional says whether the check has produced a result, the
    // inner one whether that result holds a release. Both are tested before the double dereference
    // below.
    if (state.loading || state.hasError() || !state.value || !*state.value) {
        return std::nullopt;
    }
    return **state.value;
}

std::optional<UpdateTileCard> HomeUpdateTileModel::card() const
{
    UpdateTileInputs in;
    in.checksAllowed = deps_.integrationPolicy.value().allows(IntegrationFeature::updatesAutomatic);
    const auto& state = update_->state();
    // Settled means finished without an error; update() gives no release in the other cases
    // either.
    in.checkSettled = !state.loading && !state.hasError();
    if (const std::optional<UpdateInfo> found = update()) {
        in.release = tileRelease(*found);
    }
    const auto& dismissed = dismissed_->state();
    // A failed read counts as no dismissed release, not as still reading.
    in.dismissedLoaded = !dismissed.loading || dismissed.hasValue();
    // After a failed read the key stays unset, even if an older value is still there.
    if (dismissed.value && !dismissed.hasError()) {
        in.dismissedKey = *dismissed.value;
    }
    return updateTileCard(in);
}

std::optional<QUrl> HomeUpdateTileModel::notesLink() const
{
    const std::optional<UpdateInfo> found = update();
    return found ? updateTileReleaseNotesLink(tileRelease(*found)) : std::nullopt;
}

void HomeUpdateTileModel::openReleaseNotes()
{
    // Without an accepted link the call does nothing.
    if (const std::optional<QUrl> link = notesLink()) {
        openExternalLink(link->toString());
    }
}

void HomeUpdateTileModel::install()
{
    const std::optional<UpdateInfo> found = update();
    // Asks card() as well as update(), so a release that is dismissed or not allowed to show
    // cannot be installed by a late tap.
    if (!card() || !found) {
        return;
    }
    UpdateCells& updates = updates_;
    UpdateService* service = updates.updateService();
    const UpdateTileRelease release = tileRelease(*found);
    // A download needs an asset and the service; lacking either, or for a page delivery, the notes
    // link opens instead.
    if (release.delivery == UpdateDelivery::releasePage || !release.assetUrl || !service) {
        openReleaseNotes();
        return;
    }
    // The dialog's links pass the same check as the notes link before they open. The callback
    // captures nothing, so it does not depend on this object's lifetime.
    UpdateDialogPorts ports = updateDialogPortsOf(*service, updates.updateInstaller(), [](QString url) {
        if (updateTileReleaseNotesLink(UpdateTileRelease{.releaseNotesUrl = url})) {
            openExternalLink(url);
        }
    });
    // This object is the parent, so a dialog that never asks to close is deleted along with it.
    auto* dialog = new UpdateDownloadDialogModel(*found, detectInstallMode(), std::move(ports), this);
    // The request comes from the dialog itself, so deletion waits for the event loop instead of
    // happening inside its own signal.
    connect(dialog, &UpdateDownloadDialogModel::closeRequested, dialog, &QObject::deleteLater);
    emit updateDialogRequested(dialog);
}

void HomeUpdateTileModel::dismiss()
{
    const std::optional<UpdateTileCard> shown = card();
    if (!shown) {
        return;
    }
    // The key is taken from the card now, so a release found during the write is not dismissed by
    // mistake.
    launchDetached(runDismiss(QPointer<HomeUpdateTileModel>(this), shown->dismissKey),
                   QStringLiteral("Dismissing the update"));
}

// Static, with its arguments by value: the coroutine may still be suspended when the tile is
// destroyed, and must not reach it through this.
QCoro::Task<void> HomeUpdateTileModel::runDismiss(QPointer<HomeUpdateTileModel> tile, QString key)
{
    if (!tile) {
        co_return;
    }
    UpdateCheckStore* store = tile->updates_.checkStore();
    if (!store) {
        co_return;
    }
    // A failed write leaves the card (the key is not read again).
    QCoro::Task<void> write = store->record(QStringLiteral("dismissedUpdate"), OrderedJson(key.toStdString()));
    co_await std::move(write);
    // The tile may have gone during the write, so the pointer is tested again. The cell starts
    // only after the write, or it could read the old key.
    if (tile && tile->dismissed_) {
        tile->dismissed_->start();
    }
}

} // namespace tarlo
