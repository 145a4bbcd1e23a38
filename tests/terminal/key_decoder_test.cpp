// What terminals send for keys, turned into DOS key codes.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The bytes, fed in pieces as separate reads; "" stands for a pause in
// which nothing more came. A pause ends every case. The keys, and the
// reports handed on.
struct Decoded {
    // A character comes out as its code page 437 byte, below 0x100. Keys without a character have
    // codes above that: in the tables below Up is 0x148 and Alt+A is 0x11E.
    std::vector<int> keys;
    // Held without the introducer: the bytes ESC [ ?69;2$y are expected here as "?69;2$y".
    std::vector<std::string> reports;
};
// One decoder takes all the reads of a case, so what one read leaves unfinished carries over into
// the next: "\xc2" and then "\xa2" give the single key 0x9B. A pause between reads breaks that:
// "\xe2\x96", "", "A" gives just 'A'.
Decoded decode_all(const char* type, const std::vector<std::string>& reads) {
    Decoded out;
    // The report arrives as a view, so it is copied into a string that out owns. The callback
    // writes to out by reference, which is why out is declared before the decoder.
    KeyDecoder decoder(type, [&](std::string_view report) { out.reports.emplace_back(report); });
    for (const std::string& bytes : reads) {
        // A case cannot feed zero bytes, since an empty read goes to flush instead. flush settles
        // what the decoder still holds: after "a\x1b" it turns the waiting Esc into 27, and the
        // "b" that follows is then a plain letter and not Alt+B.
        if (bytes.empty())
            decoder.flush(out.keys);
        else
            decoder.feed(bytes.data(), bytes.size(), out.keys);
    }
    // Settles the last read, so that {"\x1b"} yields 27 without writing out its pause. A case that
    // itself ends in "" is flushed twice, and the second flush must add nothing: {"\x1b]0;t\x1b",
    // ""} still expects a single 27.
    decoder.flush(out.keys);
    // Whatever the input was, nothing may be left waiting after a flush. The check sits here so
    // that each case decoded through this helper makes it too. It does not stop the test, so the
    // keys are still returned and compared.
    EXPECT_FALSE(decoder.holding());
    return out;
}
// Drops the reports, so a case checked through here shows that a sequence typed nothing, but not
// whether it was also handed on as a report. Tests that care about that call decode_all.
std::vector<int> decode(const char* type, const std::vector<std::string>& reads) {
    return decode_all(type, reads).keys;
}

// Builds input longer than the decoder keeps for a key: repeated("1;", 100) is 200 bytes. The text
// ends at its first NUL, so it cannot repeat a zero byte.
std::string repeated(const char* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Each byte as the character it is.
std::vector<int> typed(const std::string& text) { return {text.begin(), text.end()}; }

// One row of a table: the reads in order, and the complete list of codes they must give. Some
// tests below declare a Case of their own, which hides this one inside them.
struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<int> codes;
};

// Each row gets a fresh decoder through decode, so nothing leaks from one row into the next, and a
// failing row does not stop the others. The lists must match exactly: a missing, extra or
// reordered key fails, and an empty list demands that nothing is typed.
void expect_all(const char* type, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(type, c.reads), c.codes) << type << ": " << c.what;
}

// Input is UTF-8 and output is code page 437, so the same number can mean different things on the
// two sides: ¢ arrives as C2 A2 and leaves as 0x9B, while a 0x9B byte outside a character is an
// introducer on the way in.
TEST(KeyDecoder, Characters) {
    // The Ctrl-@ row gives its string an explicit length of 2, because a plain literal would end
    // at the NUL and the case would become an empty read, that is, a pause.
    expect_all(
        "xterm-256color",
        {
            {"letters and digits", {"dI7"}, {'d', 'I', '7'}},
            {"Enter, Tab, Space", {"\r\t "}, {13, 9, 32}},
            {"a lone CR pasted between lines is Enter; LF is Ctrl-J",
             {"ver\rcls\r\n"},
             {'v', 'e', 'r', 13, 'c', 'l', 's', 13, 10}},
            {"Backspace as DEL and as BS", {"\x7f\x08"}, {8, 8}},
            {"Ctrl-C, Ctrl-Z, Ctrl-\\ and Ctrl-S are characters",
             {"\x03\x1a\x1c\x13"},
             {3, 0x1A, 0x1C, 0x13}},
            {"Ctrl-@ has no DOS character", {std::string("\0a", 2)}, {'a'}},
            {"typed text in its code page 437 byte", {"¢ßé░"}, {0x9B, 0xE1, 0x82, 0xB0}},
            {"the no-break space is 0xFF", {"\u00A0"}, {0xFF}},
            {"what code page 437 lacks is dropped", {"€✓x"}, {'x'}},
            {"glyphs of control bytes are no keys (a pasted arrow is not Esc)", {"←♪☺"}, {}},
            {"malformed UTF-8 is dropped, the next key kept", {"\xc3", "", "\xff", "k"}, {'k'}},
            {"a character split over two reads", {"\xc2", "\xa2"}, {0x9B}},
            {"the keypad's digits and Enter in application mode",
             {"\x1bOp\x1bOy\x1bOM"},
             {'0', '9', 13}},
            {"every key of the keypad in application mode",
             {"\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw"
              "\x1bOx\x1bOy\x1bOX"},
             typed("*+,-./0123456789=")},
            {"Ctrl with a letter in the CSI u form", {"\x1b[99;5u"}, {3}},
        });
}

