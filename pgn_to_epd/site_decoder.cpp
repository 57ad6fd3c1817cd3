#include "pgn_to_epd/site_decoder.h"

#include "frame/convert/site_carrier.h"
#include "frame/text/search.h"
#include "pgn_to_epd/texts.h"

namespace pgn_to_epd {

namespace carrier = frame::carrier;

namespace {

using frame::npos;
// The distance from the end mark to the "]" of the longest id: the id lies between them, less
// the closing quote in front of the "]".
constexpr std::size_t kLongestIdDistance = carrier::kLongestReadId + 2;
static_assert(kLongestIdDistance - 2 < kIdSlot, "the longest id taken fits its slot with its zero");
static_assert(carrier::kLongestReadValue < kValueSlot, "the longest value taken fits its slot with its zero");

struct KeyRule {
    std::string_view key;
    ValueText EntryFields::*text;
    bool EntryFields::*found;
    std::string_view echo;
    std::string_view dropMessage;
    std::string_view ignoreWarning;
};

// The keys in the order they are decoded.
constexpr KeyRule kCeRule{carrier::kCeKey, &EntryFields::ceText, &EntryFields::ceFound,
                          texts::kCeEcho,  texts::kStrangeCe,    texts::kIgnoringCe};
constexpr KeyRule kPvRule{carrier::kPvKey, &EntryFields::pvText, &EntryFields::pvFound,
                          texts::kPvEcho,  texts::kStrangePv,    texts::kIgnoringPv};
constexpr KeyRule kBmRule{carrier::kBmKey, &EntryFields::bmText, &EntryFields::bmFound,
                          texts::kBmEcho,  texts::kStrangeBm,    texts::kIgnoringBm};

// The rule is a template argument so that its key and fields are known, and inlined, in each
// step of the decoding. Returns false when the line is dropped.
template <const KeyRule& rule>
bool decodeKey(std::string_view line, std::int64_t entryNumber, const frame::Options& options, frame::Console& console,
               EntryFields& fields) {
    const std::size_t key = frame::findText(line, rule.key);
    if (key == npos) return true;
    // Searched from the value's second character: a value always has one character.
    const std::size_t end = frame::findFirstOf(line, '"', ' ', key + carrier::kKeyLength + 1);
    if (end == npos) {
        console.report(rule.dropMessage, {entryNumber, line});
        return false;
    }
    const std::size_t length = end - key - carrier::kKeyLength;
    if (length <= carrier::kLongestReadValue) {
        const std::string_view value = line.substr(key + carrier::kKeyLength, length);
        (fields.*rule.text).assign(value);
        fields.*rule.found = true;
        if (options.verbose) console.report(rule.echo, {entryNumber, value});
    } else {
        console.report(rule.ignoreWarning, {entryNumber, line});
    }
    // An ignored value moves the end mark all the same.
    fields.endMark = end;
    return true;
}

}  // namespace

// A Site line begins with its tag: that one needs no search.
bool isSiteLine(std::string_view line) {
    return line.starts_with(carrier::kOpening) || frame::findText(line, carrier::kOpening) != npos;
}

void beginEntry(std::int64_t& entryNumber, EntryFields& fields) {
    ++entryNumber;
    fields.ceFound = fields.pvFound = fields.bmFound = fields.idFound = false;
    fields.endMark = carrier::kOpening.size() - 1;
}

SiteDecoding decodeSiteLine(std::string_view line, std::int64_t entryNumber, const frame::Options& options,
                            frame::Console& console, EntryFields& fields) {
    if (!decodeKey<kCeRule>(line, entryNumber, options, console, fields) ||
        !decodeKey<kPvRule>(line, entryNumber, options, console, fields) ||
        !decodeKey<kBmRule>(line, entryNumber, options, console, fields))
        return SiteDecoding::dropped;

    const std::size_t close = frame::findChar(line, ']', fields.endMark + 1);
    if (close == npos || close - fields.endMark > kLongestIdDistance) {
        console.report(texts::kStrangeId, {entryNumber, line});
        return SiteDecoding::dropped;
    }
    // The character in front of the "]" is taken for the closing quote and left out. A "]"
    // right behind the end mark leaves nothing between them: the id is empty.
    const std::size_t distance = close - fields.endMark;
    std::string_view id = distance >= 2 ? line.substr(fields.endMark + 1, distance - 2) : std::string_view{};
    if (id == carrier::kNoId) id = {};
    fields.idText.assign(id);
    fields.idFound = !id.empty();
    if (options.verbose) console.report(texts::kIdEcho, {entryNumber, id});
    return SiteDecoding::decoded;
}

}  // namespace pgn_to_epd
