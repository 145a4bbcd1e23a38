// The 8.3 names both real hosts give a directory's host names: a table of
// host names in byte order (as the hosts list them) and the name each gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/short_names.h"

namespace {

struct Case {
    std::string host;  // the host's name, UTF-8
    std::string dos;   // its 8.3 name, code page 437
};

// Each line "host -> dos" for a directory of these names in byte order:
// as short_names names them (got), or as the table says (wanted).
std::vector<std::string> lines(std::vector<Case> cases, bool got) {
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.host < b.host; });
    std::vector<std::string> hosts;
    for (const Case& c : cases) hosts.push_back(c.host);
    std::vector<std::string> dos = short_names(hosts);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cases.size(); ++i)
        out.push_back(cases[i].host + " -> " + (got ? dos[i] : cases[i].dos));
    return out;
}

}  // namespace

TEST(ShortNames, EveryHostNameHasAnEightDotThreeName) {
    const std::string long_name = std::string(251, 'a') + ".txt";
    std::vector<Case> cases = {
        {"AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"README.TXT", "README.TXT"},
        {"readme.txt", "README~1.TXT"},  // its own name is taken
        {"Makefile", "MAKEFILE"},
        {"a.b", "A.B"},
        {"x+y.c", "X_Y~1.C"},  // a mark DOS forbids
        {"x.", "X~1"},
        {"longfile_two.txt", "LONGFI~1.TXT"},  // '_' sorts before 'n'
        {"longfilename.txt", "LONGFI~2.TXT"},
        {"longfile.html", "LONGFI~1.HTM"},  // another name, so ~1 again
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {".profile", "PROFIL~1"},
        {".config.json", "CONFIG~1.JSO"},
        {"...", "_~1"},
        {"my file.txt", "MYFILE~1.TXT"},
        {"  spaced  .txt", "SPACED~1.TXT"},
        {"日本語.txt", "___~1.TXT"},
        {"esc\x1b[2J.txt", "ESC__2~1.TXT"},
        {"arrow←.txt", "ARROW_~1.TXT"},  // code page 437 shows ← for the ESC byte
        {"smile☺.txt", "SMILE_~1.TXT"},  // and ☺ for 0x01
        {"bad\xff\xfe.txt", "BAD__~1.TXT"},
        {"\xc3\x28.bin", "_(~1.BIN"},  // a lead byte cut short
        {long_name, "AAAAAA~1.TXT"},
        {"jivex.wasm", "JIVEX~1.WAS"},
    };
    // Ten names alike: from ~10 on the name gives up a character.
    const char* report_names[] = {"REPORT~1.TXT", "REPORT~3.TXT", "REPORT~4.TXT", "REPORT~5.TXT",
                                  "REPORT~6.TXT", "REPORT~7.TXT", "REPORT~8.TXT", "REPORT~9.TXT",
                                  "REPOR~10.TXT", "REPORT~2.TXT"};  // 1, 2 ... 9, then 10
    for (int n = 1; n <= 10; ++n)
        cases.push_back({"report number " + std::to_string(n) + ".txt", report_names[n - 1]});
    EXPECT_EQ(lines(cases, true), lines(cases, false));
}

// Letters beyond ASCII are stored as code page 437's capital where it has
// one; the lower-case letters it has no capital for keep their byte.
TEST(ShortNames, LettersBeyondAsciiTakeTheCodePagesCapital) {
    const std::vector<Case> cases = {
        {"café.txt", "CAFÉ~1.TXT"_cp},
        {"üNïCöDe file.dat", "ÜNïCÖD~1.DAT"_cp},
        {"ça.été", "ÇA~1.ÉTÉ"_cp},
        {"Åsa är.öl", "ÅSAÄR~1.ÖL"_cp},
        {"æble.ñ", "ÆBLE~1.Ñ"_cp},
        {"naïve âme.ÿ", "NAïVEâ~1.ÿ"_cp},
        {"ñandú.txt", "ÑANDú~1.TXT"_cp},
        {"ÜBER.TXT", "ÜBER~1.TXT"_cp},  // capitals as they are; not ASCII, so not 8.3 as it stands
        {"smørrebrød.txt", "SM_RRE~1.TXT"},  // ø is not in code page 437
    };
    EXPECT_EQ(lines(cases, true), lines(cases, false));
}

// Every mark DOS allows keeps its place, "~" in a name that already fits
// 8.3 included, and a made name steps past the numbers such names took.
// The letters at the ends of the alphabet change case and the marks beside
// them (` { } ~ @ [ ]) do not; code page 437's capitals stay as they are.
TEST(ShortNames, MarksTildesAndCapitalsKeepTheirPlace) {
    const std::vector<Case> cases = {
        {"!#$%&'()", "!#$%&'()"},
        {"-@^_`{}~", "-@^_`{}~"},
        {"~~~~~~~~.~~~", "~~~~~~~~.~~~"},
        {"tilde~.~", "TILDE~.~"},
        {"az.az", "AZ.AZ"},
        {"Az_09.Zz", "AZ_09.ZZ"},
        {"PROGRA~1.TXT", "PROGRA~1.TXT"},
        {"progra~2.txt", "PROGRA~2.TXT"},
        {"program files.txt", "PROGRA~3.TXT"},  // ~1 and ~2 are taken
        {"a[b].c", "A_B_~1.C"},                 // [ and ] are not DOS's
        {"a;b=c,d.e", "A_B_C_~1.E"},
        {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
        {"ABCDEFGHI", "ABCDEF~1"},
        {"abc.defg", "ABC~1.DEF"},
        {"ÉÄÅÇÆÖÑÜ.txt", "ÉÄÅÇÆÖ~1.TXT"_cp},
        {"x.ÉÑÜ", "X~1.ÉÑÜ"_cp},
        {"àèìòù.ôêë", "àèìòù~1.ôêë"_cp},  // their capitals are not in code page 437
    };
    EXPECT_EQ(lines(cases, true), lines(cases, false));
}
