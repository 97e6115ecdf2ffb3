#pragma once

// Small streams and helpers shared by the stream tests.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

namespace streamtest {

inline std::string narrowOf(const CString& s) {
    std::string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.charAt(i) & 0xFF));
    return out;
}

// The code points of s.
inline std::u32string codes(const CString& s) {
    std::u32string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(s.charAt(i));
    return out;
}

inline std::vector<std::string> linesOf(const CError* error) {
    std::vector<std::string> out;
    if (error)
        for (const CString* line : error->lines) out.push_back(narrowOf(*line));
    return out;
}

// The message line of error, which is destroyed; "<no error>" for null.
inline std::string takeMessage(CError* error) {
    if (!error) return "<no error>";
    std::string message = narrowOf(*error->lines.at(0));
    CError::destroy(error);
    return message;
}

// All lines of error, which is destroyed.
inline std::vector<std::string> takeLines(CError* error) {
    std::vector<std::string> lines = linesOf(error);
    CError::destroy(error);
    return lines;
}

inline std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

inline std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const std::vector<std::uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Sink that records every write; the write with index failAt fails (and
// stores nothing).
class RecordingSink : public COutputStream {
public:
    std::vector<std::uint32_t> writes;
    std::vector<std::uint8_t> bytes;
    int failAt = -1;

    CError* write(const void* data, std::uint32_t count) override {
        const int index = int(writes.size());
        writes.push_back(count);
        if (index == failAt) return TRV_ERROR("@trvstr_Test_write_Fail Sink failed.");
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }
};

// Source over a byte vector that knows neither its position nor its size;
// records the count of every read.
class PlainSource : public CInputStream {
public:
    explicit PlainSource(std::vector<std::uint8_t> data) : mData(std::move(data)) {}

    std::vector<std::int32_t> reads;
    std::size_t position() const { return mPosition; }

    CError* read(void* buffer, std::int32_t count) override {
        reads.push_back(count);
        if (count < 0 || mPosition + std::size_t(count) > mData.size())
            return TRV_ERROR("@trvstr_Test_read_EOF Source ended.");
        if (count > 0) std::memcpy(buffer, mData.data() + mPosition, std::size_t(count));
        mPosition += std::size_t(count);
        return nullptr;
    }

private:
    std::vector<std::uint8_t> mData;
    std::size_t mPosition = 0;
};

}  // namespace streamtest
