// The compiled-in icons read back as ICO files, and checked against the icon files they came
// from: the icon itself, and its light variant for dark taskbars.
#include "assets/icon_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "assets/icon_file_digest.h"

namespace {

using Bytes = std::span<const unsigned char>;

// The caller must know that b holds at + 2 bytes, because a span's operator[] does not promise to
// check the index. The low byte comes first: 0x20 0x00 reads as 32.
std::uint32_t le16(Bytes b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
// The top byte is widened before its shift: left as a promoted int, a byte of 0x80 or more shifted
// by 24 would land in the sign bit.
std::uint32_t le32(Bytes b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
// PNG fields and SHA-256 words put the high byte first, unlike the ICO directory and the bitmap
// headers. Bytes 00 00 01 00 read as 256.
std::uint32_t be32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The values stand as the directory states them. Nothing here ties size and offset to the length
// of the file, so a test compares their sum with it before it cuts an image out.
struct Entry {
    unsigned side;  // the directory's 0 already read as 256
    std::uint32_t size;
    // Counted from the start of the icon file, not from the end of the directory.
    std::uint32_t offset;
};

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
// The order matters as well as the values: entry i must have side kSides[i]. Index 0 is the image
// stored as PNG and the others are bitmaps, which is why the bitmap loops start at 1.
constexpr std::array<unsigned, 9> kSides = {256, 128, 96, 72, 64, 48, 32, 24, 16};

// The directory, after checking the fields that are the same for every entry.
std::vector<Entry> read_directory(Bytes ico) {
    std::vector<Entry> entries;
    // The count lies in bytes 4 and 5, so ico must hold at least the 6 header bytes.
    const unsigned count = le16(ico, 4);
    // The second condition stops at the last entry that lies wholly inside the file. A count that
    // is too large thus gives a shorter vector instead of a subspan out of range, and callers
    // notice by comparing the number of entries.
    for (unsigned i = 0; i < count && kHeaderSize + (i + 1) * kEntrySize <= ico.size(); ++i) {
        const Bytes e = ico.subspan(kHeaderSize + i * kEntrySize, kEntrySize);
        SCOPED_TRACE("directory entry " + std::to_string(i));
        // These are EXPECT checks because an ASSERT returns without a value, which a function with
        // a result cannot do. An entry with a wrong field is reported and still added.
        EXPECT_EQ(e[0], e[1]) << "width and height differ";
        EXPECT_EQ(e[2], 0) << "colour count";
        EXPECT_EQ(e[3], 0) << "reserved";
        EXPECT_EQ(le16(e, 4), 1u) << "planes";
        EXPECT_EQ(le16(e, 6), 32u) << "bits per pixel";
        // A single byte cannot hold 256, so the format writes that side as 0.
        entries.push_back({e[0] == 0 ? 256u : e[0], le32(e, 8), le32(e, 12)});
    }
    return entries;
}

// The mask has one bit for each pixel, and its rows are filled up to whole 32-bit words. Side 16
// needs 4 bytes, side 48 needs (48 + 31) / 32 * 4 = 8, and side 72 needs 12.
std::size_t mask_row_bytes(unsigned side) {
    return (side + 31) / 32 * 4;
}

// Both variants, for the checks that hold for each.
struct Variant {
    const char* name;
    Bytes ico;
};
std::vector<Variant> variants() {
    return {{"dark", oxu::icon_image()}, {"light", oxu::light_icon_image()}};
}

// FIPS 180-4 SHA-256, enough to compare the embedded bytes with the digest CMake took of the
// file.
std::string sha256_hex(Bytes data) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    // This state is carried from block to block. After the last block its eight words, written in
    // order, are the digest.
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // A copy, because the padding is appended to the message itself.
    std::vector<unsigned char> msg(data.begin(), data.end());
    // Taken from data, not from msg, since the length that ends the padding counts the message
    // alone.
    const std::uint64_t bits = std::uint64_t{data.size()} * 8;
    msg.push_back(0x80);
    // Stops 8 bytes short of a full block to leave room for the length. A message of 3 bytes gets
    // 0x80 and 52 zeros, which makes 56, and then fills one block; one of 60 bytes has no room
    // left and runs on into a second block.
    while (msg.size() % 64 != 56) {
        msg.push_back(0);
    }
    for (int i = 7; i >= 0; --i) {
        msg.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    // n has to be between 1 and 31, as a shift by 32 is undefined for a 32-bit value. The shifts
    // bind tighter than the |.
    auto rotr = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };
    for (std::size_t block = 0; block < msg.size(); block += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = be32(msg, block + 4 * t);
        }
        // Each new word is built from those 16, 15, 7 and 2 places back, so t must go upwards:
        // w[16] needs w[0], w[1], w[9] and w[14]. The last term of s0 and of s1 is a plain shift,
        // not a rotation.
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ w[t - 15] >> 3;
            const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ w[t - 2] >> 10;
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        // The rounds work on copies, because the old h is still needed when the block is done. All
        // sums wrap at 32 bits, as the algorithm requires.
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t t1 =
                hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
            const std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order of these assignments matters: each variable takes its neighbour's value
            // before that neighbour is overwritten. With d = c ahead of e = d + t1, e would get
            // the wrong word.
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::string hex;
    for (std::uint32_t word : h) {
        // Eight digits and the terminating null.
        char part[9];
        // The width of 8 keeps leading zeros, so the result has 64 digits whatever the words are.
        // They are lower case, and the digest it is compared with must be too.
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(word));
        hex += part;
    }
    return hex;
}

TEST(IconImage, IsTheIconFileOfTheSourceTree) {
    const Bytes ico = oxu::icon_image();
    // The size comes first and ends the test, so a file of another length is reported as such and
    // not just as a different digest.
    ASSERT_EQ(ico.size(), oxu::icon_file::kSize);
    EXPECT_EQ(sha256_hex(ico), oxu::icon_file::kSha256);
}

// On Windows the light variant is read back from the icon resource the tray loads: its images,
// in their order, are the file's.
TEST(IconImage, TheLightVariantIsItsIconFileOfTheSourceTree) {
    const Bytes ico = oxu::light_icon_image();
    ASSERT_EQ(ico.size(), oxu::light_icon_file::kSize);
    EXPECT_EQ(sha256_hex(ico), oxu::light_icon_file::kSha256);
}

TEST(IconImage, DirectoryListsNineImagesBackToBackToTheEnd) {
    for (const auto& [name, ico] : variants()) {
        SCOPED_TRACE(name);
        // The fixed positions read below need the header and nine entries to be there.
        ASSERT_GE(ico.size(), kHeaderSize + kSides.size() * kEntrySize);
        EXPECT_EQ(le16(ico, 0), 0u) << "reserved";
        EXPECT_EQ(le16(ico, 2), 1u) << "image type: icon";
        ASSERT_EQ(le16(ico, 4), kSides.size());

        const std::vector<Entry> entries = read_directory(ico);
        ASSERT_EQ(entries.size(), kSides.size());
        // Runs along the file: it starts behind the directory, at 6 + 9 * 16 = 150, and grows by
        // each entry's size. Matching every offset against it rules out gaps and overlaps between
        // images, and its final value must be the length of the file.
        std::size_t expected_offset = kHeaderSize + kSides.size() * kEntrySize;
        EXPECT_EQ(expected_offset, 150u);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(entries[i].side, kSides[i]);
            EXPECT_EQ(entries[i].offset, expected_offset);
            // Entry 0 is compressed, so its size follows from no formula. A bitmap is header,
            // pixels and mask: for side 16 that is 40 + 1024 + 64 = 1128 bytes.
            if (i > 0) {
                const unsigned n = kSides[i];
                EXPECT_EQ(entries[i].size, 40 + n * n * 4 + n * mask_row_bytes(n));
            }
            expected_offset += entries[i].size;
        }
        EXPECT_EQ(expected_offset, ico.size()) << "total length is the sum of the parts";
    }
}

