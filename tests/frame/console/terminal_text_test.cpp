// What reaches a terminal of an input's bytes, and the answers' line ends.
#include "frame/console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/io/byte_stream.h"

namespace {

std::string shown(const std::string& bytes) {
    frame::StringSink sink;
    frame::VisibleControlsSink visible(sink);
    EXPECT_TRUE(visible.write(bytes.data(), bytes.size()));
    return sink.bytes;
}

TEST(VisibleControlsSink, ControlsOfTheInputAreShownTheConsolesLineEndsAndTextPass) {
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain text\r\n", "plain text\r\n"},
        {"\x1b]0;owned\x07\x1b[2J8/8 w -\r\n\r\n", "\\x1b]0;owned\\x07\\x1b[2J8/8 w -\r\n\r\n"},
        {"tab\tstays\r\n", "tab\tstays\r\n"},
        // A CR of the input (one not right before the console's LF), an LF alone, DEL.
        {"over\rwrite\r\r\n", "over\\x0dwrite\\x0d\r\n"},
        {"lf\nalone", "lf\\x0aalone"},
        {"del\x7f", "del\\x7f"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        // C1 controls in UTF-8 go as their two bytes; other UTF-8 text passes, a lone 0xC2 too.
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"Santamar\xc3\xad"
         "a P\xc3\xa9rez \xe6\xa3\x8b\r\n",
         "Santamar\xc3\xad"
         "a P\xc3\xa9rez \xe6\xa3\x8b\r\n"},
        {"end\xc2", "end\xc2"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.expected, shown(c.bytes));
    }
    // More controls than the sink's own buffer holds in their shown form.
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "\\x1b";
    EXPECT_EQ(expected + "\r\n", shown(std::string(1000, '\x1b') + "\r\n"));
}

TEST(NativeLineEndSink, TheAnswersEndTheirLinesAsThePlatformDoes) {
    frame::StringSink sink;
    frame::NativeLineEndSink native(sink);
    const std::string text = "sevrak 1.0.0\r\n\r\nkept\rcr\r";
    EXPECT_TRUE(native.write(text.data(), text.size()));
#ifdef _WIN32
    EXPECT_EQ(text, sink.bytes);
#else
    EXPECT_EQ("sevrak 1.0.0\n\nkept\rcr\r", sink.bytes);
#endif
}

}  // namespace
