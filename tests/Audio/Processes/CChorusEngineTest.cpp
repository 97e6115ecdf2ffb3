#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Audio/Processes/CChorusEngine.h"

namespace {

// A plain, sample-by-sample chorus written straight from the formulas,
// independent of the engine's code: one record per oscillator with its own
// sample count, integer tap bases with a wrap test per sample, no vectors.
class RefChorus {
public:
    RefChorus(double fs, int key, double freq, double depth, double delay, double feedback)
        : m_fs(fs), m_key(key), m_freq(freq), m_depth(depth), m_delay(delay), m_feedback(feedback) {
        m_L = int(rnd(0.065 * fs));
        m_buf.assign(2 * std::size_t(m_L), 0.0);
        m_dcCoef = coef(10.0);
        m_depthSm.target = depth * fs;
        m_gain = gainFor(feedback);
        const double freqs[7] = {8.876312298420057,  12.489632278185676, 15.992555145728563, 22.011639072380664,
                                 3.1081045186674032, 6.4375643726261185, 28.414007662519108};
        for (int i = 0; i < 7; ++i) m_depthSm.k[i] = m_delaySm.k[i] = coef(freqs[i]);
        resetState();
    }

    static double rnd(double v) { return v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }
    static double gainFor(double b) {
        if (std::fabs(b) < 0.01) return 0.0;
        double sign = b < 0 ? -1.0 : 1.0;
        return sign * std::exp(std::fabs(b) * 2.0794415416798357 - 2.995732273553991);
    }

    void resetState() {
        std::fill(m_buf.begin(), m_buf.end(), 0.0);
        double w1 = 2 * m_freq / m_fs;
        const double ratio[4] = {1, 0.74915, 0.5, 0.37458};
        const double pk0[4] = {-1.5707963267948966, 0.7853981633974483, 0, -0.7853981633974483};
        const double pk1[4] = {0, -0.7853981633974483, -1.5707963267948966, 0.7853981633974483};
        for (int k = 0; k < 4; ++k) {
            Lfo& o = m_lfo[k];
            double p = m_key == 0 ? pk0[k] : pk1[k];
            o.w = ratio[k] * w1;
            o.amp = 0.5;
            o.prev = 0.5 * std::sin(p);
            o.next = 0.5 * std::sin(p + o.w);
            o.coef = 2 * std::cos(o.w);
            o.ref = p;
            o.n = 1;
        }
        m_write = m_L - 1;
        for (int k = 0; k < 4; ++k) m_base[k] = (m_L - 1) - int(rnd(0.5 + m_lfo[k].prev));
        m_dc = 0;
        m_prevOut = 0;
        m_depthSm.value = m_depthSm.target;
        m_depthSm.left = 0;
        m_delaySm.value = std::max(m_delay * m_fs, 0.0001);
        m_delaySm.left = 0;
    }

    void changeFreq(double f) {
        m_freq = f;
        double w1 = 2 * f / m_fs;
        const double ratio[4] = {1, 0.74915, 0.5, 0.37458};
        const double twoPi = 6.283185307179586;
        for (int k = 0; k < 4; ++k) {
            Lfo& o = m_lfo[k];
            double wn = ratio[k] * w1;
            double phase = std::fmod(std::fmod(double(o.n) * o.w, twoPi) + o.ref, twoPi);
            o.ref = phase;
            o.next = o.amp * std::sin(phase);
            o.prev = o.amp * std::sin(phase - wn);
            o.coef = 2 * std::cos(wn);
            o.w = wn;
            o.n = 0;
        }
    }
    void changeDepth(double depth) {
        m_depth = depth;
        m_depthSm.target = depth * m_fs;
        glide(m_depthSm);
    }
    void changeDelay(double delay) {
        m_delay = delay;
        glide(m_delaySm);
    }
    void changeFeedback(double b) {
        m_feedback = b;
        m_gain = gainFor(b);
    }

    double step(double x) {
        double v = x + m_gain * m_prevOut;
        m_buf[m_write] = v;
        m_buf[m_write + m_L] = v;
        m_write = m_write == 0 ? m_L - 1 : m_write - 1;

        if (m_depthSm.left > 0) {
            if (m_depthSm.left == 1) {
                m_depthSm.value = m_depthSm.target;
                m_depthSm.left = 0;
            } else {
                m_depthSm.value = std::max(0.0, stages(m_depthSm, m_depthSm.target));
                m_depthSm.left--;
            }
        }
        if (m_delaySm.left > 0) {
            double D = m_fs * m_delay;
            if (m_delaySm.left == 1) {
                m_delaySm.value = std::max(D, 0.0001);
                m_delaySm.left = 0;
            } else {
                m_delaySm.value = std::max(stages(m_delaySm, D), 0.0001);
                m_delaySm.left--;
            }
        }
        double d = m_delaySm.value;
        double taps[4];
        for (int k = 0; k < 4; ++k) {
            Lfo& o = m_lfo[k];
            double u = o.next;
            double pos = m_base[k] + d + m_depthSm.value * (u + 0.5);
            o.next = o.coef * u - o.prev;
            o.prev = u;
            o.n++;
            int i = int(pos);
            double t = pos - i;
            EXPECT_GE(i, 0);
            EXPECT_LT(i + 3, 2 * m_L);
            double b0 = m_buf.at(i), b1 = m_buf.at(i + 1), b2 = m_buf.at(i + 2), b3 = m_buf.at(i + 3);
            taps[k] = b1 + 0.5 * t * (b2 - b0 + t * (2 * b0 - 5 * b1 + 4 * b2 - b3 + t * (3 * (b1 - b2) + b3 - b0)));
            m_base[k] = m_base[k] == 0 ? m_L - 1 : m_base[k] - 1;
        }
        double s = 0.54 * (taps[0] + taps[1] + taps[2] + taps[3]);
        m_dc = m_dc + m_dcCoef * (s - m_dc);
        double y = s - m_dc;
        m_prevOut = y;
        return y;
    }

    int lineLength() const { return m_L; }

private:
    struct Lfo {
        double next, prev, amp, coef, w, ref;
        std::uint64_t n;
    };
    struct Smoother {
        double value = 0, target = 0, k[7] = {}, s[4] = {};
        int left = 0;
    };

