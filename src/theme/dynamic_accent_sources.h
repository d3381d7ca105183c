#pragma once

#include "common/required_hook.h"
#include "common/network_type.h"
#include "theme/dynamic_accent_cells.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
struct IntegrationPolicy;
template <typename T>
class StreamCell;
template <typename T>
class ValueCell;
struct PlaybackSnapshot;
struct SongsTableData;

// Feeds the accent cells from what plays: the source key of what plays (the
// song's cover once its row is known, a station's art when the server or
// the integration policy allows its host), the key of the song after it,
// and whether a cover's colour may be fetched ahead on this network.
class DynamicAccentSources : public QObject {
    Q_OBJECT
public:
    using SongCell = StreamCell<std::optional<SongsTableData>>;
    struct Deps {
        ValueCell<PlaybackSnapshot>& playerState;
        ValueCell<QSet<QString>>& serverHosts;
        ValueCell<IntegrationPolicy>& integrationPolicy;
        ValueCell<NetworkType>& networkType;
        ValueCell<std::optional<bool>>& nativeNetworkMetered;
        AppSettingsCell& appSettings;
        // The library row of a song, reached only once a song plays.
        RequiredHook<std::shared_ptr<SongCell>(const QString& songId)> songById;
    };

    DynamicAccentSources(Deps deps, DynamicAccentCells& accent, QObject* parent = nullptr);
    ~DynamicAccentSources() override;

private:
    struct Followed {
        std::optional<QString> songId;
        std::shared_ptr<SongCell> cell;
        QMetaObject::Connection connection;
    };

    void update();
    void updateFetchAllowed();
    void follow(Followed& followed, const std::optional<QString>& songId);
    SongCoverLookup coverOf(const Followed& followed) const;

    Deps deps_;
    DynamicAccentCells& accent_;
    Followed current_;
    Followed next_;
};

} // namespace tarlo
