/*
 * Gives the settings classes the names under which QML views can refer to them. The first group
 * registers plain values, such as rows, chips and buttons, which are copied into the views; the
 * second, starting at the update download dialog, registers models that views hold by reference.
 * The structs have no members of their own and serve only as places for the macros. The real class
 * is looked up through QML_FOREIGN, so its header must be included above. To expose another type,
 * add its header and a struct of the matching kind.
 */
#pragma once

// The settings view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/settings/presentation/about_links.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "features/settings/presentation/check_for_updates_button.h"
#include "features/settings/presentation/color_scheme_grid.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "features/settings/presentation/custom_color_picker.h"
#include "features/settings/presentation/interface_settings_view_model.h"
#include "features/settings/presentation/playback_settings_view_model.h"
#include "features/settings/presentation/privacy_view_model.h"
#include "features/settings/presentation/second_address_form.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "features/settings/presentation/settings_collapsible_group.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "features/settings/presentation/update_dialog_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// Value type names start in lower case because QML keeps capitalised names for elements. With this
// entry a view can declare a typed property such as "property playbackSettingsCopy copy".
struct PlaybackSettingsCopyQmlType {
    // Q_GADGET gives the wrapper the meta-object that the registration macros attach to; each
    // wrapper in this file needs its own.
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackSettingsCopy)
    QML_VALUE_TYPE(playbackSettingsCopy)
};

struct PlaybackLoudnessRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackLoudnessRow)
    QML_VALUE_TYPE(playbackLoudnessRow)
};

struct InterfaceOrderRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::InterfaceOrderRow)
    QML_VALUE_TYPE(interfaceOrderRow)
};

// Group and entry are declared separately because QML resolves each name by itself; registering
// the group would not make settingsHubEntry known.
struct SettingsHubGroupQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SettingsHubGroup)
    QML_VALUE_TYPE(settingsHubGroup)
};

struct SettingsHubEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SettingsHubEntry)
    QML_VALUE_TYPE(settingsHubEntry)
};

struct ServerInfoRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ServerInfoRow)
    QML_VALUE_TYPE(serverInfoRow)
};

struct ServerInfoChipQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ServerInfoChip)
    QML_VALUE_TYPE(serverInfoChip)
};

// Only the button is a value. The dialog's model is registered further down as an element, so
// views share one model but get copies of its buttons.
struct UpdateDialogButtonQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::UpdateDialogButton)
    QML_VALUE_TYPE(updateDialogButton)
};

struct PrivacySectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PrivacySection)
    QML_VALUE_TYPE(privacySection)
};

struct AboutUsageRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AboutUsageRow)
    QML_VALUE_TYPE(aboutUsageRow)
};

struct AboutLegalRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AboutLegalRow)
    QML_VALUE_TYPE(aboutLegalRow)
};

struct AboutLicenseRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AboutLicenseRow)
    QML_VALUE_TYPE(aboutLicenseRow)
};

struct AboutFeatureRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AboutFeatureRow)
    QML_VALUE_TYPE(aboutFeatureRow)
};

// The QML name is the class name with its first letter lowered. Keep to that when adding values,
// so that a view's type name leads straight to the C++ class.
struct ColorStylePreviewTileQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ColorStylePreviewTile)
    QML_VALUE_TYPE(colorStylePreviewTile)
};

struct AppearanceLookEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AppearanceLookEntry)
    QML_VALUE_TYPE(appearanceLookEntry)
};

struct SyncSettingsLineQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SyncSettingsLine)
    QML_VALUE_TYPE(syncSettingsLine)
};

struct SyncIntervalOptionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SyncIntervalOption)
    QML_VALUE_TYPE(syncIntervalOption)
};

// From here on the types are elements, named exactly like their C++ classes. A view holds a
// reference, so the object must outlive the view's use of it.
struct UpdateDownloadDialogModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::UpdateDownloadDialogModel)
    QML_NAMED_ELEMENT(UpdateDownloadDialogModel)
    QML_UNCREATABLE("Made by the update service")
};

// Writing "AboutViewModel {}" in a view fails with the quoted text, while "required property
// AboutViewModel model" works: the type can be named but has to be handed in.
struct AboutViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AboutViewModel)
    QML_NAMED_ELEMENT(AboutViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct AppearanceLooksOptionModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::AppearanceLooksOptionModel)
    QML_NAMED_ELEMENT(AppearanceLooksOptionModel)
    QML_UNCREATABLE("Made by a screen")
};

struct CacheSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::CacheSettingsViewModel)
    QML_NAMED_ELEMENT(CacheSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct CheckForUpdatesButtonModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::CheckForUpdatesButtonModel)
    QML_NAMED_ELEMENT(CheckForUpdatesButtonModel)
    QML_UNCREATABLE("Made by a screen")
};

// The grid, the tuning panel and the colour picker each have an entry, so each view can demand
// exactly the model it works on, and a wrong one is rejected on assignment.
struct ColorSchemeGridModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ColorSchemeGridModel)
    QML_NAMED_ELEMENT(ColorSchemeGridModel)
    QML_UNCREATABLE("Made by a screen")
};

struct ColorTuningPanelModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ColorTuningPanelModel)
    QML_NAMED_ELEMENT(ColorTuningPanelModel)
    QML_UNCREATABLE("Made by a screen")
};

struct CustomColorPickerModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::CustomColorPickerModel)
    QML_NAMED_ELEMENT(CustomColorPickerModel)
    QML_UNCREATABLE("Made by a screen")
};

struct InterfaceSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::InterfaceSettingsViewModel)
    QML_NAMED_ELEMENT(InterfaceSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct PlaybackSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PlaybackSettingsViewModel)
    QML_NAMED_ELEMENT(PlaybackSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct PrivacyViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::PrivacyViewModel)
    QML_NAMED_ELEMENT(PrivacyViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// This is the form's model; the role chooser and its choices are registered with the sign-in
// types, so changes to those names belong there.
struct SecondAddressFormModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SecondAddressFormModel)
    QML_NAMED_ELEMENT(SecondAddressFormModel)
    QML_UNCREATABLE("Made by a screen")
};

struct ServerSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ServerSettingsViewModel)
    QML_NAMED_ELEMENT(ServerSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// The exception among the elements here: with no QML_UNCREATABLE, a view can declare its own
// instance, which then lives and dies with that view. Adding a constructor that requires arguments
// would take this away.
struct SettingsCollapsibleGroupStateQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SettingsCollapsibleGroupState)
    QML_NAMED_ELEMENT(SettingsCollapsibleGroupState)
};

struct SettingsScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SettingsScreenModel)
    QML_NAMED_ELEMENT(SettingsScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

struct SyncSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SyncSettingsViewModel)
    QML_NAMED_ELEMENT(SyncSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// Screens create this model, as the text says. Dropping QML_UNCREATABLE would let a view try to
// make one that no screen has set up.
struct ThemesSettingsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ThemesSettingsViewModel)
    QML_NAMED_ELEMENT(ThemesSettingsViewModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
