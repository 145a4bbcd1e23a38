// The screens tell their host what the user acts on before each key they
// wait for, and again when the text screen is back: a host that says the
// screen aloud (the page's reader) follows the pick list's bar and the
// catalogue's lines by this word of the machine's, not by the screen's look.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/keys.h"
#include "test_host.h"

namespace {

std::string trimmed(const char* cp437) {
    std::string text = utf8_of(cp437, std::strlen(cp437));
    std::size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// A hint as the test reads it: "text", or the kind, the current item and
// where it stands, and the items in view: 'list "APPEND" (0; 0-11)'.
std::string told(const ViewHint& v) {
    if (v.kind == ViewHint::Kind::text) return "text";
    return std::string(v.kind == ViewHint::Kind::list ? "list \"" : "document \"") +
           trimmed(v.items[v.current]) + "\" (" + std::to_string(v.current) + "; " +
           std::to_string(v.first) + "-" + std::to_string(v.last) + ")";
}

// Keeps the last hint told before each key is taken ("" for none yet), and
// the first list's or document's title and keys line.
class HintsHost : public TestHost {
  public:
    std::vector<std::string> at_key;
    std::string last, title, keys;
    void view_changed(const ViewHint& v) override {
        last = told(v);
        if (v.kind != ViewHint::Kind::text && title.empty()) {
            title = trimmed(v.title);
            keys = v.keys ? trimmed(v.keys) : "";
        }
    }
    int next_key() override {
        int code = TestHost::next_key();
        if (code >= 0) at_key.push_back(last);
        return code;
    }
};

TEST(ViewHints, TheScreensSayWhatTheUserActsOnBeforeEachKey) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<std::string> told;  // before each key
        std::string title, keys_line;
    };
    const Case cases[] = {
        {"the F1 list: its 12 rows of words (End shows SHARE to Z:), the bar's entry told again "
         "at either end",
         {key_f1, key_down, key_up, key_up, key_end, key_page_up, key_esc, 'x'},
         {"", R"(list "APPEND" (0; 0-11))", R"(list "ASSIGN" (1; 0-11))",
          R"(list "APPEND" (0; 0-11))", R"(list "APPEND" (0; 0-11))", R"(list "Z:" (61; 50-61))",
          R"(list "SHARE" (50; 50-61))", "text"},
         "HELP",
         ""},
        {"the catalogue: its 23 rows of lines, the line that came in told at each Up and Down",
         {key_f2, key_down, key_down, key_down, key_up, key_up, key_up, key_up, key_esc, 'x'},
         {"", R"(document "" (0; 0-22))",
          R"(document "───────────────────────────────────" (23; 1-23))",
          R"(document "" (24; 2-24))",
          R"(document "Your hard disk is full of viruses. We know, because we" (25; 3-25))",
          R"(document "Unit 4B, Gasworks Lane" (2; 2-24))",
          R"(document "V R E K   S O F T W A R E" (1; 1-23))", R"(document "" (0; 0-22))",
          R"(document "" (0; 0-22))", "text"},
         "VREK ── PRODUCT CATALOGUE JANUARY 1994",
         "[↓] ─ Down  │  [↑] ─ Up  │ [ESC] - Exit"},
        {"the catalogue's last line, told again at Down there",
         [] {
             std::vector<int> keys = {key_f2};
             for (int i = 0; i < 100; ++i) keys.push_back(key_down);
             keys.push_back(key_esc);  // closed, or its saved screen is never given back
             return keys;
         }(),
         {},
         "VREK ── PRODUCT CATALOGUE JANUARY 1994",
         "[↓] ─ Down  │  [↑] ─ Up  │ [ESC] - Exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HintsHost host;
        for (int key : c.keys) host.key(key);
        run_shell(host);
        if (!c.told.empty()) {
            EXPECT_EQ(host.at_key, c.told);
        } else {
            // The last Downs all meet the end: the same last line each time.
            ASSERT_EQ(host.at_key.size(), 102u);
            EXPECT_EQ(host.at_key[99], host.at_key[100]);
            EXPECT_EQ(host.at_key[100], host.at_key[101]);
            EXPECT_EQ(host.at_key[101], R"(document "[ESC] to go back to work." (115; 93-115))");
        }
        EXPECT_EQ(host.title, c.title);
        EXPECT_EQ(host.keys, c.keys_line);
    }
}

}  // namespace
