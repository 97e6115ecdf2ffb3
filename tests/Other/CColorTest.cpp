/*
 * Tests CColor, a ramp of 256 entries of four bytes each with an opacity beside them. The ramp is
 * built by setTone through Lab lightness, by setLinear from black to a colour, or by
 * setRampFromRgb through HSV steps, and the tests also cover the static colour conversions. Every
 * build raises changeCounter and a read does not. The stored form is an 8-byte opacity followed by
 * red, green and blue planes of 256 bytes each, 776 bytes in all. A stream that ends early leaves
 * the table untouched.
 */
#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

using streamtest::takeLines;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb entryOf(const CColor& ramp, int i) {
    // The first three bytes of an entry are red, green and blue.
    const std::uint8_t* e = ramp.entry(i);
    return {e[0], e[1], e[2]};
}

void expectEntry(const CColor& ramp, int i, Rgb expected) {
    const Rgb got = entryOf(ramp, i);
    EXPECT_EQ(got.r, expected.r) << "entry " << i;
    EXPECT_EQ(got.g, expected.g) << "entry " << i;
    EXPECT_EQ(got.b, expected.b) << "entry " << i;
    // The fourth byte of every checked entry must be 255.
    EXPECT_EQ(ramp.entry(i)[3], 255) << "entry " << i;
}

