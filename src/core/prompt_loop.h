// The shell: start-up and the prompt loop. Returns 0 on the exit word.
#pragma once

int shell_main();

// Splits command_line in place into line_words.
void split_line();
