#include "replies/crash_replies.h"

#include "core/shell.h"
#include "replies/sound.h"
#include "replies/waits.h"

void reply_diskcopy() {
    say<"Fatal Error!!!", "", "No disk installed at that location.",
        "DOS Disk Control Blocks Destroyed.", "Press ¢ to continue or any other key to",
        "launch an emergency system crash.">();
    wait_for_any_key();  // never compared: the ¢ key crashes like any other
    set_cursor_shape(CursorShape::none);
    crash_noise();
    wait_for_enter();
}

// The crash of JOIN and NLSFUNC: the cursor goes before the key, and the
// noise leaves an empty screen with the next prompt in its top left corner.
static void crash_to_blank_screen() {
    set_cursor_shape(CursorShape::none);
    wait_for_any_key();
    crash_noise();
    set_attribute(shell.attr_normal);
    clear_window();
    shell.screen_cleared = 1;
    wait_for_enter();
}

void reply_join() {
    say<"CPU now joined to the RESET LINE.", "Press any key for a system crash.">();
    crash_to_blank_screen();
}

void reply_nlsfunc() {
    say<"What's that supposed to mean?", "Total system failure.">();
    crash_to_blank_screen();
}

void reply_restore() {
    say<"General Failure Reading Drive Z", "Crash, Reboot, Halt?">();
    wait_for_any_key();
    set_cursor_shape(CursorShape::none);
    crash_noise();
    wait_for_any_key();
}
