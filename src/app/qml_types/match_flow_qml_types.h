#pragma once

// The match flow view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/match_flow/presentation/match_flow_screen_model.h"
#include "features/match_flow/presentation/match_flow_song_search_screen.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct MatchFlowScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::MatchFlowScreenModel)
    QML_NAMED_ELEMENT(MatchFlowScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

struct MatchFlowSongSearchModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::MatchFlowSongSearchModel)
    QML_NAMED_ELEMENT(MatchFlowSongSearchModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
