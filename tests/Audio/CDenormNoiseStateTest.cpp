#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Audio/CDenormNoiseState.h"

namespace {

// The generator written out from its definition, one word at a time.
struct RefGen {
    std::uint64_t x, y = 0, z = 0;
    explicit RefGen(std::uint64_t seed) : x(seed) {
        for (int i = 0; i < 5; ++i) next();
    }
    std::uint64_t next() {
        std::uint64_t t = (2 * y + 1) * x;
        std::uint64_t r = (t << 32) | (t >> 32);
        z = z + 0xAAAAAAAAAAAAAAAAull + r;
        y = y + 0x5555555555555555ull + t;
        std::uint64_t out = r ^ y;
        x = t ^ z;
        return out;
    }
    static double sample(std::uint64_t word, int field) {
        const double f = double((word >> (16 * field)) & 0xFFFF);
        return (f - 32768.0) * std::ldexp(1.0, -57);
    }
};

// Runs check once in each form of the noise functions (the portable one,
// and AVX2 where the processor has it), then restores the form chosen at load.
template <class Check>
void inEachForm(Check check) {
    const bool chosen = denormNoiseUsesAvx2();
    for (bool avx2 : {false, true}) {
        setDenormNoiseAvx2(avx2);
        if (denormNoiseUsesAvx2() != avx2) continue;
        SCOPED_TRACE(avx2 ? "AVX2" : "portable");
        check();
    }
    setDenormNoiseAvx2(chosen);
}

// Seeds a state from a known process-wide seed; the state takes seed + 1.
CDenormNoiseState seeded(std::uint64_t seed) {
    setDenormNoiseSeed(seed);
    CDenormNoiseState s{};
    seedDenormNoise(s);
    return s;
}

TEST(CDenormNoiseStateTest, SeedHookMakesTheSequenceRepeatable) {
    inEachForm([] {
        CDenormNoiseState s = seeded(1000);
        EXPECT_EQ(getDenormNoiseSeed(), 1001u);
        RefGen ref(1001);
        std::vector<double> out(19);
        fillDenormNoise(s, out.data(), 19);  // 8 + 8 in the main loop, 3 from a fifth word
        for (int w = 0; w < 5; ++w) {
            const std::uint64_t word = ref.next();
            for (int f = 0; f < 4 && w * 4 + f < 19; ++f)
                EXPECT_EQ(out[std::size_t(w * 4 + f)], RefGen::sample(word, f));
        }
    });
}

TEST(CDenormNoiseStateTest, PartialCallsDropTheRestOfTheirLastWord) {
    // Counts that are not a multiple of four: 6 samples take two words, and
    // the next call starts from a fresh word.
    struct Case {
        int first, second;
        int wordsForFirst;
    };
    const Case cases[] = {{6, 4, 2}, {1, 5, 1}, {9, 8, 3}, {0, 4, 0}, {4, 3, 1}};
    inEachForm([&] {
        for (const Case& c : cases) {
            CDenormNoiseState s = seeded(77);
            RefGen ref(78);
            std::vector<double> a(std::size_t(c.first) + 1), b(std::size_t(c.second));
            fillDenormNoise(s, a.data(), c.first);
            for (int w = 0; w < c.wordsForFirst; ++w) ref.next();
            fillDenormNoise(s, b.data(), c.second);
            std::uint64_t word = 0;
            for (int i = 0; i < c.second; ++i) {
                if (i % 4 == 0) word = ref.next();
                EXPECT_EQ(b[std::size_t(i)], RefGen::sample(word, i % 4)) << c.first << "/" << c.second << " at " << i;
            }
        }
    });
}

TEST(CDenormNoiseStateTest, SamplesStayFaintAndAreNotZero) {
    CDenormNoiseState s = seeded(424242);
    std::vector<double> out(1 << 16);
    fillDenormNoise(s, out.data(), std::int32_t(out.size()));
    double lo = 0, hi = 0;
    for (double v : out) {
        EXPECT_LE(std::fabs(v), 2.28e-13);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -std::ldexp(1.0, -42));
    EXPECT_LT(hi, std::ldexp(1.0, -42));
    EXPECT_LT(lo, -2.0e-13);  // the range is really used
    EXPECT_GT(hi, 2.0e-13);
    // Only a field of exactly 32768 gives zero: about one sample in 65536.
    int zeros = 0;
    for (double v : out) zeros += v == 0.0;
    EXPECT_LT(zeros, 8);
}

TEST(CDenormNoiseStateTest, StatesSeededInTurnDiffer) {
    CDenormNoiseState a{}, b{};
    seedDenormNoise(a);
    seedDenormNoise(b);
    EXPECT_NE(a.x, b.x);
    double na[8], nb[8];
    fillDenormNoise(a, na, 8);
    fillDenormNoise(b, nb, 8);
    int same = 0;
    for (int i = 0; i < 8; ++i) same += na[i] == nb[i];
    EXPECT_LT(same, 2);
}

TEST(CDenormNoiseStateTest, AddingVariantsAddTheSameNoise) {
    // Counts of the loops with a last word of 0 to 3 samples, and of the
    // short form below one word. Each output has a guard sample past n
    // that no call may write.
    static constexpr double kGuard = 1234.5;
    for (const int n : {13, 14, 15, 16, 1, 2, 3}) {
        SCOPED_TRACE(n);
        inEachForm([n] {
            std::vector<double> src(n), noise(n + 1, kGuard), added(n + 1, kGuard), inPlace(n + 1, kGuard);
            std::vector<float> fsrc(n);
            for (int i = 0; i < n; ++i) {
                src[std::size_t(i)] = 0.25 * i - 1.0;
                fsrc[std::size_t(i)] = float(0.1 * i);
            }
            CDenormNoiseState a = seeded(5), b = seeded(5), c = seeded(5), d = seeded(5), g = seeded(5);
            fillDenormNoise(a, noise.data(), n);
            addDenormNoise(b, src.data(), added.data(), n);
            std::copy(src.begin(), src.end(), inPlace.begin());
            addDenormNoise(c, inPlace.data(), inPlace.data(), n);
            std::vector<double> converted(n + 1, kGuard);
            convertAddDenormNoise(d, fsrc.data(), converted.data(), n);
            // The inline form of the short counts, and its call of the loops.
            std::vector<double> convertedInline(n + 1, kGuard);
            convertAddDenormNoiseInline(g, fsrc.data(), convertedInline.data(), n);
            for (const std::vector<double>* out : {&noise, &added, &inPlace, &converted, &convertedInline}) {
                EXPECT_EQ(out->back(), kGuard);
            }
            RefGen ref(6);
            std::uint64_t word = 0;
            for (int i = 0; i < n; ++i) {
                const std::size_t k = std::size_t(i);
                if (i % 4 == 0) word = ref.next();
                EXPECT_EQ(noise[k], RefGen::sample(word, i % 4));
                EXPECT_EQ(added[k], src[k] + noise[k]);
                EXPECT_EQ(inPlace[k], src[k] + noise[k]);
                EXPECT_EQ(converted[k], double(fsrc[k]) + noise[k]);
                EXPECT_EQ(convertedInline[k], double(fsrc[k]) + noise[k]);
            }
            // Each call took whole words: the states moved alike.
            for (const CDenormNoiseState* s : {&b, &c, &d, &g}) {
                EXPECT_EQ(s->x, a.x);
                EXPECT_EQ(s->y, a.y);
                EXPECT_EQ(s->z, a.z);
            }
            // Silence plus noise is never exactly zero.
            std::vector<double> zeros(n, 0.0);
            CDenormNoiseState e = seeded(9);
            addDenormNoise(e, zeros.data(), zeros.data(), n);
            for (double v : zeros) EXPECT_LE(std::fabs(v), 2.28e-13);
        });
    }
}

TEST(CDenormNoiseStateTest, TwoChannelFormTakesTheWordsOfTwoCallsInTurn) {
    // Channel 0 takes whole words for its n samples, channel 1 the words
    // after them, and the state moves past both. The two outputs lie in one
    // buffer, each followed by a guard sample that no call may write.
    static constexpr double kGuard = -4321.25;
    std::vector<int> counts;
    for (int n = 1; n <= 16; ++n) counts.push_back(n);
    for (int n : {31, 32, 33, 34, 100, 515}) counts.push_back(n);
    for (const int n : counts) {
        SCOPED_TRACE(n);
        inEachForm([n] {
            const std::size_t len = std::size_t(n);
            std::vector<float> src0(len), src1(len);
            for (std::size_t i = 0; i < len; ++i) {
                src0[i] = float(0.01 * double(i) - 0.3);
                src1[i] = float(0.5 - 0.02 * double(i));
            }
            for (bool inlineForm : {false, true}) {
                SCOPED_TRACE(inlineForm ? "inline" : "call");
                std::vector<double> out(2 * len + 2, kGuard);
                double* const dst0 = out.data();
                double* const dst1 = out.data() + len + 1;
                CDenormNoiseState s = seeded(31);
                if (inlineForm)
                    convertAddDenormNoise2Inline(s, src0.data(), dst0, src1.data(), dst1, n);
                else
                    convertAddDenormNoise2(s, src0.data(), dst0, src1.data(), dst1, n);
                EXPECT_EQ(out[len], kGuard);
                EXPECT_EQ(out[2 * len + 1], kGuard);
                RefGen ref(32);
                for (const auto& [src, dst] : {std::pair{&src0, dst0}, std::pair{&src1, dst1}}) {
                    std::uint64_t word = 0;
                    for (std::size_t i = 0; i < len; ++i) {
                        if (i % 4 == 0) word = ref.next();
                        EXPECT_EQ(dst[i], double((*src)[i]) + RefGen::sample(word, int(i % 4))) << "at " << i;
                    }
                }
                // The next call continues with the word after both channels.
                double next[4];
                fillDenormNoise(s, next, 4);
                const std::uint64_t word = ref.next();
                for (int f = 0; f < 4; ++f) EXPECT_EQ(next[f], RefGen::sample(word, f));
            }
        });
    }
}

}  // namespace
