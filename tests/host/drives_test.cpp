// The real host's drives: a temporary directory as C:, seen through the
// DOS directory search and through a DIR session of the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/drives.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

// The test host with the real host's drives.
class HostDrives : public TestHost {
  public:
    DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) override {
        return read_host_directory(drive, entries);
    }
};

// A found entry as one readable line: the name and its attribute letters.
std::string describe(const char* name, std::uint8_t attributes) {
    std::string out = name;
    out += ' ';
    const char letters[] = "RHSVDA";
    for (int bit = 0; bit < 6; ++bit)
        if (attributes & (1 << bit)) out += letters[bit];
    return out;
}

int critical_error_drive = -1;
void note_critical_error(unsigned, unsigned drive_word, unsigned, unsigned) {
    critical_error_drive = static_cast<int>(drive_word & 0xFF);
    fail_request(0);
}

// A DOS directory search on a fresh machine: every entry found, described.
std::vector<std::string> search(const char* pattern, int mask = 0x27) {
    static HostDrives host;
    console_start(host);
    critical_error_drive = -1;
    set_critical_error_hook(note_critical_error);
    std::vector<std::string> found;
    FindBlock block;
    for (int r = find_first(pattern, mask, block); r == 0; r = find_next(block))
        found.push_back(describe(block.name, block.attributes));
    return found;
}

// Every file, directory and link under root: type, mode, size, times of
// change and the contents or the link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    auto note = [&](const fs::path& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        std::string d =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
            std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " ";
        if (S_ISLNK(st.st_mode)) d += fs::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            d.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        tree[path.string()] = d;
    };
    note(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
    return tree;
}

// A fresh temporary directory as the current one, for the test's length.
class HostDirectory : public ::testing::Test {
  protected:
    fs::path previous, dir;
    void SetUp() override {
        previous = fs::current_path();
        char name[] = "/tmp/jivex-drives-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::permissions(dir / "locked", fs::perms::owner_all, fs::perm_options::add, ignore_errors);
        fs::remove_all(dir, ignore_errors);
    }
    static void file(const std::string& name, const std::string& contents = "") {
        std::ofstream(name, std::ios::binary) << contents;
    }
    std::error_code ignore_errors;
};

}  // namespace

// Which entries C: lists, with what attributes, under the shared short
// names (tests/short_names_test.cpp has the naming itself).
TEST_F(HostDirectory, EveryEntryHasItsAttributesAndShortName) {
    struct Case {
        std::string host;   // the host's name
        std::string dos;    // the name the search gives; empty: not found at all
        std::string attrs;  // its attribute letters
    };
    const std::string long_name = std::string(251, 'a') + ".txt";  // 255 bytes, the most a name has
    std::vector<Case> cases = {
        {"AUTOEXEC.BAT", "AUTOEXEC.BAT", "A"}, {"README.TXT", "README.TXT", "A"},
        {"readme.txt", "README~1.TXT", "A"},  // its own name is taken
        {".profile", "PROFIL~1", "HA"},        {".config.json", "CONFIG~1.JSO", "HA"},
        {"café.txt", "CAFÉ~1.TXT"_cp, "A"},    {"esc\x1b[2J.txt", "ESC__2~1.TXT", "A"},
        {long_name, "AAAAAA~1.TXT", "A"},      {"locked.txt", "LOCKED.TXT", "RA"},
    };
    for (const Case& c : cases) file(c.host, c.host);
    fs::permissions("locked.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Besides files: a directory, links to a file, a directory and nothing, a fifo.
    fs::create_directory("subdir");
    fs::create_symlink("AUTOEXEC.BAT", "filelink");
    fs::create_symlink("subdir", "dirlink");
    fs::create_symlink("nowhere", "dangling");
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    cases.insert(cases.end(), {{"subdir", "SUBDIR", "DA"},
                               {"filelink", "FILELINK", "A"},
                               {"dirlink", "DIRLINK", "DA"},
                               {"dangling", "", ""},
                               {"pipe", "", ""}});
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.host < b.host; });
    std::vector<std::string> everything, files;
    for (const Case& c : cases) {
        if (c.dos.empty()) continue;
        everything.push_back(c.dos + " " + c.attrs);
        if (c.attrs.find('D') == std::string::npos) files.push_back(c.dos + " " + c.attrs);
    }
    EXPECT_EQ(search("*.*", 0x37), everything);
    EXPECT_EQ(search("*.*"), files);
}

