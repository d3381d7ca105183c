/*
 * Turns the controller's Looks into ids and texts for a picker, and runs the picker's actions as
 * coroutines. The free functions at the top take guarded pointers to page and controller, await
 * one controller call, then report through a notice or the name dialog's answer. The invokable
 * methods start them detached, while the methods returning a task let a caller await the outcome.
 * No Look is kept here: the getters read the controller's state on each call and fall back to an
 * empty or default value once the controller is gone.
 */
#include "features/settings/presentation/appearance_looks_option.h"

#include "common/detached_task.h"


namespace tarlo {

namespace {

using Model = QPointer<AppearanceLooksOptionModel>;
using Controller = QPointer<AppearanceLooksController>;
using Notify = std::function<void(AppearanceLooksOptionModel::Notice)>;

void notifyError(const Model& page, const Notify& notify, PresetFailure failure)
{
    // Only while the section is still on screen.
    if (page && notify) {
        notify({presetFailureMessage(failure, true), QStringLiteral("error"), std::nullopt, std::nullopt, {}});
    }
}

// Started from the notice's button, some time after the apply, so the controller is checked again.
// A closed page does not stop the undo; it only silences the failure notice.
QCoro::Task<void> undoApplied(Model page, Controller controller, Notify notify, AppearanceSnapshot before)
{
    if (!controller) {
        co_return;
    }
    const std::optional<PresetFailure> failure = co_await controller->restoreSnapshot(before);
    if (failure) {
        notifyError(page, notify, *failure);
    }
}

QCoro::Task<void> chooseLook(Model page, Controller controller, Notify notify, QString id, std::optional<QString> name,
                             bool announce)
{
    if (!controller) {
        co_return;
    }
    // Named locals instead of temporaries inside the co_await expression, for the g++ 12 reason
    // given in discardNow.
    const AppearanceLooksController::Transform whole;
    const std::optional<AppearanceSnapshot> before = co_await controller->applyLook(id, whole);
    // applyLook returns none for a missing Look as well as for a failed write, so both show the
    // persistence text, even when `announce` is false.
    if (!before) {
        notifyError(page, notify, PresetFailure::persistence);
        co_return;
    }
    // The page can be destroyed during the wait, so it is tested only now. `name` is empty when
    // the id was not in the list at the moment of choosing; a successful apply then stays silent.
    if (!announce || !name || !page || !notify) {
        co_return;
    }
    const AppearanceSnapshot snapshot = *before;
    // The constant of 6 s converts to 6000 ms. The closure owns copies of everything it needs,
    // because this coroutine's frame may be gone when Undo is pressed.
    notify({QStringLiteral("Applied ") + *name, QStringLiteral("info"),
            std::chrono::milliseconds(AppearanceLooksOptionModel::kAppliedNoticeDuration), QStringLiteral("Undo"),
            [page, controller, notify, snapshot] {
                launchDetached(undoApplied(page, controller, notify, snapshot), QStringLiteral("Look undo"));
            }});
}

QCoro::Task<void> saveLook(Model page, Controller controller, Notify notify, std::optional<QString> id,
                           std::optional<QString> name, bool renameOnly, bool answerDialog)
{
    if (!controller) {
        co_return;
    }
    const PresetResult<AppearanceLook> result = co_await controller->saveLook(id, name, renameOnly);
    // An open name dialog waits for either outcome, so success is emitted too, as an empty text.
    // Without a dialog only a failure is reported, as a notice.
    if (answerDialog) {
        if (page) {
            emit page->nameDialogAnswered(result.failure ? presetFailureMessage(*result.failure, true) : QString());
        }
    } else if (result.failure) {
        notifyError(page, notify, *result.failure);
    }
}

QCoro::Task<void> deleteLook(Model page, Controller controller, Notify notify, QString id)
{
    if (!controller) {
        co_return;
    }
    const std::optional<PresetFailure> failure = co_await controller->deleteLook(id);
    if (failure) {
        notifyError(page, notify, *failure);
    }
}

} // namespace

AppearanceLooksOptionModel::AppearanceLooksOptionModel(AppearanceLooksController& controller, Inputs inputs,
                                                       QObject* parent)
    : QObject(parent)
    , controller_(&controller)
    , inputs_(std::move(inputs))
{
    // One signal refreshes every property, since the texts and ids all derive from the same
    // controller state.
    connect(&controller, &AppearanceLooksController::stateChanged, this, &AppearanceLooksOptionModel::changed);
}

QString AppearanceLooksOptionModel::description() const
{
    return controller_ && !controller_->state().looks.isEmpty()
        ? QStringLiteral("Save and switch your whole appearance.")
        : QStringLiteral("Save your whole appearance from the menu, then switch back to it any time.");
}

QList<AppearanceLook> AppearanceLooksOptionModel::entries() const
{
    return controller_ ? controller_->state().looks : QList<AppearanceLook>();
}

QString AppearanceLooksOptionModel::selectedId() const
{
    return controller_ ? controller_->state().matchingLookId.value_or(QString()) : QString();
}

// Empty while some Look matches, so at most one of selectedId and originId is set. Example: Look
// "a" is applied and a colour is then changed; if no Look matches any more and "a" is still the
// selection, selectedId is empty and originId is "a".
QString AppearanceLooksOptionModel::originId() const
{
    if (!controller_ || controller_->state().matchingLookId) {
        return {};
    }
    return controller_->state().selectedLookId.value_or(QString());
}

QString AppearanceLooksOptionModel::currentId() const
{
    if (!controller_) {
        return {};
    }
    const AppearanceLooksState& state = controller_->state();
    return state.matchingLookId ? *state.matchingLookId : state.selectedLookId.value_or(QString());
}

// None for an empty id, an id no longer in the list, or a destroyed controller; pickerText relies
// on this to fall through to its next case.
std::optional<QString> AppearanceLooksOptionModel::nameOf(const QString& id) const
{
    if (controller_ && !id.isEmpty()) {
        for (const AppearanceLook& look : controller_->state().looks) {
            if (look.id == id) {
                return look.name;
            }
        }
    }
    return std::nullopt;
}

QString AppearanceLooksOptionModel::pickerText() const
{
    if (const auto selected = nameOf(selectedId())) {
        return *selected;
    }
    if (const auto origin = nameOf(originId())) {
        return *origin + QStringLiteral("*");
    }
    return QStringLiteral("Custom");
}

// The name is looked up before the task starts, so the notice shows the name the Look had when it
// was chosen.
void AppearanceLooksOptionModel::choose(const QString& id)
{
    launchDetached(chooseLook(this, controller_, inputs_.notify.function(), id, nameOf(id), true), QStringLiteral("Look choice"));
}

// Applies the Look again over the changed values, the same path as choose but without the
// "Applied" notice and its Undo.
void AppearanceLooksOptionModel::discard(const QString& id)
{
    launchDetached(chooseLook(this, controller_, inputs_.notify.function(), id, nameOf(id), false),
                   QStringLiteral("Look discard"));
}

// The arguments select the action: a name without an id here, an id without a name in update, and
// both plus the rename-only flag in rename.
void AppearanceLooksOptionModel::saveAsNew(const QString& name)
{
    launchDetached(saveLook(this, controller_, inputs_.notify.function(), std::nullopt, name, false, true),
                   QStringLiteral("Look save"));
}

void AppearanceLooksOptionModel::update(const QString& id)
{
    launchDetached(saveLook(this, controller_, inputs_.notify.function(), id, std::nullopt, false, false),
                   QStringLiteral("Look update"));
}

void AppearanceLooksOptionModel::rename(const QString& id, const QString& name)
{
    launchDetached(saveLook(this, controller_, inputs_.notify.function(), id, name, true, true), QStringLiteral("Look rename"));
}

void AppearanceLooksOptionModel::remove(const QString& id)
{
    launchDetached(deleteLook(this, controller_, inputs_.notify.function(), id), QStringLiteral("Look delete"));
}

QCoro::Task<std::optional<QString>> AppearanceLooksOptionModel::saveAsNewText(QString name)
{
    // Copied into the coroutine frame. After the co_await only locals are used, so this model may
    // be destroyed during the wait.
    const Controller controller = controller_;
    if (!controller) {
        // A text rather than none, because none would close the dialog as if the save had worked.
        co_return presetFailureMessage(PresetFailure::persistence, true);
    }
    const std::optional<QString> id;
    const std::optional<QString> chosen = name;
    const PresetResult<AppearanceLook> result = co_await controller->saveLook(id, chosen, false);
    if (result.failure) {
        co_return presetFailureMessage(*result.failure, true);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppearanceLooksOptionModel::renameText(QString id, QString name)
{
    const Controller controller = controller_;
    if (!controller) {
        co_return presetFailureMessage(PresetFailure::persistence, true);
    }
    const std::optional<QString> target = id;
    const std::optional<QString> newName = name;
    const PresetResult<AppearanceLook> result = co_await controller->saveLook(target, newName, true);
    if (result.failure) {
        co_return presetFailureMessage(*result.failure, true);
    }
    co_return std::nullopt;
}

// Members are read into locals before the first suspension. A failure reaches the user through the
// notice hook, not the awaiting caller.
QCoro::Task<void> AppearanceLooksOptionModel::discardNow(QString id)
{
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    const Model page(this);
    const Controller controller = controller_;
    const Notify notify = inputs_.notify.function();
    const std::optional<QString> name = nameOf(id);
    co_await chooseLook(page, controller, notify, id, name, false);
}

QCoro::Task<void> AppearanceLooksOptionModel::removeNow(QString id)
{
    const Model page(this);
    const Controller controller = controller_;
    const Notify notify = inputs_.notify.function();
    co_await deleteLook(page, controller, notify, id);
}

// A single arg call replaces %1 once, so a name containing a percent sign and digit is shown
// unchanged.
QString AppearanceLooksOptionModel::updateLabel(const QString& name)
{
    return QStringLiteral("Update \u201C%1\u201D").arg(name);
}

QString AppearanceLooksOptionModel::renameLabel(const QString& name)
{
    return QStringLiteral("Rename \u201C%1\u201D\u2026").arg(name);
}

QString AppearanceLooksOptionModel::deleteLabel(const QString& name)
{
    return QStringLiteral("Delete \u201C%1\u201D").arg(name);
}

QString AppearanceLooksOptionModel::deleteConfirm(const QString& name)
{
    return QStringLiteral("Delete \u201C%1\u201D?").arg(name);
}

QString AppearanceLooksOptionModel::discardConfirm(const QString& name)
{
    return QStringLiteral("Discard your changes and go back to \u201C%1\u201D?").arg(name);
}

} // namespace tarlo
