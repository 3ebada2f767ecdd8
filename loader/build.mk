# Main routine and stream header.  The decoder binding has its own
# fragment, loader/lzma.mk.
include loader/lzma.mk
LOADER_OBJS += $(O)/target/loader/unpack_and_start_kernel.o $(O)/target/loader/stream_header.o