    double coef(double F) const {
        double w = std::min(6.283185307179586 * F / m_fs, 3.141592653589793);
        return std::cos(w) - 1 + std::sqrt((2 - std::cos(w)) * (2 - std::cos(w)) - 1);
    }
    void glide(Smoother& sm) {
        if (sm.left == 0)
            for (double& s : sm.s) s = sm.value;
        sm.left = int(rnd(m_fs * 0.05));
    }
    static double stages(Smoother& sm, double T) {
        double* s = sm.s;
        const double* k = sm.k;
        s[0] = s[0] + k[0] * (T - s[0]) + k[4] * (T - s[3]);
        s[1] = s[1] + k[1] * (s[0] - s[1]) + k[5] * (s[0] - s[3]);
        s[2] = s[2] + k[2] * (s[1] - s[2]) + k[6] * (s[1] - s[3]);
        s[3] = s[3] + k[3] * (s[2] - s[3]);
        return s[3];
    }

    double m_fs;
    int m_key;
    double m_freq, m_depth, m_delay, m_feedback;
    int m_L = 0;
    std::vector<double> m_buf;
    int m_write = 0;
    int m_base[4] = {};
    Lfo m_lfo[4] = {};
    double m_dc = 0, m_dcCoef = 0, m_prevOut = 0, m_gain = 0;
    Smoother m_depthSm, m_delaySm;
};

// An engine with its own exactly sized buffer.
struct Engine {
    std::vector<double> buffer;
    CChorusEngine engine;

