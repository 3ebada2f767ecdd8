// Little-endian fields in byte buffers: the board's byte order, and that of
// the LZMA stream header and the test kernel's header.  A field that runs
// past the buffer's end throws std::out_of_range.
#ifndef BRIMLET_HOST_LITTLE_ENDIAN_H
#define BRIMLET_HOST_LITTLE_ENDIAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brimlet::host {

namespace little_endian {

template <typename Word> Word read(const std::vector<uint8_t>& data, size_t offset) {
    Word value = 0;
    for (size_t i = sizeof(Word); i-- > 0;)
        value = static_cast<Word>(value << 8 | data.at(offset + i));
    return value;
}

template <typename Word> void write(std::vector<uint8_t>& data, size_t offset, Word value) {
    for (size_t i = 0; i < sizeof(Word); ++i)
        data.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace little_endian

inline uint32_t le32_at(const std::vector<uint8_t>& data, size_t offset) {
    return little_endian::read<uint32_t>(data, offset);
}

inline uint64_t le64_at(const std::vector<uint8_t>& data, size_t offset) {
    return little_endian::read<uint64_t>(data, offset);
}

inline void set_le32_at(std::vector<uint8_t>& data, size_t offset, uint32_t value) {
    little_endian::write(data, offset, value);
}

inline void set_le64_at(std::vector<uint8_t>& data, size_t offset, uint64_t value) {
    little_endian::write(data, offset, value);
}

} // namespace brimlet::host

#endif
