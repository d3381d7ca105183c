#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The icon font's glyphs by their Material names. The bundled font has one
// filled style: a name asking for another style resolves to the form the
// font has (its _outline or _border glyph where one exists, else the filled
// one).
class IconSet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    // The QML singleton loads the font the glyphs are drawn with.
    explicit IconSet(QObject* parent = nullptr);

    // Adds the bundled font to the application's font database; later calls
    // do nothing once it is in.
    static bool loadFont();
    static QString family();
    // The name of the font's glyph a name resolves to; empty when none.
    static QString fontGlyphName(QStringView name);
    // 0 when the name resolves to no glyph.
    static char32_t codePoint(QStringView name);
    Q_INVOKABLE static QString glyph(const QString& name);
};

} // namespace tarlo