    Engine(double fs, int key, double freq, double depth, double delay, double feedback) {
        buffer.assign(std::size_t(CChorusEngine::bufferSamplesFor(fs)), 1.0);
        engine.setValues(freq, depth, delay, feedback);
        EXPECT_TRUE(engine.setup(fs, key, buffer.data(), int(buffer.size())));
    }
    std::vector<double> run(const std::vector<double>& in, int block = 512) {
        std::vector<double> out(in.size());
        for (std::size_t i = 0; i < in.size(); i += std::size_t(block))
            engine.process(in.data() + i, out.data() + i, int(std::min(in.size() - i, std::size_t(block))));
        return out;
    }
};

std::vector<double> sine(double fs, double hz, int n, double amp = 0.8) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = amp * std::sin(6.283185307179586 * hz * i / fs);
    return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Sizes and tables ----

TEST(CChorusEngine, LineLengthIs65MsRoundedHalfAway) {
    struct Case {
        double fs;
        int length;
    } cases[] = {{44100, 2867}, {48000, 3120}, {96000, 6240}, {1000, 65}, {22050, 1433}};
    for (const Case& c : cases) {
        EXPECT_EQ(CChorusEngine::lineLengthFor(c.fs), c.length) << c.fs;
        EXPECT_EQ(CChorusEngine::bufferSamplesFor(c.fs), 5 * c.length + 32) << c.fs;
        Engine e(c.fs, 0, 1.0, 0.01, 0.0, 0.0);
        EXPECT_EQ(e.engine.lineLength(), c.length);
    }
}

TEST(CChorusEngine, FeedbackGainTable) {
    struct Case {
        double fraction, gain, tolerance;
    } cases[] = {{0.0, 0.0, 0},          {0.005, 0.0, 0},       {-0.005, 0.0, 0},        {0.0099999, 0.0, 0},
                 {0.01, 0.05105, 5e-6},  {-0.01, -0.05105, 5e-6}, {1.0, 0.4, 1e-15},     {-1.0, -0.4, 1e-15},
                 {0.5, 0.4 / std::sqrt(8.0), 1e-15}};
    for (const Case& c : cases) {
        EXPECT_NEAR(CChorusEngine::feedbackGain(c.fraction), c.gain, c.tolerance) << c.fraction;
        CChorusEngine engine;
        engine.setFeedback(c.fraction);
        EXPECT_EQ(engine.feedbackGainValue(), CChorusEngine::feedbackGain(c.fraction));
    }
    // Exactly zero below 1 %, so no trace of the output returns.
    EXPECT_TRUE(sameBits(CChorusEngine::feedbackGain(0.005), 0.0));
}

// ---- Against the reference ----

struct Change {
    int at;
    char what;  // 'f' freq, 'd' depth, 'l' delay, 'b' feedback
    double value;
};

struct Scenario {
    const char* name;
    double freq, depth, delay, feedback;
    std::vector<Change> changes;
};

void compareWithReference(double fs, int key, const Scenario& sc, int total, bool avx2) {
    SCOPED_TRACE(testing::Message() << sc.name << " fs " << fs << " key " << key << " avx2 " << avx2);
    RefChorus ref(fs, key, sc.freq, sc.depth, sc.delay, sc.feedback);
    Engine eng(fs, key, sc.freq, sc.depth, sc.delay, sc.feedback);
    eng.engine.setUseAvx2(avx2);
    ASSERT_EQ(eng.engine.lineLength(), ref.lineLength());
    std::vector<double> in = sine(fs, 441.0, total);
    // Blocks of changing size, so that runs split at every kind of boundary;
    // every other block is processed in place.
    const int blockSizes[] = {512, 1, 97, 333, 64, 2, 1024};
    std::vector<double> out(in.size());
    std::size_t change = 0;
    int pos = 0, blockNo = 0, exact = 0, worstAt = -1;
    double worst = 0;
    while (pos < total) {
        int n = std::min(blockSizes[blockNo % 7], total - pos);
        if (change < sc.changes.size() && sc.changes[change].at < pos + n) n = sc.changes[change].at - pos;
        if (n > 0) {
            double* o = out.data() + pos;
            if (blockNo % 2) {
                std::copy(in.begin() + pos, in.begin() + pos + n, o);
                eng.engine.process(o, o, n);
            } else {
                eng.engine.process(in.data() + pos, o, n);
            }
            for (int i = pos; i < pos + n; ++i) {
                double r = ref.step(in[std::size_t(i)]);
                double e = out[std::size_t(i)];
                if (sameBits(e, r)) ++exact;
                double rel = std::fabs(e - r) / std::max(std::fabs(r), 1e-300);
                if (!(rel <= worst)) {
                    worst = rel;
                    worstAt = i;
                }
            }
            pos += n;
            ++blockNo;
        }
        while (change < sc.changes.size() && sc.changes[change].at == pos) {
            const Change& c = sc.changes[change++];
            switch (c.what) {
                case 'f': eng.engine.setFreq(c.value), ref.changeFreq(c.value); break;
                case 'd': eng.engine.setDepth(c.value), ref.changeDepth(c.value); break;
                case 'l': eng.engine.setDelay(c.value), ref.changeDelay(c.value); break;
                case 'b': eng.engine.setFeedback(c.value), ref.changeFeedback(c.value); break;
            }
        }
    }
    EXPECT_LE(worst, 1e-12) << "at sample " << worstAt;
    // The engine is built to follow the formulas operation for operation.
    EXPECT_EQ(exact, total);
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> list = {
        {"defaults", 1.0, 0.01, 0.0, 0.0, {}},
        {"feedback and delay", 3.7, 0.025, 0.012, 0.6, {}},
        {"range edges", 10.0, 0.03, 0.03, -1.0, {}},
        {"slow, no depth", 0.1, 0.0, 0.02, 1.0, {}},
        // Taps at and just behind the write position, without feedback: the
        // taps whose base is one lower read the next write position.
        {"taps at the write position", 1.0, 0.0, 0.0, 0.0, {}},
        {"short and shallow", 4.0, 0.0005, 0.0, 0.0, {{7000, 'd', 0.0002}, {16000, 'b', 0.5}, {16500, 'b', 0.0}}},
        {"changes",
         1.0,
         0.01,
         0.0,
         0.3,
         {{3000, 'd', 0.025},  // depth glide ...
          {3900, 'd', 0.004},  // ... changed again mid-glide
          {3950, 'l', 0.02},   // delay glide overlapping it
          {9000, 'f', 7.3},
          {9001, 'f', 0.4},
          {12000, 'b', -0.7},
          {12500, 'b', 0.005},  // feedback off
          {14000, 'l', 0.0},
          {14010, 'f', 2.2},
          {20000, 'b', 0.9},
          {20001, 'd', 0.0}}},
    };
    return list;
}

// Both forms of the tap work (the AVX2 one where the processor has it).
TEST(CChorusEngine, SineMatchesReferenceAt44100And48000) {
    for (bool avx2 : {true, false})
        for (double fs : {44100.0, 48000.0})
            for (int key : {0, 1})
                for (const Scenario& sc : scenarios()) compareWithReference(fs, key, sc, 30000, avx2);
}

// ---- Stereo pairs ----

// A pair of channels, each with its own settings and changes.
struct PairCase {
    const char* name;
    Scenario a, b;
};

// Both channels of a pair through processPair against a reference each
// (keys 0 and 1, different inputs, some not finite). Blocks of changing
// size, every other one in place; every fourth block runs the channels one
// after the other instead, so that the pair resumes from what the
// one-channel form left.
// The forms of the pair: AVX-512 where the processor has it (wide), AVX2
// (vector), or one after the other in the portable form.
// blockSizes: the sizes of the calls in turn (default: a mix of long and
// short ones). aloneEvery: every how many blocks the channels run one after
// the other (0: never).
void comparePairWithReference(double fs, const PairCase& pc, int total, bool vector, bool wide = false,
                              const std::vector<int>& blockSizes = {512, 1, 97, 333, 64, 2, 1024, 31},
                              int aloneEvery = 4) {
    SCOPED_TRACE(testing::Message() << pc.name << " fs " << fs
                                    << (vector ? (wide ? " AVX-512" : " vector") : " portable"));
    const Scenario* sc[2] = {&pc.a, &pc.b};
    std::vector<RefChorus> ref;
    std::vector<Engine> eng;
    for (int c = 0; c < 2; ++c) {
        ref.emplace_back(fs, c, sc[c]->freq, sc[c]->depth, sc[c]->delay, sc[c]->feedback);
        eng.emplace_back(fs, c, sc[c]->freq, sc[c]->depth, sc[c]->delay, sc[c]->feedback);
        eng[std::size_t(c)].engine.setUseAvx2(vector);
        eng[std::size_t(c)].engine.setUseAvx512(wide);
    }
    std::vector<double> in[2] = {sine(fs, 441.0, total), sine(fs, 277.0, total, 0.6)};
    in[1][std::size_t(total / 3)] = std::numeric_limits<double>::quiet_NaN();
    in[1][std::size_t(total / 3 + 1)] = std::numeric_limits<double>::infinity();
    std::vector<double> out[2] = {std::vector<double>(std::size_t(total)), std::vector<double>(std::size_t(total))};
    std::size_t change[2] = {0, 0};
    int pos = 0, blockNo = 0;
    int mismatches[2] = {0, 0}, firstMismatch[2] = {-1, -1};
    while (pos < total) {
        int n = std::min(blockSizes[std::size_t(blockNo) % blockSizes.size()], total - pos);
        for (int c = 0; c < 2; ++c)
            if (change[c] < sc[c]->changes.size() && sc[c]->changes[change[c]].at < pos + n)
                n = sc[c]->changes[change[c]].at - pos;
        if (n > 0) {
            double* o[2] = {out[0].data() + pos, out[1].data() + pos};
            const double* i[2] = {in[0].data() + pos, in[1].data() + pos};
            if (blockNo % 2) {
                for (int c = 0; c < 2; ++c) std::copy(i[c], i[c] + n, o[c]);
                i[0] = o[0];
                i[1] = o[1];
            }
            if (aloneEvery > 0 && blockNo % aloneEvery == aloneEvery - 1) {
                eng[0].engine.process(i[0], o[0], n);
                eng[1].engine.process(i[1], o[1], n);
            } else {
                EXPECT_EQ(CChorusEngine::inStep(eng[0].engine, eng[1].engine), vector && CChorusEngine::hasAvx2());
                CChorusEngine::processPair(eng[0].engine, eng[1].engine, i[0], i[1], o[0], o[1], n);
            }
            for (int c = 0; c < 2; ++c)
                for (int j = pos; j < pos + n; ++j) {
                    const double x = in[c][std::size_t(j)];
                    if (!sameBits(out[c][std::size_t(j)], ref[std::size_t(c)].step(std::isfinite(x) ? x : 0.0)) &&
                        mismatches[c]++ == 0)
                        firstMismatch[c] = j;
                }
            pos += n;
            ++blockNo;
        }
        for (int c = 0; c < 2; ++c)
            while (change[c] < sc[c]->changes.size() && sc[c]->changes[change[c]].at == pos) {
                const Change& ch = sc[c]->changes[change[c]++];
                CChorusEngine& e = eng[std::size_t(c)].engine;
                RefChorus& r = ref[std::size_t(c)];
                switch (ch.what) {
                    case 'f': e.setFreq(ch.value), r.changeFreq(ch.value); break;
                    case 'd': e.setDepth(ch.value), r.changeDepth(ch.value); break;
                    case 'l': e.setDelay(ch.value), r.changeDelay(ch.value); break;
                    case 'b': e.setFeedback(ch.value), r.changeFeedback(ch.value); break;
                }
            }
    }
    for (int c = 0; c < 2; ++c) EXPECT_EQ(mismatches[c], 0) << "channel " << c << " first at " << firstMismatch[c];
}

const std::vector<PairCase>& pairCases() {
    const std::vector<Scenario>& one = scenarios();
    auto named = [&](const char* name) {
        for (const Scenario& s : one)
            if (std::strcmp(s.name, name) == 0) return s;
        return one.front();
    };
    static const std::vector<PairCase> list = {
        {"defaults", named("defaults"), named("defaults")},
        {"feedback and delay", named("feedback and delay"), named("feedback and delay")},
        {"range edges", named("range edges"), named("range edges")},
        {"taps at the write position", named("taps at the write position"), named("taps at the write position")},
        // The taps read the newest samples and feed them back.
        {"newest samples fed back", {"", 1.0, 0.0, 0.0, 0.5, {}}, {"", 1.0, 0.0, 0.0, 0.5, {}}},
        // Read positions that move by more than a tenth of a sample per sample.
        {"fast wide sweep", {"", 10.0, 0.03, 0.0, 0.0, {}}, {"", 10.0, 0.03, 0.0, 0.0, {}}},
        {"changes", named("changes"), named("changes")},
        // Channels that differ: feedback, glides and settings on one only.
        {"channels apart",
         {"", 3.7, 0.025, 0.012, 0.6, {{5000, 'd', 0.004}, {9000, 'l', 0.0}, {15000, 'b', 0.0}}},
         {"", 0.4, 0.0005, 0.0, 0.0, {{7000, 'b', -0.8}, {11000, 'd', 0.02}, {21000, 'f', 9.0}}}},
    };
    return list;
}

// Engines that have not run the same number of samples are not in step:
// the pair runs them one after the other, each still exact.
TEST(CChorusEngine, StereoPairOutOfStepRunsOneAfterTheOther) {
    const double fs = 44100.0;
    Engine a(fs, 0, 2.0, 0.015, 0.003, 0.4), b(fs, 1, 2.0, 0.015, 0.003, 0.4);
    RefChorus ra(fs, 0, 2.0, 0.015, 0.003, 0.4), rb(fs, 1, 2.0, 0.015, 0.003, 0.4);
    std::vector<double> ina = sine(fs, 300.0, 5000), inb = sine(fs, 500.0, 5100, 0.5);
    std::vector<double> outa(ina.size()), outb(inb.size());
    b.engine.process(inb.data(), outb.data(), 100);
    EXPECT_FALSE(CChorusEngine::inStep(a.engine, b.engine));
    for (int pos = 0; pos < 5000; pos += 500)
        CChorusEngine::processPair(a.engine, b.engine, ina.data() + pos, inb.data() + 100 + pos, outa.data() + pos,
                                   outb.data() + 100 + pos, 500);
    int exact = 0;
    for (std::size_t i = 0; i < ina.size(); ++i) exact += sameBits(outa[i], ra.step(ina[i]));
    for (std::size_t i = 0; i < inb.size(); ++i) exact += sameBits(outb[i], rb.step(inb[i]));
    EXPECT_EQ(exact, 10100);
}

// Every pass of the pair form (the input written ahead, and at 8 kHz where
// the line is too short for that; feedback that reads far back and feedback
// from the newest samples), and the portable form.
TEST(CChorusEngine, StereoPairMatchesReferencePerChannel) {
    for (bool vector : {true, false})
        for (double fs : {44100.0, 48000.0, 8000.0})
            for (const PairCase& pc : pairCases()) comparePairWithReference(fs, pc, 30000, vector);
    if (!CChorusEngine::hasAvx512()) GTEST_SKIP() << "no AVX-512 on this processor";
    for (double fs : {44100.0, 48000.0, 8000.0})
        for (const PairCase& pc : pairCases()) comparePairWithReference(fs, pc, 30000, true, true);
}

// Calls of a few samples, as host blocks split at automation points give
// them, while depth and delay glide from changes every few dozen samples,
// with and without feedback: the sample-by-sample short form and its hand-
// over to the chunked passes and back.
TEST(CChorusEngine, StereoPairInShortCallsMatchesReference) {
    auto gliding = [](double feedback) {
        Scenario s{"", 2.5, 0.012, 0.004, feedback, {}};
        for (int at = 40, k = 0; at < 6000; at += 37 + 11 * (k % 5), ++k) {
            s.changes.push_back({at, 'd', 0.002 + 0.003 * (k % 7)});
            if (k % 3 == 0) s.changes.push_back({at, 'l', 0.001 * (k % 9)});
        }
        return s;
    };
    const std::vector<PairCase> cases = {
        {"gliding", gliding(0.0), gliding(0.0)},
        {"gliding with feedback", gliding(0.7), gliding(-0.5)},
        {"newest samples fed back", {"", 1.0, 0.0, 0.0, 0.5, {}}, {"", 1.0, 0.0, 0.0, 0.5, {}}},
    };
    const std::vector<int> sizes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 16, 17, 3, 33, 2};
    for (const bool wide : {false, true}) {
        if (wide && !CChorusEngine::hasAvx512()) continue;
        for (double fs : {48000.0, 8000.0})
            for (const PairCase& pc : cases) comparePairWithReference(fs, pc, 6000, true, wide, sizes);
    }
    for (const PairCase& pc : cases) comparePairWithReference(44100.0, pc, 6000, false, false, sizes);
}

