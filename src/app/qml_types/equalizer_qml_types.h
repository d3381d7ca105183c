/*
 * Registers the equalizer feature's types with QML in four forms: enumerations under a namespace,
 * an unnamed base class, models that only C++ creates, and value types for the data the views
 * read. None of the wrappers has state or behaviour, so a change to what a view can read belongs
 * in the foreign type, not here.
 */
#pragma once

// The equalizer view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/equalizer/presentation/eq_autoeq_dialog.h"
#include "features/equalizer/presentation/eq_quick_controls.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// The equalizer's modes and filter types, as the views name them.
namespace EqEnumsQmlType {
// Q_NAMESPACE lets moc read the macros in a namespace, as Q_GADGET does in a struct. Views see
// only those enumerations that tarlo::EqEnums itself exposes to the meta-object system.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::EqEnums)
QML_NAMED_ELEMENT(EqEnums)
} // namespace EqEnumsQmlType

// The page's base, so that the linter knows the screen model is a QObject.
struct EqGraphHostQmlType {
    // Anonymous means that the type is known to the QML type system but has no name a view could
    // write.
    Q_GADGET
    QML_FOREIGN(tarlo::EqGraphHost)
    QML_ANONYMOUS
};

struct EqAutoEqDialogModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqAutoEqDialogModel)
    QML_NAMED_ELEMENT(EqAutoEqDialogModel)
    QML_UNCREATABLE("Made by a screen")
};

// The quoted text names the shell as the maker, unlike the dialog and screen models here, which a
// screen makes.
struct EqQuickControlsModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqQuickControlsModel)
    QML_NAMED_ELEMENT(EqQuickControlsModel)
    QML_UNCREATABLE("Made by the shell")
};

struct EqOutputRowsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqOutputRows)
    QML_VALUE_TYPE(eqOutputRows)
};

struct EqParameterTileQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqParameterTile)
    QML_VALUE_TYPE(eqParameterTile)
};

struct EqModeOptionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqModeOption)
    QML_VALUE_TYPE(eqModeOption)
};

struct EqNoticeRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqNoticeRow)
    QML_VALUE_TYPE(eqNoticeRow)
};

struct EqBandChipQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqBandChip)
    QML_VALUE_TYPE(eqBandChip)
};

struct EqPresetMenuActionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqPresetMenuAction)
    QML_VALUE_TYPE(eqPresetMenuAction)
};

struct EqPresetRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqPresetRow)
    QML_VALUE_TYPE(eqPresetRow)
};

struct EqQuickPresetEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqQuickPresetEntry)
    QML_VALUE_TYPE(eqQuickPresetEntry)
};

struct EqAutoEqResultQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqAutoEqResult)
    QML_VALUE_TYPE(eqAutoEqResult)
};

struct EqFilterTypeOptionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqFilterTypeOption)
    QML_VALUE_TYPE(eqFilterTypeOption)
};

// The QML name drops View here, while eqInspectorView below keeps it; the names follow no single
// rule, so look them up.
struct EqSourceAttributionViewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqSourceAttributionView)
    QML_VALUE_TYPE(eqSourceAttribution)
};

struct EqInspectorViewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqInspectorView)
    QML_VALUE_TYPE(eqInspectorView)
};

// An object type among value types: views that hold it refer to the same instance, where an
// eqPreviewFilterRow is copied.
struct EqDialogRequestsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqDialogRequests)
    QML_NAMED_ELEMENT(EqDialogRequests)
    QML_UNCREATABLE("Made by a screen")
};

struct EqPreviewFilterRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqPreviewFilterRow)
    QML_VALUE_TYPE(eqPreviewFilterRow)
};

struct EqImportPreviewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqImportPreview)
    QML_VALUE_TYPE(eqImportPreview)
};

struct EqualizerScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::EqualizerScreenModel)
    QML_NAMED_ELEMENT(EqualizerScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