std::vector<std::uint8_t> written(const CColor& ramp) {
    CWriteSeqBuffer out;
    EXPECT_EQ(ramp.write(out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace

TEST(CColorTone, EntriesOfKnownTones) {
    struct Case {
        Rgb tone;
        double brightness;
        int entry;
        Rgb expected;
    };
    // At brightness 0, entry 255 gives the tone back and entry 128 is about half its lightness.
    // Entries 0 to 8 all floor at grey 3. For red, the dark entries keep a* and b*, so green and
    // blue fall below zero and clamp. Brightness 20 lifts entry 255 above the tone.
    const Case cases[] = {
        {{69, 69, 69}, 0, 255, {69, 69, 69}},
        {{69, 69, 69}, 0, 128, {37, 37, 37}},
        {{69, 69, 69}, 0, 9, {4, 4, 4}},
        {{69, 69, 69}, 0, 8, {3, 3, 3}},
        {{69, 69, 69}, 0, 1, {3, 3, 3}},
        {{69, 69, 69}, 0, 0, {3, 3, 3}},
        // The dark entries keep the tone's a* and b*: green and blue clamp to 0.
        {{200, 40, 40}, 0, 255, {200, 40, 40}},
        {{200, 40, 40}, 0, 128, {131, 0, 0}},
        {{200, 40, 40}, 0, 0, {76, 0, 0}},
        {{200, 40, 40}, 20, 255, {255, 101, 86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tone.r << "," << c.tone.g << "," << c.tone.b << " +" << c.brightness);
        CColor ramp;
        ramp.setTone(c.tone.r, c.tone.g, c.tone.b, 0.5, 0.75, c.brightness);
        // The fifth argument becomes the opacity as given.
        EXPECT_EQ(ramp.opacity, 0.75);
        expectEntry(ramp, c.entry, c.expected);
    }
}

TEST(CColorTone, FullContrastGivesOneShade) {
    CColor ramp;
    // With the fourth argument at 1.0, every entry equals entry 255, and so entry 0 is the tone
    // itself.
    ramp.setTone(200, 40, 40, 1.0, 1.0, 0.0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(std::memcmp(ramp.entry(i), ramp.entry(255), 4), 0) << "entry " << i;
    expectEntry(ramp, 0, {200, 40, 40});
}

// A grey lifted far above white: the light entries saturate at 255 instead
// of wrapping, so the shades never get darker toward entry 255.
TEST(CColorTone, LightnessAboveWhiteClamps) {
    CColor ramp;
    ramp.setTone(128, 128, 128, 0.5, 1.0, 80.0);
    expectEntry(ramp, 255, {255, 255, 255});
    for (int i = 1; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_GE(ramp.entry(i)[c], ramp.entry(i - 1)[c]) << "entry " << i;
}

TEST(CColorLinear, BlackToColourAtFullOpacity) {
    CColor ramp;
    ramp.opacity = 0.3;
    // setLinear resets the opacity to 1.0 over the 0.3 set before. Entry i is the colour times i /
    // 255, so 255 x 128 / 255 gives 128.
    ramp.setLinear(255, 0, 0);
    EXPECT_EQ(ramp.opacity, 1.0);
    expectEntry(ramp, 0, {0, 0, 0});
    expectEntry(ramp, 128, {128, 0, 0});
    expectEntry(ramp, 255, {255, 0, 0});
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ramp.entry(i)[3], 255);
}

TEST(CColorLinear, BuildsCountReadsDoNot) {
    CColor ramp;
    EXPECT_EQ(ramp.changeCounter, 0u);
    // No table exists before the first build.
    EXPECT_EQ(ramp.table, nullptr);
    ramp.setLinear(10, 20, 30);
    const std::uint8_t* table = ramp.table;
    ramp.setTone(10, 20, 30, 0.5, 1.0, 0.0);
    EXPECT_EQ(ramp.changeCounter, 2u);
    // The second build reuses the same table storage.
    EXPECT_EQ(ramp.table, table) << "rebuilt in place";
    const std::vector<std::uint8_t> bytes = written(ramp);
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    EXPECT_EQ(ramp.read(reader), nullptr);
    // Reading the written form back leaves the count of builds at 2.
    EXPECT_EQ(ramp.changeCounter, 2u);
}

TEST(CColorConversion, WhiteIsFullLightness) {
    const double white[3] = {255, 255, 255};
    double lab[3];
    CColor::rgbToLab(white, lab);
    EXPECT_NEAR(lab[0], 100.0, 1e-9);
    // a* and b* get a looser bound than L, since rounding in the matrices leaves them slightly off
    // zero.
    EXPECT_NEAR(lab[1], 0.0, 0.02);
    EXPECT_NEAR(lab[2], 0.0, 0.02);
}

// The two matrices are given to four digits, so a round trip is close but
// not exact.
TEST(CColorConversion, LabRoundTrip) {
    // A fixed seed makes the 2000 random colours the same on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> component(0.0, 255.0);
    for (int i = 0; i < 2000; ++i) {
        const double rgb[3] = {component(rng), component(rng), component(rng)};
        double lab[3], back[3];
        CColor::rgbToLab(rgb, lab);
        CColor::labToRgb(lab, back);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(back[c], rgb[c], 0.1) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

TEST(CColorConversion, HueWheel) {
    struct Case {
        double hue;
        double r, g, b;
    };
    // The hue is in turns and wraps by whole turns, so 0, 1, 2 and -0.5 all give red. 1/6 gives
    // yellow, 0.5 cyan and 0.25 (0.5, 1, 0). NaN also gives red.
    const Case cases[] = {
        {0.0, 1, 0, 0},  {1.0, 1, 0, 0},  {-0.5, 1, 0, 0}, {1.0 / 6, 1, 1, 0},
        {0.5, 0, 1, 1},  {0.25, 0.5, 1, 0}, {2.0, 1, 0, 0},  {NAN, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        double rgb[3];
        CColor::hueToRgb(rgb, c.hue);
        EXPECT_NEAR(rgb[0], c.r, 1e-12);
        EXPECT_NEAR(rgb[1], c.g, 1e-12);
        EXPECT_NEAR(rgb[2], c.b, 1e-12);
    }
}

TEST(CColorConversion, RgbToHsv) {
    struct Case {
        double rgb[3];
        double h, s, v;
    };
    // The hue comes out in turns and the saturation in 0 to 1, while the value stays in the
    // input's units (128 stays 128). Grey and black give hue 0 and saturation 0.
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, 0, 0, 0.5},
        {{1, 0, 0}, 0, 1, 1},
        {{0, 0, 1}, 2.0 / 3, 1, 1},
        {{1, 0, 1}, 5.0 / 6, 1, 1},
        {{0, 128, 64}, 5.0 / 12, 1, 128},  // 150 degrees
        {{255, 0, 0}, 0, 1, 255},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
        double hsv[3];
        CColor::rgbToHsv(c.rgb, hsv);
        EXPECT_NEAR(hsv[0], c.h, 1e-12);
        EXPECT_NEAR(hsv[1], c.s, 1e-12);
        EXPECT_NEAR(hsv[2], c.v, 1e-12);
    }
}

TEST(CColorStoredForm, ReadWriteKeepsEveryByte) {
    std::vector<std::uint8_t> stored(CColor::kStoredSize);
    const double opacity = 0.625;
    // Bytes 0 to 7 hold the opacity; the random bytes fill the three planes.
    std::memcpy(stored.data(), &opacity, 8);
    std::mt19937 rng(3);
    for (std::size_t i = 8; i < stored.size(); ++i) stored[i] = std::uint8_t(rng());

    CColor ramp;
    CMemoryReader reader(stored.data(), std::int32_t(stored.size()));
    ASSERT_EQ(ramp.read(reader), nullptr);
    EXPECT_EQ(ramp.opacity, 0.625);
    // Planes: red bytes of all entries, then green, then blue.
    expectEntry(ramp, 0, {stored[8], stored[264], stored[520]});
    expectEntry(ramp, 255, {stored[263], stored[519], stored[775]});
    // Writing reproduces every stored byte, including ones no build would make.
    EXPECT_EQ(written(ramp), stored);
}

// A stream that ends inside the opacity or inside the entries: the error
// travels up with this unit's frame, and the table stays as it was (the
// opacity is replaced once it has been read whole).
TEST(CColorStoredForm, ShortStreamKeepsTable) {
    struct Case {
        std::size_t size;
        double opacityAfter;
        const char* streamFrame;
    };
    // Four bytes end inside the opacity, so the old 0.5 stays and the error comes from the input
    // stream. Eight bytes or more read the opacity whole, so it becomes 0.25, and the error comes
    // from the memory reader inside the planes.
    const Case cases[] = {
        {4, 0.5, "Core/CInputStream"},
        {8, 0.25, "Core/CMemoryReader"},
        {8 + 100, 0.25, "Core/CMemoryReader"},
    };
    for (const Case& c : cases) {
        for (bool built : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.size << (built ? " built" : " new"));
            std::vector<std::uint8_t> stored(c.size, 0x11);
            const double opacity = 0.25;
            std::memcpy(stored.data(), &opacity, c.size < 8 ? c.size : 8);
            CColor ramp;
            // A ramp that was never built has no table, and a failed read must not create one.
            if (built) ramp.setLinear(0, 100, 200);
            ramp.opacity = 0.5;
            const std::uint8_t* table = ramp.table;
            std::vector<std::uint8_t> before;
            // This snapshot lets the check below prove the failed read changed no byte.
            if (table) before.assign(table, table + CColor::kTableBytes);

            CMemoryReader reader(stored.data(), std::int32_t(stored.size()));
            const std::vector<std::string> lines = takeLines(ramp.read(reader));
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[0].rfind("Premature end of memory resource", 0), 0u) << lines[0];
            bool hasStreamFrame = false;
            // The stream's frame may stand on any line between the message and this unit's frame.
            for (const std::string& line : lines) hasStreamFrame |= line.rfind(c.streamFrame, 0) == 0;
            EXPECT_TRUE(hasStreamFrame);
            EXPECT_EQ(lines.back().rfind("Other/CColor", 0), 0u) << lines.back();
            EXPECT_EQ(ramp.table, table);
            if (table) {
                EXPECT_EQ(std::memcmp(ramp.table, before.data(), CColor::kTableBytes), 0);
            }
            EXPECT_EQ(ramp.opacity, c.opacityAfter);
        }
    }
}

// A ramp that was never built writes the placeholder grey that its readers
// show, with its own opacity; the form is the usual one.
TEST(CColorStoredForm, TablelessRampWritesGrey) {
    CColor ramp;
    ramp.opacity = 0.5;
    const std::vector<std::uint8_t> bytes = written(ramp);
    // 8 bytes of opacity and 3 x 256 plane bytes, each plane byte 64.
    ASSERT_EQ(bytes.size(), 776u);
    double opacity;
    std::memcpy(&opacity, bytes.data(), 8);
    EXPECT_EQ(opacity, 0.5);
    for (std::size_t i = 8; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 64) << i;
}

// The pointer ramp of (0.8, 0.4, 0.2): hue 20 degrees (sector 0, f = 1/3),
// saturation 0.75, value 0.8 x i / 255, so the components are v, v (1 -
// 2/3 s) and v (1 - s), each times 255 and rounded:
//   entry 0    black;
//   entry 193  s = 0.75 x 1.65 = 1.2375, v = 0.6055: 154.4, 27.0 (0.175 v)
//              and below zero;
//   entry 242  t = 1: s = 0.75, v = 0.7592 x 1.35 = 1.0249: clamped, 130.7
//              (v / 2), 65.3 (v / 4);
//   entry 255  v = 1.08: clamped, 137.7, 68.9.
TEST(CColorPointerRamp, EntriesFollowTheHsvSteps) {
    CColor ramp;
    ramp.opacity = 0.25;
    // The opacity becomes 1.0 and the build count rises to 1.
    ramp.setRampFromRgb(0.8, 0.4, 0.2);
    EXPECT_EQ(ramp.changeCounter, 1u);
    EXPECT_EQ(ramp.opacity, 1.0);
    expectEntry(ramp, 0, Rgb{0, 0, 0});
    expectEntry(ramp, 193, Rgb{154, 27, 0});
    expectEntry(ramp, 242, Rgb{255, 131, 65});
    expectEntry(ramp, 255, Rgb{255, 138, 69});
    // Building again from the same colour still counts as a change.
    ramp.setRampFromRgb(0.8, 0.4, 0.2);
    EXPECT_EQ(ramp.changeCounter, 2u);
}
