/*
 * Tests GifEncoder and GifLzwCompress. Each round-trip case encodes deterministic noise, decodes
 * it with Qt's GIF reader and compares every pixel. A second test decodes compressed streams of
 * many lengths with a strict LZW reader that also checks how the stream ends. The remaining tests
 * check that the loop count and frame delays reach the reader and that invalid sizes, palettes,
 * indices and delays throw. Noise and Palette build the inputs, and Bytes wraps the encoder's
 * output for Qt.
 */
#include "GifEncoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace provix {
namespace {

// Deterministic noise, so a failure names the same pixels every run.
std::vector<std::uint8_t> Noise(std::size_t count, int colours, std::uint32_t seed, int run = 1) {
    std::vector<std::uint8_t> out;
    std::uint32_t state = seed;
    while (out.size() < count) {
        // A linear congruential step whose arithmetic wraps modulo 2^32, so a given seed always
        // gives the same sequence.
        state = state * 1664525u + 1013904223u;
        // Takes the higher bits modulo colours, so every value lies in 0 to colours - 1.
        const auto value = static_cast<std::uint8_t>((state >> 16) % static_cast<std::uint32_t>(colours));
        // Each value is repeated run times, and the last run is cut at count. For example, run 3
        // and count 7 give a a a b b b c.
        for (int i = 0; i < run && out.size() < count; ++i) {
            out.push_back(value);
        }
    }
    return out;
}

std::vector<GifEncoder::Rgb> Palette(int colours) {
    std::vector<GifEncoder::Rgb> palette;
    for (int i = 0; i < colours; ++i) {
        // For i below 256 the green channel 255 - i is different for every entry, so two indices
        // never map to the same colour.
        palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>((i * 91) & 0xFF)});
    }
    return palette;
}