// Calls of every length from 1 to 40, each starting at another place of the
// line's alignment: runs of one chunk (whose read positions run beside its
// taps), runs of a first chunk and a few samples more, and the short form,
// steady, with feedback and while gliding.
TEST(CChorusEngine, StereoPairInCallsOfOneToFortySamplesMatchesReference) {
    std::vector<int> sizes;
    for (int n = 1; n <= 40; ++n) sizes.push_back(n);
    Scenario gliding{"", 2.5, 0.012, 0.004, 0.0, {}};
    for (int at = 300, k = 0; at < 8000; at += 211 + 17 * (k % 5), ++k)
        gliding.changes.push_back({at, k % 2 ? 'l' : 'd', 0.001 + 0.002 * (k % 7)});
    const std::vector<PairCase> cases = {
        {"steady", {"", 1.0, 0.01, 0.002, 0.0, {}}, {"", 1.0, 0.01, 0.002, 0.0, {}}},
        {"fast wide sweep", {"", 10.0, 0.03, 0.0, 0.0, {}}, {"", 10.0, 0.03, 0.0, 0.0, {}}},
        {"feedback", {"", 3.0, 0.004, 0.0, 0.6, {}}, {"", 3.0, 0.004, 0.0, -0.4, {}}},
        {"gliding", gliding, gliding},
    };
    for (const bool wide : {false, true}) {
        if (wide && !CChorusEngine::hasAvx512()) continue;
        for (double fs : {48000.0, 8000.0})
            for (const PairCase& pc : cases) comparePairWithReference(fs, pc, 8000, true, wide, sizes, 0);
    }
}

