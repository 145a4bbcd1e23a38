// The replies that move on the screen.
#pragma once

void reply_cls();       // CLS: the screen full of product names
void reply_diskcomp();  // DISKCOMP: a line of dashes under a flickering cursor
void reply_format();    // FORMAT: refuses diskettes, counts fake cylinders