// A strict reading of one LZW code stream: every code must be known when it is read, and the stream
// must end with the end code, read at the width the decoder has reached, followed by nothing but
// zero padding. Qt's reader stops once the image is full, so it cannot see a wrong final code.
std::optional<std::vector<std::uint8_t>> StrictLzwDecode(const std::vector<std::uint8_t>& data,
                                                         int min_code_size) {
    // For example, min_code_size 8 gives clear code 256 and end code 257, and codes start 9 bits
    // wide.
    const int clear_code = 1 << min_code_size;
    const int end_code = clear_code + 1;
    std::vector<std::vector<std::uint8_t>> table;
    int code_size = 0;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < clear_code; ++i) {
            table.push_back({static_cast<std::uint8_t>(i)});
        }
        // Empty placeholders keep table index equal to code number, so the first added string gets
        // code end_code + 1.
        table.emplace_back();  // clear
        table.emplace_back();  // end
        code_size = min_code_size + 1;
    };
    reset();
    const std::size_t total_bits = data.size() * 8;
    std::size_t bit = 0;
    // GIF packs codes from the least significant bit of each byte upward, and reading in that
    // order follows that packing.
    auto read = [&](int bits) {
        int code = 0;
        for (int i = 0; i < bits; ++i, ++bit) {
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        }
        return code;
    };
    std::vector<std::uint8_t> out;
    int previous = -1;
    // If fewer bits remain than one code needs, the loop ends and the stream counts as cut short.
    while (bit + static_cast<std::size_t>(code_size) <= total_bits) {
        const int code = read(code_size);
        if (code == clear_code) {
            reset();
            previous = -1;
            continue;
        }
        if (code == end_code) {
            // After the end code, fewer than 8 bits may remain, and all of them must be zero.
            if (total_bits - bit >= 8) {
                return std::nullopt;  // whole bytes after the end code
            }
            while (bit < total_bits) {
                if (read(1) != 0) {
                    return std::nullopt;
                }
            }
            return out;
        }
        std::vector<std::uint8_t> entry;
        // The first code after a reset must be a literal, because there is no previous string to
        // extend.
        if (previous < 0) {
            if (code >= clear_code) {
                return std::nullopt;
            }
            entry = table[static_cast<std::size_t>(code)];
        } else {
            const std::vector<std::uint8_t>& before = table[static_cast<std::size_t>(previous)];
            if (code < static_cast<int>(table.size())) {
                entry = table[static_cast<std::size_t>(code)];
            } else if (code == static_cast<int>(table.size())) {
                entry = before;
                entry.push_back(before.front());
            } else {
                return std::nullopt;
            }
            // The table holds at most 4096 entries (12-bit codes). Once it is full, nothing is
            // added and the width stays 12 until a clear code.
            if (table.size() < 4096) {
                std::vector<std::uint8_t> added = before;
                added.push_back(entry.front());
                table.push_back(std::move(added));
                // The width grows as soon as the table size reaches 2^code_size. For example,
                // min_code_size 2 starts with 6 entries at width 3, and the second added entry
                // makes 8, so the next code is read at width 4.
                if (table.size() == (1u << code_size) && code_size < 12) {
                    ++code_size;
                }
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = code;
    }
    return std::nullopt;  // ran out of bits before the end code
}

QByteArray Bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// Decodes with Qt's reader and compares every pixel of every frame with what was encoded.
void ExpectDecodesTo(const QByteArray& file, int width, int height,
                     const std::vector<GifEncoder::Rgb>& palette,
                     const std::vector<std::vector<std::uint8_t>>& frames, int transparent) {
    // QBuffer needs a non-const array, so the reader works on a copy of the file.
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.imageCount(), static_cast<int>(frames.size()));
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // Converting to ARGB32 keeps the alpha channel that the transparent check reads.
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << "frame " << f << ": " << reader.errorString().toStdString();
        ASSERT_EQ(image.size(), QSize(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t index = frames[f][static_cast<std::size_t>(y * width + x)];
                const QRgb pixel = image.pixel(x, y);
                // transparent is -1 when there is none, and no uint8_t index ever equals -1.
                if (index == transparent) {
                    ASSERT_EQ(qAlpha(pixel), 0) << "frame " << f << " at " << x << "," << y;
                    continue;
                }
                const GifEncoder::Rgb& want = palette[index];
                ASSERT_EQ(pixel, qRgb(want[0], want[1], want[2])) << "frame " << f << " at " << x << "," << y;
            }
        }
    }
}

struct RoundTripCase {
    const char* name;
    int width;
    int height;
    int colours;
    int frames;
    // A run of 1 gives pure noise.
    int run;  // length of runs of one colour: long runs grow long LZW strings
    // The palette index drawn as see-through, or -1 for none.
    int transparent;
};

// gtest uses this to print a failing case by its name instead of its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class GifRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(GifRoundTrip, QtDecodesEveryPixelOfEveryFrame) {
    const RoundTripCase& c = GetParam();
    const std::vector<GifEncoder::Rgb> palette = Palette(c.colours);
    GifEncoder gif(c.width, c.height, palette, c.transparent);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 0; f < c.frames; ++f) {
        frames.push_back(Noise(static_cast<std::size_t>(c.width * c.height), c.colours,
                               static_cast<std::uint32_t>(f + 1), c.run));
        gif.AddFrame(frames.back(), 5);
    }
    ExpectDecodesTo(Bytes(gif.Finish()), c.width, c.height, palette, frames, c.transparent);
}

