#pragma once

#include "common_widgets/text_entry_dialog_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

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

// The picker's fixed texts as its QML reads them.
struct PresetPickerTexts {
    Q_GADGET
    QML_VALUE_TYPE(presetPickerTexts)
    Q_PROPERTY(QString fieldLabel MEMBER fieldLabel CONSTANT FINAL)
    Q_PROPERTY(QString actionsTooltip MEMBER actionsTooltip CONSTANT FINAL)
    Q_PROPERTY(QString saveNew MEMBER saveNew CONSTANT FINAL)
    Q_PROPERTY(QString rename MEMBER rename CONSTANT FINAL)
    Q_PROPERTY(QString nameLabel MEMBER nameLabel CONSTANT FINAL)
    Q_PROPERTY(QString cancel MEMBER cancel CONSTANT FINAL)
    Q_PROPERTY(QString save MEMBER save CONSTANT FINAL)
    Q_PROPERTY(QString deleteLabel MEMBER deleteLabel CONSTANT FINAL)
    Q_PROPERTY(QString discardChanges MEMBER discardChanges CONSTANT FINAL)
    Q_PROPERTY(QString discard MEMBER discard CONSTANT FINAL)

public:
    QString fieldLabel;
    QString actionsTooltip;
    QString saveNew;
    QString rename;
    QString nameLabel;
    QString cancel;
    QString save;
    QString deleteLabel;
    QString discardChanges;
    QString discard;
    bool operator==(const PresetPickerTexts&) const = default;
};

inline const QString kPresetPickerCustomValue = QStringLiteral("custom");

struct PresetDropdownItem {
    Q_GADGET
    QML_VALUE_TYPE(presetDropdownItem)
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(QString disabledTooltip MEMBER disabledTooltip CONSTANT FINAL)

public:
    QString value;
    QString label;
    QString icon;
    bool enabled = true;
    // Shown on a disabled entry with its block mark.
    QString disabledTooltip;
    bool operator==(const PresetDropdownItem&) const = default;
};

// What an item of the actions menu does; the view opens the dialog it needs.
namespace preset_picker_enums {
Q_NAMESPACE
enum class PresetMenuAction { saveNew, update, rename, deleteEntry };
Q_ENUM_NS(PresetMenuAction)
} // namespace preset_picker_enums
using preset_picker_enums::PresetMenuAction;

struct PresetMenuItem {
    Q_GADGET
    QML_VALUE_TYPE(presetMenuItem)
    Q_PROPERTY(tarlo::preset_picker_enums::PresetMenuAction action MEMBER action CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString entryId MEMBER entryId CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)

public:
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

// What the picker's host does for it: every change of the presets goes
// through these; the picker holds no preset data of its own.
struct PresetPickerCallbacks {
    std::function<void(QString id)> onSelected;
    // An error text rejects the name and keeps the dialog open.
    std::function<QCoro::Task<std::optional<QString>>(QString name)> onSaveNew;
    std::function<void(QString id)> onUpdate;
    std::function<QCoro::Task<void>(QString id)> onDiscard;
    std::function<QCoro::Task<std::optional<QString>>(QString id, QString name)> onRename;
    std::function<QCoro::Task<void>(QString id)> onDelete;
};

// The preset picker for QML: the host's entries, selection and texts in,
// the dropdown, the discard control and the actions menu out.
class PresetPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the picker's host")
    Q_PROPERTY(QList<tarlo::PresetDropdownItem> dropdownItems READ dropdownItems NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString dropdownKey READ dropdownKey NOTIFY changed)
    Q_PROPERTY(QString selectedLabel READ selectedLabel NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(QList<tarlo::PresetMenuItem> menuItems READ menuItems NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString keyPrefix READ keyPrefix NOTIFY changed)
    Q_PROPERTY(tarlo::PresetPickerTexts labels READ labelTexts NOTIFY changed)
    Q_PROPERTY(QString discardConfirmText READ discardConfirmText NOTIFY changed)
    Q_PROPERTY(QString renameInitialText READ renameInitialText NOTIFY changed)
    Q_PROPERTY(tarlo::TextEntryDialogState* saveNewEntry READ saveNewEntry CONSTANT)
    Q_PROPERTY(tarlo::TextEntryDialogState* renameEntry READ renameEntry CONSTANT)

public:
    PresetPickerModel(PresetPickerLabels labels, PresetPickerCallbacks callbacks, QObject* parent = nullptr);
    ~PresetPickerModel() override;

    // At every build of the host.
    void setInput(PresetPickerInput input, bool enabled = true);

    const PresetPickerView& view() const { return view_; }
    QList<PresetDropdownItem> dropdownItems() const;
    int selectedIndex() const;
    QString dropdownKey() const { return view_.dropdownKey; }
    QString selectedLabel() const;
    bool dirty() const { return view_.dirty; }
    QList<PresetMenuItem> menuItems() const;
    bool enabled() const { return enabled_; }
    QString keyPrefix() const { return input_.keyPrefix; }
    PresetPickerTexts labelTexts() const;
    QString discardConfirmText() const;
    QString renameInitialText() const { return view_.target ? view_.target->label : QString(); }
    TextEntryDialogState* saveNewEntry() const { return saveNew_; }
    TextEntryDialogState* renameEntry() const { return rename_; }

    // A chosen dropdown value: applied unless custom or already selected.
    Q_INVOKABLE void choose(const QString& value);
    Q_INVOKABLE void update(const QString& id);
    Q_INVOKABLE QString deleteConfirmText(const QString& id) const;
    // After the confirmations said yes.
    Q_INVOKABLE void confirmDelete(const QString& id);
    Q_INVOKABLE void confirmDiscard();
    Q_INVOKABLE bool discardAsTextButton(double rowWidth, double textScale) const
    {
        return presetDiscardAsTextButton(rowWidth, textScale);
    }
    Q_INVOKABLE int dropdownLineCount(int measuredLines) const { return presetDropdownLineCount(measuredLines); }

signals:
    void changed();

private:
    QString labelOf(const QString& id) const;

    PresetPickerLabels labels_;
    PresetPickerCallbacks callbacks_;
    PresetPickerInput input_;
    PresetPickerView view_;
    bool enabled_ = true;
    QPointer<TextEntryDialogState> saveNew_;
    QPointer<TextEntryDialogState> rename_;
};

} // namespace tarlo
