// The machine's state, shared by the console's own source files only.
#pragma once

#include <vector>

#include "console/console.h"

struct ConsoleState {
    Host* host = nullptr;
    TextScreen screen;
    bool screen_changed = true;  // since the host was last shown the screen

    // The text window, in screen coordinates.
    int left = 1, top = 1, right = screen_columns, bottom = screen_rows;
    int attribute = 0x07;
    int start_attribute = 0x07;  // found under the cursor at start
    int mode = mode_co80;
    int last_mode = mode_co80;

    int pending_scan_code = -1;  // the second byte of an extended key

    BreakHandler break_hook = nullptr;
    CriticalErrorHandler critical_error_hook = nullptr;
    void (*exit_procs[max_exit_procs])() = {};
    int exit_proc_count = 0;

    unsigned random_state = 1;
    std::vector<DirEntry> found;  // matches of the current directory search
};

extern ConsoleState machine;

// Shows the screen to the host if it changed; called before every wait.
void show_screen();