TEST(IconImage, FirstImageIsA256PixelRgbaPng) {
    for (const auto& [name, ico] : variants()) {
        SCOPED_TRACE(name);
        const std::vector<Entry> entries = read_directory(ico);
        ASSERT_FALSE(entries.empty());
        // One operand is widened so that, where std::size_t has 64 bits, the sum of two 32-bit
        // values cannot wrap round and pass the check by mistake.
        ASSERT_LE(std::size_t{entries[0].offset} + entries[0].size, ico.size());
        const Bytes png = ico.subspan(entries[0].offset, entries[0].size);

        constexpr std::array<unsigned char, 8> signature = {0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1a, '\n'};
        // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum
        // 4. std::equal below does not check the end of png and relies on this.
        ASSERT_GE(png.size(), 8u + 25u);
        ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

        // IHDR comes first.
        const Bytes ihdr = png.subspan(8);
        // Positions count from the start of the chunk: the length at 0, the type at 4, the data
        // from 8 on.
        EXPECT_EQ(be32(ihdr, 0), 13u);
        EXPECT_EQ(std::string(ihdr.begin() + 4, ihdr.begin() + 8), "IHDR");
        EXPECT_EQ(be32(ihdr, 8), 256u) << "width";
        EXPECT_EQ(be32(ihdr, 12), 256u) << "height";
        EXPECT_EQ(ihdr[16], 8) << "bit depth";
        EXPECT_EQ(ihdr[17], 6) << "colour type: RGBA";
        EXPECT_EQ(ihdr[18], 0) << "compression";
        EXPECT_EQ(ihdr[19], 0) << "filter method";
        EXPECT_EQ(ihdr[20], 0) << "interlace: none";

        // The chunks fill the entry exactly, ending with IEND: the directory size is the PNG's own.
        std::size_t at = 8;
        std::string last;
        // The 12 bytes are a chunk's length, type and checksum, so the condition keeps both reads
        // inside the image. IHDR moves at from 8 to 33. A length that points past the end also
        // ends the loop, and at then differs from png.size().
        while (at + 12 <= png.size()) {
            const std::size_t length = be32(png, at);
            last.assign(png.begin() + at + 4, png.begin() + at + 8);
            at += 12 + length;
            // Stopping here leaves at short of the end if bytes follow IEND, and the comparison
            // below fails.
            if (last == "IEND") {
                break;
            }
        }
        EXPECT_EQ(last, "IEND");
        EXPECT_EQ(at, png.size());
    }
}

