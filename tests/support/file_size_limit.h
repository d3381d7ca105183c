#pragma once

#include <csignal>

#include <sys/resource.h>

namespace tarlo::test {

// While armed, every write past a few bytes of a file fails with EFBIG, as
// writes to a full disk fail with ENOSPC; needs no privileges. SIGXFSZ is
// ignored for the fixture's life so the failure reaches the writer.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Armed after the files the test starts from are in place.
    bool arm(rlim_t bytes = 4)
    {
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    void disarm() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

} // namespace tarlo::test
