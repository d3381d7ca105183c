#pragma once

#include <QString>

namespace tarlo {

// The installed package as the platform reports it.
struct PackageInfo {
    QString name;
    QString version;
    QString buildNumber;
};

} // namespace tarlo
