/*
 * Times the KQZR block coder and the tagged chunk compression of the buffer classes on generated
 * data. Two generators with fixed seeds build a 1 MiB picture-like buffer and a 200 KiB
 * record-like buffer, so every run sees the same bytes. The encode benchmark calls encodeKQZR
 * directly, while the decode benchmark first writes the picture through CWriteSeqBuffer and then
 * reads it back each iteration. The chunk pair writes and reads under the same tag, and the reader
 * must be given the tag used by the writer. Throughput always counts uncompressed bytes.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/KQZRDecoder.h"
#include "Core/KQZREncoder.h"

namespace {

// A 512 x 512 RGBA picture of the kind image sets hold: a vertical gradient
// background, flat rounded shapes with soft edges, transparent margins and a
// little noise in the low bits.
std::vector<std::uint8_t> imageLikeBuffer() {
    const int w = 512, h = 512;
    // 512 x 512 x 4 = 1,048,576 bytes, the 1 MiB in the benchmark names.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    // A fixed seed keeps the noise, and so the compressed size, the same between runs.
    std::mt19937 rng(42);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            // A 16-pixel border is all zero, alpha included, leaving a 480 x 480 interior.
            const bool margin = x < 16 || y < 16 || x >= w - 16 || y >= h - 16;
            if (margin) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            // The gradient runs from (40, 44, 52) at y = 0 to (103, 107, 137) at y = 511, so it
            // stays within a byte.
            int r = 40 + y / 8, g = 44 + y / 8, b = 52 + y / 6;
            // Shapes repeat in 128-pixel tiles, each measured from its tile centre.
            const double dx = (x % 128) - 64.0, dy = (y % 128) - 64.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 40.0) {
                // Green steps by tile column: x / 128 of 0 to 3 gives 120 to 180.
                r = 200, g = 120 + (x / 128) * 20, b = 40;
            } else if (d < 42.0) {
                // t falls from 1 at d = 40 to 0 at d = 42; at d = 41 the colour is halfway to the
                // shape's.
                const double t = (42.0 - d) / 2.0;
                r = int(r + (200 - r) * t), g = int(g + (150 - g) * t), b = int(b + (40 - b) * t);
            }
            // About one pixel in eight has the low bit of red and green flipped.
            if (rng() % 8 == 0) r ^= 1, g ^= 1;
            p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = 255;
        }
    }
    return px;
}

// Data of the kind chunks carry: parameter records with names and values.
std::vector<std::uint8_t> chunkLikeBuffer(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 rng(7);
    const char* names[] = {"mix", "rate", "depth", "feedback", "lowpass", "gain", "width"};
    std::size_t i = 0;
    // Records are a name followed by the 8 raw bytes of a double in host byte order; the last one
    // is cut off at n.
    while (i < n) {
        const char* name = names[rng() % 7];
        for (const char* c = name; *c && i < n; ++c) data[i++] = std::uint8_t(*c);
        const double value = double(rng() % 10000) / 10000.0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        for (int k = 0; k < 8 && i < n; ++k) data[i++] = bytes[k];
    }
    return data;
}

void BM_KQZREncode1MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> image = imageLikeBuffer();
    // The output buffer is sized once from the input length, outside the timed loop.
    std::vector<std::uint8_t> packed(kqzrEncodeBound(std::uint32_t(image.size())));
    std::uint32_t packedSize = 0;
    for (auto _ : state) {
        packedSize = encodeKQZR(image.data(), std::uint32_t(image.size()), packed.data());
        benchmark::DoNotOptimize(packedSize);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.size()));
    // The ratio comes from the last iteration; below 1 means smaller output.
    state.counters["ratio"] = double(packedSize) / double(image.size());
}
BENCHMARK(BM_KQZREncode1MiB)->Unit(benchmark::kMillisecond);

// Decoding a block straight from memory that outlives the reader, as image
// sets embedded in the library are read.
void BM_KQZRDecodeInPlace1MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> image = imageLikeBuffer();
    CWriteSeqBuffer sink;
    // The compressed block is built once, before timing, so only decoding is measured.
    CError::destroy(sink.writeCompressedDataKQZR(CByteBuffer(image.data(), std::uint32_t(image.size())), 0));
    CByteBuffer block;
    sink.getData(block);
    for (auto _ : state) {
        // A new reader each iteration starts again at the block's first byte.
        CMemoryReaderStatic reader(block.data(), std::int32_t(block.size()));
        CByteBuffer out;
        CError* error = reader.readCompressedDataKQZR(out, 0);
        if (error) {
            CError::destroy(error);
            // A failed decode stops the loop instead of timing the error path.
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.size()));
}
BENCHMARK(BM_KQZRDecodeInPlace1MiB)->Unit(benchmark::kMicrosecond);

void BM_ChunkWrite200KB(benchmark::State& state) {
    const std::vector<std::uint8_t> data = chunkLikeBuffer(200 * 1024);
    const CByteBuffer buffer(data.data(), std::uint32_t(data.size()));
    CWriteSeqBuffer sink;
    for (auto _ : state) {
        // Clearing first leaves one chunk in the sink, so the final size covers a single write.
        sink.clear();
        CError::destroy(sink.writeCompressedData(buffer, 0x73727061));  // "aprs"
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.counters["ratio"] = double(sink.getSize()) / double(data.size());
}
BENCHMARK(BM_ChunkWrite200KB)->Unit(benchmark::kMicrosecond);

void BM_ChunkRead200KB(benchmark::State& state) {
    const std::vector<std::uint8_t> data = chunkLikeBuffer(200 * 1024);
    CWriteSeqBuffer sink;
    CError::destroy(sink.writeCompressedData(CByteBuffer(data.data(), std::uint32_t(data.size())), 0x73727061));
    CByteBuffer chunk;
    sink.getData(chunk);
    for (auto _ : state) {
        // The tag passed here matches the one used when writing.
        CMemoryReader reader(chunk.data(), std::int32_t(chunk.size()));
        CByteBuffer out;
        CError* error = reader.readCompressedData(out, 0x73727061);
        if (error) {
            CError::destroy(error);
            state.SkipWithError("reading failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_ChunkRead200KB)->Unit(benchmark::kMicrosecond);

}  // namespace