// Each bitmap: its information header, black pixels only, a picture that is neither empty nor
// full, and an AND mask set exactly where alpha is 0 (padding bits clear).
TEST(IconImage, BitmapsAreBlackPicturesWithMatchingMasks) {
    // Only the dark icon is examined here; the light one is compared with it byte for byte,
    // colours aside, in the last test.
    const Bytes ico = oxu::icon_image();
    const std::vector<Entry> entries = read_directory(ico);
    ASSERT_EQ(entries.size(), kSides.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const unsigned n = entries[i].side;
        SCOPED_TRACE("bitmap of side " + std::to_string(n));
        ASSERT_LE(std::size_t{entries[i].offset} + entries[i].size, ico.size());
        const Bytes bmp = ico.subspan(entries[i].offset, entries[i].size);
        const std::size_t mask_row = mask_row_bytes(n);
        // With the exact size known, every pixel and mask index computed below stays inside the
        // image.
        ASSERT_EQ(bmp.size(), 40 + n * n * 4 + n * mask_row);

        EXPECT_EQ(le32(bmp, 0), 40u) << "header size";
        EXPECT_EQ(le32(bmp, 4), n) << "width";
        // The format counts the mask as a second set of rows, so a picture of side 32 states a
        // height of 64.
        EXPECT_EQ(le32(bmp, 8), 2 * n) << "height, colour and mask rows together";
        EXPECT_EQ(le16(bmp, 12), 1u) << "planes";
        EXPECT_EQ(le16(bmp, 14), 32u) << "bits per pixel";
        EXPECT_EQ(le32(bmp, 16), 0u) << "compression";
        EXPECT_EQ(le32(bmp, 20), n * n * 4 + n * mask_row) << "image size";
        for (std::size_t field = 24; field < 40; field += 4) {
            EXPECT_EQ(le32(bmp, field), 0u) << "field at byte " << field;
        }

        const Bytes pixels = bmp.subspan(40, n * n * 4);
        const Bytes mask = bmp.subspan(40 + n * n * 4);
        // Mismatches are counted and checked once at the end, so a wrong picture gives one failure
        // instead of thousands.
        std::size_t coloured = 0, opaque = 0, transparent = 0, mask_mismatches = 0;
        auto alpha_at = [&](unsigned x, unsigned row_from_bottom) {
            return pixels[(row_from_bottom * n + x) * 4 + 3];
        };
        for (unsigned row = 0; row < n; ++row) {
            for (unsigned x = 0; x < n; ++x) {
                const std::size_t p = (row * n + x) * 4;
                coloured += (pixels[p] | pixels[p + 1] | pixels[p + 2]) != 0;
                const unsigned alpha = pixels[p + 3];
                opaque += alpha == 255;
                transparent += alpha == 0;
                // The leftmost pixel is the highest bit of its byte: x = 10 is found in byte 1
                // after a shift by 5.
                const bool mask_bit = mask[row * mask_row + x / 8] >> (7 - x % 8) & 1;
                mask_mismatches += mask_bit != (alpha == 0);
            }
            // At side 48 a mask row has 64 bits, and 48 to 63 are padding. Sides that are
            // multiples of 32 have none, and the loop does not run.
            for (unsigned x = n; x < mask_row * 8; ++x) {
                EXPECT_EQ(mask[row * mask_row + x / 8] >> (7 - x % 8) & 1, 0)
                    << "padding bit " << x << " of mask row " << row;
            }
        }
        EXPECT_EQ(coloured, 0u) << "pixels that are not black";
        EXPECT_EQ(mask_mismatches, 0u);
        // At side 16 this asks for at least 13 opaque pixels, and the next line for at least 129
        // transparent ones out of 256.
        EXPECT_GT(opaque, n * n / 20) << "the pictogram is drawn";
        EXPECT_GT(transparent, n * n / 2) << "on a transparent background";
        // Rows are stored bottom first: the beam comes down the middle of the top quarter, and
        // the corners stay clear.
        EXPECT_EQ(alpha_at(n / 2, n - 1 - n / 8), 255);
        // Bottom left here and top right on the next line, as row 0 is the lowest.
        EXPECT_EQ(alpha_at(0, 0), 0);
        EXPECT_EQ(alpha_at(n - 1, n - 1), 0);
    }
}

