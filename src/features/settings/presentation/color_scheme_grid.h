#pragma once

#include "features/library/presentation/keyed_list_model.h"

#include <QColor>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// White stands for "no seed": it is never stored.
inline constexpr qint64 kNoSeedColor = 0xFFFFFFFFLL;

struct NamedColor {
    const char* name;
    qint64 value;
};
// The named accents in the grid's order.
const QList<NamedColor>& namedAccentColors();

// One chip of the grid other than "Default" and "Custom".
struct ColorSwatchEntry {
    QString name;
    qint64 value = 0;
    double sortKey = 0;
    QString identifier;
    bool custom = false;
    bool operator==(const ColorSwatchEntry&) const = default;
};

// Where a custom colour sorts among the named ones: near white first, greys
// last (lighter first), else just before the first named colour, in table
// order, whose hue is at least its own.
double customColorHueKey(qint64 argb);
// The named colours, then the presets that are neither white, a named colour
// nor a repeat, sorted.
QList<ColorSwatchEntry> buildSwatchEntries(const QList<qint64>& presets);
std::optional<qint64> normalizeSeed(std::optional<qint64> value);
// The toolkit's light-or-dark estimate: (relative luminance + 0.05)^2 > 0.15.
bool colorIsLight(quint32 argb);
std::optional<QString> encodeAccentSeeds(const QList<qint64>& presets);

// The themes page's preset writes. Each reads the stored list and writes it
// back in one transaction, so two quick changes never undo each other.
// Saving white does nothing and yields false.
QCoro::Task<bool> saveCustomColorPreset(TarloDatabase& database, qint64 value);
// Also clears the stored seed when it is the deleted colour.
QCoro::Task<void> deleteCustomColorPreset(TarloDatabase& database, qint64 value);

// The accent chips: "Default" first, then the swatches. A chip's display
// colour previews the accent it makes (the tint hook), its seed dot the
// colour itself.
class ColorSchemeGridModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(bool dynamicNoteVisible READ dynamicNoteVisible NOTIFY changed)
    Q_PROPERTY(QString dynamicNote READ dynamicNote CONSTANT)
    Q_PROPERTY(QColor pickerInitialColor READ pickerInitialColor NOTIFY changed)
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        LabelRole,
        DisplayColorRole,
        SeedColorRole,
        SelectedRole,
        CustomRole,
        ValueRole,
        TooltipRole,
        AccessibleNameRole,
        // The display colour is light: dark check and border on it.
        DisplayLightRole,
    };

    struct Inputs {
        std::optional<qint64> seed;
        QList<qint64> presets;
        bool dynamicAlbumColor = false;
        bool operator==(const Inputs&) const = default;
    };
    // The chip's display colour for a colour; the colour itself when none.
    using Tint = std::function<quint32(quint32)>;

    explicit ColorSchemeGridModel(QObject* parent = nullptr);

    void setInputs(Inputs inputs);
    void setTint(Tint tint);
    const Inputs& inputs() const { return inputs_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool dynamicNoteVisible() const { return inputs_.dynamicAlbumColor; }
    static QString dynamicNote();
    QColor pickerInitialColor() const;

    // none for "Default".
    QVariant valueAt(int row) const;

signals:
    void changed();

private:
    struct Row {
        QString identifier;
        QString label;
        quint32 display = 0;
        quint32 seed = 0;
        bool selected = false;
        bool custom = false;
        std::optional<qint64> value;
        bool operator==(const Row&) const = default;
    };
    void rebuild();

    Inputs inputs_;
    Tint tint_;
    QList<Row> rows_;
};

} // namespace tarlo
