/*
 * Builds the rows of the presets list from an EqState snapshot and names the actions of each row's
 * menu. The list function walks the custom draft, the user's presets and the built-in presets, and
 * a shared helper turns a preset into a row. These are free functions that keep no state, so the
 * rows have to be built again after the state changes.
 */
#include "features/equalizer/presentation/eq_presets_panel.h"

#include "common/app_localizations.h"
#include "features/equalizer/presentation/eq_page_layout.h"

namespace tarlo {

namespace {

QString subtitleFor(const EqPreset& preset)
{
    if (preset.builtIn) {
        return QStringLiteral("Built In");
    }
    // The filter count is added for advanced and importedFixed only; other modes show the plain
    // mode label.
    const EqMode mode = preset.configuration.mode;
    QString subtitle = eqModeLongLabel(mode);
    if (mode == EqMode::advanced || mode == EqMode::importedFixed) {
        subtitle += QStringLiteral(" · ") + appLocalizationsEn().filterCount(preset.configuration.filters.size());
    }
    return subtitle;
}

EqPresetListEntry entryFor(const EqState& state, const EqPreset& preset, const QString& section)
{
    const bool selected = state.selectedPresetId == preset.id;
    EqPresetListEntry entry;
    entry.key = preset.id;
    entry.section = section;
    entry.title = preset.name + (state.hasDrafts(preset.id) ? QStringLiteral("*") : QString());
    entry.subtitle = subtitleFor(preset);
    // The first match wins: a selected built-in preset shows "check", not "equalizer", and a
    // selected preset with a source loses its headphones icon.
    entry.icon = selected         ? QStringLiteral("check")
                 : preset.builtIn ? QStringLiteral("equalizer")
                 : preset.source  ? QStringLiteral("headphones")
                                  : QStringLiteral("tune");
    entry.selected = selected;
    entry.builtIn = preset.builtIn;
    // A built-in preset stops at these two actions; rename and delete are added for user presets
    // alone.
    entry.actions = {EqPresetAction::duplicate, EqPresetAction::export_};
    if (!preset.builtIn) {
        entry.actions << EqPresetAction::rename << EqPresetAction::delete_;
    }
    return entry;
}

} // namespace

QList<EqPresetListEntry> eqPresetListEntries(const EqState& state)
{
    QList<EqPresetListEntry> entries;
    // Without custom drafts there is no such row, so with no preset selected either, no row in the
    // list is selected.
    if (state.hasDrafts(QStringLiteral("custom"))) {
        const bool selected = !state.selectedPresetId;
        entries << EqPresetListEntry{QStringLiteral("custom"), QStringLiteral("Unsaved Work"), QStringLiteral("Custom*"),
                                     QString(), selected ? QStringLiteral("check") : QStringLiteral("edit_note"),
                                     selected, false, {}};
    }
    for (const EqPreset& preset : state.presets) {
        entries << entryFor(state, preset, QStringLiteral("Your Presets"));
    }
    for (const EqPreset& preset : builtInEqPresets()) {
        entries << entryFor(state, preset, QStringLiteral("Built In"));
    }
    return entries;
}

QString eqPresetActionLabel(EqPresetAction action)
{
    switch (action) {
    case EqPresetAction::duplicate:
        return QStringLiteral("Duplicate");
    case EqPresetAction::export_:
        return QStringLiteral("Export");
    case EqPresetAction::rename:
        return QStringLiteral("Rename");
    // Leaves the switch for the final return, so the function still returns a label after the last
    // case.
    case EqPresetAction::delete_:
        break;
    }
    return QStringLiteral("Delete");
}

} // namespace tarlo
