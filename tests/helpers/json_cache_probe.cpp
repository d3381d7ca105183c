// Writes one integration cache key over and over from a process of its own,
// for the test that runs two of these against one cache directory.
//
//   json_cache_probe <root> <tag> <count>

#include "features/integrations/data/integration_json_cache.h"

#include <QCoreApplication>

using namespace tarlo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        return 2;
    }
    const QString root = args[1];
    const QString tag = args[2];
    const int count = args[3].toInt();
    IntegrationJsonCache cache([root] { return root; });
    for (int i = 0; i < count; ++i) {
        OrderedJson value = OrderedJson::object();
        value["tag"] = tag.toStdString();
        value["i"] = i;
        // Long enough that a torn write would show.
        value["pad"] = std::string(20000, 'p');
        cache.write(QStringLiteral("race.test"), QStringLiteral("one-key"), value, std::chrono::hours(1));
    }
    return 0;
}
