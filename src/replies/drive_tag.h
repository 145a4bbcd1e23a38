// " X": a blank and the drive letter a reply names: the first character of
// the line's first argument, or the prompt's drive letter.
#pragma once

const char* drive_tag();
