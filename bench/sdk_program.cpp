/*
 * Reads the stream, links it with the given inputs and returns the linked program together with
 * its board image.
 */
#include "bench/sdk_program.h"

#include "host/error.h"
#include "host/files.h"

namespace brimlet::bench {

sdk_program link_sdk_program(const image::link_inputs& inputs, const std::string& stream,
                             const std::string& directory) {
    // The work directory is created inside the try as well, so its failure carries the same
    // prefix.
    try {
        host::work_directory work(directory);
        const image::linked_image linked = image::link_image(
            inputs, work, host::read_whole_file(stream, "stream"), work.file("sdk_decode_image.elf"));
        return {linked.linked, linked.image_file};
    } catch (const host::error& e) {
        throw host::error(std::string("linking the SDK decoder program: ") + e.what());
    }
}

} // namespace brimlet::bench
