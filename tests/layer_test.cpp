// The include order of src/: no #include "..." runs up the layers, unless
// its line says why with a "// layer:" comment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Beside the order, not in it: the hosts' common ground, and the hosts.
constexpr int common_rank = 100;
// Shared by the terminal, sound and web layers, so equal rank does not mean the same layer here;
// may_include() compares the entries themselves.
constexpr int host_rank = 101;

// Entries are handed around as pointers and references into layers[], and their addresses serve as
// identity, so a copied Layer would not count as the same host.
struct Layer {
    const char* path;  // a folder ("console/") or the start of file names ("core/shell.")
    int rank;          // a file may include its own rank and those below
    // Goes word for word into the fault texts, which the tests below compare exactly.
    const char* name;
};

// From the bottom up. Each host sees the machine and the common ground, never
// another host; main sees all.
const Layer layers[] = {
    {"console/", 0, "console"},
    {"core/shell.", 1, "shell state and key reader"},
    {"screens/", 2, "screens"},
    {"core/line_editor.", 3, "line editor"},
    {"replies/", 4, "replies"},
    {"core/prompt_loop.", 5, "prompt loop"},
    {"main.cpp", 6, "main"},
    {"web/main.cpp", 6, "main"},
    {"host/", common_rank, "hosts' common ground"},
    {"terminal/", host_rank, "terminal host"},
    {"sound/", host_rank, "sound device"},
    {"web/", host_rank, "web host"},
};
// Has to equal the rank of both main.cpp entries above, because may_include() knows main by this
// number alone.
constexpr int main_rank = 6;

// The layer of a path relative to src/: the entry with the longest match.
const Layer* layer_of(const std::string& path) {
    // The order of the table does not matter, as a longer match replaces a shorter one.
    // "web/main.cpp" matches both "web/" and its own entry; the longer one makes it main instead
    // of part of the web host.
    const Layer* found = nullptr;
    for (const Layer& layer : layers) {
        std::string start = layer.path;
        if (path.starts_with(start) && (!found || start.size() > std::strlen(found->path)))
            found = &layer;
    }
    // Null when no entry fits, as for "core/history.cpp": the core files are listed one by one, so
    // a new one there needs its own entry. Callers have to check for this.
    return found;
}

// Ranks are only compared for the layers below main: screens (2) may include the shell (1) but not
// the line editor (3). The hosts and their common ground reach just the console, rank 0, out of
// that order. The address test lets a host include its own files while keeping terminal and sound
// apart, although both have rank 101. Both arguments must be entries of layers[].
bool may_include(const Layer& from, const Layer& to) {
    if (from.rank == main_rank) return true;
    if (from.rank == host_rank) return to.rank == 0 || to.rank == common_rank || &to == &from;
    if (from.rank == common_rank) return to.rank == 0 || to.rank == common_rank;
    return to.rank < common_rank && to.rank <= from.rank;
}

// "" if the include is allowed, else what is wrong with it.
std::string include_fault(const std::string& file, const std::string& included) {
    // Looks at the two paths only and opens no file, so the tests can ask about any pair of names.
    // The including file is judged first; if it has no layer, the included one is not reported.
    const Layer* from = layer_of(file);
    const Layer* to = layer_of(included);
    if (!from) return "is in no layer";
    if (!to) return "includes \"" + included + "\", which is in no layer";
    if (may_include(*from, *to)) return "";
    return "includes \"" + included + "\" (" + to->name + ") from the " + from->name;
}

// Index i of lines is line i + 1 of the file, which is how the faults number them.
struct Source {
    std::string path;  // relative to src/
    std::vector<std::string> lines;
};

// Reads every .h and .cpp file below root into memory, because layer_faults() goes over the lines
// twice.
std::vector<Source> read_sources(const fs::path& root) {
    std::vector<Source> sources;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // The path is made relative and written with forward slashes on every platform, since
        // layer_of() compares it with the starts in layers[].
        Source source{entry.path().lexically_relative(root).generic_string(), {}};
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) source.lines.push_back(line);
        sources.push_back(std::move(source));
    }
    // A directory iterator promises no order; sorting gives the faults a fixed one, which the
    // tests rely on when they compare whole lists.
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.path < b.path; });
    return sources;
}

// An include of one of the project's own files, in quotes or in angle
// brackets: "<console/pc.h>" is the same file as "console/pc.h".
bool project_include(const std::string& included) {
    // These folders repeat those in layers[]. A new folder has to be added here too, or includes
    // of it in angle brackets would pass as system headers. Quoted includes are checked without
    // this list.
    for (const char* folder :
         {"console/", "core/", "screens/", "replies/", "host/", "terminal/", "sound/", "web/"})
        if (included.starts_with(folder)) return true;
    return false;
}

