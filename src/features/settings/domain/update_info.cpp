/*
 * Forms an offer's key: version 2.1.0 without a build gives "2.1.0+0".
 */
#include "features/settings/domain/update_info.h"

namespace tarlo {

QString UpdateInfo::noticeKey() const
{
    // Only a null version falls back to the tag.
    const QString name = version.isNull() ? tag : version;
    return name + QLatin1Char('+') + QString::number(build.value_or(0));
}

} // namespace tarlo
