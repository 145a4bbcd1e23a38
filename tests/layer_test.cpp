// The include order of src/: no #include "..." runs up the layers, unless
// its line says why with a "// layer:" comment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int host_rank = 100;  // beside the order, not in it

struct Layer {
    const char* path;  // a folder ("console/") or the start of file names ("core/shell.")
    int rank;          // a file may include its own rank and those below
    const char* name;
};

// From the bottom up. The hosts see the machine and each other; main sees all.
const Layer layers[] = {
    {"console/", 0, "console"},
    {"core/shell.", 1, "shell state and key reader"},
    {"screens/", 2, "screens"},
    {"core/line_editor.", 3, "line editor"},
    {"replies/", 4, "replies"},
    {"core/prompt_loop.", 5, "prompt loop"},
    {"main.cpp", 6, "main"},
    {"web/main.cpp", 6, "main"},
    {"host/", host_rank, "hosts"},
    {"web/", host_rank, "hosts"},
};
constexpr int main_rank = 6;

// The layer of a path relative to src/: the entry with the longest match.
const Layer* layer_of(const std::string& path) {
    const Layer* found = nullptr;
    for (const Layer& layer : layers) {
        std::string start = layer.path;
        if (path.starts_with(start) && (!found || start.size() > std::strlen(found->path)))
            found = &layer;
    }
    return found;
}

bool may_include(const Layer& from, const Layer& to) {
    if (from.rank == main_rank) return true;
    if (from.rank == host_rank) return to.rank == 0 || to.rank == host_rank;
    return to.rank != host_rank && to.rank <= from.rank;
}

// "" if the include is allowed, else what is wrong with it.
std::string include_fault(const std::string& file, const std::string& included) {
    const Layer* from = layer_of(file);
    const Layer* to = layer_of(included);
    if (!from) return "is in no layer";
    if (!to) return "includes \"" + included + "\", which is in no layer";
    if (may_include(*from, *to)) return "";
    return "includes \"" + included + "\" (" + to->name + ") from the " + from->name;
}

// Every fault under root (a copy of src/), as "src/<file>:<line>: <fault>".
std::vector<std::string> layer_faults(const fs::path& root) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)"(.*)$)re");
    static const std::regex layer_comment(R"re(//\s*layer:\s*(\S?))re");
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            paths.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(paths.begin(), paths.end());

    std::vector<std::string> faults;
    for (const std::string& file : paths) {
        if (!layer_of(file)) {
            faults.push_back("src/" + file + ": is in no layer");
            continue;
        }
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch include, comment;
            if (!std::regex_match(line, include, include_line)) continue;
            std::string where = "src/" + file + ":" + std::to_string(number) + ": ";
            std::string rest = include[2].str();
            if (std::regex_search(rest, comment, layer_comment)) {
                if (comment[1].str().empty())
                    faults.push_back(where + "a layer comment without a reason");
                continue;
            }
            std::string fault = include_fault(file, include[1].str());
            if (!fault.empty()) faults.push_back(where + fault);
        }
    }
    return faults;
}

}  // namespace

TEST(Layers, NoIncludeRunsUpTheOrder) {
    EXPECT_EQ(layer_faults(JIVEX_SOURCE_DIR), std::vector<std::string>{});
}

TEST(Layers, WhoMayIncludeWhom) {
    struct Case {
        const char* file;
        const char* included;
        const char* fault;
    };
    const Case cases[] = {
        {"console/video.cpp", "console/console_state.h", ""},
        {"console/video.cpp", "core/shell.h",
         "includes \"core/shell.h\" (shell state and key reader) from the console"},
        {"console/host.h", "host/speaker.h",
         "includes \"host/speaker.h\" (hosts) from the console"},
        {"core/shell.h", "console/console.h", ""},
        {"core/shell.cpp", "screens/frame.h",
         "includes \"screens/frame.h\" (screens) from the shell "
         "state and key reader"},
        {"screens/pick_list.cpp", "core/shell.h", ""},
        {"screens/pick_list.cpp", "core/line_editor.h",
         "includes \"core/line_editor.h\" (line editor) from the screens"},
        {"core/line_editor.cpp", "screens/pick_list.h", ""},
        {"core/line_editor.cpp", "replies/word_tables.h",
         "includes \"replies/word_tables.h\" (replies) from the line editor"},
        {"replies/dialogues.cpp", "core/line_editor.h", ""},
        {"replies/tables.cpp", "core/prompt_loop.h",
         "includes \"core/prompt_loop.h\" (prompt loop) from the replies"},
        {"core/prompt_loop.cpp", "replies/word_tables.h", ""},
        {"core/prompt_loop.cpp", "host/terminal_host.h",
         "includes \"host/terminal_host.h\" (hosts) from the prompt loop"},
        {"host/terminal_host.cpp", "console/cp437.h", ""},
        {"host/terminal_host.cpp", "host/drives.h", ""},
        {"web/web_host.cpp", "host/timeline.h", ""},
        {"host/terminal_host.cpp", "core/shell.h",
         "includes \"core/shell.h\" (shell state and key reader) from the hosts"},
        {"web/web_host.cpp", "replies/word_tables.h",
         "includes \"replies/word_tables.h\" (replies) from the hosts"},
        {"main.cpp", "host/terminal_host.h", ""},
        {"main.cpp", "core/prompt_loop.h", ""},
        {"web/main.cpp", "core/prompt_loop.h", ""},
        {"core/history.cpp", "core/shell.h", "is in no layer"},
        {"replies/tables.cpp", "tables.h", "includes \"tables.h\", which is in no layer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(include_fault(c.file, c.included), c.fault) << c.file << " " << c.included;
}

// A small tree with one fault of each kind: each is named by file and line,
// and a line with its reason is let through.
TEST(Layers, NamesTheFileAndLineOfEachFault) {
    fs::path root = fs::path(testing::TempDir()) / "jivex_layer_test";
    fs::remove_all(root);
    fs::create_directories(root / "console");
    fs::create_directories(root / "core");
    std::ofstream(root / "console" / "video.cpp")
        << "// text\n"
           "#include <cstdio>\n"
           "\n"
           "#include \"console/console.h\"\n"
           "  #  include \"core/shell.h\"\n"
           "#include \"core/shell.h\"  // layer: a reason\n"
           "#include \"core/shell.h\"  // layer:\n";
    std::ofstream(root / "core" / "history.cpp") << "#include \"core/shell.h\"\n";
    std::ofstream(root / "core" / "shell.h")
        << "#pragma once\n#include \"replies/word_tables.h\"\n";
    EXPECT_EQ(layer_faults(root),
              (std::vector<std::string>{
                  "src/console/video.cpp:5: includes \"core/shell.h\" (shell state and key "
                  "reader) from the console",
                  "src/console/video.cpp:7: a layer comment without a reason",
                  "src/core/history.cpp: is in no layer",
                  "src/core/shell.h:2: includes \"replies/word_tables.h\" (replies) from the "
                  "shell state and key reader",
              }));
    fs::remove_all(root);
}