// Every fault under root (a copy of src/), as "src/<file>:<line>: <fault>":
// includes that run up the order without a reason, and tables declared again
// below the layer that defines them (reach them through their header).
std::vector<std::string> layer_faults(const fs::path& root) {
    // Captures the opening quote or bracket, the path, and the rest of the line, where a layer
    // comment may stand. Blanks around the # are allowed.
    static const std::regex include_line(R"re(^\s*#\s*include\s*(["<])([^">]+)[">](.*)$)re");
    // Captures the first visible character after the colon. The group is empty when nothing
    // follows, which is how a missing reason is told from a given one.
    static const std::regex layer_comment(R"re(//\s*layer:\s*(\S?))re");
    // Captures the table's name, command_words in "const char* const command_words[] = {". The
    // definition must start in the first column and have empty brackets; excluding ; = and ( keeps
    // the match from running past an earlier statement, initialiser or parameter list.
    static const std::regex table_definition(
        R"re(^(?:extern\s+)?const\s[^;=(]*?(\w+)\s*\[\s*\]\s*=)re");
    // The same shape, but extern is required and a semicolon follows the brackets, so a definition
    // with an initialiser does not match.
    static const std::regex table_declaration(
        R"re(^\s*extern\s+const\s[^;=(]*?(\w+)\s*\[\s*\]\s*;)re");
    std::vector<Source> sources = read_sources(root);

    // Filled in a pass of its own before anything is judged: core/shell.h sorts before
    // replies/tables.cpp, so in a single pass its declaration would be met before the table's home
    // is known.
    std::map<std::string, const Layer*> table_home;  // table name: the layer that defines it
    for (const Source& source : sources)
        for (const std::string& line : source.lines) {
            std::smatch definition;
            // Files without a layer are left out, so no null pointer enters the map and the lookup
            // below can dereference what it finds.
            if (std::regex_search(line, definition, table_definition) && layer_of(source.path))
                table_home[definition[1].str()] = layer_of(source.path);
        }

    std::vector<std::string> faults;
    for (const Source& source : sources) {
        const Layer* from = layer_of(source.path);
        // Such a file gets one fault without a line number, and its lines are skipped, since there
        // is no rank to judge them by.
        if (!from) {
            faults.push_back("src/" + source.path + ": is in no layer");
            continue;
        }
        for (std::size_t i = 0; i < source.lines.size(); ++i) {
            const std::string& line = source.lines[i];
            std::string where = "src/" + source.path + ":" + std::to_string(i + 1) + ": ";
            std::smatch include, comment, declaration;
            if (std::regex_search(line, declaration, table_declaration)) {
                // Redeclaring is a fault only where the table's own layer is out of reach.
                // replies/word_tables.h may declare command_words, being in the same layer;
                // core/shell.h, rank 1, may not, as the table lives at rank 4. A table whose
                // definition was not found is let through.
                auto home = table_home.find(declaration[1].str());
                if (home != table_home.end() && !may_include(*from, *home->second))
                    faults.push_back(where + "declares " + declaration[1].str() +
                                     ", a table of the " + home->second->name +
                                     ", again: include its header");
                continue;
            }
            if (!std::regex_match(line, include, include_line)) continue;
            std::string included = include[2].str();
            // <cstdio> ends here, while <screens/frame.h> goes on to be checked. A quoted name
            // always goes on, so "tables.h" is reported as being in no layer.
            if (include[1].str() == "<" && !project_include(included)) continue;
            std::string rest = include[3].str();
            // Any layer comment ends the checks for this line. With a reason the include is
            // accepted, whatever it names; without one the missing reason is the only fault
            // reported, not the include as well.
            if (std::regex_search(rest, comment, layer_comment)) {
                if (comment[1].str().empty())
                    faults.push_back(where + "a layer comment without a reason");
                continue;
            }
            std::string fault = include_fault(source.path, included);
            if (!fault.empty()) faults.push_back(where + fault);
        }
    }
    return faults;
}

}  // namespace

TEST(Layers, NoIncludeRunsUpTheOrder) {
    // Comparing with an empty list, and not just testing for emptiness, makes a failure print each
    // fault with its place.
    EXPECT_EQ(layer_faults(JIVEX_SOURCE_DIR), std::vector<std::string>{});
}

