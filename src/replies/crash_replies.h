// The fake system crashes: a message, a key, the crash noise, then a wait.
#pragma once

void reply_diskcopy();  // destroyed control blocks; the text stays, Enter ends it
void reply_join();      // the CPU joined to the reset line; a blank screen
void reply_nlsfunc();   // total system failure; a blank screen
void reply_restore();   // a general failure; any key ends it
