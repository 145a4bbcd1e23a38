// The word tables: every word the shell answers beside the reply that
// answers it. A reply that only writes fixed text is written out here as its
// lines (text(...), written by say<...> of core/shell.h); the others live in
// their own files (call(...)).
#include "replies/word_tables.h"

#include "core/shell.h"
#include "replies/animations.h"
#include "replies/crash_replies.h"
#include "replies/dialogues.h"
#include "replies/machine_replies.h"
#include "replies/sound_replies.h"

// HELP works in fixed attributes whatever the display, and returns in the
// second.
static void reply_help() {
    // The attribute is set before the text because it colours what is written after it. A fixed
    // colour is used here and not one of the shell's own such as shell.attr_normal, which is how
    // reply_chkdsk treats its blasts and its advert too.
    set_attribute(bright_white_on_black);
    // This sentence is 49 characters long, and the first green line below is padded to the same
    // 49, so change the blanks there when this wording changes.
    say<"Consult the Licensed User's Manual for more help,">();
    // say writes breaks only between its own lines and leaves the cursor behind the last one. The
    // break between two say calls therefore has to be written by hand; without it the green text
    // would carry on straight after "help,".
    new_lines(1);
    // The colour changes between two say calls because one call takes nothing but its lines and
    // cannot switch attribute halfway. Nothing is restored before the return, so code that writes
    // afterwards and wants another colour has to set it itself.
    set_attribute(light_green_on_black);
    say<"   otherwise buy a legal copy of ƒJivex first.   ",
        "            Press [F3] for Details.">();
}

// clang-format off
// One entry a line, the words in ascending byte order ("ERASE" before
// "EXE2BIN", "Z:" last). Every line ends in a backslash, so the blank line
// after the last entry ends the list.
#define COMMAND_TABLE(text, call)                                                                  \
    text(reply_append, "APPEND", "Appended.", "For permanence, use RirazAro.")                     \
    text(reply_assign, "ASSIGN", "Read the MS DOS Technical Reference.",                           \
                                 "Discuss the undocumented Memory Control Blocks.",                \
                                 "Submit your assignment tommorow.")                               \
    text(reply_attrib, "ATTRIB", "The attribute of this system indicates",                         \
                                 "that it is based on an Intel Pen-cil-tium",                      \
                                 "and the current clock speed is 250 Mhz.")                        \
    text(reply_backup, "BACKUP", "You back up, I can't move.")                                     \
    text(reply_break, "BREAK", "Broken.")                                                          \
    text(reply_cd, "CD", "Absolutely right!", "Now try EFGH etc.")                                 \
    text(reply_chcp, "CHCP", "CHCP 863", "Comment allez vous?")                                    \
    text(reply_chdir, "CHDIR", "Directory lost or stolen.",                                        \
                               "Keep all directories locked in future.")                           \
    call(reply_chkdsk, "CHKDSK")                                                                   \
    call(reply_cls, "CLS")                                                                         \
    text(reply_command, "COMMAND", "SIT!")                                                         \
    text(reply_comp, "COMP", "They look the same to me.", "Don't they to you?")                    \
    call(reply_copy, "COPY")                                                                       \
    text(reply_ctty, "CTTY", "See titty why?", "Why not?")                                         \
    text(reply_date, "DATE", "I'm free on Sunday.", "Your place or mine?")                         \
    text(reply_del, "DEL", "Incomplete or obselete command.", "Possible corrections could be:",    \
                           "Delay, Delectable, Delegate, Delete, Deliberate,",                     \
                           "Delicacy, Delicate, Delicious or Delight.")                            \
    call(reply_dir, "DIR")                                                                         \
    call(reply_diskcomp, "DISKCOMP")                                                               \
    call(reply_diskcopy, "DISKCOPY")                                                               \
    text(reply_edlin, "EDLIN", "EDLIN is not shipping as yet.", "Use something else for now.")     \
    text(reply_erase, "ERASE", "Why don't you use CP/M instead?")                                  \
    text(reply_exe2bin, "EXE2BIN", "Cannot BIN EXE too, three, for etc.")                          \
    text(reply_fastopen, "FASTOPEN", "I always open slowly.", "It's more fun.",                    \
                                     "Don't you agree?")                                           \
    text(reply_fc, "FC", "FC you, too.")                                                           \
    call(reply_fdisk, "FDISK")                                                                     \
    text(reply_find, "FIND", "YOU lost it, YOU find it.")                                          \
    call(reply_format, "FORMAT")                                                                   \
    text(reply_graftabl, "GRAFTABL", "Incompatible display adapter connector or",                  \
                                     "no monitor attatched.")                                      \
    text(reply_graphics, "GRAPHICS", "You should have bought a MAC", "if you wanted graphics.")    \
    call(reply_help, "HELP")                                                                       \
    call(reply_join, "JOIN")                                                                       \
    text(reply_keyb, "KEYB", "Keyboard now set for Japan.")                                        \
    text(reply_label, "LABEL", "Specify the correct size.")                                        \
    text(reply_md, "MD", "You got it all wrong again.", "Start with ABCD.")                        \
    text(reply_mem, "MEM", "We do not recommend DOS 4.x as yet.", "Try VREK's Peekwell instead.")  \
    text(reply_mkdir, "MKDIR", "Unable to create directory.", "Not enough room on desk.")          \
    text(reply_mode, "MODE", "All output now directed to inactive cassette port.")                 \
    call(reply_nlsfunc, "NLSFUNC")                                                                 \
    text(reply_path, "PATH", "Go North-East of South-West.")                                       \
    text(reply_print, "PRINT", "I have to. I never did learn to write.")                           \
    text(reply_prompt, "PROMPT", "Why? Did you forget your lines?")                                \
    text(reply_rd, "RD", "Please enter the absolute sector number",                                \
                         "of the location of the begining of the directory.")                      \
    text(reply_recover, "RECOVER", "Thanks, I feel much better now.")                              \
    text(reply_ren, "REN", "No Shortcuts allowed!", "Use RENAME instead.")                         \
    text(reply_rename, "RENAME", "The old name was much better.", "Request Denied.")               \
    text(reply_replace, "REPLACE", "No user replaceable parts installed.",                         \
                                   "Call an authorized dealer.")                                   \
    call(reply_restore, "RESTORE")                                                                 \
    text(reply_rmdir, "RMDIR", "Invalid path, not directory, directory not empty,",                \
                               "or directory too important to delete.")                            \
    text(reply_select, "SELECT", "I'll take the short one.")                                       \
    text(reply_set, "SET", "Use `SIT'.", "`SET' is dialect and should be avoided.")                \
    text(reply_share, "SHARE", "Now sharing the time with the CPU.", "CPU now activated.")         \
    text(reply_sort, "SORT", "I lost all the keys, Sorry!")                                        \
    call(reply_subst, "SUBST")                                                                     \
    text(reply_sys, "SYS", "How do I know where she is?")                                          \
    call(reply_time, "TIME")                                                                       \
    text(reply_tree, "TREE", "I just make programs.", "Only God can make a tree.")                 \
    call(reply_type, "TYPE")                                                                       \
    text(reply_ver, "VER", "ƒJivex Release 10.0zß", "",                                            \
                           "(C) Copyright VREK Software. All rights reversed.",                    \
                           "Designed by a committee of one, tested on nobody.")                    \
    call(reply_verify, "VERIFY")                                                                   \
    call(reply_vol, "VOL")                                                                         \
    text(reply_xcopy, "XCOPY", "X-Rated Copying is illegal.",                                      \
                               "Show me your birth certificate first.")                            \
    call(reply_drive, "Z:")                                                                        \

