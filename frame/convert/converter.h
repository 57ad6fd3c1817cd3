#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/console/console.h"
#include "frame/convert/options.h"
#include "frame/io/line_input.h"
#include "frame/io/text_writer.h"

namespace frame {

// The contract between the frame and a converter: what a converter is given for each line, and
// what it tells the frame about its lines and its entries. A converter includes this and nothing
// of the run.

// Who advances the entry number: the frame for every line it reads (sevrak's converter), or the
// converter for every entry it begins (quorlin's). Each converter says which (counting()).
enum class EntryCounting { perLine, byConverter };

// The context of the line that a converter is handed: where it came from, where its record and
// messages go, the options, and the number of the entry it belongs to. The frame owns it all; a
// converter may read further lines itself through `input`.
struct LineContext {
    LineInput& input;
    TextWriter& output;
    Console& console;
    const Options& options;
    // Counted in 64 bits so that entries past 32767 keep their true numbers.
    std::int64_t entryNumber = 0;
};

// What a line means for the entries, whatever the converter was doing when it came: where the
// lines can be cut into batches that converters take side by side, and how the entry numbers go.
enum class LineBearing {
    beginsEntry,    // begins an entry, and nothing before it changes what the converter does from it on
    mayBeginEntry,  // begins an entry or not, depending on what the converter was doing
    other,          // begins no entry
};

class LineConverter {
public:
    virtual ~LineConverter() = default;
    // Who advances the entry number as this converter goes; the same for every converter of a
    // type, asked once a run.
    virtual EntryCounting counting() const = 0;
    // Handles the line that the frame has just read into context.input.
    virtual void convertLine(LineContext& context) = 0;
    // For a converter that takes every line on its own, every line begins an entry. Looks at
    // nothing but the line: it may be asked on another thread than the one converting.
    virtual LineBearing bearing(std::string_view) const { return LineBearing::beginsEntry; }
    // The text that a line holds wherever its bearing is not `other`; empty when every line
    // begins an entry.
    virtual std::string_view entryMark() const { return {}; }
};

// The converters of one program, one for each thread that converts: their state is each one's own.
class ConverterPool {
public:
    virtual ~ConverterPool() = default;
    virtual std::size_t size() const = 0;
    virtual LineConverter& operator[](std::size_t i) = 0;
    // The counting of the pool's converters, which are all of one type.
    virtual EntryCounting counting() const = 0;
};

// As many converters of type C as a run converts batches side by side, at most.
inline constexpr std::size_t kMostConverters = 4;

template <typename C>
class Converters final : public ConverterPool {
public:
    std::size_t size() const override { return kMostConverters; }
    LineConverter& operator[](std::size_t i) override { return items_[i].converter; }
    EntryCounting counting() const override { return items_[0].converter.counting(); }

private:
    // Each converter on cache lines of its own, and a line apart: side by side on their threads,
    // the fields that one writes for every entry would otherwise share a line with the next one's.
    struct alignas(128) Item {
        C converter;
    };
    Item items_[kMostConverters];
};

}  // namespace frame
