#pragma once

// A relay on 127.0.0.1 in front of an HTTP server that passes every byte
// through as it comes and notes each request's target ("/rest/getArtist.view?...")
// with the times of day it arrived and its answer ended, so that a
// benchmark can send the same requests again by itself and tell the time
// spent on the server from the time the client spent between requests. It runs on a thread of its own: the benchmark's
// own thread may block on a child's output meanwhile.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tarlo::bench {

class RequestRecordingRelay {
public:
    struct Request {
        // Milliseconds since the start of the day, local time, as the
        // program's log lines give it.
        qint64 atMs = 0;
        // When the last byte of the answer passed; 0 while it has not (or
        // when the answer's length could not be told).
        qint64 answeredMs = 0;
        QByteArray target;
    };

    explicit RequestRecordingRelay(QUrl upstream)
        : upstream_(std::move(upstream))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(listener_, 64) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~RequestRecordingRelay()
    {
        if (thread_.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
            thread_.join();
        }
        for (const int fd : {listener_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    RequestRecordingRelay(const RequestRecordingRelay&) = delete;
    RequestRecordingRelay& operator=(const RequestRecordingRelay&) = delete;

    bool listening() const { return port_ != 0; }
    QUrl baseUrl() const
    {
        QUrl url = upstream_;
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port_);
        return url;
    }

    // The requests that arrived from `fromMs` to `toMs` (times of day).
    QList<Request> requestsBetween(qint64 fromMs, qint64 toMs) const
    {
        const std::lock_guard lock(mutex_);
        QList<Request> found;
        for (const Request& request : requests_) {
            if (request.atMs >= fromMs && request.atMs <= toMs) {
                found.append(request);
            }
        }
        return found;
    }

private:
    struct Pair {
        int client = -1;
        int upstream = -1;
        // The client's bytes of a request head not yet complete, and the
        // body bytes still to pass before the next head.
        QByteArray head;
        qint64 bodyLeft = 0;
        // The same for the server's answers, and the requests (indexes into
        // requests_) still waiting for theirs, oldest first.
        QByteArray answerHead;
        qint64 answerLeft = 0;
        QList<qsizetype> waiting;
    };

    int connectUpstream() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(upstream_.port(80)));
        ::inet_pton(AF_INET, upstream_.host().toLatin1().constData(), &address.sin_addr);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return -1;
        }
        return fd;
    }

    static void noDelay(int fd)
    {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }

    static bool sendAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= sent;
        }
        return true;
    }

    static qint64 contentLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                return line.mid(15).trimmed().toLongLong();
            }
        }
        return 0;
    }

    // Notes the request heads that the client's bytes complete.
    void noteRequests(Pair& pair, const char* data, qint64 size)
    {
        qint64 at = 0;
        while (at < size) {
            if (pair.bodyLeft > 0) {
                const qint64 skipped = std::min(pair.bodyLeft, size - at);
                pair.bodyLeft -= skipped;
                at += skipped;
                continue;
            }
            pair.head.append(data + at, size - at);
            at = size;
            const qsizetype end = pair.head.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = pair.head.left(end);
            const QByteArray rest = pair.head.mid(end + 4);
            pair.head.clear();
            pair.bodyLeft = contentLength(head);
            {
                const std::lock_guard lock(mutex_);
                pair.waiting.append(requests_.size());
                requests_.append({QTime::currentTime().msecsSinceStartOfDay(), 0,
                                  head.left(head.indexOf('\n')).trimmed().split(' ').value(1)});
            }
            noteRequests(pair, rest.constData(), rest.size());
            return;
        }
    }

    // Notes the ends of the answers that the server's bytes complete.
    void noteAnswers(Pair& pair, const char* data, qint64 size)
    {
        qint64 at = 0;
        while (at < size) {
            if (pair.answerLeft > 0) {
                const qint64 passed = std::min(pair.answerLeft, size - at);
                pair.answerLeft -= passed;
                at += passed;
                if (pair.answerLeft == 0) {
                    answered(pair);
                }
                continue;
            }
            pair.answerHead.append(data + at, size - at);
            at = size;
            const qsizetype end = pair.answerHead.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = pair.answerHead.left(end);
            const QByteArray rest = pair.answerHead.mid(end + 4);
            pair.answerHead.clear();
            pair.answerLeft = contentLength(head);
            if (pair.answerLeft == 0) {
                answered(pair);
            }
            noteAnswers(pair, rest.constData(), rest.size());
            return;
        }
    }

    void answered(Pair& pair)
    {
        if (pair.waiting.isEmpty()) {
            return;
        }
        const std::lock_guard lock(mutex_);
        requests_[pair.waiting.takeFirst()].answeredMs = QTime::currentTime().msecsSinceStartOfDay();
    }

    void run()
    {
        std::vector<Pair> pairs;
        char buffer[65536];
        while (true) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Pair& pair : pairs) {
                watched.push_back({pair.client, POLLIN, 0});
                watched.push_back({pair.upstream, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                continue;
            }
            if (watched[0].revents) {
                break;
            }
            std::vector<bool> closed(pairs.size(), false);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                for (const bool fromClient : {true, false}) {
                    const pollfd& polled = watched[2 + 2 * i + (fromClient ? 0 : 1)];
                    if (closed[i] || !(polled.revents & (POLLIN | POLLHUP | POLLERR))) {
                        continue;
                    }
                    Pair& pair = pairs[i];
                    const ssize_t got = ::recv(polled.fd, buffer, sizeof(buffer), 0);
                    if (got <= 0) {
                        closed[i] = true;
                        continue;
                    }
                    // Passed on before the answer's end is noted: the client
                    // has it at that time.
                    closed[i] = !sendAll(fromClient ? pair.upstream : pair.client, buffer, got);
                    if (fromClient) {
                        noteRequests(pair, buffer, got);
                    } else {
                        noteAnswers(pair, buffer, got);
                    }
                }
            }
            for (std::size_t i = pairs.size(); i-- > 0;) {
                if (closed[i]) {
                    ::close(pairs[i].client);
                    ::close(pairs[i].upstream);
                    pairs.erase(pairs.begin() + qsizetype(i));
                }
            }
            if (watched[1].revents & POLLIN) {
                const int client = ::accept(listener_, nullptr, nullptr);
                const int upstream = client >= 0 ? connectUpstream() : -1;
                if (upstream < 0) {
                    if (client >= 0) {
                        ::close(client);
                    }
                    continue;
                }
                noDelay(client);
                noDelay(upstream);
                pairs.push_back({client, upstream, {}, 0, {}, 0, {}});
            }
        }
        for (const Pair& pair : pairs) {
            ::close(pair.client);
            ::close(pair.upstream);
        }
    }

    QUrl upstream_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<Request> requests_;
};

} // namespace tarlo::bench