// Searched only when no command word matched; in this order, not sorted.
#define RETORT_TABLE(text, call)                                                                   \
    text(reply_exit, "EXIT", "Where to?")                                                          \
    text(reply_fuck, "FUCK", "I ought to slap you for talking like that!")                         \
    text(reply_please, "PLEASE", "I'm trying my level best to please you.")                        \
    text(reply_shit, "SHIT", "Ok. Now clean it up.")                                               \
    text(reply_quit, "QUIT", "NEVER!")                                                             \
    text(reply_win, "WIN", "INKVANE for WINDOWS not installed!", "Cannot launch WINDOWS",          \
                           "Press F2 for details.")

// clang-format on

#define DEFINE_TEXT(reply, word, ...)                                                              \
    static void reply() { say<__VA_ARGS__>(); }
// Stands in for DEFINE_TEXT on the call rows, whose functions already exist, either in the reply
// files included above or, for HELP, as reply_help in this file. It takes exactly a reply and a
// word, so a call row that is given lines of text by mistake does not compile instead of losing
// them silently.
#define DEFINE_NOTHING(reply, word)
// Writes one static function for each text row. The CD row, for example, becomes static void
// reply_cd() { say<"Absolutely right!", "Now try EFGH etc.">(); }, with the word itself dropped.
// This has to stand before the reply arrays, which name these functions. Two text rows may not
// share a reply name, as that would define the function twice, and a text row needs at least one
// line because say has no form without a first one.
COMMAND_TABLE(DEFINE_TEXT, DEFINE_NOTHING)
RETORT_TABLE(DEFINE_TEXT, DEFINE_NOTHING)

#define WORD_OF(reply, word, ...) word,
#define REPLY_OF(reply, word, ...) reply,

const char* const command_words[] = {COMMAND_TABLE(WORD_OF, WORD_OF) nullptr};
// Runs parallel to command_words: both arrays come from the same rows in the same order, so the
// index of a word is the index of its reply. APPEND is 0 in both, CD is 5 and CHKDSK is 8. A new
// row moves all later entries in both arrays together, so add words in the table and never in one
// array alone. Each row brings its own trailing comma, which is why nullptr follows without one.
// That last entry lines up with the null word and must not be called.
const Reply command_replies[] = {COMMAND_TABLE(REPLY_OF, REPLY_OF) nullptr};

// Walk this list from the start to its null entry, index 6 with the present rows. A search that
// counts on ascending order could miss words, since QUIT stands after a word beginning with S. A
// word that is also in COMMAND_TABLE would never be answered from here, because the command words
// are tried first, so keep the two tables free of common words.
const char* const retort_words[] = {RETORT_TABLE(WORD_OF, WORD_OF) nullptr};
// Indexed like retort_words: EXIT is 0, QUIT is 4 and WIN is 5. All the present rows are text
// rows, yet both macro arguments are still passed, so a call row can be added as long as its
// function is declared above. The replies to EXIT and QUIT write their line and return like the
// others; neither of them ends the shell.
const Reply retort_replies[] = {RETORT_TABLE(REPLY_OF, REPLY_OF) nullptr};
