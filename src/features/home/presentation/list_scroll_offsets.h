#pragma once

#include <QHash>
#include <QString>

#include <algorithm>

namespace tarlo {

// Where the home screen's lists were left, by their storage keys, kept by
// the home screen across the pages that show them: a list made again for
// the same key opens there.
class ListScrollOffsets {
public:
    double saved(const QString& key) const { return offsets_.value(key, 0.0); }
    void save(const QString& key, double offset)
    {
        if (!key.isEmpty()) {
            offsets_.insert(key, std::max(0.0, offset));
        }
    }

private:
    QHash<QString, double> offsets_;
};

} // namespace tarlo