// Long stretches of single-sample calls between chunked ones, always as a
// pair: the chunked passes first make up the windows the single samples
// left behind, also where they wrap past the line's end, and where the
// stretch nearly fills the line or passes it.
TEST(CChorusEngine, StereoPairAfterManySingleSamplesMatchesReference) {
    const double fs = 8000.0;  // a line of 520 samples
    const int length = CChorusEngine::lineLengthFor(fs);
    std::vector<int> sizes;
    for (const int ones : {300, length - 5, length - 4, length - 3, 1, 2, length + 40, 3 * length})
        for (const int chunk : {37, 4}) {
            sizes.insert(sizes.end(), std::size_t(ones), 1);
            sizes.push_back(chunk);
        }
    int total = 0;
    for (const int n : sizes) total += n;
    const std::vector<PairCase> cases = {
        {"defaults", {"", 1.0, 0.01, 0.0, 0.0, {}}, {"", 1.0, 0.01, 0.0, 0.0, {}}},
        {"newest samples fed back", {"", 1.0, 0.0, 0.0, 0.5, {}}, {"", 1.0, 0.0, 0.0, 0.5, {}}},
        {"fast wide sweep", {"", 10.0, 0.03, 0.005, 0.0, {}}, {"", 10.0, 0.03, 0.005, 0.0, {}}},
    };
    for (const bool wide : {false, true}) {
        if (wide && !CChorusEngine::hasAvx512()) continue;
        for (const PairCase& pc : cases) comparePairWithReference(fs, pc, total, true, wide, sizes, 0);
    }
}

// A pair set up again follows its new set-up: at 8 kHz (a line too short to
// write the input ahead) the pair matches fresh references, in long and
// single-sample calls; an engine whose new set-up fails drops out of the
// pair and writes zeros, the other still exact.
TEST(CChorusEngine, StereoPairFollowsSetUpAgain) {
    Engine a(44100.0, 0, 1.0, 0.01, 0.002, 0.0), b(44100.0, 1, 1.0, 0.01, 0.002, 0.0);
    std::vector<double> in = sine(44100.0, 300.0, 600), out[2] = {in, in};
    CChorusEngine::processPair(a.engine, b.engine, in.data(), in.data(), out[0].data(), out[1].data(), 512);
    CChorusEngine::processPair(a.engine, b.engine, in.data(), in.data(), out[0].data(), out[1].data(), 1);

    const double fs = 8000.0;
    ASSERT_TRUE(a.engine.setup(fs, 0, a.buffer.data(), int(a.buffer.size())));
    ASSERT_TRUE(b.engine.setup(fs, 1, b.buffer.data(), int(b.buffer.size())));
    RefChorus ra(fs, 0, 1.0, 0.01, 0.002, 0.0), rb(fs, 1, 1.0, 0.01, 0.002, 0.0);
    in = sine(fs, 300.0, 2000);
    out[0] = out[1] = std::vector<double>(in.size());
    for (int pos = 0, k = 0; pos < 2000; ++k) {
        const int n = std::min(k % 2 ? 1 : 397, 2000 - pos);
        EXPECT_EQ(CChorusEngine::inStep(a.engine, b.engine), CChorusEngine::hasAvx2());
        CChorusEngine::processPair(a.engine, b.engine, in.data() + pos, in.data() + pos, out[0].data() + pos,
                                   out[1].data() + pos, n);
        pos += n;
    }
    int exact = 0;
    for (std::size_t i = 0; i < in.size(); ++i)
        exact += sameBits(out[0][i], ra.step(in[i])) + sameBits(out[1][i], rb.step(in[i]));
    EXPECT_EQ(exact, 4000);

    EXPECT_FALSE(b.engine.setup(999.0, 1, b.buffer.data(), int(b.buffer.size())));
    EXPECT_FALSE(CChorusEngine::inStep(a.engine, b.engine));
    out[1].assign(in.size(), 1.0);
    CChorusEngine::processPair(a.engine, b.engine, in.data(), in.data(), out[0].data(), out[1].data(), 1);
    EXPECT_TRUE(sameBits(out[0][0], ra.step(in[0])));
    EXPECT_EQ(out[1][0], 0.0);
}

