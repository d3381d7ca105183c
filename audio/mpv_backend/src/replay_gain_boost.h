#pragma once

#include "audio/player_interface/player_messages.h"

#include <map>
#include <optional>

namespace tarlo {

// The ReplayGain level of each file of one player, by normalised URI and by
// source id, and the level last written to mpv.
class ReplayGainLevels {
public:
    static QString keyOf(const QString& uriOrPath);

    void record(const QString& uri, double db, const std::optional<QString>& id = std::nullopt);
    void clear();
    double resolve(const QString& key, const std::optional<QString>& id) const;
    double select(const QString& path, const std::optional<QString>& id);
    // The id comes from the player's level ids at that index.
    double levelForFile(const QString& path, std::optional<int> index, const QList<std::optional<QString>>& levelIds);
    // The level to apply now, or nothing when the playing file keeps its level.
    std::optional<double> update(const DbMap& byUri, const DbMap& byId, bool live);

    double appliedDb() const { return appliedDb_; }
    void setAppliedDb(double db) { appliedDb_ = db; }
    const std::optional<QString>& currentKey() const { return currentKey_; }

private:
    std::map<QString, double> byUri_;
    std::map<QString, double> byId_;
    std::map<QString, QString> uriById_;
    std::optional<QString> currentKey_;
    std::optional<QString> currentId_;
    double appliedDb_ = 0;
};

} // namespace tarlo
