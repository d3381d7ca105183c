#pragma once

#include "theme/dynamic_accent_cells.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
template <typename T>
class StreamCell;
struct SongsTableData;

// Feeds the accent cells from the graph: the source key of what plays (the
// song's cover once its row is known, a station's art when the server or
// the integration policy allows its host), the key of the song after it,
// and whether a cover's colour may be fetched ahead on this network.
class DynamicAccentSources : public QObject {
    Q_OBJECT
public:
    DynamicAccentSources(AppGraph& graph, DynamicAccentCells& accent, QObject* parent = nullptr);
    ~DynamicAccentSources() override;

private:
    using SongCell = StreamCell<std::optional<SongsTableData>>;
    struct Followed {
        std::optional<QString> songId;
        std::shared_ptr<SongCell> cell;
        QMetaObject::Connection connection;
    };

    void update();
    void updateFetchAllowed();
    void follow(Followed& followed, const std::optional<QString>& songId);
    SongCoverLookup coverOf(const Followed& followed) const;

    AppGraph& graph_;
    DynamicAccentCells& accent_;
    Followed current_;
    Followed next_;
};

} // namespace tarlo
