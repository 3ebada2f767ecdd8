#include "image/link_image.h"

#include <algorithm>
#include <cstdio>

#include "boot/layout.h"
#include "host/elf.h"
#include "host/error.h"
#include "image/run_tool.h"

namespace brimlet::image {

using host::as_tool_argument;
using host::read_whole_file;
using host::work_directory;
using host::write_whole_file;

namespace {

// Names inside the work directory.  The two raw inputs are converted from
// inside it, because a linker names a raw file's symbols after the file name
// it is given: loader.bin must be handed over as just "loader.bin".
constexpr const char* stream_file = "stream.lzma";
constexpr const char* stream_object = "stream.o";
constexpr const char* linked_file = "loader.elf";
constexpr const char* raw_image_file = "loader.bin";
constexpr const char* raw_image_object = "loader_bin.o";

constexpr const char* elf_format = "elf32-tradlittlemips";

struct cross_tools {
    std::string objcopy;
    std::string ld;
    std::FILE* echo; // where each command is shown before it runs, if anywhere
    explicit cross_tools(const link_inputs& inputs)
        : objcopy(inputs.cross_compile + "objcopy"), ld(inputs.cross_compile + "ld"),
          echo(inputs.verbose ? stderr : nullptr) {}
    void run(const std::vector<std::string>& argv, const std::string& directory = "") const {
        run_tool(argv, directory, echo);
    }
};

// objcopy brings a raw file in as a writable .data section;
// `section_and_flags` ("name,flag,...") says what it becomes instead.
void convert_raw_file(const cross_tools& tools, const work_directory& work, const char* input,
                      const char* output, const std::string& section_and_flags) {
    tools.run({tools.objcopy, "-I", "binary", "-O", elf_format, "-B", "mips", "--rename-section",
               ".data=" + section_and_flags, input, output},
              work.path());
}

void link_program(const cross_tools& tools, const work_directory& work, const link_inputs& inputs) {
    convert_raw_file(tools, work, stream_file, stream_object,
                     ".stream,alloc,load,readonly,data,contents");
    tools.run({tools.ld, "-T", as_tool_argument(inputs.program_script), "--gc-sections", "-o",
               as_tool_argument(work.file(linked_file)), as_tool_argument(inputs.program_object),
               as_tool_argument(work.file(stream_object))});
}

std::vector<uint8_t> dump_raw_image(const cross_tools& tools, const work_directory& work) {
    tools.run({tools.objcopy, "-O", "binary", as_tool_argument(work.file(linked_file)),
               as_tool_argument(work.file(raw_image_file))});
    return read_whole_file(work.file(raw_image_file), "raw image");
}

// The loaded image must end at or below link_address: startup's ascending
// copy would overwrite image words before reading them.  Checked before
// the link, whose own check would give only the link script's message.
void check_raw_image_size(uint64_t program_size, uint64_t stream_size) {
    const uint64_t size = program_size + stream_size;
    if (size > max_raw_image_size)
        throw host::error("raw image would be " + std::to_string(size) + " bytes (loader " +
                          std::to_string(program_size) + ", stream " + std::to_string(stream_size) +
                          "); at most " + std::to_string(max_raw_image_size) +
                          " can be loaded below the link address");
}

// The same limit on the image as linked, and the stream must be its last
// bytes, or image_end would not be the stream's end.
void check_raw_image(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& stream) {
    if (raw.size() > max_raw_image_size)
        throw host::error("raw image is " + std::to_string(raw.size()) + " bytes; at most " +
                          std::to_string(max_raw_image_size) +
                          " can be loaded below the link address");
    if (raw.size() < stream.size() ||
        !std::equal(stream.begin(), stream.end(), raw.end() - static_cast<long>(stream.size())))
        throw host::error("the loader's link did not end the raw image with the stream; "
                          "check the loader's link script and object");
}

std::vector<uint8_t> link_raw_image(const cross_tools& tools, const work_directory& work,
                                    const link_inputs& inputs, const std::vector<uint8_t>& stream) {
    link_program(tools, work, inputs);
    std::vector<uint8_t> raw = dump_raw_image(tools, work);
    check_raw_image(raw, stream);
    return raw;
}

void wrap_raw_image(const cross_tools& tools, const work_directory& work, const link_inputs& inputs,
                    const std::string& image_file) {
    convert_raw_file(tools, work, raw_image_file, raw_image_object,
                     ".text,alloc,load,readonly,code,contents");
    // MIPS linkers default to 64 KiB pages; 4 KiB puts the one segment at
    // file offset 0x1000, right after the headers' page.
    tools.run({tools.ld, "-T", as_tool_argument(inputs.wrap_script), "-z", "max-page-size=0x1000",
               "-o", as_tool_argument(image_file), as_tool_argument(work.file(raw_image_object))});
}

// What the boot monitor relies on: one segment, loaded and entered at
// kernel_load_address, whose bytes are loader.bin.
void check_image_file(const std::vector<uint8_t>& file, const std::vector<uint8_t>& raw,
                      linked_image& linked) {
    const std::string wrong = "the wrapped image file is not what the boot monitor needs: ";
    const host::elf_file elf(file, "the wrapped image file");
    if (elf.program_headers().size() != 1)
        throw host::error(wrong + "not exactly one program header");
    const std::vector<host::elf_segment> loadable = elf.loadable_segments();
    if (loadable.empty())
        throw host::error(wrong + "its segment is not loaded");
    const Elf32_Phdr& segment = loadable.front().header;
    linked.entry = elf.header().e_entry;
    linked.load_address = segment.p_paddr;
    if (linked.entry != kernel_load_address || segment.p_paddr != kernel_load_address ||
        segment.p_vaddr != kernel_load_address)
        throw host::error(wrong + "its load or entry address is not the kernel load address");
    if (elf.segment_bytes(loadable.front()) != raw)
        throw host::error(wrong + "its segment is not loader.bin");
}

} // namespace

uint64_t program_size_alone(const link_inputs& inputs, const work_directory& work) {
    const cross_tools tools(inputs);
    // Not zero, which the texts' padding could end with.
    const std::vector<uint8_t> stand_in_stream(1, 0x5A);
    write_whole_file(work.file(stream_file), stand_in_stream);
    return link_raw_image(tools, work, inputs, stand_in_stream).size() - stand_in_stream.size();
}

linked_image link_image(const link_inputs& inputs, const work_directory& work,
                        const std::vector<uint8_t>& stream, const std::string& image_file,
                        std::optional<uint64_t> program_size) {
    const cross_tools tools(inputs);
    // Written first, so that a kept work directory holds the stream that
    // was refused.
    write_whole_file(work.file(stream_file), stream);
    if (program_size)
        check_raw_image_size(*program_size, stream.size());

    linked_image linked;
    linked.linked = work.file(linked_file);
    linked.raw_image = work.file(raw_image_file);
    linked.image_file = image_file;
    const std::vector<uint8_t> raw = link_raw_image(tools, work, inputs, stream);
    linked.raw_image_size = raw.size();

    wrap_raw_image(tools, work, inputs, image_file);
    const std::vector<uint8_t> file = read_whole_file(image_file, "image file");
    check_image_file(file, raw, linked);
    linked.image_file_size = file.size();
    return linked;
}

} // namespace brimlet::image
