/*
 * Compresses a buffer in memory into an LZMA stream with a header in front, using the LZMA SDK's C
 * encoder. encode_lzma_alone() turns the settings into SDK properties, writes the header, then
 * runs the encoder, which pulls input, pushes output and reports progress through callbacks on
 * small adapter structs. The properties must be set on the handle before the header is written,
 * because the header is taken from the handle. Failures come back through C as result codes and
 * become exceptions only after the SDK call has returned.
 */
#include "image/lzma_encoder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/error.h"
#include "host/interrupt.h"
#include "host/little_endian.h"
#include "loader/stream_header.h"

extern "C" {
#include <lzma/LzmaEnc.h>
}

namespace brimlet::image {

// Undoes the LZMA packing (pb * 5 + lp) * 9 + lc. For example 93 gives lc 3, lp 0 and pb 2. On an
// out-of-range value it returns false and leaves the three outputs unset.
bool split_properties(uint32_t properties, int& lc, int& lp, int& pb) {
    if (properties >= properties_limit)
        return false;
    constexpr uint32_t lp_values = properties_pb_step / properties_lp_step;
    lc = static_cast<int>(properties % properties_lp_step);
    lp = static_cast<int>((properties / properties_lp_step) % lp_values);
    pb = static_cast<int>(properties / properties_pb_step);
    return true;
}

namespace {

// The SDK talks to its callers through C structs of function pointers whose
// first member is the interface; each adapter below starts with one.
struct memory_input {
    ISeqInStream interface;
    const std::vector<uint8_t>* data;
    size_t position;
};

// On entry *size is the room in the buffer, on return the bytes delivered; 0 with SZ_OK tells the
// encoder that the input has ended. With 10 bytes of data and position 8, a request for 4 delivers
// 2, and the next delivers 0.
SRes read_memory(void* self, void* buffer, size_t* size) {
    // The SDK passes back the address of the interface member; the cast is valid only while that
    // member comes first.
    auto* in = static_cast<memory_input*>(self);
    size_t left = in->data->size() - in->position;
    if (*size > left)
        *size = left;
    std::memcpy(buffer, in->data->data() + in->position, *size);
    in->position += *size;
    return SZ_OK;
}

struct memory_output {
    ISeqOutStream interface;
    std::vector<uint8_t>* data;
};

// The SDK takes a count smaller than size as a write error, so the full size is returned once the
// bytes are appended.
size_t write_memory(void* self, const void* buffer, size_t size) {
    auto* out = static_cast<memory_output*>(self);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->data->insert(out->data->end(), bytes, bytes + size);
    return size;
}

// The SDK reports only how much it has consumed, so the total for the callback is carried here.
struct progress_adapter {
    ICompressProgress interface;
    const progress_callback* callback;
    uint64_t total;
};

// Called from C: an interrupt stops the encoder by its error code, and is
// thrown once the encoder has returned.
SRes report_progress(void* self, UInt64 in_size, UInt64 /*out_size*/) {
    if (host::interrupt_pending())
        return SZ_ERROR_PROGRESS;
    auto* adapter = static_cast<progress_adapter*>(self);
    // (UInt64)-1 is the SDK's "not known".
    if (*adapter->callback && in_size != static_cast<UInt64>(-1))
        (*adapter->callback)(in_size, adapter->total);
    return SZ_OK;
}

void* sdk_alloc(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// Frees the encoder on each way out of encode_lzma_alone(), exceptions included. The handle is
// null if creation failed, which the caller must check before use.
struct encoder_handle {
    CLzmaEncHandle handle = LzmaEnc_Create(&sdk_allocator);
    ~encoder_handle() {
        if (handle)
            LzmaEnc_Destroy(handle, &sdk_allocator, &sdk_allocator);
    }
};

// A result of SZ_OK can arrive here too, when append_header() finds a wrong properties length; it
// then reads "internal error" with code 0.
std::string sdk_failure(const char* step, SRes result) {
    const char* why = result == SZ_ERROR_MEM ? "out of memory"
                      : result == SZ_ERROR_PARAM ? "settings refused"
                                                  : "internal error";
    return std::string("LZMA encoder: ") + step + ": " + why + " (SDK code " +
           std::to_string(result) + ")";
}

CLzmaEncProps encoder_props(const lzma_settings& settings) {
    CLzmaEncProps props;
    // Must come before the assignments, as it resets every field to "not set"; the SDK later
    // derives the fields still unset from the level.
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = settings.dictionary_size;
    if (!split_properties(settings.properties, props.lc, props.lp, props.pb))
        throw host::error("LZMA properties " + std::to_string(settings.properties) +
                          " are out of range (must be below " +
                          std::to_string(properties_limit) + ")");
    // The loader unpacks exactly the declared size and needs no marker.
    props.writeEndMark = 0;
    // With one thread the callbacks run on the caller's thread, so the adapters need no locking.
    props.numThreads = 1;
    return props;
}

// The header, into the empty stream: the properties byte and the
// dictionary size as the encoder records them, then the length.
static_assert(LZMA_PROPS_SIZE == header_size_offset, "the SDK's properties come before the length");
void append_header(std::vector<uint8_t>& stream, CLzmaEncHandle encoder, uint64_t length) {
    Byte props[LZMA_PROPS_SIZE];
    SizeT props_size = sizeof props;
    SRes result = LzmaEnc_WriteProperties(encoder, props, &props_size);
    if (result != SZ_OK || props_size != LZMA_PROPS_SIZE)
        throw host::error(sdk_failure("writing the properties", result));
    stream.insert(stream.end(), props, props + props_size);
    // Grows the stream with zero bytes to make room for the length, which is then stored low byte
    // first: a length of 300 starts 2C 01, followed by six zeros.
    stream.resize(stream_header_size);
    host::set_le64_at(stream, header_size_offset, length);
}

} // namespace

std::vector<uint8_t> encode_lzma_alone(const std::vector<uint8_t>& input,
                                       const lzma_settings& settings,
                                       const progress_callback& progress) {
    // Done before the encoder is created, so properties out of range are refused without
    // allocating one.
    CLzmaEncProps props = encoder_props(settings);
    encoder_handle encoder;
    if (!encoder.handle)
        throw host::error("LZMA encoder: out of memory");
    SRes result = LzmaEnc_SetProps(encoder.handle, &props);
    if (result != SZ_OK)
        throw host::error(sdk_failure("setting the properties", result));

    std::vector<uint8_t> stream;
    // Leaves headroom for input that does not compress, to avoid regrowing the buffer: 3200 input
    // bytes reserve 3200 + 100 + 64 plus the header. It is no limit, since write_memory() can
    // still grow the vector.
    stream.reserve(stream_header_size + input.size() + input.size() / 32 + 64);
    append_header(stream, encoder.handle, input.size());

    // The adapters hold pointers to input, stream and progress, so all of these must stay alive
    // until LzmaEnc_Encode returns.
    memory_input in{{read_memory}, &input, 0};
    memory_output out{{write_memory}, &stream};
    progress_adapter reporter{{report_progress}, &progress, input.size()};
    result = LzmaEnc_Encode(encoder.handle, &out.interface, &in.interface,
                            &reporter.interface, &sdk_allocator, &sdk_allocator);
    // The code report_progress() returns on an interrupt; check_interrupt() throws for it here,
    // outside the C code. If it does not throw, the code is handled as an ordinary failure below.
    if (result == SZ_ERROR_PROGRESS)
        host::check_interrupt();
    if (result != SZ_OK)
        throw host::error(sdk_failure("compressing", result));
    // The SDK reports after each block but the last.
    if (progress)
        progress(input.size(), input.size());
    if (stream[header_properties_offset] != settings.properties)
        throw host::error("LZMA encoder wrote properties " +
                          std::to_string(stream[header_properties_offset]) + " instead of " +
                          std::to_string(settings.properties));
    // Compares what the header really holds with what was asked for, so a dictionary size the
    // encoder recorded differently is an error rather than a silent change.
    const uint32_t dictionary = host::le32_at(stream, header_dictionary_offset);
    if (dictionary != settings.dictionary_size)
        throw host::error("LZMA encoder recorded a dictionary of " + std::to_string(dictionary) +
                          " bytes instead of " + std::to_string(settings.dictionary_size));
    return stream;
}

} // namespace brimlet::image
