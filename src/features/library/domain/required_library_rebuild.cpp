/*
 * Turns the rebuild enums into "Type.value" text through one shared template that looks the
 * value's name up in Qt's meta-object data.
 */
#include "features/library/domain/required_library_rebuild.h"

#include <QMetaEnum>

namespace tarlo {

namespace {
template <typename E>
QString qualified(const char* type, E value)
{
    // valueToKey returns null for a value that is no enumerator; the text then ends after the dot.
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return QString::fromLatin1(type) + QLatin1Char('.') + QString::fromLatin1(key ? key : "");
}
} // namespace

QString toString(RequiredLibraryRebuildReason reason)
{
    return qualified("RequiredLibraryRebuildReason", reason);
}

QString toString(RequiredLibraryRebuildStatus status)
{
    return qualified("RequiredLibraryRebuildStatus", status);
}

QString toString(RequiredLibraryRebuildFailure failure)
{
    return qualified("RequiredLibraryRebuildFailure", failure);
}

} // namespace tarlo
