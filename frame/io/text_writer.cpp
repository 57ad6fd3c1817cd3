#include "frame/io/text_writer.h"

#include "frame/text/decimal.h"
#include "frame/text/text_mode.h"

namespace frame {

TextWriter::TextWriter(ByteSink& sink, std::size_t capacity)
    : sink_(sink),
      capacity_(capacity < 16 ? 16 : capacity),
      owned_(allocateCleared<char>(capacity_)),
      buffer_(owned_.get()) {}

void TextWriter::putSlow(const char* data, std::size_t size) {
    flush();
    if (size >= capacity_) {
        if (!failed_ && !sink_.write(data, size)) failed_ = true;
        return;
    }
    std::memcpy(buffer_, data, size);
    used_ = size;
}

void TextWriter::put(std::string_view text) {
    if (text.empty()) return;  // an empty view may hold no pointer for memchr
    for (;;) {
        const void* lf = std::memchr(text.data(), '\n', text.size());
        if (!lf) {
            putRaw(text.data(), text.size());
            return;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        putRaw(text.data(), n);
        putRaw(text_mode::kCrLf.data(), text_mode::kCrLf.size());
        text.remove_prefix(n + 1);
    }
}

void TextWriter::flush() {
    if (used_ == 0) return;
    // After a failed write nothing more goes out: the file ends where it went wrong rather than
    // going on behind a gap.
    if (!failed_ && !sink_.write(buffer_, used_)) failed_ = true;
    used_ = 0;
}

void TextWriter::putNumber(std::int64_t value, int minDigits) {
    char text[48];
    putRaw(text, static_cast<std::size_t>(appendDecimal(text, value, minDigits < 20 ? minDigits : 20) - text));
}

void putFormatted(TextWriter& out, std::string_view format, std::initializer_list<FormatArg> args) {
    const FormatArg* arg = args.begin();
    std::size_t start = 0;
    // The conversions are found with a search rather than a look at every character: a run whose
    // every line is reported spends its time here.
    for (std::size_t i; (i = format.find('%', start)) != std::string_view::npos;) {
        out.put(format.substr(start, i - start));
        std::size_t j = i + 1;
        int width = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
        if (j < format.size() && arg != args.end()) {
            if (arg->isNumber)
                out.putNumber(arg->number, width);
            else
                out.put(arg->text);
            ++arg;
        }
        start = j + 1;
    }
    if (start < format.size()) out.put(format.substr(start));
}

}  // namespace frame
