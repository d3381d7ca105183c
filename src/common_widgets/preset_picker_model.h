#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tarlo {

struct PresetPickerEntry {
    QString id;
    QString label;
    // Empty: the host's default icon.
    QString icon;
    // A disabled entry is listed but cannot be chosen.
    bool enabled = true;
    std::optional<QString> disabledReason;
    bool operator==(const PresetPickerEntry&) const = default;
};

struct PresetPickerLabels {
    QString fieldLabel;
    QString custom = QStringLiteral("Custom");
    QString actionsTooltip;
    QString saveNew;
    QString rename = QStringLiteral("Rename");
    QString nameLabel;
    std::function<QString(const QString&)> updateNamed;
    std::function<QString(const QString&)> renameNamed;
    std::function<QString(const QString&)> deleteNamed;
    std::function<QString(const QString&)> deleteConfirm;
    QString cancel = QStringLiteral("Cancel");
    QString save = QStringLiteral("Save");
    QString deleteLabel = QStringLiteral("Delete");
    QString discardChanges = QStringLiteral("Discard Changes");
    QString discard = QStringLiteral("Discard");
    std::function<QString(const QString&)> discardConfirm;
};

inline const QString kPresetPickerCustomValue = QStringLiteral("custom");

struct PresetDropdownItem {
    QString value;
    QString label;
    QString icon;
    bool enabled = true;
    // Shown on a disabled entry with its block mark.
    QString disabledTooltip;
    bool operator==(const PresetDropdownItem&) const = default;
};

enum class PresetMenuAction { saveNew, update, rename, deleteEntry };

struct PresetMenuItem {
    PresetMenuAction action = PresetMenuAction::saveNew;
    QString label;
    // The entry the item acts on; empty for a new preset.
    QString entryId;
    // Its key: the picker's prefix and the action's suffix.
    QString key;
    bool operator==(const PresetMenuItem&) const = default;
};

struct PresetPickerInput {
    std::vector<PresetPickerEntry> entries;
    std::optional<QString> selectedId;
    std::optional<QString> originId;
    std::optional<QString> actionTargetId;
    QString defaultIcon;
    QString keyPrefix;
};

// What the picker shows for one build of its host's data.
struct PresetPickerView {
    // The entry the custom values came from, while nothing is selected.
    std::optional<PresetPickerEntry> modifiedFrom;
    std::optional<PresetPickerEntry> origin;
    std::optional<PresetPickerEntry> target;
    bool dirty = false;
    QString selectionKey;
    std::vector<PresetDropdownItem> dropdown;
    std::vector<PresetMenuItem> menu;
    // Changes whenever the shown selection does, so the dropdown is built afresh.
    QString dropdownKey;
};

PresetPickerView presetPickerView(const PresetPickerInput& input, const PresetPickerLabels& labels);

// Choosing a value applies it, unless it is the custom entry, the preset
// already applied, or no choice.
bool presetChoiceApplies(const std::optional<QString>& value, const std::optional<QString>& selectedId);

// The text button fits from 420 times the text scale (counted from 1 to 2).
bool presetDiscardAsTextButton(double rowWidth, double textScale);

// Lines the selected label needs at the dropdown's width less 120, 1 to 3.
int presetDropdownLineCount(int measuredLines);

} // namespace tarlo
