# The whole-boot fuzzer: real images with damaged streams, booted on the
# guarded board.  The library is built plain for the tool and sanitized for
# tests/fuzz; both link the board, the test kernel's pad tool, the host
# build of the decoder binding (which predicts each boot's end) and the
# host library.  Images come from brimlet-mkimage.
#
#   make fuzz-boot [FUZZ_BOOTS=100000] [FUZZ_SEED=1] [FUZZ_JOBS=n]
FUZZ_LIB_SRCS := fuzz/boot_images.cpp fuzz/mutation.cpp fuzz/boot_check.cpp fuzz/campaign.cpp
FUZZ_HOST_OBJS := $(FUZZ_LIB_SRCS:%.cpp=$(O)/host/%.o) $(TKERNEL_HOST_OBJS) $(LZMA_HOST_OBJS)
FUZZ_TEST_OBJS := $(FUZZ_LIB_SRCS:%.cpp=$(O)/test/%.o) $(TKERNEL_TEST_OBJS) $(LZMA_TEST_OBJS)
BOOTFUZZ := $(O)/brimlet-bootfuzz

$(BOOTFUZZ): $(O)/host/fuzz/bootfuzz_main.o $(FUZZ_HOST_OBJS) $(BOARD_LIB) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^ $(BOARD_LDLIBS)

HOST_TOOLS += $(BOOTFUZZ)

# What a fuzzing run needs besides the tool.
FUZZ_INPUTS := $(MKIMAGE) $(LOADER_PARTIAL) $(LOADER_LDS) $(WRAP_LDS) $(TKERNEL_BIN)

FUZZ_BOOTS ?= 100000
FUZZ_SEED ?= 1
FUZZ_JOBS ?= $(JOBS)
.PHONY: fuzz-boot
fuzz-boot: $(BOOTFUZZ) $(FUZZ_INPUTS)
	$(Q)$(BOOTFUZZ) --build $(O) --boots $(FUZZ_BOOTS) --seed $(FUZZ_SEED) --jobs $(FUZZ_JOBS)
