// Deterministic benchmark inputs, shaped like real files:
//   datagen epd LINES FILE     EPD suite lines with bm, id, ce, pv and other opcodes, LF and CR LF
//   datagen games GAMES FILE   ordinary games with FEN tags and 80 to 160 plies of movetext
// sevrak-style PGN is made by running sevrak on the EPD file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A 64-bit linear congruential generator whose multiplication wraps modulo 2^64. Every draw
// advances the one shared state, so adding, dropping or reordering a draw changes all the output
// after it.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a state repeat with short periods, so only the top 31 are handed
        // out.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // `n` must not be zero.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

const char* const kMoves[] = {"e4",  "d4", "Nf3", "c4",  "Nc6",  "Be7", "O-O",  "Qxd5", "Rfe1", "exd5",  "Nxe5+",
                              "Bb5", "a6", "h3",  "Kg2", "Rxa7", "f5",  "gxf6", "Qh5+", "Nd7",  "e8=Q+", "Bxf7+"};
constexpr std::size_t kMoveCount = sizeof kMoves / sizeof kMoves[0];

// Appends eight ranks whose pieces and empty runs each add up to 8 squares. With pieces only on
// the third and fourth files a rank reads "2pN4". The piece list holds no kings, and about one
// square in three is filled.
void placement(Random& random, std::string& out) {
    static const char pieces[] = "pppppppPPPPPPPnbrqNBRQ";
    for (int rank = 0; rank < 8; ++rank) {
        if (rank) out += '/';
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            if (random.below(3) == 0) {
                // The run of empty squares has to be written before the piece that ends it, then
                // start again from zero.
                if (empty) out += static_cast<char>('0' + empty), empty = 0;
                // The subtracted 1 keeps the string's closing NUL out of the draw.
                out += pieces[random.below(sizeof pieces - 1)];
            } else {
                ++empty;
            }
        }
        if (empty) out += static_cast<char>('0' + empty);
    }
}

void position(Random& random, std::string& out) {
    placement(random, out);
    out += random.below(2) ? " w " : " b ";
    static const char* const castling[] = {"-", "KQkq", "KQ", "kq", "K"};
    out += castling[random.below(5)];
    // Five draws in six give "-"; "e3" comes regardless of the side to move or the pawns placed.
    out += random.below(6) ? " -" : " e3";
}

const char* move(Random& random) { return kMoves[random.below(kMoveCount)]; }

void epdLine(Random& random, std::uint64_t n, std::string& out) {
    position(random, out);
    out += " bm ";
    out += move(random);
    if (random.below(8) == 0) out += std::string(" ") + move(random);
    out += "; id \"S.";
    out += std::to_string(n);
    out += "\"; ce ";
    // Gives -400 to 399; the cast comes before the subtraction because an unsigned difference
    // would wrap.
    out += std::to_string(static_cast<int>(random.below(800)) - 400);
    out += "; pv ";
    // The number of moves, 1 to 3, is drawn once, ahead of the moves themselves.
    for (int i = 0, plies = 1 + static_cast<int>(random.below(3)); i < plies; ++i)
        out += std::string(i ? " " : "") + move(random);
    out += ";";
    if (random.below(8) == 0) out += " c0 \"note\";";
    out += random.below(2) ? "\n" : "\r\n";
}

void game(Random& random, std::uint64_t n, std::string& out) {
    static const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
    // Drawn once so that the Result tag and the end of the movetext agree.
    const char* result = results[random.below(3)];
    out += "[Event \"Bench Open\"]\n[Site \"Town " + std::to_string(random.below(500)) + "\"]\n";
    out += "[Date \"2020.01.01\"]\n[Round \"" + std::to_string(n % 9 + 1) + "\"]\n";
    out += "[White \"Player " + std::to_string(random.below(1000)) + "\"]\n[Black \"Player " +
           std::to_string(random.below(1000)) + "\"]\n";
    out += std::string("[Result \"") + result + "\"]\n[FEN \"";
    position(random, out);
    out += " 0 1\"]\n[SetUp \"1\"]\n\n";
    std::size_t lineStart = out.size();
    const int plies = 80 + static_cast<int>(random.below(81));
    for (int ply = 0; ply < plies; ++ply) {
        // The move number is part of White's token, so a line break can't part "12. " from its
        // move.
        std::string token = (ply % 2 == 0 ? std::to_string(ply / 2 + 1) + ". " : std::string()) + move(random);
        // The 1 counts the blank before the token: after 74 characters "exd5" still fits at 79,
        // after 75 it starts a new line.
        if (out.size() - lineStart + token.size() + 1 > 79) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() != lineStart) {
            out += ' ';
        }
        out += token;
    }
    out += std::string(" ") + result + "\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: datagen epd|games COUNT FILE\n");
        return 2;
    }
    const bool games = std::strcmp(argv[1], "games") == 0;
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    // Binary mode keeps the LF and CR LF endings as generated.
    std::FILE* file = std::fopen(argv[3], "wb");
    if (!file) return 2;
    // Fixed seeds make runs repeatable, and as the count never enters the generator, a smaller
    // count yields a prefix of a larger one's file.
    Random random(games ? 2 : 1);
    std::string chunk;
    for (std::uint64_t i = 1; i <= count; ++i) {
        games ? game(random, i, chunk) : epdLine(random, i, chunk);
        // Whole records gather until they pass 1 MiB, which bounds memory whatever the count.
        if (chunk.size() > (1u << 20)) std::fwrite(chunk.data(), 1, chunk.size(), file), chunk.clear();
    }
    std::fwrite(chunk.data(), 1, chunk.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