// The pair keeps the form it chose while neither engine changes; each
// change to one engine after a pair run (feedback on, a reset, a run of its
// own, a set-up again) makes the next pair run choose again, so that both
// channels stay exact, in long and single-sample calls.
TEST(CChorusEngine, StereoPairChoosesAgainAfterAChangeToOneEngine) {
    const double fs = 44100.0;
    struct Event {
        const char* name;
        void (*apply)(Engine& e, RefChorus& r, const std::vector<double>& in);
    };
    const Event events[] = {
        {"feedback on", [](Engine& e, RefChorus& r, const std::vector<double>&) {
             e.engine.setFeedback(0.6);
             r.changeFeedback(0.6);
         }},
        {"reset", [](Engine& e, RefChorus& r, const std::vector<double>&) {
             e.engine.reset();
             r.resetState();
         }},
        {"run alone", [](Engine& e, RefChorus& r, const std::vector<double>& in) {
             std::vector<double> out(37);
             e.engine.process(in.data(), out.data(), 37);
             for (int i = 0; i < 37; ++i) EXPECT_TRUE(sameBits(out[std::size_t(i)], r.step(in[std::size_t(i)])));
         }},
        {"set up again at 32 kHz", [](Engine& e, RefChorus& r, const std::vector<double>&) {
             ASSERT_TRUE(e.engine.setup(32000.0, 1, e.buffer.data(), int(e.buffer.size())));
             r = RefChorus(32000.0, 1, 1.0, 0.01, 0.002, 0.0);
         }},
    };
    for (const Event& event : events) {
        SCOPED_TRACE(event.name);
        Engine a(fs, 0, 1.0, 0.01, 0.002, 0.0), b(fs, 1, 1.0, 0.01, 0.002, 0.0);
        RefChorus ra(fs, 0, 1.0, 0.01, 0.002, 0.0), rb(fs, 1, 1.0, 0.01, 0.002, 0.0);
        const std::vector<double> in = sine(fs, 300.0, 4000);
        std::vector<double> out[2] = {std::vector<double>(in.size()), std::vector<double>(in.size())};
        int exact = 0, pos = 0;
        auto runPair = [&](int n) {
            CChorusEngine::processPair(a.engine, b.engine, in.data() + pos, in.data() + pos, out[0].data() + pos,
                                       out[1].data() + pos, n);
            for (int i = pos; i < pos + n; ++i)
                exact += sameBits(out[0][std::size_t(i)], ra.step(in[std::size_t(i)])) +
                         sameBits(out[1][std::size_t(i)], rb.step(in[std::size_t(i)]));
            pos += n;
        };
        runPair(700);
        runPair(1);
        event.apply(b, rb, in);
        for (const int n : {1, 500, 1, 3, 700}) runPair(n);
        EXPECT_EQ(exact, 2 * pos);
    }
}

// ---- Behaviour ----

TEST(CChorusEngine, KeysOneAndTwoAgreeKeyZeroDiffers) {
    std::vector<double> in = sine(44100, 300, 20000);
    std::vector<double> out0 = Engine(44100, 0, 1.5, 0.02, 0.005, 0.4).run(in);
    std::vector<double> out1 = Engine(44100, 1, 1.5, 0.02, 0.005, 0.4).run(in);
    std::vector<double> out2 = Engine(44100, 2, 1.5, 0.02, 0.005, 0.4).run(in);
    EXPECT_EQ(std::memcmp(out1.data(), out2.data(), out1.size() * sizeof(double)), 0);
    double diff = 0;
    for (std::size_t i = 0; i < in.size(); ++i) diff = std::max(diff, std::fabs(out0[i] - out1[i]));
    EXPECT_GT(diff, 0.05);
}

TEST(CChorusEngine, SilenceWithFeedbackStaysSilent) {
    for (double feedback : {1.0, -1.0, 0.5}) {
        Engine e(48000, 0, 4.0, 0.03, 0.03, feedback);
        std::vector<double> out = e.run(std::vector<double>(20000, 0.0), 333);
        for (double y : out) ASSERT_EQ(y, 0.0) << feedback;
    }
}

TEST(CChorusEngine, ConstantInputDecaysThroughDcTracker) {
    for (double feedback : {0.0, 0.5}) {
        Engine e(44100, 0, 1.0, 0.01, 0.0, feedback);
        std::vector<double> out = e.run(std::vector<double>(44100, 1.0));
        double early = 0;
        for (int i = 0; i < 2000; ++i) early = std::max(early, std::fabs(out[std::size_t(i)]));
        EXPECT_GT(early, 0.5) << feedback;  // the taps pass the step at first ...
        // ... and the 10 Hz tracker removes it: it settles on 4 taps x 0.54
        // of the level within a second, and nothing is left to feed back.
        EXPECT_LT(std::fabs(out.back()), 1e-9) << feedback;
        EXPECT_NEAR(e.engine.dcLevel(), 2.16, 1e-9);
    }
}

TEST(CChorusEngine, DepthGlideLandsOnTargetAfter50Ms) {
    for (double fs : {44100.0, 48000.0}) {
        Engine e(fs, 1, 1.0, 0.01, 0.0, 0.0);
        std::vector<double> in = sine(fs, 200, 4000);
        std::vector<double> out(in.size());
        const int glide = int(std::floor(0.05 * fs + 0.5));  // 2205 / 2400
        e.engine.process(in.data(), out.data(), 100);
        e.engine.setDepth(0.025);
        double target = 0.025 * fs;
        EXPECT_EQ(e.engine.depthSamplesLeft(), glide);
        e.engine.process(in.data(), out.data(), 1000);
        // A second change mid-glide restarts the count from the current stages.
        double midway = e.engine.depthSamples();
        EXPECT_GT(midway, 0.01 * fs);
        EXPECT_LT(midway, target);
        e.engine.setDepth(0.02);
        target = 0.02 * fs;
        EXPECT_EQ(e.engine.depthSamples(), midway);
        e.engine.process(in.data(), out.data(), glide - 1);
        EXPECT_EQ(e.engine.depthSamplesLeft(), 1);
        EXPECT_NE(e.engine.depthSamples(), target);
        EXPECT_NEAR(e.engine.depthSamples(), target, 0.01 * target);
        e.engine.process(in.data(), out.data(), 1);
        EXPECT_EQ(e.engine.depthSamplesLeft(), 0);
        EXPECT_EQ(e.engine.depthSamples(), target);
        // The delay glides the same way and never goes below 0.0001 samples.
        e.engine.setDelay(0.015);
        e.engine.process(in.data(), out.data(), glide);
        EXPECT_EQ(e.engine.delaySamples(), 0.015 * fs);
        e.engine.setDelay(0.0);
        e.engine.process(in.data(), out.data(), glide);
        EXPECT_EQ(e.engine.delaySamples(), 0.0001);
    }
}

