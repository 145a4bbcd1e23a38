// Jivex in the user's terminal.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "core/prompt_loop.h"
#include "core/shell.h"
#include "sound/speaker.h"
#include "terminal/terminal_host.h"

int main() {
    // Without a terminal there is no screen to take over: say so and touch nothing.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("jivex: needs a terminal\n", stderr);
        return 1;
    }
    TerminalHost host(nullptr);
    std::string error;
    if (!host.take_over(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Only now: the sound device opens in the background with standard error
    // parked on /dev/null, where the line above would be lost.
    host.set_speaker(open_host_speaker());
    console_start(host);
    int status = exit_program(shell_main());
    host.give_back();
    return status;
}
