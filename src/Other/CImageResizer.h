#pragma once

#include <cstddef>
#include <cstdint>

// Resampling of 8-bit images of 1 to 4 interleaved channels with a separable
// Lanczos filter, and the workspace that keeps its weights, tap lists and
// buffers between calls.
//
// Positions: destination sample i of an axis samples the source at
// pos(i) = offset + i x scale, in units where source sample j sits at j.
// A scale of 0 means source size / destination size. With a scale of 0 or
// above, the offset is the source coordinate (pixel edges at integers) of the
// destination's first edge and the pixel-centre term is added (offset - 0.5 +
// 0.5 x scale); a negative scale is used by its magnitude and the offset is
// pos(0) itself.
struct CImageResizeParams {
    std::int32_t srcStride;  // bytes from row to row; 0 or less: width x channels
    std::int32_t dstStride;
    double scaleX;  // source pixels per destination pixel
    double scaleY;
    double offsetX;
    double offsetY;
    double lobes;  // the Lanczos parameter a; the call is refused below 2.0
};

// Both strides and scales 0, both offsets 0, three lobes.
extern const CImageResizeParams kDefaultResizeParams;

// The weights of one pass: one vector per quantised source phase (1000
// phases over a pixel, 1001 vectors with both ends), computed on first use
// and kept. A vector holds taps x channels floats (each weight repeated once
// per channel), padded to a multiple of 4 and 16-byte aligned.
class CResizeKernel {
public:
    static constexpr std::int32_t kPhases = 1000;
    static constexpr std::int32_t kVectorsPerBlock = 256;
    static constexpr std::int32_t kBlockCount = 4;

    struct Block {
        float* raw = nullptr;
        std::size_t capacity = 0;  // floats
        float* aligned = nullptr;
    };

    std::int32_t taps = 0;      // 2 x halfTaps
    double freq1 = 0.0;         // pi x k
    double freq2 = 0.0;         // pi x k / a
    double radius = 0.0;        // a / k, in source pixels
    std::int32_t halfTaps = 0;  // ceil(radius)
    std::int32_t phases = kPhases;
    std::int32_t stride = 0;  // floats per vector
    std::int32_t channels = 0;
    Block blocks[kBlockCount];
    std::int32_t currentBlock = 0;
    std::int32_t usedInBlock = 0;
    const float** phaseTable = nullptr;  // kPhases + 1 entries
    std::size_t phaseTableCapacity = 0;
    // What the kernel was last built for (lobes 0: never).
    double keyLobes = 0.0;
    double keyScale = 0.0;
    std::int32_t keyChannels = 0;
    // Rebuilds so far (seen by tests).
    std::uint32_t buildCount = 0;

    CResizeKernel() = default;
    ~CResizeKernel();
    CResizeKernel(const CResizeKernel&) = delete;
    CResizeKernel& operator=(const CResizeKernel&) = delete;

    // Rebuilds unless lobes, scale and channels all equal the last build's;
    // true when it rebuilt. scale is the magnitude (source pixels per sample).
    bool setup(std::int32_t channels, double lobes, double scale);
    // The vector for a fractional source position 0 <= frac < 1.
    const float* getWeights(double frac);
    // One vector of taps floats (not expanded) for the tap offset t: tap j
    // (-halfTaps .. halfTaps - 1) weighs the sample at distance j + t.
    void computeWeights(float* out, double t) const;
};

// The taps of one pass: for each destination sample its weight vector and
// where its first tap lies in the padded source line.
class CResizeTapList {
public:
    struct Entry {
        const float* weights;
        std::intptr_t position;  // vertical: address in the line buffer; horizontal: byte offset in a band row
        std::int64_t index;      // first tap's index in the padded line
    };

    std::int32_t leftPad = 0;   // copies of the first sample before the line
    std::int32_t rightPad = 0;  // copies of the last after it
    Entry* entries = nullptr;
    std::size_t capacity = 0;
    // What the list was built for; a source size of 0 marks it stale.
    std::int32_t keySrcSize = 0;
    std::int32_t keyDstSize = 0;
    double keyOffset = 0.0;
    const CResizeKernel* keyKernel = nullptr;
    std::uint32_t buildCount = 0;  // builds so far (seen by tests)

    CResizeTapList() = default;
    ~CResizeTapList();
    CResizeTapList(const CResizeTapList&) = delete;
    CResizeTapList& operator=(const CResizeTapList&) = delete;

    void markStale() { keySrcSize = 0; }
    // Builds the entries unless sizes, offset and kernel are those of the
    // last build. base: the aligned line buffer (vertical), null (horizontal).
    void build(std::int32_t srcSize, std::int32_t dstSize, CResizeKernel& kernel, float* base, double offset);
};

// The resizer's workspace. One thread at a time; everything it allocates
// (from the system allocator, 16-byte aligned) only grows and is kept until
// it is destroyed.
class CImageResizer {
public:
    float* bandRaw = nullptr;
    std::size_t bandCapacity = 0;  // floats
    float* band = nullptr;
    float* lineRaw = nullptr;
    std::size_t lineCapacity = 0;
    float* line = nullptr;
    CResizeKernel vertical;
    CResizeKernel horizontal;  // used only when scaleX differs from scaleY
    CResizeTapList verticalTaps;
    CResizeTapList horizontalTaps;
    CImageResizer* next = nullptr;  // link of a free list of workspaces
    // Destination rows per band at most (0: as the working-set rule gives).
    // Does not change the result; tests use it to cut small images in bands.
    std::int32_t bandRowLimit = 0;

    CImageResizer() = default;
    ~CImageResizer();
    CImageResizer(const CImageResizer&) = delete;
    CImageResizer& operator=(const CImageResizer&) = delete;

    // Resamples src into dst; returns dstHeight, or 0 for a refused call
    // (null or equal pointers, a negative source or non-positive destination
    // size, channels outside 1..4, lobes below 2, non-finite parameters, a
    // kernel or sample positions too far out to hold), which writes nothing.
    // A source of zero width or height gives zero bytes. params may be null.
    std::int32_t resize(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight, std::uint8_t* dst,
                        std::int32_t dstWidth, std::int32_t dstHeight, std::int32_t channels,
                        const CImageResizeParams* params);

    // The two-channel loops of the two passes: count band rows of two
    // adjacent source columns gathered side by side in the line buffer (4
    // floats a padded row; their tap entries first), written to out and on,
    // rowFloats apart; and one padded band row into dstWidth pixels of the
    // line buffer.
    void filterColumn2(const CResizeTapList::Entry* rows, std::int32_t count, float* out, std::size_t rowFloats) const;
    void filterRow2(const float* row, std::int32_t dstWidth) const;

    // A row of filtered values to bytes: groups of four clamped to 0..255 and
    // rounded half to even, the last count mod 4 clamped, plus 0.5 and
    // truncated; the same in every rounding mode, which it leaves as it was.
    static void convertRow(const float* values, std::int32_t count, std::uint8_t* out);
};

// Destroys a free list of workspaces (linked through next), each a pool
// block: every workspace behind one before the workspace itself, the first
// one last. Null does nothing.
void destroyResizerWorkspaceChain(CImageResizer* first);
