// The manual page against the program: the words it lists are the F1 list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/shell.h"
#include "replies/word_tables.h"

namespace {

std::string manual_page() {
    auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "doc" / "jivex.6";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "The words of the F1 list: APPEND, ..., XCOPY, and last\n.BR Z: ," as a list.
std::vector<std::string> listed_words(const std::string& page) {
    const std::string opening = "The words of the F1 list:", closing = ", and last\n.BR ";
    auto from = page.find(opening), to = page.find(closing);
    if (from == std::string::npos || to == std::string::npos || to < from) return {};
    std::string list = page.substr(from + opening.size(), to - from - opening.size());
    std::vector<std::string> words;
    std::string word;
    for (char c : list + ",") {
        if (c == ',') {
            words.push_back(word);
            word.clear();
        } else if (c != ' ' && c != '\n') {
            word += c;
        }
    }
    std::string last = page.substr(to + closing.size());
    words.push_back(last.substr(0, last.find_first_of(" \n")));
    return words;
}

TEST(ManualPage, ListsTheWordsOfTheF1ListInItsOrder) {
    std::vector<std::string> table;
    for (const char* const* word = command_words; *word; ++word) table.emplace_back(*word);
    EXPECT_EQ(listed_words(manual_page()), table);
}

}  // namespace
