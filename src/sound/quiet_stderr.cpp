/*
 * Redirects fd 2 for the whole process, its count and saved copy guarded by one mutex.
 */
#include "sound/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

bool QuietStderr::park() {
    std::lock_guard lock(mutex);
    if (holders > 0) return ++holders, true;
    // From 3 up, so the copy never lands on a closed 0, 1 or 2.
    saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    int null = saved >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null < 0 || dup2(null, 2) < 0) {
        if (null >= 0) close(null);
        if (saved >= 0) close(saved);
        return false;
    }
    close(null);
    holders = 1;
    return true;
}

void QuietStderr::unpark() {
    std::lock_guard lock(mutex);
    // From 2 holders to 1, fd 2 stays parked.
    if (--holders > 0) return;
    dup2(saved, 2);
    close(saved);
}
