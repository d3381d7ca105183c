/*
 * Makes the downloads feature's rows, entries and models known to QML by name, so that views can
 * declare typed properties for them. The structs are only carriers for the macros: what a view
 * receives is an instance of the type in QML_FOREIGN. Value types have lower-case names and model
 * types upper-case ones, as QML requires.
 */
#pragma once

// The downloads view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/downloads/presentation/download_list_models.h"
#include "features/downloads/presentation/download_missing_section_model.h"
#include "features/downloads/presentation/download_reconciliation_model.h"
#include "features/downloads/presentation/download_settings_tab_model.h"
#include "features/downloads/presentation/downloads_screen_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// The struct's own name never reaches QML; the name in the last macro does. Renaming the struct
// leaves the views alone, while changing downloadsActionsHeader breaks those that use it.
struct DownloadsActionsHeaderQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadsActionsHeader)
    QML_VALUE_TYPE(downloadsActionsHeader)
};

struct DownloadedTrackActionEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadedTrackActionEntry)
    QML_VALUE_TYPE(downloadedTrackActionEntry)
};

struct DownloadMissingEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadMissingEntry)
    QML_VALUE_TYPE(downloadMissingEntry)
};

struct DownloadQualityEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadQualityEntry)
    QML_VALUE_TYPE(downloadQualityEntry)
};

struct DownloadFormatEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadFormatEntry)
    QML_VALUE_TYPE(downloadFormatEntry)
};

struct DownloadPickerSongQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadPickerSong)
    QML_VALUE_TYPE(downloadPickerSong)
};

// DownloadReviewRow has to stay default-constructible and copyable, because the QML engine makes
// and copies values of this type itself.
struct DownloadReviewRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadReviewRow)
    QML_VALUE_TYPE(downloadReviewRow)
};

// Uncreatable still leaves the name usable: a view can declare a property as
// DownloadMatchPickerModel and be handed the object from C++.
struct DownloadMatchPickerModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadMatchPickerModel)
    QML_NAMED_ELEMENT(DownloadMatchPickerModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadMissingSectionModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadMissingSectionModel)
    QML_NAMED_ELEMENT(DownloadMissingSectionModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadQueueListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadQueueListModel)
    QML_NAMED_ELEMENT(DownloadQueueListModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadReconciliationModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadReconciliationModel)
    QML_NAMED_ELEMENT(DownloadReconciliationModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadSettingsTabModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadSettingsTabModel)
    QML_NAMED_ELEMENT(DownloadSettingsTabModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadedTracksListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadedTracksListModel)
    QML_NAMED_ELEMENT(DownloadedTracksListModel)
    QML_UNCREATABLE("Made by a screen")
};

struct DownloadsScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DownloadsScreenModel)
    QML_NAMED_ELEMENT(DownloadsScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