TEST(CChorusEngine, FrequencyChangeKeepsOscillatorPhases) {
    Engine e(44100, 0, 1.0, 0.01, 0.0, 0.0);
    std::vector<double> in = sine(44100, 200, 50000);
    std::vector<double> out(in.size());
    e.engine.process(in.data(), out.data(), 37000);
    double before[4];
    for (int k = 0; k < 4; ++k) before[k] = e.engine.lfoNext(k);
    e.engine.setFreq(6.0);
    const double ratio[4] = {1, 0.74915, 0.5, 0.37458};
    const double start[4] = {-1.5707963267948966, 0.7853981633974483, 0, -0.7853981633974483};
    for (int k = 0; k < 4; ++k) {
        // The next value continues where the oscillator was (up to the drift
        // of the recurrence), exactly at the phase it had reached: start phase
        // plus 37001 increments at the old rate. Only the rate changes.
        EXPECT_NEAR(e.engine.lfoNext(k), before[k], 1e-6) << k;
        EXPECT_NEAR(e.engine.lfoNext(k), 0.5 * std::sin(start[k] + 37001 * ratio[k] * (2 * 1.0 / 44100)), 1e-12) << k;
        EXPECT_EQ(e.engine.lfoIncrement(k), ratio[k] * (2 * 6.0 / 44100)) << k;
    }
    // The oscillator keeps its amplitude and its new period (pi / f seconds for
    // the first): after a whole period it is back at its value.
    double first = e.engine.lfoNext(0);
    int period = int(std::floor(3.141592653589793 / 6.0 * 44100 + 0.5));
    e.engine.process(in.data(), out.data(), period);
    EXPECT_NEAR(e.engine.lfoNext(0), first, 1e-4);
}

// Runs the engine and the reference over in in three equal parts, with
// change() applied to both before the second and the third; returns how many
// output samples equal the reference's bit for bit.
template <class Change>
int exactAcrossChanges(Engine& e, RefChorus& ref, const std::vector<double>& in, Change change) {
    const std::size_t part = in.size() / 3;
    std::vector<double> out(in.size());
    int exact = 0;
    for (std::size_t at = 0; at + part <= in.size(); at += part) {
        if (at > 0) change();
        e.engine.process(in.data() + at, out.data() + at, int(part));
        for (std::size_t i = at; i < at + part; ++i)
            if (sameBits(out[i], ref.step(in[i]))) ++exact;
    }
    return exact;
}

// A frequency change may take the oscillator coefficients of a peer engine;
// only a peer whose increments match exactly may supply them, so every peer
// leaves the output bit for bit as the reference computes it. A second change
// to the same frequency keeps the engine's own coefficients.
TEST(CChorusEngine, FrequencyChangeWithPeerMatchesReference) {
    const double fs = 44100, newFreq = 5.3;
    Engine sameRate(fs, 1, 1.0, 0.01, 0.0, 0.0);
    sameRate.engine.setFreq(newFreq);
    Engine otherRate(48000, 1, newFreq, 0.01, 0.0, 0.0);
    Engine oldFreq(fs, 1, 1.0, 0.01, 0.0, 0.0);
    CChorusEngine notSetUp;
    notSetUp.setValues(newFreq, 0.01, 0.0, 0.0);
    const struct {
        const char* name;
        const CChorusEngine* peer;
    } cases[] = {{"none", nullptr},
                 {"same rate, new frequency", &sameRate.engine},
                 {"other sample rate", &otherRate.engine},
                 {"still at the old frequency", &oldFreq.engine},
                 {"not set up", &notSetUp}};
    const std::vector<double> in = sine(fs, 330, 9000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefChorus ref(fs, 0, 1.0, 0.01, 0.0, 0.0);
        Engine e(fs, 0, 1.0, 0.01, 0.0, 0.0);
        EXPECT_EQ(exactAcrossChanges(e, ref, in, [&] {
                      e.engine.setFreq(newFreq, c.peer);
                      ref.changeFreq(newFreq);
                  }),
                  int(in.size()));
    }
}

// The feedback gain likewise comes from a peer only when the peer's gain was
// made from the same fraction; a peer whose stored fraction changed without
// a new gain (values stored, set-up refused) must not supply it.
TEST(CChorusEngine, FeedbackChangeWithPeerMatchesReference) {
    const double fs = 44100, fraction = -0.45;
    Engine same(fs, 1, 1.0, 0.01, 0.0, fraction);
    Engine other(fs, 1, 1.0, 0.01, 0.0, 0.8);
    Engine stale(fs, 1, 1.0, 0.01, 0.0, 0.8);
    stale.engine.setValues(1.0, 0.01, 0.0, fraction);
    EXPECT_FALSE(stale.engine.setup(500.0, 1, stale.buffer.data(), int(stale.buffer.size())));
    const struct {
        const char* name;
        const CChorusEngine* peer;
    } cases[] = {{"none", nullptr}, {"same fraction", &same.engine}, {"other fraction", &other.engine},
                 {"stored fraction without its gain", &stale.engine}};
    const std::vector<double> in = sine(fs, 260, 9000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefChorus ref(fs, 0, 1.0, 0.01, 0.004, 0.8);
        Engine e(fs, 0, 1.0, 0.01, 0.004, 0.8);
        EXPECT_EQ(exactAcrossChanges(e, ref, in, [&] {
                      e.engine.setFeedback(fraction, c.peer);
                      ref.changeFeedback(fraction);
                  }),
                  int(in.size()));
        EXPECT_EQ(e.engine.feedbackGainValue(), RefChorus::gainFor(fraction));
    }
}

TEST(CChorusEngine, ResetRestartsFromSilence) {
    std::vector<double> in = sine(48000, 700, 9000);
    Engine fresh(48000, 0, 2.0, 0.02, 0.01, 0.5);
    std::vector<double> expected = fresh.run(in);
    Engine used(48000, 0, 2.0, 0.02, 0.01, 0.5);
    used.run(in, 100);
    used.engine.setDepth(0.02);  // a glide under way is dropped too
    used.engine.reset();
    std::vector<double> again = used.run(in);
    EXPECT_EQ(std::memcmp(expected.data(), again.data(), in.size() * sizeof(double)), 0);
}

