#include "features/settings/domain/setup_highlights.h"

#include <QMetaEnum>

namespace tarlo {

QString setupHighlightName(SetupHighlight highlight)
{
    return QString::fromLatin1(QMetaEnum::fromType<SetupHighlight>().valueToKey(int(highlight)));
}

QString setupHighlightSeenKey(SetupHighlight highlight)
{
    return highlight == SetupHighlight::albumArtShade ? QStringLiteral("albumArtColoredShade")
                                                      : setupHighlightName(highlight);
}

QString setupHighlightRelease(SetupHighlight highlight)
{
    switch (highlight) {
    case SetupHighlight::loudnessPresets:
        return QStringLiteral("1.5.3");
    case SetupHighlight::genresPage:
        return QStringLiteral("1.5.0");
    default:
        return QStringLiteral("1.4.0");
    }
}

QList<SetupHighlight> allSetupHighlights()
{
    QList<SetupHighlight> all;
    const QMetaEnum meta = QMetaEnum::fromType<SetupHighlight>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        all.append(SetupHighlight(meta.value(i)));
    }
    return all;
}

QSet<SetupHighlight> pendingSetupHighlights(const QStringList& seen)
{
    QSet<SetupHighlight> pending;
    for (SetupHighlight highlight : allSetupHighlights()) {
        if (!seen.contains(setupHighlightSeenKey(highlight))) {
            pending.insert(highlight);
        }
    }
    return pending;
}

} // namespace tarlo
