/*
 * Builds the drive tag in one static buffer that each call overwrites.
 */
#include "replies/drive_tag.h"

#include "core/shell.h"

const char* drive_tag() {
    static char tag[3];
    tag[0] = ' ';
    tag[1] = shell.line_words[1] ? shell.line_words[1][0] : shell.prompt_text[1];
    tag[2] = 0;
    return tag;
}