// Different forms of one key must meet in one code: ESC O A and ESC [ A are both 0x148. The
// numbers before the tilde have gaps (26 is followed by 28, and 29 by 31) while the codes run on
// without any, so no single offset leads from one to the other.
TEST(KeyDecoder, ExtendedKeysAsXtermSendsThem) {
    expect_all("xterm-256color",
               {
                   {"F1 to F4 (SS3) and F5 to F12",
                    {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~"},
                    {0x13B, 0x13C, 0x13D, 0x13E, 0x13F, 0x144, 0x185, 0x186}},
                   {"arrows in application and in normal cursor mode",
                    {"\x1bOA\x1bOB\x1bOD\x1bOC\x1b[A\x1b[B\x1b[D\x1b[C"},
                    {0x148, 0x150, 0x14B, 0x14D, 0x148, 0x150, 0x14B, 0x14D}},
                   {"Home, End, PgUp, PgDn, Ins, Del",
                    {"\x1bOH\x1bOF\x1b[5~\x1b[6~\x1b[2~\x1b[3~"},
                    {0x147, 0x14F, 0x149, 0x151, 0x152, 0x153}},
                   {"Home and End as tmux and vt220 keyboards send them",
                    {"\x1b[1~\x1b[4~\x1b[H\x1b[F"},
                    {0x147, 0x14F, 0x147, 0x14F}},
                   {"Shift+Tab", {"\x1b[Z"}, {0x10F}},
                   {"F13 to F20 by vt220's numbers are Shift+F1 to F8",
                    {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~"},
                    {0x154, 0x155, 0x156, 0x157, 0x158, 0x159, 0x15A, 0x15B}},
               });
}

// The PC's codes for Up, Down, Left, Right, Home and End with each
// modifier: Shift leaves the grey keys as they are.
const std::vector<int> plain_codes = {0x148, 0x150, 0x14B, 0x14D, 0x147, 0x14F};
// In the order of plain_codes. No fixed offset links the two lists: Up goes from 0x148 to 0x18D,
// which is 0x45 more, but Left from 0x14B to 0x173, which is 0x28 more.
const std::vector<int> ctrl_codes = {0x18D, 0x191, 0x173, 0x174, 0x177, 0x175};
// Same order again, but here each code is the plain one plus 0x50: Up 0x148 becomes 0x198, End
// 0x14F becomes 0x19F.
const std::vector<int> alt_codes = {0x198, 0x1A0, 0x19B, 0x19D, 0x197, 0x19F};

// In xterm's forms the modifier parameter is one more than a sum of bits: Shift 1, Alt 2, Ctrl 4,
// Meta 8. So 5 is Ctrl and 6 is Ctrl+Shift, and both give the Ctrl code. 7 is Ctrl+Alt, and on
// Left it gives Alt's 0x19B. 9 is Meta alone, which leaves the plain code.
TEST(KeyDecoder, ModifiedKeysArriveAsThePcSendsThem) {
    // The two forms for modified characters order their numbers differently: 99;5u has the code
    // point first, 27;5;99~ has it last, and both are Ctrl-C, 3. Alt ignores the letter's case, so
    // 97;3u and 65;4u are both 0x11E.
    expect_all(
        "xterm-256color",
        {
            {"Shift+Up, Down, Left, Right, Home, End",
             {"\x1b[1;2A\x1b[1;2B\x1b[1;2D\x1b[1;2C\x1b[1;2H\x1b[1;2F"},
             plain_codes},
            {"Ctrl+Up, Down, Left, Right, Home, End",
             {"\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F"},
             ctrl_codes},
            {"Alt+Up, Down, Left, Right, Home, End",
             {"\x1b[1;3A\x1b[1;3B\x1b[1;3D\x1b[1;3C\x1b[1;3H\x1b[1;3F"},
             alt_codes},
            {"Ctrl+Shift is Ctrl",
             {"\x1b[1;6A\x1b[1;6B\x1b[1;6H\x1b[1;6F"},
             {0x18D, 0x191, 0x177, 0x175}},
            {"Alt wins over Ctrl, Ctrl over Shift", {"\x1b[1;7D\x1b[1;6D"}, {0x19B, 0x173}},
            {"Meta alone adds nothing", {"\x1b[1;9A\x1b[1;9H"}, {0x148, 0x147}},
            {"Ctrl+PgUp, PgDn, Ins, Del",
             {"\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~"},
             {0x184, 0x176, 0x192, 0x193}},
            {"Alt+PgUp, PgDn, Ins, Del",
             {"\x1b[5;3~\x1b[6;3~\x1b[2;3~\x1b[3;3~"},
             {0x199, 0x1A1, 0x1A2, 0x1A3}},
            {"Home and End with Ctrl as vt220 keyboards number them",
             {"\x1b[1;5~\x1b[4;5~\x1b[7;5~\x1b[8;5~"},
             {0x177, 0x175, 0x177, 0x175}},
            {"Alt as an Esc before the arrow", {"\x1b\x1b[A\x1b\x1bOH"}, {0x198, 0x197}},
            // xterm's entry names the modified F-keys F13 to F63.
            {"Shift+F1, F10, F11, F12",
             {"\x1b[1;2P\x1b[21;2~\x1b[23;2~\x1b[24;2~"},
             {0x154, 0x15D, 0x187, 0x188}},
            {"Ctrl+F1, F10, F11, F12",
             {"\x1b[1;5P\x1b[21;5~\x1b[23;5~\x1b[24;5~"},
             {0x15E, 0x167, 0x189, 0x18A}},
            {"Alt+F1, F10, F11, F12",
             {"\x1b[1;3P\x1b[21;3~\x1b[23;3~\x1b[24;3~"},
             {0x168, 0x171, 0x18B, 0x18C}},
            {"Ctrl+Shift+F2 is Ctrl+F2", {"\x1b[1;6Q"}, {0x15F}},
            {"Ctrl with a letter in xterm's other form", {"\x1b[27;5;99~"}, {3}},
            {"Alt with a letter in the CSI u form", {"\x1b[97;3u\x1b[65;4u"}, {0x11E, 0x11E}},
            {"Alt with Enter in the CSI u form is Esc, then Enter", {"\x1b[13;3u"}, {27, 13}},
            {"Shift+Tab in the CSI u form", {"\x1b[9;2u"}, {0x10F}},
        });
    // rxvt adds Shift with $ or lower-case arrows, Ctrl with ^ or SS3's
    // lower-case arrows; its entry names only some of them, so every type
    // reads them.
    for (const char* type : {"rxvt-unicode", "xterm-256color"}) {
        // In the general CSI grammar $ is an intermediate byte with a final byte still to come, as
        // in the report 4;2$y. After rxvt's single number it ends the key instead. The last byte
        // of ESC [ 7 $ A must therefore be typed as 'A', and the second Shift+Del must not be
        // swallowed by the first.
        expect_all(
            type,
            {
                {"Shift+Up, Down, Left, Right, Home, End",
                 {"\x1b[a\x1b[b\x1b[d\x1b[c\x1b[7$\x1b[8$"},
                 plain_codes},
                {"Ctrl+Up, Down, Left, Right, Home, End",
                 {"\x1bOa\x1bOb\x1bOd\x1bOc\x1b[7^\x1b[8^"},
                 ctrl_codes},
                {"Ctrl+Shift with @ is Ctrl", {"\x1b[7@\x1b[8@\x1b[5@"}, {0x177, 0x175, 0x184}},
                {"Shift+Del twice", {"\x1b[3$\x1b[3$"}, {0x153, 0x153}},
                {"Shift+Home, then a letter", {"\x1b[7$A"}, {0x147, 'A'}},
                {"Alt+Up as Esc before the arrow", {"\x1b\x1b[A"}, {0x198}},
            });
    }
}

// The terminal type can change what the same bytes mean. ESC O t is F5 for vt100, but the keypad's
// 4 for xterm-256color in the test above. Esc and Tab are Shift+Tab for linux, but two keys, 27
// and 9, for xterm-256color. A type with no entry must still decode the common forms.
TEST(KeyDecoder, EveryTerminalTypeMapsItsOwnForms) {
    struct Form {
        const char* type;
        const char* what;
        std::string bytes;
        std::vector<int> codes;
    };
    // The console's F1 to F5 have a second bracket after the introducer. A bracket is itself a
    // valid final byte, so a decoder that ended the sequence there would drop ESC [[ and type the
    // letter after it.
    const Form forms[] = {
        {"screen",
         "Shift, Ctrl and Alt+F1 (no F13 in its entry)",
         "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
         {0x154, 0x15E, 0x168}},
        {"tmux-256color",
         "Shift, Ctrl and Alt+F1 (its F13, F25, F49)",
         "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
         {0x154, 0x15E, 0x168}},
        {"tmux-256color", "Shift+F5 (its F17)", "\x1b[15;2~", {0x158}},
        {"linux",
         "F1 to F5 of the console",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {0x13B, 0x13C, 0x13D, 0x13E, 0x13F}},
        {"linux", "Home and End", "\x1b[1~\x1b[4~", {0x147, 0x14F}},
        {"linux", "Shift+Tab as its entry has it, Esc then Tab", "\x1b\t", {0x10F}},
        {"linux", "Ctrl-Z, which its entry calls suspend, is a key", "\x1a", {0x1A}},
        {"tmux-256color", "the keypad's Enter, which its entry lacks", "\x1bOM", {13}},
        {"vt100", "Backspace as BS", "\x08", {8}},
        {"vt100", "F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x13B, 0x13C, 0x13D, 0x13E}},
        {"vt100", "F5 and F10, which its entry puts on the keypad", "\x1bOt\x1bOx", {0x13F, 0x144}},
        {"no-such-terminal", "Shift+Tab as SS3 Z", "\x1bOZ", {0x10F}},
        {"no-such-terminal",
         "arrows and Ctrl+Left without a terminfo entry",
         "\x1b[A\x1b[1;5D",
         {0x148, 0x173}},
    };
    // The inner braces make the whole string one read. KeysSplitIntoSingleBytesAreTheSameKeys
    // covers the opposite, one byte a read.
    for (const Form& f : forms)
        EXPECT_EQ(decode(f.type, {f.bytes}), f.codes) << f.type << ": " << f.what;
}

// What follows the Esc decides. A letter or digit makes it Alt, a control byte leaves two keys,
// and a pause or the end of input leaves a lone 27. Esc O is the awkward one: it is Alt+O, 0x118,
// when nothing follows, but the start of a sequence when more does.
TEST(KeyDecoder, EscAndAltKeys) {
    // Some literals are cut after \x1b because a hex escape takes in all the hex digits behind it:
    // written in one piece, the Esc and the "a" or "1" would be read as one oversized escape.
    expect_all("xterm-256color",
               {
                   {"a lone Esc, once nothing more comes", {"\x1b"}, {27}},
                   {"a lone Esc between keys", {"a\x1b", "", "b"}, {'a', 27, 'b'}},
                   {"two Esc keys", {"\x1b\x1b"}, {27, 27}},
                   {"Alt+letter in either case",
                    {"\x1b"
                     "a\x1b"
                     "A"},
                    {0x11E, 0x11E}},
                   {"Alt+ the ends of the letter rows",
                    {"\x1bq\x1bp\x1bl\x1bz\x1bm"},
                    {0x110, 0x119, 0x126, 0x12C, 0x132}},
                   {"Alt+digit",
                    {"\x1b"
                     "1\x1b"
                     "9\x1b"
                     "0"},
                    {0x178, 0x180, 0x181}},
                   {"Alt+O, though Esc O also starts a sequence", {"\x1bO"}, {0x118}},
                   {"Alt with a key nobody maps is dropped, not Esc then the key",
                    {"\x1b!\x1b\xc3\xa9"},
                    {}},
                   {"Esc before Ctrl-C, Enter, Tab or Backspace keeps both",
                    {"\x1b\x03\x1b\r\x1b\t\x1b\x7f"},
                    {27, 3, 27, 13, 27, 9, 27, 8}},
               });
}

// The letters around each sequence are the evidence: a byte leaking out would appear beside them,
// and dropping too much would remove them.
TEST(KeyDecoder, SequencesNobodyMapsAreDroppedWhole) {
    // An old mouse report has three raw bytes after its M, here a space and two exclamation marks,
    // so stopping at the M would type them. The paste mark goes, but the pasted x stays. ESC [ cut
    // off by a pause types nothing, and the key after the pause is read afresh.
    expect_all(
        "xterm-256color",
        {
            {"an unknown function key form", {"ab\x1b[99~c"}, {'a', 'b', 'c'}},
            {"a focus report and a bracketed paste mark", {"\x1b[I\x1b[200~x"}, {'x'}},
            {"a mouse report", {"\x1b[M !!y"}, {'y'}},
            {"a sequence split over reads", {"\x1b[1;", "5D"}, {0x173}},
            {"Esc [ alone, then a key", {"\x1b[", "", "k"}, {'k'}},
        });
}

// What the terminal answers (its reports: CSI forms that no key has) goes
// to whoever asked, whole, however the reads and pauses split it: never a
// key.
TEST(KeyDecoder, ReportsAreHandedOnAndNeverTyped) {
    // Hides the file's own Case and adds the reports a row must hand on, which expect_all has no
    // way to check.
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<int> codes;
        std::vector<std::string> reports;
    };
    // A marker such as ?, or an intermediate byte before the final one, sets these apart from
    // keys: 4;2$y is a report, 1;5A is Ctrl+Up. Unlike a key, a report outlives a pause, so ESC
    // [?69; and, after the pause, 4$y still make one report. An overlong one is not handed on, but
    // its end is still tracked across the pause, so that 1$y is not typed and the k is.
    const Case cases[] = {
        {"the margins answer (DECRPM)", {"\x1b[?69;2$y"}, {}, {"?69;2$y"}},
        {"between keys", {"a\x1b[?69;0$yb"}, {'a', 'b'}, {"?69;0$y"}},
        {"split after its introducer, its marker and its intermediate",
         {"\x1b", "[", "?69", ";1$", "y"},
         {},
         {"?69;1$y"}},
        {"split by a pause, as a slow link delivers it", {"\x1b[?69;", "", "4$y", "k"}, {'k'}, {"?69;4$y"}},
        {"an ANSI mode's answer: an intermediate byte, no marker", {"\x1b[4;2$y"}, {}, {"4;2$y"}},
        {"with the one-byte introducer", {"\x9b?69;2$y"}, {}, {"?69;2$y"}},
        {"after an Esc (Alt)", {"\x1b\x1b[?69;2$y"}, {}, {"?69;2$y"}},
        {"the device's attributes (DA1)", {"\x1b[?64;1;2;6;22c"}, {}, {"?64;1;2;6;22c"}},
        {"longer than any report: dropped whole, to its final byte",
         {"\x1b[?" + repeated("1;", 100), "", "1$yk"},
         {'k'},
         {}},
        {"a Ctrl-C ends it unended, and is typed", {"\x1b[?69;\x03"}, {3}, {}},
        {"a key is none", {"\x1b[1;5A"}, {0x18D}, {}},
    };
    for (const Case& c : cases) {
        Decoded d = decode_all("xterm-256color", c.reads);
        // Both lists are compared, because a report that was handed on and typed as well would
        // satisfy the check on reports alone.
        EXPECT_EQ(d.keys, c.codes) << c.what;
        EXPECT_EQ(d.reports, c.reports) << c.what;
    }
}

// The terminal's control strings (DCS, OSC, SOS, PM, APC) are dropped to
// their end, whatever their length and however reads and pauses split them:
// none of their bytes is typed. A control byte (Enter, Ctrl-C) still ends an
// unended one and is typed: nothing swallows it.
TEST(KeyDecoder, StringsOfAnyLengthAreDroppedWhole) {
    std::vector<std::string> long_string_reads;
    // 25,000 times four bytes is the 100,000 of payload. The introducer, the ST and the closing k
    // bring the whole to 100,010.
    std::string long_string = "\x1b]52;c;" + repeated("QUJD", 25000) + "\x1b\\k";
    // substr cuts the last piece short, giving 24 reads of 4096 bytes and one of 1706. The loop
    // ends before it could add an empty piece, which decode_all would take for a pause.
    for (std::size_t at = 0; at < long_string.size(); at += 4096)
        long_string_reads.push_back(long_string.substr(at, 4096));
    // A string needs at least one byte after its introducer: ESC P at a pause or before Enter is
    // Alt+P, 0x119, but ESC P q and Ctrl-C give just 3. BEL closes an OSC, while in a DCS it is
    // dropped like any other content. A pause does not end a string, except at an Esc that might
    // have begun its ST: that Esc is typed as 27.
    expect_all(
        "xterm-256color",
        {
            {"an OSC to its BEL, a DCS to its ST",
             {"\x1b]11;rgb:0000/0000/0000\x07x\x1bP1$r0m\x1b\\y"},
             {'x', 'y'}},
            {"an OSC 52 of 300 bytes", {"\x1b]52;c;" + repeated("QUJD", 73) + "\x07k"}, {'k'}},
            {"a DCS of 265 bytes", {"\x1bP" + repeated("x", 263) + "\x1b\\k"}, {'k'}},
            {"100,000 bytes in reads of 4 KB", long_string_reads, {'k'}},
            {"split by pauses", {"\x1b]11;rgb:", "", "0/0/0", "", "\x07", "k"}, {'k'}},
            {"split inside its ST", {"\x1bPq" + repeated("x", 300) + "\x1b", "\\k"}, {'k'}},
            {"BEL ends an OSC only", {"\x1bP1\x07x\x1b\\k"}, {'k'}},
            {"APC, PM and SOS", {"\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\k"}, {'k'}},
            {"empty ones", {"\x1b]\x07\x1bP\x1b\\k"}, {'k'}},
            {"after an Esc (Alt)", {"\x1b\x1b]0;t\x07k"}, {'k'}},
            {"unended, ended by Enter and by Ctrl-C, which are typed",
             {"\x1b]0;title\r\x1bPq\x03"},
             {13, 3}},
            {"unended at a pause: what follows is dropped up to a control byte",
             {"\x1b]11;" + repeated("x", 300), "", "ver\rk"},
             {13, 'k'}},
            {"cut by a pause at the Esc of its ST: the Esc is Esc", {"\x1b]0;t\x1b", ""}, {27}},
            {"an introducer alone at a pause, or before a control byte, is Alt with its letter",
             {"\x1bP", "", "\x1bP\r"},
             {0x119, 0x119, 13}},
        });
}

// Forms that are no key: each goes whole, and the next key stays.
TEST(KeyDecoder, MalformedSequencesAreDroppedWhole) {
    // The closing k shows where the dropping stops. Fourteen extra ";1" after 1;2 make sixteen
    // parameters and still give Shift+Up, 0x148; fifteen make seventeen and are dropped. The row
    // with ten ";1000000" has just twelve parameters, so there it is the length that rules it out.
    // An empty parameter counts as its default before an arrow, so ;5A is Ctrl+Up, but a missing
    // code point has none. 1114112 is 0x110000, one past the last code point.
    expect_all(
        "xterm-256color",
        {
            {"an intermediate byte before an arrow's final", {"\x1b[,Ak"}, {'k'}},
            {"an intermediate byte alone", {"\x1b[ A\x1b[$Rk"}, {'k'}},
            {"an initial byte", {"\x1b[=1Ak"}, {'k'}},
            {"the one-byte introducer", {"\x9b,1;3Rk"}, {'k'}},
            {"Alt before such a sequence", {"\x1b\x1b[,Ak"}, {'k'}},
            {"split over reads", {"\x1b", "[", ",", "A", "k"}, {'k'}},
            {"more parameters than a key has", {"\x1b[1;2" + repeated(";1", 15) + "Ak"}, {'k'}},
            {"an empty parameter where a code point goes", {"\x1b[27;5;;99~\x1b[;5uk"}, {'k'}},
            {"an empty parameter is its default", {"\x1b[;5A"}, {0x18D}},
            {"a number too long for a key's", {"\x1b[99999999999999999999uk"}, {'k'}},
            {"a code point beyond Unicode", {"\x1b[1114112uk"}, {'k'}},
            {"too long for a key", {"\x1b[" + repeated("1;", 40) + "1Ak"}, {'k'}},
            {"a key's form, but longer than any key's",
             {"\x1b[1;2" + repeated(";1000000", 10) + "Ak"},
             {'k'}},
            {"too long, split over reads", {"\x1b[" + repeated("1;", 40), "1Ak"}, {'k'}},
            {"too long, with Alt", {"\x1b\x1b[" + repeated("1", 100) + "Ak"}, {'k'}},
            {"sixteen parameters are still a key",
             {"\x1b[1;2" + repeated(";1", 14) + "A"},
             {0x148}},
            {"an old mouse report's raw bytes are no introducer", {"\x1b[Mab\xc3\x9b,Ak"}, {'k'}},
            {"a mouse report cut short by a pause", {"\x1b[M!", "", "k"}, {'k'}},
            {"an SGR mouse report", {"\x1b[<0;12;5Mk"}, {'k'}},
            {"rxvt's shifted arrows take no parameters", {"\x1b[2ak"}, {'k'}},
            {"xterm's modified character without its character", {"\x1b[27;5~k"}, {'k'}},
        });
}

// A byte that no sequence holds ends one: the key it is stays a key. A
// Ctrl-C is never swallowed by what came before it.
TEST(KeyDecoder, AControlInsideASequenceIsStillTyped) {
    // The unfinished sequence is dropped, and the byte that broke it is then read as if nothing
    // came before: ESC [ 1 and Ctrl-C give 3 alone. Without the bracket the Esc would be typed
    // too, as 27 and 3. An Esc restarts, so ESC [ 1 ESC [ A is a plain Up. This must hold even
    // when the sequence has grown too long to be kept.
    expect_all("xterm-256color",
               {
                   {"Ctrl-C after CSI and a number", {"\x1b[1\x03"}, {3}},
                   {"Enter after ESC [", {"\x1b[\r"}, {13}},
                   {"Backspace (DEL) inside", {"\x1b[2\x7f"}, {8}},
                   {"an Esc begins the next sequence", {"\x1b[1\x1b[A"}, {0x148}},
                   {"a letter beyond ASCII after ESC [ 5", {"\x1b[5\xc3\xa9"}, {0x82}},
                   {"an Esc ends a report's string unended", {"\x1b]0;title\x1b[B"}, {0x150}},
                   {"Ctrl-C after a sequence too long to keep",
                    {"\x1b[" + repeated("1", 100) + "\x03"},
                    {3}},
               });
}

// UTF-8 of every length through the decoder, whole and split over reads:
// the continuation bytes of a character (0x80-0xBF, 0x9B among them) are
// never taken for an introducer, and malformed UTF-8 costs only itself.
TEST(KeyDecoder, Utf8OfEveryLength) {
    // As strings these can be joined to "A" with +, which keeps the letter out of the hex escape
    // before it.
    const std::string two = "\xc3\xa9", three = "\xe2\x96\x91";  // é, ░
    // The comma is the test in the 0x9B rows: if that last byte were taken for an introducer, ",A"
    // would vanish as a malformed sequence. The overlong forms C0 AF and E0 80 AF would be a slash
    // to a lax decoder, and here give nothing. In the last row, clearing the top bit would turn
    // 83, 8D and 9B into Ctrl-C, Enter and Esc.
    expect_all(
        "xterm-256color",
        {
            {"two bytes", {two + "A"}, {0x82, 'A'}},
            {"three bytes", {three + "A"}, {0xB0, 'A'}},
            {"four bytes (code page 437 lacks them)",
             {"\xf0\x9f\x98\x80"
              "A"},
             {'A'}},
            {"two bytes ending in 0x9B (Û, which it lacks)", {"\xc3\x9b,A"}, {',', 'A'}},
            {"three bytes ending in 0x9B", {"\xe2\x95\x9b,A"}, {0xBE, ',', 'A'}},
            {"four bytes ending in 0x9B", {"\xf0\x9f\x98\x9b,A"}, {',', 'A'}},
            {"two bytes, a read each", {"\xc3", "\xa9"}, {0x82}},
            {"three bytes, a read each", {"\xe2", "\x96", "\x91"}, {0xB0}},
            {"four bytes, a read each, then 0x9B's own",
             {"\xf0", "\x9f", "\x98", "\x9b", ",A"},
             {',', 'A'}},
            {"cut short by a pause", {"\xe2\x96", "", "A"}, {'A'}},
            {"cut short by the next character",
             {"\xe2\x96"
              "A\xc3"
              "B"},
             {'A', 'B'}},
            {"overlong",
             {"\xc0\xaf\xe0\x80\xaf"
              "A"},
             {'A'}},
            {"a surrogate",
             {"\xed\xa0\x80"
              "A"},
             {'A'}},
            {"beyond U+10FFFF",
             {"\xf4\x90\x80\x80\xf5\x80"
              "A"},
             {'A'}},
            {"stray bytes 0x80-0x9F are neither Esc nor a control key", {"\x83\x8d\x9b"}, {}},
        });
}

// A key whose end has not come waits; a whole one never does.
TEST(KeyDecoder, WaitsOnlyForTheRestOfAKey) {
    // The bytes are fed as one read, and holding is what the decoder must report right after it,
    // before any flush.
    struct Case {
        const char* what;
        std::string bytes;
        bool holding;
    };
    // True where a pause would settle what the bytes mean: ESC O may still become F1, or be Alt+O
    // if nothing comes. False once the keys are out, and also inside strings, reports and overlong
    // sequences, which a pause does not end.
    const Case cases[] = {
        {"a lone Esc", "\x1b", true},
        {"ESC [", "\x1b[", true},
        {"ESC O", "\x1bO", true},
        {"a CSI before its final byte", "\x1b[1;5", true},
        {"Alt before a sequence", "\x1b\x1b", true},
        {"a character's first bytes", "\xe2\x96", true},
        {"a string's Esc, which may begin its ST", "\x1b]0;t\x1b", true},
        {"a letter", "a", false},
        {"an arrow", "\x1b[A", false},
        {"Alt with a letter", "\x1bx", false},
        {"a whole character", "\xe2\x96\x91", false},
        {"malformed UTF-8", "\xff", false},
        {"a whole string", "\x1b]11;rgb:0/0/0\x07", false},
        // These go on to their end, whatever pause comes: nothing to wait for.
        {"a string before its end", "\x1b]11;" + repeated("x", 300), false},
        {"a report before its final byte", "\x1b[?69;2", false},
        {"a sequence too long to keep, before its final byte", "\x1b[" + repeated("1", 80), false},
    };
    for (const Case& c : cases) {
        // Built without a report callback, so the row with an unfinished report also runs with
        // nobody to hand it to.
        KeyDecoder decoder("xterm-256color");
        std::vector<int> keys;
        decoder.feed(c.bytes.data(), c.bytes.size(), keys);
        EXPECT_EQ(decoder.holding(), c.holding) << c.what;
        // Where the decoder was holding, the flush must end that; where it was not, it must not
        // start. The keys themselves are not compared here.
        decoder.flush(keys);
        EXPECT_FALSE(decoder.holding()) << c.what;
    }
}

// Every key a byte a read, as a slow link delivers it, gives the same keys.
TEST(KeyDecoder, KeysSplitIntoSingleBytesAreTheSameKeys) {
    struct Form {
        const char* type;
        std::string bytes;
        std::vector<int> codes;
    };
    // The Alt+Down row is the hardest on waiting: ESC, ESC, [ and B each come alone, and neither
    // Esc may be typed before the B makes them 0x1A0.
    const Form forms[] = {
        {"linux", "\x1b[[A\x1b[[E\x1b[1~", {0x13B, 0x13F, 0x147}},
        {"xterm-256color",
         "\x1bOP\x1b[1;5D\x1b[15;2~\x1b\x1b[B\x1b[99;5u",
         {0x13B, 0x173, 0x158, 0x1A0, 3}},
        {"rxvt-unicode", "\x1b[3$\x1bOd\x1b[7^", {0x153, 0x173, 0x177}},
    };
    for (const Form& f : forms) {
        std::vector<std::string> reads;
        // A count of one and the character make a string of one byte. None is empty, so no pause
        // falls between the bytes, and a lone Esc has to wait for the next read.
        for (char c : f.bytes) reads.emplace_back(1, c);
        EXPECT_EQ(decode(f.type, reads), f.codes) << f.type;
    }
}

// The terminal's own strings as a trie reads them: the longest that
// matches, and a wait while a longer one may still come.
TEST(KeySequences, TheLongestOfTheTerminalsOwnStringsWins) {
    // Just the name is set, which leaves the keys unmodified. The Alt case below sets mod_alt as
    // the third member.
    const TerminalKey up{KeyName::up}, down{KeyName::down};
    // In either order in the entry.
    const KeyStrings orders[] = {{{"\x1bOAB", down}, {"\x1bOA", up}},
                                 {{"\x1bOA", up}, {"\x1bOAB", down}}};
    // Calls for read_key itself, with no decoder in between, so each row has to say whether more
    // bytes may follow.
    struct Case {
        const char* what;
        std::string bytes;
        bool more_may_come;
        KeyRead::Outcome outcome;
        // The bytes the key takes up, counting the Esc of Alt but not what follows the key: 4 of
        // the 5 in ESC O A B x, and all 5 in ESC ESC O A B.
        std::size_t length;
        TerminalKey key;
    };
    // ESC O A matches the shorter string and begins the longer. With more to come the answer is
    // incomplete; at a pause it is Up, of length 3. An x after it rules the longer one out, so Up
    // is complete at once although more may come.
    const Case cases[] = {
        {"the longer string", "\x1bOABx", true, KeyRead::complete, 4, down},
        {"the shorter, with another byte after it", "\x1bOAx", true, KeyRead::complete, 3, up},
        {"the shorter, while the longer may come", "\x1bOA", true, KeyRead::incomplete, 0, {}},
        {"the shorter, at a pause", "\x1bOA", false, KeyRead::complete, 3, up},
        {"Alt with the longer",
         "\x1b\x1bOAB",
         true,
         KeyRead::complete,
         5,
         {KeyName::down, 0, mod_alt}},
    };
    // Both orders must give the same results. A search that took the first match would pass with
    // the longer string listed first, but return Up for ESC O A B with the shorter one first.
    for (const KeyStrings& strings : orders) {
        for (const Case& c : cases) {
            KeyRead read = read_key(c.bytes, c.more_may_come, strings);
            EXPECT_EQ(read.outcome, c.outcome) << c.what;
            // An incomplete read has no key yet, so the length and key in that row are not
            // compared.
            if (read.outcome != KeyRead::complete) continue;
            EXPECT_EQ(read.length, c.length) << c.what;
            EXPECT_TRUE(read.key == c.key) << c.what;
        }
    }
}

}  // namespace
