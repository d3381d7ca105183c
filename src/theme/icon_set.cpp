/*
 * Turns icon names into characters of the bundled icon font and registers that font with the
 * application. A name is first resolved to one the code point table holds, then looked up, then
 * encoded as a string; a failure at any stage travels on as an empty name, 0 and an empty string.
 * The table and the loaded family name are shared by the whole process.
 */
#include "theme/icon_set.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <qqml.h>

namespace tarlo {
namespace {

struct CodePoint {
    const char16_t* name;
    char32_t value;
};

constexpr CodePoint kCodePoints[] = {
#include "material_icon_codepoints.inc"
};

const QHash<QStringView, char32_t>& codePoints()
{
    // Filled on the first lookup. The keys are views into the string literals of kCodePoints,
    // which live as long as the program, so nothing is copied.
    static const QHash<QStringView, char32_t> table = [] {
        QHash<QStringView, char32_t> map;
        map.reserve(std::size(kCodePoints));
        for (const CodePoint& entry : kCodePoints) {
            map.insert(QStringView(entry.name), entry.value);
        }
        return map;
    }();
    return table;
}

QString& loadedFamily()
{
    // Empty means that the font has not been loaded yet; loadFont and family both rely on this.
    static QString family;
    return family;
}

bool known(const QString& name)
{
    return codePoints().contains(name);
}

} // namespace

IconSet::IconSet(QObject* parent)
    : QObject(parent)
{
    loadFont();
}

bool IconSet::loadFont()
{
    if (!loadedFamily().isEmpty()) {
        return true;
    }
    // Application fonts need a QGuiApplication. Nothing is recorded here, so a later call can
    // still succeed.
    if (!qGuiApp) {
        return false;
    }
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/tarlo/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A failed load gives id -1, for which Qt returns no families.
    if (families.isEmpty()) {
        return false;
    }
    loadedFamily() = families.first();
    return true;
}

QString IconSet::family()
{
    return loadedFamily().isEmpty() ? QStringLiteral("Material Icons") : loadedFamily();
}

QString IconSet::fontGlyphName(QStringView name)
{
    const QString exact = name.toString();
    if (exact.isEmpty() || known(exact)) {
        return exact;
    }
    const auto base = [&](QStringView suffix) { return name.chopped(suffix.size()).toString(); };
    if (name.endsWith(u"_outlined")) {
        const QString stem = base(u"_outlined");
        // Tried in order, outline forms first: "star_outlined" looks for "star_outline", then
        // "star_border", then plain "star".
        for (const QString& candidate : {stem + QStringLiteral("_outline"), stem + QStringLiteral("_border"), stem}) {
            if (known(candidate)) {
                return candidate;
            }
        }
        return QString();
    }
    for (QStringView suffix : {QStringView(u"_rounded"), QStringView(u"_sharp"), QStringView(u"_filled")}) {
        if (name.endsWith(suffix)) {
            const QString stem = base(suffix);
            return known(stem) ? stem : QString();
        }
    }
    return QString();
}

char32_t IconSet::codePoint(QStringView name)
{
    const QString resolved = fontGlyphName(name);
    return resolved.isEmpty() ? 0 : codePoints().value(resolved, 0);
}

QString IconSet::glyph(const QString& name)
{
    const char32_t value = codePoint(name);
    return value == 0 ? QString() : QString::fromUcs4(&value, 1);
}

} // namespace tarlo
