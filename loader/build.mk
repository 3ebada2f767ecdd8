# Main routine, stream header and the halt.  The decoder binding has its
# own fragment, loader/lzma.mk.
#
# halt_forever is an object of its own, first among the loader's, because
# the console's test drivers link it without the rest of the loader.
LOADER_HALT_OBJ := $(O)/target/loader/halt_forever.o
LOADER_OBJS += $(LOADER_HALT_OBJ)
include loader/lzma.mk
LOADER_OBJS += $(O)/target/loader/unpack_and_start_kernel.o $(O)/target/loader/stream_header.o
