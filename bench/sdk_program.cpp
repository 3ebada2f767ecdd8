#include "bench/sdk_program.h"

#include <vector>

#include "host/error.h"
#include "host/files.h"
#include "image/run_tool.h"

namespace brimlet::bench {

namespace {

constexpr const char* elf_format = "elf32-tradlittlemips";

// objcopy names a raw file's symbols after the name it is given, so raw
// files are converted from inside `directory` under their bare names.
void convert_raw_file(const link_tools& tools, const std::string& directory, const char* input,
                      const char* output, const std::string& section_and_flags) {
    image::run_tool({tools.cross_compile + "objcopy", "-I", "binary", "-O", elf_format, "-B", "mips",
                     "--rename-section", ".data=" + section_and_flags, input, output},
                    directory);
}

} // namespace

sdk_program link_sdk_program(const link_tools& tools, const std::string& program_object,
                             const std::string& stream, const std::string& directory) {
    using host::as_tool_argument;
    const std::string ld = tools.cross_compile + "ld";
    const std::string objcopy = tools.cross_compile + "objcopy";
    try {
        host::work_directory work(directory);
        host::write_whole_file(work.file("stream.lzma"), host::read_whole_file(stream, "stream"));
        convert_raw_file(tools, work.path(), "stream.lzma", "stream.o",
                         ".stream,alloc,load,readonly,data,contents");
        sdk_program program{work.file("sdk_decode.elf"), work.file("sdk_decode_image.elf")};
        image::run_tool({ld, "-T", as_tool_argument(tools.loader_script), "--gc-sections", "-o",
                         as_tool_argument(program.linked), as_tool_argument(program_object),
                         as_tool_argument(work.file("stream.o"))});
        image::run_tool({objcopy, "-O", "binary", as_tool_argument(program.linked),
                         as_tool_argument(work.file("loader.bin"))});
        convert_raw_file(tools, work.path(), "loader.bin", "loader_bin.o",
                         ".text,alloc,load,readonly,code,contents");
        image::run_tool({ld, "-T", as_tool_argument(tools.wrap_script), "-z", "max-page-size=0x1000", "-o",
                         as_tool_argument(program.image), as_tool_argument(work.file("loader_bin.o"))});
        return program;
    } catch (const host::error& e) {
        throw host::error(std::string("linking the SDK decoder program: ") + e.what());
    }
}

} // namespace brimlet::bench