// An empty fault means the include is allowed. The paths are only strings to the check, so they
// need not exist on disk.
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
        {"console/host.h", "sound/speaker.h",
         "includes \"sound/speaker.h\" (sound device) from the console"},
        {"console/host.h", "host/host_speaker.h",
         "includes \"host/host_speaker.h\" (hosts' common ground) from the console"},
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
        {"core/prompt_loop.cpp", "terminal/terminal_host.h",
         "includes \"terminal/terminal_host.h\" (terminal host) from the prompt loop"},
        {"terminal/terminal_host.cpp", "console/cp437.h", ""},
        {"terminal/terminal_host.cpp", "host/drives.h", ""},
        {"terminal/terminal_host.cpp", "terminal/terminfo.h", ""},
        {"web/web_host.cpp", "host/timeline.h", ""},
        {"terminal/terminal_host.h", "sound/speaker.h",
         "includes \"sound/speaker.h\" (sound device) from the terminal host"},
        {"sound/speaker.cpp", "terminal/terminfo.h",
         "includes \"terminal/terminfo.h\" (terminal host) from the sound device"},
        {"web/web_host.cpp", "terminal/key_decoder.h",
         "includes \"terminal/key_decoder.h\" (terminal host) from the web host"},
        {"host/drives.cpp", "terminal/terminfo.h",
         "includes \"terminal/terminfo.h\" (terminal host) from the hosts' common ground"},
        {"host/drives.cpp", "core/shell.h",
         "includes \"core/shell.h\" (shell state and key reader) from the hosts' common ground"},
        {"terminal/terminal_host.cpp", "core/shell.h",
         "includes \"core/shell.h\" (shell state and key reader) from the terminal host"},
        {"web/web_host.cpp", "replies/word_tables.h",
         "includes \"replies/word_tables.h\" (replies) from the web host"},
        {"main.cpp", "terminal/terminal_host.h", ""},
        {"main.cpp", "sound/speaker.h", ""},
        {"main.cpp", "core/prompt_loop.h", ""},
        {"web/main.cpp", "core/prompt_loop.h", ""},
        {"core/history.cpp", "core/shell.h", "is in no layer"},
        {"replies/tables.cpp", "tables.h", "includes \"tables.h\", which is in no layer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(include_fault(c.file, c.included), c.fault) << c.file << " " << c.included;
}

// A small tree with one fault of each kind: each is named by file and line,
// and a line with its reason is let through. The system's own headers in
// angle brackets are not the project's; its own folders are, either way.
TEST(Layers, NamesTheFileAndLineOfEachFault) {
    fs::path root = fs::path(testing::TempDir()) / "jivex_layer_test";
    // Clears what an interrupted run may have left, as stray files would add faults to the list.
    fs::remove_all(root);
    fs::create_directories(root / "console");
    fs::create_directories(root / "core");
    fs::create_directories(root / "replies");
    fs::create_directories(root / "terminal");
    std::ofstream(root / "console" / "video.cpp")
        << "// text\n"
           "#include <cstdio>\n"
           "\n"
           "#include \"console/console.h\"\n"
           "  #  include \"core/shell.h\"\n"
           "#include \"core/shell.h\"  // layer: a reason\n"
           "#include \"core/shell.h\"  // layer:\n"
           "#include <screens/frame.h>\n";
    // This definition makes replies the home of command_words; without it, the declaration in
    // core/shell.h would raise no fault.
    std::ofstream(root / "replies" / "tables.cpp")
        << "const char* const command_words[] = {\"APPEND\", nullptr};\n";
    std::ofstream(root / "replies" / "word_tables.h")
        << "extern const char* const command_words[];\n";
    std::ofstream(root / "terminal" / "terminal_host.h") << "#include <sound/speaker.h>\n";
    // The include would be a fault of its own in no listed layer, but only the file is reported.
    std::ofstream(root / "core" / "history.cpp") << "#include \"core/shell.h\"\n";
    std::ofstream(root / "core" / "shell.h") << "#pragma once\n#include \"replies/word_tables.h\"\n"
                                                "// The command words, for the F1 list.\n"
                                                "extern const char* const command_words[];\n";
    // The order counts as well as the texts: files by path, then lines from the top. The two files
    // in replies are absent because neither has a fault.
    EXPECT_EQ(layer_faults(root),
              (std::vector<std::string>{
                  "src/console/video.cpp:5: includes \"core/shell.h\" (shell state and key "
                  "reader) from the console",
                  "src/console/video.cpp:7: a layer comment without a reason",
                  "src/console/video.cpp:8: includes \"screens/frame.h\" (screens) from the "
                  "console",
                  "src/core/history.cpp: is in no layer",
                  "src/core/shell.h:2: includes \"replies/word_tables.h\" (replies) from the "
                  "shell state and key reader",
                  "src/core/shell.h:4: declares command_words, a table of the replies, again: "
                  "include its header",
                  "src/terminal/terminal_host.h:1: includes \"sound/speaker.h\" (sound device) "
                  "from the terminal host",
              }));
    fs::remove_all(root);
}
