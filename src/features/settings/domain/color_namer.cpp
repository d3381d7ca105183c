/*
 * Finds a name for a colour by converting it to Lab and scanning a resource table for the closest
 * row. Table rows and queries both pass through labOfColor, so their distances are comparable. The
 * table is held in a function-local static, so a failed load is remembered too, and colorName then
 * returns a null string for the rest of the run.
 */
#include "features/settings/domain/color_namer.h"

#include "common/app_logger.h"

#include <QFile>
#include <QList>

#include <cmath>

namespace tarlo {

namespace {

struct NamedColor {
    QString name;
    std::array<double, 3> lab;
};

double linearChannel(int channel)
{
    // Undoes the sRGB transfer curve. Channel 10 (0.0392) takes the straight segment, 11 (0.0431)
    // the power curve.
    const double x = channel / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double labF(double t)
{
    return t > 0.008856451679035631 ? std::cbrt(t) : (903.2962962962963 * t + 16.0) / 116.0;
}

// The table, sorted by name in character-code order: "name<TAB>#RRGGBB".
QList<NamedColor> loadTable()
{
    QList<NamedColor> table;
    QFile file(QStringLiteral(":/tarlo/settings/color_names.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warning(QStringLiteral("Colour name table unavailable"));
        return table;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const int tab = line.indexOf('\t');
        // Requires a non-empty name and exactly '#' plus six characters after the tab: "Red", tab,
        // "#FF0000" has its tab at 3 and a size of 11. A trailing carriage return makes the line
        // too long, and it is skipped.
        if (tab <= 0 || line.size() != tab + 8 || line.at(tab + 1) != '#') {
            continue;
        }
        bool ok = false;
        const quint32 rgb = line.mid(tab + 2, 6).toUInt(&ok, 16);
        if (ok) {
            table.append({QString::fromUtf8(line.left(tab)), labOfColor(rgb)});
        }
    }
    return table;
}

const QList<NamedColor>& tableLab()
{
    static const QList<NamedColor> table = loadTable();
    return table;
}

} // namespace

std::array<double, 3> labOfColor(quint32 argb)
{
    const double r = linearChannel((argb >> 16) & 0xFF);
    const double g = linearChannel((argb >> 8) & 0xFF);
    const double b = linearChannel(argb & 0xFF);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
    const double fx = labF(x);
    const double fy = labF(y);
    const double fz = labF(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

QString colorName(quint32 argb)
{
    const auto lab = labOfColor(argb);
    const QString* best = nullptr;
    double bestDistance = 0;
    for (const auto& row : tableLab()) {
        const double dl = lab[0] - row.lab[0];
        const double da = lab[1] - row.lab[1];
        const double db = lab[2] - row.lab[2];
        const double distance = dl * dl + da * da + db * db;
        // Squared distances rank the same as real ones, so no root is taken. The null check admits
        // the first row whatever its distance.
        if (!best || distance < bestDistance) {
            best = &row.name;
            bestDistance = distance;
        }
    }
    return best ? *best : QString();
}

} // namespace tarlo
