// The page's program: the shell on the web host, from the start again each
// time the page asks for it after the end.
#include <emscripten.h>

#include "console/console.h"
#include "core/prompt_loop.h"
#include "web/web_host.h"

int main() {
    static WebHost host;
    for (;;) {
        console_start(host);
        int status = exit_program(shell_main());
        host.wait_for_restart(status);
    }
}