// The light variant is the same picture in white: same directory apart from the PNG's size, same
// bitmap headers, the same alpha and mask in every pixel, and white where the icon is black.
// (The PNG's pixels are compressed; make_icon.py draws both from one set of alpha rows.)
TEST(IconImage, TheLightVariantIsTheDarkPictogramInWhite) {
    const Bytes dark = oxu::icon_image();
    const Bytes light = oxu::light_icon_image();
    const std::vector<Entry> dark_entries = read_directory(dark);
    const std::vector<Entry> light_entries = read_directory(light);
    ASSERT_EQ(light_entries.size(), kSides.size());
    ASSERT_EQ(dark_entries.size(), kSides.size());
    // Summed over all bitmaps, because a single size may well have no pixel with partial alpha.
    std::size_t graded = 0;
    for (std::size_t i = 1; i < kSides.size(); ++i) {
        const unsigned n = kSides[i];
        SCOPED_TRACE("bitmap of side " + std::to_string(n));
        ASSERT_EQ(light_entries[i].side, n);
        // The comparisons below take their length from d and read as many bytes from l, so the
        // sizes have to agree.
        ASSERT_EQ(light_entries[i].size, dark_entries[i].size);
        ASSERT_LE(std::size_t{light_entries[i].offset} + light_entries[i].size, light.size());
        const Bytes d = dark.subspan(dark_entries[i].offset, dark_entries[i].size);
        const Bytes l = light.subspan(light_entries[i].offset, light_entries[i].size);
        EXPECT_TRUE(std::equal(d.begin(), d.begin() + 40, l.begin())) << "information header";
        const std::size_t pixel_bytes = std::size_t{n} * n * 4;
        EXPECT_TRUE(std::equal(d.begin() + 40 + pixel_bytes, d.end(), l.begin() + 40 + pixel_bytes))
            << "transparency mask";
        std::size_t alpha_differs = 0, not_white = 0, transparent = 0, opaque = 0;
        // p is a byte position in the whole image, so it starts behind the 40 header bytes.
        for (std::size_t p = 40; p < 40 + pixel_bytes; p += 4) {
            alpha_differs += l[p + 3] != d[p + 3];
            not_white += l[p] != 255 || l[p + 1] != 255 || l[p + 2] != 255;
            transparent += l[p + 3] == 0;
            opaque += l[p + 3] == 255;
            graded += l[p + 3] > 0 && l[p + 3] < 255;
        }
        EXPECT_EQ(alpha_differs, 0u);
        EXPECT_EQ(not_white, 0u) << "pixels of the light variant that are not white";
        // Equal alpha alone would also hold for two blank pictures; this and the next check demand
        // both clear and solid pixels.
        EXPECT_GT(transparent, 0u);
        EXPECT_GT(opaque, 0u);
    }
    // The small sizes are drawn on whole pixels; the larger ones grade their edges.
    EXPECT_GT(graded, 0u) << "no pixel with partial alpha";
    // The PNG: the same kind of image, 256 px with alpha.
    ASSERT_LE(std::size_t{light_entries[0].offset} + 8 + 25, light.size());
    // Skips the signature and takes the whole IHDR chunk, checksum included. The compressed data
    // behind it may differ in content and length.
    const Bytes dark_head = dark.subspan(dark_entries[0].offset + 8, 25);
    const Bytes light_head = light.subspan(light_entries[0].offset + 8, 25);
    EXPECT_TRUE(std::equal(dark_head.begin(), dark_head.end(), light_head.begin()))
        << "IHDR chunks differ";
}

}  // namespace
