#include "replies/sound_replies.h"

#include "core/shell.h"
#include "replies/drive_tag.h"
#include "replies/sound.h"
#include "replies/waits.h"

void reply_chkdsk() {
    say<"Alien viruses detected in the BOOT SECTOR of Drive">();
    put_string(drive_tag());
    new_lines(1);
    say<"Attempting to eliminate aliens with laser blasts.">();
    new_lines(2);
    set_attribute(bright_white_on_black);  // the blasts, in every mode
    for (int blast = 0; blast < 12; ++blast) {
        put_string("↓"_cp);
        for (std::uint16_t hz = 5000; hz >= 500; hz -= 500) tone(hz, 20, 0);
        speaker_off();
    }
    new_lines(1);
    set_attribute(shell.attr_alert);
    say<"Unsuccessful.">();
    new_lines(2);
    set_attribute(light_green_on_black);  // the advert, in every mode
    say<"Buy The Scrubnik from VREK TODAY!!!", "              Press [F3] for Details.">();
}

void reply_fdisk() {
    shell.prompt_text[1] = 'F';
    say<"Changing to disk F at Owner's Risk.">();
    // The speaker ignores 18 Hz and less: the growl starts after 180 ms of silence.
    for (std::uint16_t hz = 10; hz <= 99; ++hz) tone(hz, 20, 0);
    speaker_off();
}

void reply_subst() {
    say<"Substitution too complex.", "Parser stack overflow...", "System Halted.">();
    set_cursor_shape(CursorShape::none);
    tone(1000, 3000, 1);
    wait_for_enter();
}

void reply_verify() {
    say<"Serious Data Leak detected.", "Get a good plumber to fix it.">();
    // The test comes first: a key already waiting stops the siren before any
    // sound. A break that the test notices stops it as a key would, and
    // get_key then takes the break's Enter in place of a key, so nothing of
    // it reaches the next prompt.
    while (!key_ready() && !shell.break_flag) {
        for (std::uint16_t hz = 200; hz <= 512; hz += 64) tone(hz, 10, 0);
        speaker_off();
        delay_ms(640);
    }
    get_key();
}
