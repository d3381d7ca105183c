#pragma once

#include <QMetaEnum>
#include <QString>

namespace tarlo::test {

// The member's name: what a row shows, read back as a word.
template <typename E>
QString enumKey(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

} // namespace tarlo::test