// The last argument turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Images, GifRoundTrip,
                         testing::Values(RoundTripCase{"one_pixel_one_colour", 1, 1, 1, 1, 1, -1},
                                         RoundTripCase{"two_colours", 7, 3, 2, 1, 1, -1},
                                         RoundTripCase{"palette_not_power_of_two", 13, 11, 5, 2, 1, -1},
                                         // Enough noise to fill the 4096-entry table several times over.
                                         RoundTripCase{"full_palette_noise", 200, 150, 256, 1, 1, -1},
                                         RoundTripCase{"long_runs", 255, 40, 16, 1, 37, -1},
                                         RoundTripCase{"animated_with_see_through", 24, 24, 8, 6, 3, 0},
                                         RoundTripCase{"wide_single_row", 4000, 1, 3, 1, 2, -1}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// The code width grows at powers of two, and reading the last code makes the decoder add one more
// entry; every stream length must land right at those boundaries, the table resets included.
TEST(GifLzw, EveryLengthDecodesStrictly) {
    for (const int min_code_size : {2, 4, 8}) {
        const int colours = 1 << min_code_size;
        // Every length from 0 to 1100 is tried, then steps of 97 up to 9000. The empty stream is
        // included.
        for (int length = 0; length <= 9000; length += (length < 1100 ? 1 : 97)) {
            SCOPED_TRACE(testing::Message() << "code size " << min_code_size << ", " << length << " pixels");
            const std::vector<std::uint8_t> pixels =
                Noise(static_cast<std::size_t>(length), colours, 99u + static_cast<std::uint32_t>(length));
            const auto decoded = StrictLzwDecode(GifLzwCompress(pixels, min_code_size), min_code_size);
            ASSERT_TRUE(decoded.has_value());
            ASSERT_EQ(*decoded, pixels);
        }
    }
}

TEST(GifEncoder, LoopCountAndDelaysReachTheReader) {
    const struct {
        int loop_count;
        // Without it, a loop count of 0 would seem to have to read back as 0.
        int expected_reader_loops;  // Qt reports "forever" as -1
    } cases[] = {{0, -1}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop_count);
        // A loop count of 0 is expected to read back as forever.
        GifEncoder gif(4, 4, Palette(2), -1, c.loop_count);
        gif.AddFrame(Noise(16, 2, 1), 7);
        gif.AddFrame(Noise(16, 2, 2), 12);
        QByteArray file = Bytes(gif.Finish());
        QBuffer buffer(&file);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        ASSERT_FALSE(reader.read().isNull());
        EXPECT_EQ(reader.loopCount(), c.expected_reader_loops);
        // The delays are given in hundredths of a second and Qt reports milliseconds, so 7 becomes
        // 70.
        EXPECT_EQ(reader.nextImageDelay(), 70);
        ASSERT_FALSE(reader.read().isNull());
        EXPECT_EQ(reader.nextImageDelay(), 120);
    }
}

TEST(GifEncoder, RefusesWhatAGifCannotHold) {
    // Zero width, then a height of 70000, which is more than GIF's 16-bit size field holds.
    EXPECT_THROW(GifEncoder(0, 4, Palette(2)), std::invalid_argument);
    EXPECT_THROW(GifEncoder(4, 70000, Palette(2)), std::invalid_argument);
    // An empty palette, then 257 colours, more than 256.
    EXPECT_THROW(GifEncoder(4, 4, {}), std::invalid_argument);
    EXPECT_THROW(GifEncoder(4, 4, Palette(257)), std::invalid_argument);
    // Transparent index 4 is out of range for 4 colours, and -2 is an invalid loop count.
    EXPECT_THROW(GifEncoder(4, 4, Palette(4), 4), std::invalid_argument);
    EXPECT_THROW(GifEncoder(4, 4, Palette(4), -1, -2), std::invalid_argument);

    GifEncoder gif(4, 4, Palette(3));
    // Finish before any frame is a logic error, not an argument error.
    EXPECT_THROW(gif.Finish(), std::logic_error);
    // 15 bytes for a 16-pixel frame.
    EXPECT_THROW(gif.AddFrame(std::vector<std::uint8_t>(15, 0), 1), std::invalid_argument);
    std::vector<std::uint8_t> bad_index(16, 0);
    // Index 3 is out of range for a 3-colour palette.
    bad_index[9] = 3;
    EXPECT_THROW(gif.AddFrame(bad_index, 1), std::invalid_argument);
    EXPECT_THROW(gif.AddFrame(std::vector<std::uint8_t>(16, 0), -1), std::invalid_argument);
    // None of the rejected frames was counted.
    EXPECT_EQ(gif.FrameCount(), 0);
}

}  // namespace
}  // namespace provix
