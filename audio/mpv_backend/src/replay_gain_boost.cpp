/*
 * Looks up the ReplayGain level for a file and remembers the level in use. record() and update()
 * fill the maps, select() makes a file current, and a live update() then reports a level only when
 * that file's value changed. Unknown files and levels that are not finite count as 0 dB.
 */
#include "audio/mpv_backend/src/replay_gain_boost.h"

#include "audio/mpv_backend/libmpv_player.h"

#include <cmath>

namespace tarlo {

namespace {
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }
} // namespace

QString ReplayGainLevels::keyOf(const QString& uriOrPath)
{
    QString text = uriOrPath;
    // Drops the four characters of the Windows extended path prefix, so that \\?\C:\a.flac and
    // C:\a.flac get the same key.
    if (text.startsWith(QLatin1String("\\\\?\\"))) {
        text = text.mid(4);
    }
    return LibmpvPlayer::normaliseUri(text);
}

void ReplayGainLevels::record(const QString& uri, double db, const std::optional<QString>& id)
{
    const QString key = keyOf(uri);
    byUri_[key] = finiteOrZero(db);
    if (id) {
        byId_[*id] = finiteOrZero(db);
        uriById_[*id] = key;
    }
}

void ReplayGainLevels::clear()
{
    byUri_.clear();
    byId_.clear();
    uriById_.clear();
    // appliedDb_ is kept; with no current key, a live update() returns nothing until select() runs
    // again.
    currentKey_.reset();
    currentId_.reset();
}

double ReplayGainLevels::resolve(const QString& key, const std::optional<QString>& id) const
{
    if (id) {
        auto uriIt = uriById_.find(*id);
        auto idIt = byId_.find(*id);
        // An id's level counts only if the id was recorded for this same key; otherwise the level
        // of the URI is used.
        if (uriIt != uriById_.end() && uriIt->second == key && idIt != byId_.end()) {
            return idIt->second;
        }
    }
    auto it = byUri_.find(key);
    return it != byUri_.end() ? it->second : 0;
}

double ReplayGainLevels::select(const QString& path, const std::optional<QString>& id)
{
    currentKey_ = keyOf(path);
    currentId_ = id;
    appliedDb_ = resolve(*currentKey_, id);
    return appliedDb_;
}

double ReplayGainLevels::levelForFile(const QString& path, std::optional<int> index,
                                      const QList<std::optional<QString>>& levelIds)
{
    std::optional<QString> id;
    if (index && *index >= 0 && *index < levelIds.size()) {
        id = levelIds.at(*index);
    }
    return select(path, id);
}

std::optional<double> ReplayGainLevels::update(const DbMap& byUri, const DbMap& byId, bool live)
{
    for (const auto& [uri, db] : byUri) {
        record(uri, db);
    }
    for (const auto& [id, db] : byId) {
        byId_[id] = finiteOrZero(db);
    }
    if (live && currentKey_) {
        const double r = resolve(*currentKey_, currentId_);
        // With -6.5 applied, maps that still resolve to -6.5 return nothing, while -4 is stored
        // and returned.
        if (r != appliedDb_ || std::isnan(r) || std::isnan(appliedDb_)) {
            appliedDb_ = r;
            return r;
        }
    }
    return std::nullopt;
}

} // namespace tarlo
