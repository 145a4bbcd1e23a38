// Bytes that once crashed the key decoder (kept in fuzz/regressions),
// typed into the real program one read at a time as a terminal, a paste or
// a guest over SSH may send them: the program is still there, at its
// prompt, and answers the next line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/pty_terminal.h"
#include "e2e/session.h"

namespace {

namespace fs = std::filesystem;

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";
const fs::path regressions =
    fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz/regressions/key_decoder";

TEST(HostileKeys, FoundInputsTypedReadByReadLeaveThePromptAnswering) {
    if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "needs Linux's /proc to see reads";
    // The fuzzer's form: a terminal type (xterm-256color for all of these),
    // the size of each read, then what the terminal sends.
    const char* const found[] = {"segv-a-typed-through-a-pty", "segv-b",
                                 "heap-overflow-in-push-bytes"};
    for (const char* name : found) {
        SCOPED_TRACE(name);
        std::string input = read_file(regressions / name);
        ASSERT_GT(input.size(), 3u);
        std::size_t read_size = 1 + static_cast<unsigned char>(input[1]) % 32;

        PtyTerminal t(25, 80, {jivex});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
        // A key typed and deleted first: the program's first read also reads
        // the terminal's key strings, and from here on it reads only keys.
        t.send("x");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "x"; })) << t.screen_text();
        t.send("\x7f");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
        // Each piece is read before the next is sent, so that the program
        // meets the bytes in the reads that crashed it.
        long long sent = bytes_read(t.pid());
        auto send_and_wait = [&](std::string_view bytes) {
            t.send(bytes);
            sent += static_cast<long long>(bytes.size());
            return t.wait_for([&] { return bytes_read(t.pid()) >= sent; });
        };
        for (std::size_t at = 3; at < input.size(); at += read_size)
            ASSERT_TRUE(send_and_wait(std::string_view(input).substr(at, read_size)))
                << "the program stopped reading after " << at - 3 << " bytes\n"
                << t.screen_text();
        // Up ends any sequence the bytes began (and moves nothing in the
        // line): then the line editor has all there is, at the prompt.
        ASSERT_TRUE(send_and_wait("\x1b[A")) << t.screen_text();
        ASSERT_TRUE(t.wait_for([&] { return t.cursor_row().starts_with(prompt); }))
            << t.screen_text();
        // End and Backspaces empty the line (an Esc would wait for more);
        // then the next line is answered.
        t.send("\x1b[F" + std::string(60, '\x7f'));
        ASSERT_TRUE(t.wait_for([&] { return t.cursor_row() == prompt; })) << t.screen_text();
        t.send("ver\r");
        // The reply's first line stands five rows above the next prompt.
        ASSERT_TRUE(t.wait_for([&] {
            return t.cursor_row() == prompt && t.cursor_y() > 5 &&
                   t.row(t.cursor_y() - 5) == "ƒJivex Release 10.0zß";
        })) << t.screen_text();
    }
}

}  // namespace
