// The replies that ask the user something first.
#pragma once

void reply_copy();  // COPY: a password that nothing checks
void reply_time();  // TIME: the real time, and no new one accepted
void reply_dir();   // DIR: lists real names and claims to have deleted them
