#pragma once

// The search view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/search/presentation/search_screen_view_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct SearchChipQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SearchChip)
    QML_VALUE_TYPE(searchChip)
};

struct SearchSongMenuItemQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SearchSongMenuItem)
    QML_VALUE_TYPE(searchSongMenuItem)
};

struct SearchSongHeaderQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SearchSongHeader)
    QML_VALUE_TYPE(searchSongHeader)
};

struct SearchMenuTargetQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SearchMenuTarget)
    QML_VALUE_TYPE(searchMenuTarget)
};

struct SearchScreenViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SearchScreenViewModel)
    QML_NAMED_ELEMENT(SearchScreenViewModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
