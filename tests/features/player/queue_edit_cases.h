/*
 * Each table entry pairs an edit on the handler with a plain list function that gives the order
 * expected afterwards, so a test can run the one and compare with the other. The edits run on a
 * short queue and on a long one, and a few extra cases reach far into the long one. The test
 * supplies the setting: queued songs named s0, s1 and so on, and forty songs x0 to x39 in the
 * library but not in the queue.
 */
#pragma once

// The table of queue edits, shared by the fake-deck and the libmpv tests.

#include "playback_engine_fixture.h"

#include <functional>
#include <string>

namespace tarlo::test {

// The name becomes part of a googletest test name, so it must be unique and use only letters,
// digits and underscores. expect receives the ids as queued before the edit.
struct QueueEditCase {
    std::string name;
    int songs = 6;
    int start = 1;
    std::function<QCoro::Task<void>(TarloAudioHandler&, LibraryDao&)> edit;
    std::function<QStringList(QStringList)> expect;
    bool keepsCurrent = true;
};

// The target is a slot counted before the item is taken out, so a move towards the end lands one
// lower. Moving 2 to 5 in s0..s5 gives s0 s1 s3 s4 s2 s5, with s2 at index 4; moving 5 to 0 needs
// no correction.
inline QStringList moved(QStringList ids, int from, int to)
{
    const QString id = ids.takeAt(from);
    ids.insert(from < to ? to - 1 : to, id);
    return ids;
}

inline QList<QueueEditCase> queueEditCases()
{
    using H = TarloAudioHandler;
    using L = LibraryDao;
    auto xs = [](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            out << QStringLiteral("x%1").arg(i);
        }
        return out;
    };
    QList<QueueEditCase> cases;
    // Six songs fit in the window as a whole, while 300 leave most of the queue in the tail.
    for (int songs : {6, 300}) {
        const std::string size = std::to_string(songs);
        cases.append({"Move2To5_" + size, songs, 1, [](H& h, L&) { return h.moveQueueItem(2, 5); },
                      [](QStringList ids) { return moved(ids, 2, 5); }});
        cases.append({"Move5To0_" + size, songs, 1, [](H& h, L&) { return h.moveQueueItem(5, 0); },
                      [](QStringList ids) { return moved(ids, 5, 0); }});
        cases.append({"RemoveUpcoming_" + size, songs, 1, [](H& h, L&) { return h.removeQueueItemAt(3); },
                      [](QStringList ids) {
                          ids.removeAt(3);
                          return ids;
                      }});
        cases.append({"RemoveCurrent_" + size, songs, 1, [](H& h, L&) { return h.removeQueueItemAt(1); },
                      [](QStringList ids) {
                          ids.removeAt(1);
                          return ids;
                      },
                      false});
        cases.append({"PlayNext_" + size, songs, 1,
                      [xs](H& h, L&) { return h.playNext(xs(3)); },
                      [xs](QStringList ids) {
                          // The current song is at index 1, so the new ones take 2, 3 and 4 in
                          // their given order.
                          for (int i = 0; i < 3; ++i) {
                              ids.insert(2 + i, xs(3)[i]);
                          }
                          return ids;
                      }});
        cases.append({"AddForty_" + size, songs, 1, [xs](H& h, L&) { return h.addToQueue(xs(40)); },
                      [xs](QStringList ids) { return ids + xs(40); }});
        cases.append({"InsertRuns_" + size, songs, 1,
                      [](H& h, L& library) -> QCoro::Task<void> {
                          const QStringList a{QStringLiteral("x0")};
                          const QStringList b{QStringLiteral("x1"), QStringLiteral("x2")};
                          auto first = co_await library.getSongsByIds(a);
                          auto second = co_await library.getSongsByIds(b);
                          QList<QueueInsertRun> runs{QueueInsertRun{3, first}, QueueInsertRun{5, second}};
                          co_await h.insertQueueRuns(runs);
                      },
                      [](QStringList ids) {
                          // Both run positions count in the queue before the edit. Inserting from
                          // the back keeps index 3 valid: six songs become s0 s1 s2 x0 s3 s4 x1 x2
                          // s5.
                          ids.insert(5, QStringLiteral("x2"));
                          ids.insert(5, QStringLiteral("x1"));
                          ids.insert(3, QStringLiteral("x0"));
                          return ids;
                      }});
        cases.append({"RetainCurrent_" + size, songs, 1, [](H& h, L&) { return h.retainCurrentQueueItem(QStringLiteral("s1")); },
                      [](QStringList) { return QStringList{QStringLiteral("s1")}; }});
    }
    cases.append({"MoveTailIntoWindow_300", 300, 1, [](H& h, L&) { return h.moveQueueItem(100, 2); },
                  [](QStringList ids) { return moved(ids, 100, 2); }});
    cases.append({"RemoveTailEntry_300", 300, 1, [](H& h, L&) { return h.removeQueueItemAt(200); },
                  [](QStringList ids) {
                      ids.removeAt(200);
                      return ids;
                  }});
    // Both positions lie in the tail, so the window should not change.
    cases.append({"MoveWithinTail_300", 300, 1, [](H& h, L&) { return h.moveQueueItem(250, 100); },
                  [](QStringList ids) { return moved(ids, 250, 100); }});
    return cases;
}

inline void runEdit(TarloAudioHandler& handler, const QueueEditCase& c, LibraryDao& library)
{
    runTask(c.edit(handler, library), std::chrono::seconds(60));
}

} // namespace tarlo::test
