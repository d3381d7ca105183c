// Writes the update check state over and over until it is killed, printing
// a line after each write, for the test that kills it mid-write.
//
//   update_state_probe <state file>

#include "features/settings/data/update_check_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace tarlo;

namespace {

QCoro::Task<void> writeForever(UpdateCheckStore& store)
{
    co_await store.setSourceIdentity(kDefaultUpdateSourceIdentity);
    for (qint64 i = 0;; ++i) {
        OrderedJson envelope = OrderedJson::object();
        // Large enough that a torn write would show.
        envelope["payload"] = std::string(400000, char('a' + i % 26));
        envelope["signature"] = std::to_string(i);
        co_await store.storeVerifiedManifest(envelope, kDefaultUpdateSourceIdentity);
        std::printf("written %lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        return 2;
    }
    UpdateCheckStore::Options options;
    options.stateFile = app.arguments().at(1);
    UpdateCheckStore store(options);
    QTimer::singleShot(0, &app, [&store] { auto running = writeForever(store); Q_UNUSED(running); });
    return app.exec();
}
