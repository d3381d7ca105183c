#pragma once

#include "features/equalizer/data/eq_controller.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarlo {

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
    // The per-preset menu's values, in order; empty for "Custom*".
    QStringList actions;
    bool operator==(const EqPresetListEntry&) const = default;
};

// "Custom*" while the custom key has drafts, the user's presets in their
// order, then the built-in ones.
QList<EqPresetListEntry> eqPresetListEntries(const EqState& state);
// "Duplicate", "Export", "Rename" or "Delete" for a menu value.
QString eqPresetActionLabel(const QString& action);

} // namespace tarlo
