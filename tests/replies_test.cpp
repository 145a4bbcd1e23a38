// The word tables and the fixed-text replies, typed at the prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/shell.h"
#include "replies/word_tables.h"
#include "test_host.h"
#include "text_attribute.h"

namespace {

// One row of an expected reply. A row given as text alone, such as {"Broken."}, keeps the default
// attribute 0x0B, while HELP's rows give 15 and 10 themselves. answered() uses only the text, so a
// test has to compare the attribute separately, row by row.
struct Line {
    std::string text;
    int attr = 0x0B;  // attr_reply
};

// The word is typed in mixed case so that the lookup has to ignore case. The prompt's row shows it
// as typed, so answered() needs this spelling and not the table's capitals.
struct FixedReply {
    const char* typed;
    std::vector<Line> lines;
};

// Holds 45 of the command words and the six retort words; the other 17 command words, such as DIR,
// COPY and FORMAT, have no entry. The texts are compared character for character, spelling
// included, so a change here must go together with one in the reply itself.
const std::vector<FixedReply> fixed_replies = {
    {"Append", {{"Appended."}, {"For permanence, use RirazAro."}}},
    {"aSSIGN",
     {{"Read the MS DOS Technical Reference."},
      {"Discuss the undocumented Memory Control Blocks."},
      {"Submit your assignment tommorow."}}},
    {"attriB",
     {{"The attribute of this system indicates"},
      {"that it is based on an Intel Pen-cil-tium"},
      {"and the current clock speed is 250 Mhz."}}},
    {"BackUp", {{"You back up, I can't move."}}},
    {"bREAK", {{"Broken."}}},
    {"cD", {{"Absolutely right!"}, {"Now try EFGH etc."}}},
    {"Chcp", {{"CHCP 863"}, {"Comment allez vous?"}}},
    {"chDir", {{"Directory lost or stolen."}, {"Keep all directories locked in future."}}},
    {"ComMand", {{"SIT!"}}},
    {"comp", {{"They look the same to me."}, {"Don't they to you?"}}},
    {"cTTy", {{"See titty why?"}, {"Why not?"}}},
    {"Date", {{"I'm free on Sunday."}, {"Your place or mine?"}}},
    {"dEl",
     {{"Incomplete or obselete command."},
      {"Possible corrections could be:"},
      {"Delay, Delectable, Delegate, Delete, Deliberate,"},
      {"Delicacy, Delicate, Delicious or Delight."}}},
    {"Edlin", {{"EDLIN is not shipping as yet."}, {"Use something else for now."}}},
    {"erASE", {{"Why don't you use CP/M instead?"}}},
    {"exe2Bin", {{"Cannot BIN EXE too, three, for etc."}}},
    {"FastOpen", {{"I always open slowly."}, {"It's more fun."}, {"Don't you agree?"}}},
    {"fc", {{"FC you, too."}}},
    {"fINd", {{"YOU lost it, YOU find it."}}},
    {"GrafTabl", {{"Incompatible display adapter connector or"}, {"no monitor attatched."}}},
    {"graphicS", {{"You should have bought a MAC"}, {"if you wanted graphics."}}},
    {"hElp",
     {{"Consult the Licensed User's Manual for more help,", 15},
      {"   otherwise buy a legal copy of ƒJivex first.", 10},
      {"            Press [F3] for Details.", 10}}},
    {"keyB", {{"Keyboard now set for Japan."}}},
    {"Label", {{"Specify the correct size."}}},
    {"mD", {{"You got it all wrong again."}, {"Start with ABCD."}}},
    {"Mem", {{"We do not recommend DOS 4.x as yet."}, {"Try VREK's Peekwell instead."}}},
    {"mkDIR", {{"Unable to create directory."}, {"Not enough room on desk."}}},
    {"modE", {{"All output now directed to inactive cassette port."}}},
    {"Path", {{"Go North-East of South-West."}}},
    {"pRINT", {{"I have to. I never did learn to write."}}},
    {"PrOmPt", {{"Why? Did you forget your lines?"}}},
    {"rd",
     {{"Please enter the absolute sector number"},
      {"of the location of the begining of the directory."}}},
    {"Recover", {{"Thanks, I feel much better now."}}},
    {"reN", {{"No Shortcuts allowed!"}, {"Use RENAME instead."}}},
    {"ReName", {{"The old name was much better."}, {"Request Denied."}}},
    {"rePLACE", {{"No user replaceable parts installed."}, {"Call an authorized dealer."}}},
    {"RmDir",
     {{"Invalid path, not directory, directory not empty,"},
      {"or directory too important to delete."}}},
    {"Select", {{"I'll take the short one."}}},
    {"sEt", {{"Use `SIT'."}, {"`SET' is dialect and should be avoided."}}},
    {"sharE", {{"Now sharing the time with the CPU."}, {"CPU now activated."}}},
    {"SoRt", {{"I lost all the keys, Sorry!"}}},
    {"sYS", {{"How do I know where she is?"}}},
    {"Tree", {{"I just make programs."}, {"Only God can make a tree."}}},
    {"vER",
     {{"ƒJivex Release 10.0zß"},
      {""},
      {"(C) Copyright VREK Software. All rights reversed."},
      {"Designed by a committee of one, tested on nobody."}}},
    {"xCopy", {{"X-Rated Copying is illegal."}, {"Show me your birth certificate first."}}},
    {"Exit", {{"Where to?"}}},
    {"fUCK", {{"I ought to slap you for talking like that!"}}},
    {"Please", {{"I'm trying my level best to please you."}}},
    {"shiT", {{"Ok. Now clean it up."}}},
    {"qUIT", {{"NEVER!"}}},
    {"Win",
     {{"INKVANE for WINDOWS not installed!"},
      {"Cannot launch WINDOWS"},
      {"Press F2 for details."}}},
};

// The screen after typing one line at the first prompt: the line, the
// editor's line break, the lookup's, the reply, one empty row and the prompt.
std::string answered(const std::string& typed, const std::vector<Line>& lines) {
    // For "bREAK" the result is row 1 "[C:\]bREAK", row 2 empty, row 3 "Broken.", row 4 empty and
    // row 5 the next prompt.
    std::string out = "[C:\\]" + typed + "\n";
    // The line break goes before each text, so an empty line still takes up a row, as VER's second
    // line does.
    for (const Line& line : lines) out += "\n" + line.text;
    return out + "\n\n[C:\\]";
}

// Compares the whole screen for the text first, then the attributes, which the screen text doesn't
// carry.
TEST(FixedReplies, EveryWordWritesItsLinesInItsAttributes) {
    // The loop would pass just as well with an entry missing, so the count is fixed first: 45
    // command words and 6 retorts. A new entry has to raise it.
    ASSERT_EQ(fixed_replies.size(), 51u);
    for (const FixedReply& reply : fixed_replies) {
        SCOPED_TRACE(reply.typed);
        // A fresh host and run for each word put the prompt back on row 1, which the row numbers
        // below rely on.
        TestHost host;
        host.line(reply.typed);
        RunResult result = run_shell(host);
        // The script holds no exit word, so the run stops because the keys are used up and not
        // because the shell ended.
        EXPECT_FALSE(result.ended);
        EXPECT_EQ(screen_text(), answered(reply.typed, reply.lines));
        for (std::size_t i = 0; i < reply.lines.size(); ++i) {
            // Row 1 is the typed line and row 2 is empty, so DEL's four lines stand on rows 3 to
            // 6.
            int y = 3 + static_cast<int>(i);
            // VER's second line has no character whose attribute could be read; the screen
            // comparison above has already checked that its row is empty.
            if (reply.lines[i].text.empty()) continue;
            EXPECT_EQ(text_attribute(y), reply.lines[i].attr) << "row " << y;
        }
        // One empty row separates reply and prompt: a single line puts the prompt on row 5, DEL's
        // four lines put it on row 8.
        int prompt_row = 3 + static_cast<int>(reply.lines.size()) + 1;
        EXPECT_EQ(text_attribute(prompt_row), 0x03);  // attr_normal, colour
    }
}

// The mode changes attr_normal, but HELP's 15 and 10 must come out the same. The prompt and an
// unwritten cell are checked beside them to show that the mode did take effect.
TEST(FixedReplies, HelpUsesFixedAttributesInEveryMode) {
    struct Case {
        int mode;
        int normal;
    };
    // The two modes without colour share 0x07, so only the first case expects the prompt in 0x03.
    for (Case c : {Case{mode_co80, 0x03}, Case{mode_mono, 0x07}, Case{mode_bw80, 0x07}}) {
        SCOPED_TRACE(c.mode);
        TestHost host;
        host.mode = c.mode;
        host.line("help");
        run_shell(host);
        EXPECT_EQ(row_trimmed(3), "Consult the Licensed User's Manual for more help,");
        EXPECT_EQ(text_attribute(3), 15);
        // Both the leading and the trailing blanks of the second line are written.
        EXPECT_EQ(text_at(1, 4, 49), "   otherwise buy a legal copy of ƒJivex first.   ");
        // The 49 cells are 3 blanks, 43 characters and 3 blanks. A written blank and a cleared
        // cell read the same as text, so only the attribute shows how far the line was written.
        EXPECT_EQ(attrs_text(1, 4, 49),
                  "0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A "
                  "0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A "
                  "0A 0A 0A 0A 0A 0A 0A 0A 0A");
        EXPECT_EQ(attr_at(50, 4), c.normal);  // not written: the cleared screen
        EXPECT_EQ(text_attribute(5), 10);
        // The reply takes rows 3 to 5 and row 6 stays empty.
        EXPECT_EQ(row_trimmed(7), "[C:\\]");
        EXPECT_EQ(text_attribute(7), c.normal);
    }
}

// Words that only look like table words, and lines whose separators cut a
// table word out of them.
TEST(Lookup, WholeWordsOnly) {
    // DI, HEL and VE stop short of a table word, while DIRX, HELPME, windows and quitter run past
    // one, so a prefix match in either direction would answer some of them. In the last four cases
    // a separator ends the word, and the rest of the line doesn't matter.
    struct Case {
        const char* typed;
        const char* first_line;
        int attr;
    };
    const Case cases[] = {
        {"DI", "Bad command or file name.", 0x0C},
        {"DIRX", "Bad command or file name.", 0x0C},
        {"HELPME", "Bad command or file name.", 0x0C},
        {"HEL", "Bad command or file name.", 0x0C},
        {"VE", "Bad command or file name.", 0x0C},
        {"windows", "Bad command or file name.", 0x0C},
        {"quitter", "Bad command or file name.", 0x0C},
        {"CD..", "Absolutely right!", 0x0B},
        {"MD\\TEMP", "You got it all wrong again.", 0x0B},
        {"ver/?", "ƒJivex Release 10.0zß", 0x0B},
        {"tree -x", "I just make programs.", 0x0B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestHost host;
        host.line(c.typed);
        run_shell(host);
        // Replies and the error message both begin on row 3, so one row is enough to tell which of
        // them was written.
        EXPECT_EQ(row_trimmed(3), c.first_line);
        EXPECT_EQ(text_attribute(3), c.attr);
    }
}

TEST(Lookup, ExitAndQuitOnlyAnswer) {
    TestHost host;
    // The third line shows that the shell still reads and answers after both words.
    host.line("exit").line("QUIT").line("fc");
    RunResult result = run_shell(host);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(screen_text(), "[C:\\]exit\n\nWhere to?\n\n"
                             "[C:\\]QUIT\n\nNEVER!\n\n"
                             "[C:\\]fc\n\nFC you, too.\n\n"
                             "[C:\\]");
}

// Every command word, in byte order.
const std::vector<std::string> every_command_word = {
    "APPEND", "ASSIGN",   "ATTRIB",   "BACKUP",   "BREAK",    "CD",      "CHCP",     "CHDIR",
    "CHKDSK", "CLS",      "COMMAND",  "COMP",     "COPY",     "CTTY",    "DATE",     "DEL",
    "DIR",    "DISKCOMP", "DISKCOPY", "EDLIN",    "ERASE",    "EXE2BIN", "FASTOPEN", "FC",
    "FDISK",  "FIND",     "FORMAT",   "GRAFTABL", "GRAPHICS", "HELP",    "JOIN",     "KEYB",
    "LABEL",  "MD",       "MEM",      "MKDIR",    "MODE",     "NLSFUNC", "PATH",     "PRINT",
    "PROMPT", "RD",       "RECOVER",  "REN",      "RENAME",   "REPLACE", "RESTORE",  "RMDIR",
    "SELECT", "SET",      "SHARE",    "SORT",     "SUBST",    "SYS",     "TIME",     "TREE",
    "TYPE",   "VER",      "VERIFY",   "VOL",      "XCOPY",    "Z:"};
// These stand in the table's own order, which is not byte order: SHIT comes before QUIT. The
// comparison in the Invariants test fixes that order.
const std::vector<std::string> every_retort_word = {"EXIT", "FUCK", "PLEASE",
                                                    "SHIT", "QUIT", "WIN"};

// Walks two parallel tables by one index and returns the words. The word table's null alone ends
// the walk, so replies needs an entry for each word and a null after them.
std::vector<std::string> words_of(const char* const table[], const Reply replies[]) {
    std::vector<std::string> words;
    int i = 0;
    for (; table[i]; ++i) {
        // GoogleTest's ASSERT macros return without a value and can't be used in a function that
        // returns one, hence EXPECT.
        EXPECT_NE(replies[i], nullptr) << table[i];
        words.emplace_back(table[i]);
    }
    // i is declared outside the loop because its final value is the index where both tables must
    // have their null.
    EXPECT_EQ(replies[i], nullptr) << "the replies end where the words do";
    return words;
}

TEST(WordTables, Invariants) {
    std::vector<std::string> commands = words_of(command_words, command_replies);
    std::vector<std::string> retorts = words_of(retort_words, retort_replies);

    // Each word is compared with the one before it, so the loop starts at 1. A result strictly
    // below 0 rules out equal neighbours as well as a wrong order.
    for (std::size_t i = 1; i < commands.size(); ++i)
        EXPECT_LT(std::strcmp(commands[i - 1].c_str(), commands[i].c_str()), 0)
            << commands[i - 1] << " before " << commands[i];
    std::set<std::string> all(commands.begin(), commands.end());
    EXPECT_EQ(all.size(), commands.size()) << "a command word twice";
    // insert() reports false in second when the word is already there, so this catches a retort
    // that is also a command word, or one listed twice.
    for (const std::string& word : retorts) EXPECT_TRUE(all.insert(word).second) << word;
    // The exit word must have no reply of its own; the prompt loop tests expect it to be answered
    // as an unknown word when it isn't at the start of the line.
    EXPECT_FALSE(all.contains(exit_word));

    // The checks above would still pass if a word were swapped for another in the right place, so
    // the contents are compared too. Adding a word means changing the list and the count below.
    EXPECT_EQ(commands, every_command_word);
    EXPECT_EQ(retorts, every_retort_word);
    EXPECT_EQ(commands.size(), 62u);
    EXPECT_EQ(retorts.size(), 6u);
}

}  // namespace
