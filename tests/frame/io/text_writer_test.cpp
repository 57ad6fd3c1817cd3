/*
 * Checks that text put into a buffering writer reaches its sink with each LF as CR LF, with values
 * filled into the format in order, and with nothing more after a failed write. Short text waits in
 * the writer's buffer until flush(), so the tests flush before they look at the sink's bytes. Some
 * sinks here collect what they get, others refuse it to show how a failure is kept.
 */
#include "frame/io/text_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/io/byte_stream.h"
#include "frame/text/fixed_text.h"

namespace {

std::string formatted(std::string_view format, std::initializer_list<frame::FormatArg> args,
                      std::size_t capacity = 64) {
    frame::StringSink sink;
    frame::TextWriter out(sink, capacity);
    frame::putFormatted(out, format, args);
    out.flush();
    return sink.bytes;
}

TEST(TextWriter, EveryLineEndBecomesCrLfAndNothingElseChanges) {
    // A CR already there is not taken for half of a line end: the LF behind it still gets its own.
    EXPECT_EQ("a\r\n\r\nb\r\r\n", formatted("a\n\nb\r\n", {}));
    EXPECT_EQ("", formatted("", {}));
    // Longer than the buffer, with a line end across its edge.
    const std::string longText = std::string(40, 'x') + "\n" + std::string(40, 'y');
    EXPECT_EQ(std::string(40, 'x') + "\r\n" + std::string(40, 'y'), formatted(longText, {}, 16));
}

TEST(TextWriter, ConversionsFillInOrder) {
    EXPECT_EQ("entry 7:bm: >e5< \r\n", formatted("entry %d:bm: >%s< \n", {7, "e5"}));
    // The width is a minimum: 7 is padded to 00007, while 123456 keeps all six digits.
    EXPECT_EQ("00007 40000 123456 00000", formatted("%05d %05d %05d %05d", {7, 40000, 123456, 0}));
    EXPECT_EQ("-5 9223372036854775807", formatted("%d %d", {-5, std::int64_t{9223372036854775807}}));
    // An LF inside a value becomes CR LF too, like the one in the format.
    EXPECT_EQ("line a\r\n\r\n", formatted("line %s\n", {"a\n"}));
}

class RefusingSink final : public frame::ByteSink {
public:
    bool write(const char*, std::size_t) override { return false; }
};

TEST(TextWriter, AFailedWriteIsRemembered) {
    RefusingSink sink;
    frame::TextWriter out(sink, 16);
    out.put("abc");
    // Three bytes fit the buffer of 16, so the sink has not been asked yet.
    EXPECT_FALSE(out.failed());
    out.flush();
    EXPECT_TRUE(out.failed());
}

// Fails its first write, then would take everything.
class FailingOnceSink final : public frame::ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        if (calls++ == 0) return false;
        bytes.append(data, size);
        return true;
    }
    int calls = 0;
    std::string bytes;
};

TEST(TextWriter, NothingGoesOutAfterAFailedWrite) {
    FailingOnceSink sink;
    frame::TextWriter out(sink, 16);
    out.put("first\n");
    out.flush();
    // These 31 characters cannot wait in the buffer for flush(), so put() itself would have to
    // write.
    out.put("second, longer than the buffer\n");
    out.put("third\n");
    out.flush();
    EXPECT_TRUE(out.failed());
    // Refused calls count too, so one call means the sink was not even tried again.
    EXPECT_EQ(1, sink.calls);
    EXPECT_EQ("", sink.bytes) << "no gap in the file: it ends where the first write failed";
}

}  // namespace

namespace {

// Found by fuzzing: an empty value (a view without a pointer) went to memcpy and memchr, which
// the sanitizer build reports. Both the writer and a value slot take it now.
TEST(TextWriter, EmptyViewsWithoutAPointer) {
    EXPECT_EQ("[]", formatted("[%s]", {std::string_view{}}));
    frame::StringSink sink;
    frame::TextWriter out(sink, 16);
    out.put(std::string_view{});
    out.putBytes(std::string_view{});
    out.flush();
    EXPECT_EQ("", sink.bytes);
    frame::FixedText<10> slot;
    slot.assign(std::string_view{});
    EXPECT_TRUE(slot.empty());
}

}  // namespace
