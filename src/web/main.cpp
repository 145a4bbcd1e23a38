// The page's program: the shell on the web host, from the start again each
// time the page asks for it after the end.
#include <emscripten.h>

#include "console/console.h"
#include "core/prompt_loop.h"
#include "replies/word_tables.h"
#include "web/web_host.h"

// The F1 list's words, for the page's screen reader to say each one's place.
extern "C" EMSCRIPTEN_KEEPALIVE const char* const* jivex_command_words() { return command_words; }

int main() {
    static WebHost host;
    for (;;) {
        console_start(host);
        int status = exit_program(shell_main());
        host.wait_for_restart(status);
    }
}
