// Standard error on /dev/null while any device thread runs a sound library:
// what the libraries print would land on the screen. fd 2 may be the
// terminal itself, so it is kept under another number and put back, not
// reopened. Without a descriptor to spare (a low limit on open files) it
// cannot be parked, and the libraries are not run at all.
#pragma once

#include <mutex>

class QuietStderr {
  public:
    QuietStderr() { renew(); }
    ~QuietStderr() { lift(); }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

    bool parked() const { return parked_; }
    // Parked again after lift(); false if that cannot be.
    bool renew() {
        if (!parked_) parked_ = park();
        return parked_;
    }
    void lift() {
        if (parked_) unpark();
        parked_ = false;
    }

  private:
    // Counted: the first holder parks it, the last puts it back.
    static bool park();
    static void unpark();

    bool parked_ = false;
    static inline std::mutex mutex;
    static inline int holders = 0;
    static inline int saved = -1;
};
