#pragma once

#include "features/equalizer/data/eq_controller.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tarlo {

// What a preset's menu offers; the menu hands the chosen one back. The
// words (storedWordOf) end the items' objectNames: "export" for export_.
namespace eq_preset_action_enums {
Q_NAMESPACE
enum class EqPresetAction { duplicate, export_, rename, delete_ };
Q_ENUM_NS(EqPresetAction)
} // namespace eq_preset_action_enums
using eq_preset_action_enums::EqPresetAction;

// One entry of the presets list: the "Custom*" draft or a preset.
struct EqPresetListEntry {
    // "custom" or the preset's id.
    QString key;
    // "Unsaved Work", "Your Presets" or "Built In".
    QString section;
    QString title;
    QString subtitle;
    // "check", "edit_note", "equalizer", "tune" or "headphones".
    QString icon;
    bool selected = false;
    bool builtIn = false;
    // The per-preset menu's actions, in order; empty for "Custom*".
    QList<EqPresetAction> actions;
    bool operator==(const EqPresetListEntry&) const = default;
};

// "Custom*" while the custom key has drafts, the user's presets in their
// order, then the built-in ones.
QList<EqPresetListEntry> eqPresetListEntries(const EqState& state);
// "Duplicate", "Export", "Rename" or "Delete".
QString eqPresetActionLabel(EqPresetAction action);

} // namespace tarlo
