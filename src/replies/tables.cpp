// The word tables: every word the shell answers beside the reply that
// answers it. A reply that only writes fixed text is written out here as its
// lines (say<...>, replies/say.h); the others live in their own files.
#include "core/shell.h"
#include "replies/crash_replies.h"
#include "replies/say.h"
#include "replies/sound_replies.h"

// HELP works in fixed attributes whatever the display, and returns at 10.
static void reply_help() {
    set_attribute(15);
    say<"Consult the Licensed User's Manual for more help,">();
    new_lines(1);
    set_attribute(10);
    say<"   otherwise buy a legal copy of ƒJivex first.   ",
        "            Press [F3] for Details.">();
}

// clang-format off
// One entry a line, the words in ascending byte order ("ERASE" before
// "EXE2BIN", "Z:" last). A reply in parentheses may hold commas; every line
// ends in a backslash, so the blank line after the last entry ends the list.
#define COMMAND_TABLE(entry)                                                                       \
    entry("APPEND",   (say<"Appended.", "For permanence, use RirazAro.">))                         \
    entry("ASSIGN",   (say<"Read the MS DOS Technical Reference.",                                 \
                           "Discuss the undocumented Memory Control Blocks.",                      \
                           "Submit your assignment tommorow.">))                                   \
    entry("ATTRIB",   (say<"The attribute of this system indicates",                               \
                           "that it is based on an Intel Pen-cil-tium",                            \
                           "and the current clock speed is 250 Mhz.">))                            \
    entry("BACKUP",   (say<"You back up, I can't move.">))                                         \
    entry("BREAK",    (say<"Broken.">))                                                            \
    entry("CD",       (say<"Absolutely right!", "Now try EFGH etc.">))                             \
    entry("CHCP",     (say<"CHCP 863", "Comment allez vous?">))                                    \
    entry("CHDIR",    (say<"Directory lost or stolen.",                                            \
                           "Keep all directories locked in future.">))                             \
    entry("CHKDSK",   reply_chkdsk)                                                                \
    entry("COMMAND",  (say<"SIT!">))                                                               \
    entry("COMP",     (say<"They look the same to me.", "Don't they to you?">))                    \
    entry("CTTY",     (say<"See titty why?", "Why not?">))                                         \
    entry("DATE",     (say<"I'm free on Sunday.", "Your place or mine?">))                         \
    entry("DEL",      (say<"Incomplete or obselete command.",                                      \
                           "Possible corrections could be:",                                       \
                           "Delay, Delectable, Delegate, Delete, Deliberate,",                     \
                           "Delicacy, Delicate, Delicious or Delight.">))                          \
    entry("DISKCOPY", reply_diskcopy)                                                              \
    entry("EDLIN",    (say<"EDLIN is not shipping as yet.", "Use something else for now.">))       \
    entry("ERASE",    (say<"Why don't you use CP/M instead?">))                                    \
    entry("EXE2BIN",  (say<"Cannot BIN EXE too, three, for etc.">))                                \
    entry("FASTOPEN", (say<"I always open slowly.", "It's more fun.", "Don't you agree?">))        \
    entry("FC",       (say<"FC you, too.">))                                                       \
    entry("FDISK",    reply_fdisk)                                                                 \
    entry("FIND",     (say<"YOU lost it, YOU find it.">))                                          \
    entry("GRAFTABL", (say<"Incompatible display adapter connector or",                            \
                           "no monitor attatched.">))                                              \
    entry("GRAPHICS", (say<"You should have bought a MAC", "if you wanted graphics.">))            \
    entry("HELP",     reply_help)                                                                  \
    entry("JOIN",     reply_join)                                                                  \
    entry("KEYB",     (say<"Keyboard now set for Japan.">))                                        \
    entry("LABEL",    (say<"Specify the correct size.">))                                          \
    entry("MD",       (say<"You got it all wrong again.", "Start with ABCD.">))                    \
    entry("MEM",      (say<"We do not recommend DOS 4.x as yet.",                                  \
                           "Try VREK's Peekwell instead.">))                                       \
    entry("MKDIR",    (say<"Unable to create directory.", "Not enough room on desk.">))            \
    entry("MODE",     (say<"All output now directed to inactive cassette port.">))                 \
    entry("NLSFUNC",  reply_nlsfunc)                                                               \
    entry("PATH",     (say<"Go North-East of South-West.">))                                       \
    entry("PRINT",    (say<"I have to. I never did learn to write.">))                             \
    entry("PROMPT",   (say<"Why? Did you forget your lines?">))                                    \
    entry("RD",       (say<"Please enter the absolute sector number",                              \
                           "of the location of the begining of the directory.">))                  \
    entry("RECOVER",  (say<"Thanks, I feel much better now.">))                                    \
    entry("REN",      (say<"No Shortcuts allowed!", "Use RENAME instead.">))                       \
    entry("RENAME",   (say<"The old name was much better.", "Request Denied.">))                   \
    entry("REPLACE",  (say<"No user replaceable parts installed.",                                 \
                           "Call an authorized dealer.">))                                         \
    entry("RESTORE",  reply_restore)                                                               \
    entry("RMDIR",    (say<"Invalid path, not directory, directory not empty,",                    \
                           "or directory too important to delete.">))                              \
    entry("SELECT",   (say<"I'll take the short one.">))                                           \
    entry("SET",      (say<"Use `SIT'.", "`SET' is dialect and should be avoided.">))              \
    entry("SHARE",    (say<"Now sharing the time with the CPU.", "CPU now activated.">))           \
    entry("SORT",     (say<"I lost all the keys, Sorry!">))                                        \
    entry("SUBST",    reply_subst)                                                                 \
    entry("SYS",      (say<"How do I know where she is?">))                                        \
    entry("TREE",     (say<"I just make programs.", "Only God can make a tree.">))                 \
    entry("VER",      (say<"ƒJivex Release 10.0zß", "",                                            \
                           "(C) Copyright VREK Software. All rights reversed.",                    \
                           "Designed by a committee of one, tested on nobody.">))                  \
    entry("VERIFY",   reply_verify)                                                                \
    entry("XCOPY",    (say<"X-Rated Copying is illegal.",                                          \
                           "Show me your birth certificate first.">))                              \

// Searched only when no command word matched; in this order, not sorted.
#define RETORT_TABLE(entry)                                                                        \
    entry("EXIT",     (say<"Where to?">))                                                          \
    entry("FUCK",     (say<"I ought to slap you for talking like that!">))                         \
    entry("PLEASE",   (say<"I'm trying my level best to please you.">))                            \
    entry("SHIT",     (say<"Ok. Now clean it up.">))                                               \
    entry("QUIT",     (say<"NEVER!">))                                                             \
    entry("WIN",      (say<"INKVANE for WINDOWS not installed!", "Cannot launch WINDOWS",          \
                           "Press F2 for details.">))                                              \
// clang-format on

#define WORD_OF(word, reply) word,
#define REPLY_OF(word, reply) reply,

const char* const command_words[] = {COMMAND_TABLE(WORD_OF) nullptr};
const Reply command_replies[] = {COMMAND_TABLE(REPLY_OF) nullptr};

const char* const retort_words[] = {RETORT_TABLE(WORD_OF) nullptr};
const Reply retort_replies[] = {RETORT_TABLE(REPLY_OF) nullptr};
