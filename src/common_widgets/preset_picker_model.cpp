#include "common_widgets/preset_picker_model.h"

#include <algorithm>

namespace tarlo {

namespace {

std::optional<PresetPickerEntry> entryWithId(const std::vector<PresetPickerEntry>& entries,
                                             const std::optional<QString>& id)
{
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *id; });
    return found == entries.end() ? std::nullopt : std::optional<PresetPickerEntry>(*found);
}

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
    view.dirty = view.modifiedFrom && view.modifiedFrom->enabled;
    view.target = entryWithId(input.entries, input.actionTargetId);
    view.selectionKey = input.selectedId.value_or(kPresetPickerCustomValue);

    QString selectedLabel;
    if (!input.selectedId) {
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
    view.dropdownKey = input.keyPrefix + QLatin1Char('-') + view.selectionKey + QLatin1Char('-') + selectedLabel;

    const QString& prefix = input.keyPrefix;
    view.menu.push_back({PresetMenuAction::saveNew, labels.saveNew, QString(), prefix + QStringLiteral("SaveNew")});
    if (view.origin) {
        view.menu.push_back({PresetMenuAction::update, named(labels.updateNamed, view.origin->label), view.origin->id,
                             prefix + QStringLiteral("Update")});
    }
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
    return value && *value != kPresetPickerCustomValue && value != selectedId;
}

bool presetDiscardAsTextButton(double rowWidth, double textScale)
{
    return rowWidth >= 420 * std::clamp(textScale, 1.0, 2.0);
}

int presetDropdownLineCount(int measuredLines)
{
    return std::clamp(measuredLines, 1, 3);
}

} // namespace tarlo