// ---- Stored values outside the ranges ----

TEST(CChorusEngine, StoredValuesAreClampedToTheirRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double freq, depth, delay, feedback;        // stored
        double freqC, depthC, delayC, feedbackC;    // used
    } cases[] = {
        {1.0, 0.01, 0.0, 0.0, 1.0, 0.01, 0.0, 0.0},
        {10.0, 0.03, 0.03, 1.0, 10.0, 0.03, 0.03, 1.0},            // range edges unchanged
        {0.1, 0.0, 0.0, -1.0, 0.1, 0.0, 0.0, -1.0},
        {50.0, 2.0, 7.5, 30.0, 10.0, 0.03, 0.03, 1.0},             // above
        {-3.0, -0.2, -1.0, -12.0, 0.1, 0.0, 0.0, -1.0},            // below
        {inf, inf, inf, inf, 10.0, 0.03, 0.03, 1.0},
        {-inf, -inf, -inf, -inf, 0.1, 0.0, 0.0, -1.0},
        {nan, nan, nan, nan, 1.0, 0.01, 0.0, 0.0},                 // not a number: defaults
    };
    std::vector<double> in = sine(44100, 1000, 12000, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " " << c.depth << " " << c.delay << " " << c.feedback);
        // Read at set-up ...
        Engine e(44100, 0, c.freq, c.depth, c.delay, c.feedback);
        EXPECT_TRUE(sameBits(e.engine.freq(), c.freqC));
        EXPECT_TRUE(sameBits(e.engine.depth(), c.depthC));
        EXPECT_TRUE(sameBits(e.engine.delay(), c.delayC));
        EXPECT_TRUE(sameBits(e.engine.feedback(), c.feedbackC));
        std::vector<double> out = e.run(in);
        RefChorus ref(44100, 0, c.freqC, c.depthC, c.delayC, c.feedbackC);
        int exact = 0;
        for (std::size_t i = 0; i < in.size(); ++i) exact += sameBits(out[i], ref.step(in[i]));
        EXPECT_EQ(exact, int(in.size()));
        // ... and as changes: the line is never left, the loop stays bounded.
        e.engine.setFreq(c.freq);
        e.engine.setDepth(c.depth);
        e.engine.setDelay(c.delay);
        e.engine.setFeedback(c.feedback);
        EXPECT_TRUE(sameBits(e.engine.depth(), c.depthC));
        out = e.run(in, 333);
        for (double y : out) ASSERT_LT(std::fabs(y), 20.0);
    }
}

TEST(CChorusEngine, ReadsStayInsideTheLineAtFullDelayAndDepth) {
    // Full delay and depth, gliding up from nothing, at the lowest rate the
    // line is sized for and at a low rate where input is written ahead of
    // the reads (without feedback); the buffer is sized exactly, so a stray
    // read shows, and the reference shows a read of a sample written early.
    for (double fs : {1000.0, 11025.0})
        for (double feedback : {1.0, 0.0})
            for (int key : {0, 1}) {
                SCOPED_TRACE(testing::Message() << fs << " " << feedback << " " << key);
                Engine e(fs, key, 10.0, 0.0, 0.0, feedback);
                std::vector<double> in = sine(fs, 37, 5000, 1.0);
                e.engine.setDepth(0.03);
                e.engine.setDelay(0.03);
                std::vector<double> out = e.run(in, 7);
                RefChorus ref(fs, key, 10.0, 0.0, 0.0, feedback);
                ref.changeDepth(0.03);
                ref.changeDelay(0.03);
                for (std::size_t i = 0; i < in.size(); ++i) ASSERT_TRUE(sameBits(out[i], ref.step(in[i]))) << i;
                // At rest on the full values.
                out = e.run(in, 512);
                for (std::size_t i = 0; i < in.size(); ++i) ASSERT_TRUE(sameBits(out[i], ref.step(in[i]))) << i;
            }
}

// A sample that is not a finite number enters the line as 0: the output is
// exactly the reference's for the same input with 0 in its place, so it
// stays finite. With feedback of both signs and without (where the input is
// written ahead of the reads), in both forms of the taps.
TEST(CChorusEngine, NonFiniteInputCountsAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double feedback : {0.0, 1.0, -1.0})
        for (bool avx2 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "feedback " << feedback << (avx2 ? " avx2" : " portable"));
            Engine e(44100, 0, 1.0, 0.01, 0.005, feedback);
            e.engine.setUseAvx2(avx2);
            std::vector<double> in = sine(44100, 220, 9000);
            in[1000] = nan;
            in[3000] = inf;
            in[3001] = -inf;
            in[5000] = -nan;
            const std::vector<double> out = e.run(in, 256);
            RefChorus ref(44100, 0, 1.0, 0.01, 0.005, feedback);
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_TRUE(sameBits(out[i], ref.step(std::isfinite(in[i]) ? in[i] : 0.0))) << i;
        }
}

TEST(CChorusEngine, SetupRefusesWhatTheLineCannotHold) {
    std::vector<double> buffer(std::size_t(CChorusEngine::bufferSamplesFor(44100)));
    CChorusEngine engine;
    EXPECT_FALSE(engine.setup(999.0, 0, buffer.data(), int(buffer.size())));
    EXPECT_FALSE(engine.setup(std::numeric_limits<double>::quiet_NaN(), 0, buffer.data(), int(buffer.size())));
    EXPECT_FALSE(engine.setup(44100, 0, nullptr, int(buffer.size())));
    EXPECT_FALSE(engine.setup(44100, 0, buffer.data(), int(buffer.size()) - 1));
    EXPECT_FALSE(engine.setup(48000, 0, buffer.data(), int(buffer.size())));
    EXPECT_FALSE(engine.isReady());
    double samples[3] = {1, 2, 3};
    engine.process(samples, samples, 3);  // a silent engine writes zeros
    EXPECT_EQ(samples[0] + samples[1] + samples[2], 0.0);
    EXPECT_TRUE(engine.setup(44100, 0, buffer.data(), int(buffer.size())));
    EXPECT_TRUE(engine.isReady());
}

}  // namespace
