#pragma once

// Qt 6.4 cannot make a value type from a QML object literal, which is how a
// test gives a screen the shell's scope or a made-up release card
// (`ShellScope.adaptiveContext: ({ isDesktop: true })`), and how a stand-in
// model returns one from a function. A test that does includes this header:
// it teaches QML to turn the literal into the value, each key naming a
// writable field. A key the value type lacks fails the test, so a misspelt
// key cannot quietly mean "no". A list of literals for a list of values
// reaches C++ as maps, so maps are turned the same way.

#include "features/changelog/presentation/changelog_release_view.h"
#include "features/settings/presentation/color_preview_tools.h"
#include "features/home/presentation/home_screen_model.h"
#include "routing/shell_scopes.h"

#include <gtest/gtest.h>

#include <QJSValue>
#include <QJSValueIterator>
#include <QMetaProperty>
#include <QMetaType>

namespace tarlo::test {

template <typename T>
T valueFromObjectLiteral(const QJSValue& literal)
{
    T made;
    // A literal given for a scope is a scope.
    if constexpr (requires { made.valid = true; }) {
        made.valid = true;
    }
    const QMetaObject& meta = T::staticMetaObject;
    QJSValueIterator it(literal);
    while (it.hasNext()) {
        it.next();
        const int index = meta.indexOfProperty(it.name().toUtf8().constData());
        if (index < 0 || !meta.property(index).writeOnGadget(&made, it.value().toVariant())) {
            ADD_FAILURE() << meta.className() << " has no writable field " << it.name().toStdString();
        }
    }
    return made;
}

template <typename T>
T valueFromMap(const QVariantMap& map)
{
    T made;
    const QMetaObject& meta = T::staticMetaObject;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const int index = meta.indexOfProperty(it.key().toUtf8().constData());
        if (index < 0 || !meta.property(index).writeOnGadget(&made, it.value())) {
            ADD_FAILURE() << meta.className() << " has no writable field " << it.key().toStdString();
        }
    }
    return made;
}

template <typename... T>
bool acceptObjectLiterals()
{
    return (QMetaType::registerConverter<QJSValue, T>(&valueFromObjectLiteral<T>) && ...);
}

template <typename... T>
bool acceptListsOfObjectLiterals()
{
    return (QMetaType::registerConverter<QVariantMap, T>(&valueFromMap<T>) && ...);
}

inline const bool kObjectLiteralsAccepted =
    acceptObjectLiterals<ShellAdaptiveContext, ShellInputPolicy, ChangelogReleaseCard, HomeSyncLogoPull>()
    && acceptListsOfObjectLiterals<ColorStylePreviewTile>();

} // namespace tarlo::test