TEST_F(HostDirectory, PatternsMatchTheShortNames) {
    for (const char* name :
         {"TEMP.DOC", "atemp.txt", "temp1.dat", "temporar.txt", "temporary file.txt"})
        file(name);
    fs::create_directory("tempdir");

    struct Case {
        const char* pattern;
        std::vector<std::string> found;
        int critical_error_drive;
    };
    const Case cases[] = {
        {"*.*",
         {"TEMP.DOC A", "ATEMP.TXT A", "TEMP1.DAT A", "TEMPORAR.TXT A", "TEMPOR~1.TXT A"},
         -1},
        {"TEMP*.*", {"TEMP.DOC A", "TEMP1.DAT A", "TEMPORAR.TXT A", "TEMPOR~1.TXT A"}, -1},
        {"temp?.*", {"TEMP.DOC A", "TEMP1.DAT A"}, -1},
        {"C:TEMP*.DAT", {"TEMP1.DAT A"}, -1},
        {"*.TXT", {"ATEMP.TXT A", "TEMPORAR.TXT A", "TEMPOR~1.TXT A"}, -1},
        {"TEMPORARYX*.*", {"TEMPORAR.TXT A"}, -1},  // the name field stops at 8
        {"NOTHING*.*", {}, -1},
        {"A:*.*", {}, 0},  // no diskette: the critical error, drive A
        {"B:*.*", {}, 1},
        {"D:*.*", {}, -1},  // no such drive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search(c.pattern), c.found) << c.pattern;
        EXPECT_EQ(critical_error_drive, c.critical_error_drive) << c.pattern;
    }
}

TEST_F(HostDirectory, ADirectoryThatCannotBeReadIsNoDrive) {
    // A child process, as another user when this one is root (whom no mode
    // keeps out): it enters a directory it may not read, and the search
    // fails without a critical error. A file it may not write is read-only.
    fs::create_directory("locked");
    file("locked/inside.txt");
    file("shared.txt");
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod("locked", 0311), 0);
    ASSERT_EQ(chmod("shared.txt", 0644), 0);
    bool as_other_user = geteuid() == 0;

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (as_other_user && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        std::vector<std::string> shared = search("SHARED.TXT");
        bool shared_ok =
            shared == std::vector<std::string>{as_other_user ? "SHARED.TXT RA" : "SHARED.TXT A"};
        if (chdir("locked") != 0) _exit(11);
        std::vector<DirEntry> entries;
        if (read_host_directory(2, entries) != DriveStatus::absent) _exit(12);
        if (!search("*.*").empty() || critical_error_drive != -1) _exit(13);
        _exit(shared_ok ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HostDirectory, DriveLettersOtherThanCAreNotReadyOrAbsent) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(read_host_directory(0, entries), DriveStatus::not_ready);
    EXPECT_EQ(read_host_directory(1, entries), DriveStatus::not_ready);
    EXPECT_EQ(read_host_directory(2, entries), DriveStatus::ok);
    for (int drive : {3, 25}) EXPECT_EQ(read_host_directory(drive, entries), DriveStatus::absent);
}

TEST_F(HostDirectory, ADirSessionLeavesTheTreeAsItWas) {
    file("keep me.txt", "precious\n");
    file("CONFIG.SYS", "FILES=20\n");
    file("esc\x1b]0;pwned\x07.txt", "\x1b[2J");
    file(std::string(255, 'z'));
    file("\xc3\x28.bin", std::string("\0\1\2", 3));
    fs::create_directory("sub");
    file("sub/inner.txt", "inner");
    fs::create_symlink("CONFIG.SYS", "link");
    fs::create_symlink("sub", "sublink");
    const auto before = snapshot(dir);

    HostDrives host;
    host.line("dir").key('y').line("dir a:").key('y');
    run_shell(host);

    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(screen_text(), "[C:\\]dir\n\n"
                             "Are you absolutely sure? y\n\n"
                             "CONFIG.SYS   ─ wiped clear & deleted.\n"
                             "ESC__0~1.TXT ─ wiped clear & deleted.\n"
                             "KEEPME~1.TXT ─ wiped clear & deleted.\n"
                             "LINK         ─ wiped clear & deleted.\n"
                             "ZZZZZZ~1     ─ wiped clear & deleted.\n"
                             "_(~1.BIN     ─ wiped clear & deleted.\n\n"
                             "6 file(s) utterly destroyed.\n\n"
                             "[C:\\]dir a:\n\n"
                             "Are you absolutely sure? y\n\n"
                             "SECURITY BREACH\n"
                             "Diskette has escaped from drive A\n\n"
                             "[C:\\]");
    // Only the short names reached the screen: no control byte in any cell.
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) EXPECT_GE(cell(x, y).ch, 0x20) << x << "," << y;
}
