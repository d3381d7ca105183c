/*
 * Turns a host's preset entries and selection into the dropdown rows and actions menu of a picker,
 * and hands the user's actions to the host's callbacks. setInput stores the input, rebuilds the
 * whole view through presetPickerView and then emits changed; the getters read that stored state.
 * The actions do not edit the view themselves, so a new selection or name shows only after another
 * setInput. Save and rename run as coroutines given to two dialog states that the constructor
 * creates.
 */
#include "common_widgets/preset_picker_model.h"

#include "common/detached_task.h"
#include "common_widgets/text_entry_dialog_state.h"

#include <QVariantMap>

#include <algorithm>

namespace tarlo {

namespace {

// Returns a copy, so the view does not point into the input. An id that matches no entry gives the
// same empty result as no id, and the first match wins among duplicates.
std::optional<PresetPickerEntry> entryWithId(const std::vector<PresetPickerEntry>& entries,
                                             const std::optional<QString>& id)
{
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *id; });
    return found == entries.end() ? std::nullopt : std::optional<PresetPickerEntry>(*found);
}

// The label functions have no default, and calling an empty std::function throws, so the bare name
// stands in.
QString named(const std::function<QString(const QString&)>& text, const QString& name)
{
    return text ? text(name) : name;
}

} // namespace

PresetPickerView presetPickerView(const PresetPickerInput& input, const PresetPickerLabels& labels)
{
    PresetPickerView view;
    view.origin = entryWithId(input.entries, input.originId);
    if (!input.selectedId) {
        view.modifiedFrom = view.origin;
    }
    // A disabled origin still lends its name to the custom row but does not make the view dirty.
    view.dirty = view.modifiedFrom && view.modifiedFrom->enabled;
    view.target = entryWithId(input.entries, input.actionTargetId);
    // Without a selection this matches the custom row added below, which lets selectedIndex find
    // it.
    view.selectionKey = input.selectedId.value_or(kPresetPickerCustomValue);

    QString selectedLabel;
    if (!input.selectedId) {
        // Custom values that came from "Warm" are shown as "Warm*".
        const QString label = view.modifiedFrom ? view.modifiedFrom->label + QLatin1Char('*') : labels.custom;
        view.dropdown.push_back({kPresetPickerCustomValue, label, QStringLiteral("tune"), true, QString()});
        selectedLabel = label;
    }
    for (const PresetPickerEntry& entry : input.entries) {
        view.dropdown.push_back({entry.id, entry.label, entry.icon.isEmpty() ? input.defaultIcon : entry.icon,
                                 entry.enabled, entry.enabled ? QString() : entry.disabledReason.value_or(QString())});
        if (input.selectedId && entry.id == *input.selectedId) {
            selectedLabel = entry.label;
        }
    }
    // The label is part of the key so that renaming the selected preset changes it too: prefix
    // "eq", id "a" and label "Warm" give "eq-a-Warm". A selected id missing from the entries
    // leaves the last part empty.
    view.dropdownKey = input.keyPrefix + QLatin1Char('-') + view.selectionKey + QLatin1Char('-') + selectedLabel;

    const QString& prefix = input.keyPrefix;
    view.menu.push_back({PresetMenuAction::saveNew, labels.saveNew, QString(), prefix + QStringLiteral("SaveNew")});
    if (view.origin) {
        view.menu.push_back({PresetMenuAction::update, named(labels.updateNamed, view.origin->label), view.origin->id,
                             prefix + QStringLiteral("Update")});
    }
    // The target is passed over because it gets its own delete item after Rename; a disabled
    // target would otherwise be listed twice. The delete items share one key, so entryId is what
    // tells them apart.
    for (const PresetPickerEntry& entry : input.entries) {
        // Presets that cannot be chosen can still be removed.
        if (!entry.enabled && !(view.target && view.target->id == entry.id)) {
            view.menu.push_back({PresetMenuAction::deleteEntry, named(labels.deleteNamed, entry.label), entry.id,
                                 prefix + QStringLiteral("Delete")});
        }
    }
    if (view.target) {
        view.menu.push_back({PresetMenuAction::rename, named(labels.renameNamed, view.target->label), view.target->id,
                             prefix + QStringLiteral("Rename")});
        view.menu.push_back({PresetMenuAction::deleteEntry, named(labels.deleteNamed, view.target->label),
                             view.target->id, prefix + QStringLiteral("Delete")});
    }
    return view;
}

bool presetChoiceApplies(const std::optional<QString>& value, const std::optional<QString>& selectedId)
{
    // The last test compares two optionals, so with nothing selected any real id differs and
    // passes.
    return value && *value != kPresetPickerCustomValue && value != selectedId;
}

bool presetDiscardAsTextButton(double rowWidth, double textScale)
{
    // A scale of 1.5 needs a width of 630; scales under 1 still need 420.
    return rowWidth >= 420 * std::clamp(textScale, 1.0, 2.0);
}

int presetDropdownLineCount(int measuredLines)
{
    return std::clamp(measuredLines, 1, 3);
}

