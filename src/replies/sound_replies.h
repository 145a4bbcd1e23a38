// The replies that are noises: laser blasts, a growl, a beep and a siren.
#pragma once

void reply_chkdsk();  // aliens in the boot sector, shot at with laser blasts
void reply_fdisk();   // changes the prompt to drive F, with a growl
void reply_subst();   // a halted system that beeps and waits for Enter
void reply_verify();  // a data-leak siren until a key is pressed
