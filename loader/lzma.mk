# The loader's LZMA decoder and its binding to loader_state, and the LZMA
# SDK's decoder as a reference.
#
# lzma_decoder.cpp is the decoder the loader runs; the same source builds
# for the host tests, plain and under the sanitizers.  lzma_binding.cpp
# (target only) hands it the window from loader_state.
#
# The SDK's LzmaDec.c is not part of the loader: it is compiled straight
# from the installed SDK, as C, with 32-bit probability cells, for the
# bench's LzmaDecode peer on the board (target) and as a reference for
# host programs.  Whoever includes its header does so through -iquote, so
# the SDK's other headers never shadow ours.

LZMA_SDK_DEFS := -D_LZMA_PROB32
LZMA_SDK_INCLUDE := -iquote $(LZMA_SDK)

LZMA_DEC_TARGET_OBJ := $(O)/target/lzma-sdk/LzmaDec.o
LZMA_DEC_HOST_OBJ := $(O)/host/lzma-sdk/LzmaDec.o
LZMA_DEC_TEST_OBJ := $(O)/test/lzma-sdk/LzmaDec.o

LZMA_DECODER_TARGET_OBJ := $(O)/target/loader/lzma_decoder.o
LZMA_DECODER_HOST_OBJ := $(O)/host/loader/lzma_decoder.o
LZMA_DECODER_TEST_OBJ := $(O)/test/loader/lzma_decoder.o
LZMA_BINDING_TARGET_OBJ := $(O)/target/loader/lzma_binding.o

# What a host program links to get the decoder (plain or sanitized).
LZMA_HOST_OBJS := $(LZMA_DECODER_HOST_OBJ)
LZMA_TEST_OBJS := $(LZMA_DECODER_TEST_OBJ)
# The SDK's decoder for host programs that hold ours against it.
LZMA_REFERENCE_HOST_OBJS := $(LZMA_DEC_HOST_OBJ)
LZMA_REFERENCE_TEST_OBJS := $(LZMA_DEC_TEST_OBJ)

LOADER_OBJS += $(LZMA_BINDING_TARGET_OBJ) $(LZMA_DECODER_TARGET_OBJ)
all: $(LZMA_DEC_TARGET_OBJ) $(LZMA_REFERENCE_HOST_OBJS) $(LZMA_REFERENCE_TEST_OBJS)

$(LZMA_DEC_TARGET_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) $(TARGET_CFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@
$(LZMA_DEC_HOST_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(HOST_CFLAGS) $(HOST_CPPFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@
$(LZMA_DEC_TEST_OBJ): $(LZMA_SDK)/LzmaDec.c
	$(say) CC-SAN $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(HOST_CFLAGS) $(SANITIZE) $(HOST_CPPFLAGS) $(LZMA_SDK_DEFS) -c $< -o $@

# The decoder's loop is nearly the whole boot, so it alone is built for
# speed: -O2 with unrolled trees; without the first scheduling pass, which
# spills registers in the loop, but with the second over superblocks; with
# branch-likely, whose delay slots the compiler fills from the target; and
# without the divide-by-zero trap, since the one division's divisor is at
# least 2^23.
LZMA_DECODER_FLAGS ?= -O2 -fno-schedule-insns -fsched2-use-superblocks -mbranch-likely \
	-mno-check-zero-division
$(LZMA_DECODER_TARGET_OBJ): TARGET_CXXFLAGS += $(LZMA_DECODER_FLAGS)