PresetPickerModel::PresetPickerModel(PresetPickerLabels labels, PresetPickerCallbacks callbacks, QObject* parent)
    : QObject(parent)
    , labels_(std::move(labels))
    , callbacks_(std::move(callbacks))
{
    // The tasks hold a QPointer, which turns null when the model is destroyed, and test it before
    // touching any member.
    QPointer<PresetPickerModel> self(this);
    saveNew_ = new TextEntryDialogState(
        [self](QString name) -> QCoro::Task<std::optional<QString>> {
            if (!self || !self->callbacks_.onSaveNew) {
                co_return std::nullopt;
            }
            // The local copy lives in the coroutine's frame, so the callable outlasts the await
            // even if the model goes away meanwhile.
            const auto save = self->callbacks_.onSaveNew;
            co_return co_await save(name);
        },
        this);
    rename_ = new TextEntryDialogState(
        [self](QString name) -> QCoro::Task<std::optional<QString>> {
            if (!self || !self->callbacks_.onRename || !self->view_.target) {
                co_return std::nullopt;
            }
            const auto rename = self->callbacks_.onRename;
            // The id comes from the view as it is when the task runs, not when the dialog was
            // opened.
            co_return co_await rename(self->view_.target->id, name);
        },
        this);
    // The empty input already gives a usable view: one custom row and the item for saving a new
    // preset.
    view_ = presetPickerView(input_, labels_);
}

PresetPickerModel::~PresetPickerModel() = default;

void PresetPickerModel::setInput(PresetPickerInput input, bool enabled)
{
    input_ = std::move(input);
    enabled_ = enabled;
    // The view must be rebuilt before changed is emitted, since listeners read it back through the
    // getters.
    view_ = presetPickerView(input_, labels_);
    emit changed();
}

QList<PresetDropdownItem> PresetPickerModel::dropdownItems() const
{
    return QList<PresetDropdownItem>(view_.dropdown.begin(), view_.dropdown.end());
}

// Gives -1 when the selected id is not among the entries; the custom row, when present, is at 0.
int PresetPickerModel::selectedIndex() const
{
    for (std::size_t i = 0; i < view_.dropdown.size(); ++i) {
        if (view_.dropdown[i].value == view_.selectionKey) {
            return int(i);
        }
    }
    return -1;
}

QString PresetPickerModel::selectedLabel() const
{
    const int index = selectedIndex();
    return index < 0 ? QString() : view_.dropdown[std::size_t(index)].label;
}

QList<PresetMenuItem> PresetPickerModel::menuItems() const
{
    return QList<PresetMenuItem>(view_.menu.begin(), view_.menu.end());
}

PresetPickerTexts PresetPickerModel::labelTexts() const
{
    return {.fieldLabel = labels_.fieldLabel,
            .actionsTooltip = labels_.actionsTooltip,
            .saveNew = labels_.saveNew,
            .rename = labels_.rename,
            .nameLabel = labels_.nameLabel,
            .cancel = labels_.cancel,
            .save = labels_.save,
            .deleteLabel = labels_.deleteLabel,
            .discardChanges = labels_.discardChanges,
            .discard = labels_.discard};
}

// An unknown id gives an empty name, which deleteConfirmText then passes on to its label function.
QString PresetPickerModel::labelOf(const QString& id) const
{
    for (const PresetPickerEntry& entry : input_.entries) {
        if (entry.id == id) {
            return entry.label;
        }
    }
    return QString();
}

QString PresetPickerModel::discardConfirmText() const
{
    if (!view_.modifiedFrom) {
        return QString();
    }
    return named(labels_.discardConfirm, view_.modifiedFrom->label);
}

QString PresetPickerModel::deleteConfirmText(const QString& id) const
{
    return named(labels_.deleteConfirm, labelOf(id));
}

void PresetPickerModel::choose(const QString& value)
{
    // An empty string stands for no choice, so it never reaches onSelected.
    const std::optional<QString> chosen = value.isEmpty() ? std::nullopt : std::optional(value);
    if (presetChoiceApplies(chosen, input_.selectedId) && callbacks_.onSelected) {
        callbacks_.onSelected(value);
    }
}

void PresetPickerModel::update(const QString& id)
{
    if (callbacks_.onUpdate) {
        callbacks_.onUpdate(id);
    }
}

void PresetPickerModel::confirmDelete(const QString& id)
{
    if (callbacks_.onDelete) {
        // The task is handed over rather than awaited here, so the caller learns nothing of its
        // outcome.
        launchDetached(callbacks_.onDelete(id), QStringLiteral("Preset delete"));
    }
}

void PresetPickerModel::confirmDiscard()
{
    // Takes no id: the preset to return to is the view's modifiedFrom, so this does nothing while
    // an entry is selected.
    if (view_.modifiedFrom && callbacks_.onDiscard) {
        launchDetached(callbacks_.onDiscard(view_.modifiedFrom->id), QStringLiteral("Preset discard"));
    }
}

} // namespace tarlo
