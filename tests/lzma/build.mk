# Tests of the LZMA decoder binding: host runs of the same sources under the
# sanitizers, streams from real encoders made at build time, a libFuzzer
# target, and (once the emulated board is there) the target build decoding
# a multi-megabyte stream on the board.
LZMA_TEST_DIR := $(O)/tests/lzma
LZMA_SAMPLES := $(LZMA_TEST_DIR)/samples
lzma_comma := ,

# --- Streams from real encoders, from deterministic inputs ------------------
LZMA_SAMPLE_TOOL := $(LZMA_TEST_DIR)/make_samples
$(LZMA_SAMPLE_TOOL): $(O)/host/tests/lzma/make_samples.o
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) -o $@ $^

$(LZMA_SAMPLES)/%.bin: $(LZMA_SAMPLE_TOOL)
	$(say) GEN $@
	$(Q)mkdir -p $(@D) && $(LZMA_SAMPLE_TOOL) $* $@

# The SDK's own encoder with the image's settings, with other properties,
# and with an end marker; xz-utils' LZMA-alone writer.
lzma_alone_encode = $(Q)mkdir -p $(@D) && lzma_alone e $< $@.tmp $(1) >/dev/null && mv $@.tmp $@
$(LZMA_SAMPLES)/%.sdk.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc1 -lp2 -pb2 -d21)
$(LZMA_SAMPLES)/%.sdk-eos.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc1 -lp2 -pb2 -d21 -eos)
$(LZMA_SAMPLES)/%.sdk-lc0lp0pb0.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc0 -lp0 -pb0 -d16)
$(LZMA_SAMPLES)/%.sdk-lc8lp4pb4.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc8 -lp4 -pb4 -d21)
$(LZMA_SAMPLES)/%.sdk-lc2lp1pb3.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc2 -lp1 -pb3 -d20)
xz_lzma_encode = $(Q)mkdir -p $(@D) && xz --format=lzma --threads=1 $(1) -c $< > $@.tmp && mv $@.tmp $@
$(LZMA_SAMPLES)/%.xz.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) XZ $@
	$(call xz_lzma_encode,-6)
$(LZMA_SAMPLES)/%.xz-lc0lp2pb0.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) XZ $@
	$(call xz_lzma_encode,--lzma1=preset=6$(lzma_comma)lc=0$(lzma_comma)lp=2$(lzma_comma)pb=0)
$(LZMA_SAMPLES)/%.xz-lc4lp0pb4.lzma: $(LZMA_SAMPLES)/%.bin
	$(say) XZ $@
	$(call xz_lzma_encode,--lzma1=preset=6$(lzma_comma)lc=4$(lzma_comma)lp=0$(lzma_comma)pb=4)

LZMA_SAMPLE_NAMES := empty one-byte text mixed
LZMA_SAMPLE_VARIANTS := sdk sdk-eos sdk-lc0lp0pb0 sdk-lc2lp1pb3 sdk-lc8lp4pb4 xz xz-lc0lp2pb0 xz-lc4lp0pb4
LZMA_SAMPLE_STREAMS := $(foreach n,$(LZMA_SAMPLE_NAMES),$(foreach v,$(LZMA_SAMPLE_VARIANTS),\
	$(LZMA_SAMPLES)/$(n).$(v).lzma))
LZMA_SAMPLE_INPUTS := $(foreach n,$(LZMA_SAMPLE_NAMES),$(LZMA_SAMPLES)/$(n).bin)
TEST_DATA += $(LZMA_SAMPLE_STREAMS) $(LZMA_SAMPLE_INPUTS)

# --- Host tests ------------------------------------------------------------
# The binding is held against two references: liblzma, and the SDK's
# decoder (LzmaDec.c as it ships, whether or not the loader links it).
LZMA_HARNESS_SRCS := tests/lzma/decode_harness.cpp tests/lzma/test_stream_encoder.cpp \
	tests/lzma/sdk_reference.cpp
$(O)/test/tests/lzma/sdk_reference.o $(O)/host/tests/lzma/sdk_reference.o: \
	HOST_CPPFLAGS += $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE)
LZMA_HOST_TEST := $(LZMA_TEST_DIR)/lzma_binding_test
$(LZMA_HOST_TEST): $(O)/test/tests/lzma/contract_test.o $(O)/test/tests/lzma/real_encoder_test.o \
		$(O)/test/tests/lzma/reference_test.o \
		$(patsubst %.cpp,$(O)/test/%.o,$(LZMA_HARNESS_SRCS)) $(LZMA_TEST_OBJS) $(LZMA_REFERENCE_TEST_OBJS) \
		$(TEST_PATHS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ -llzma $(TEST_LIBS)
TEST_BINS += $(LZMA_HOST_TEST)
# The SDK's decoder is the reference for damaged streams.
$(O)/test/tests/lzma/reference_test.o: HOST_CPPFLAGS += $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE)

# --- Fuzzing ----------------------------------------------------------------
# make fuzz-lzma [FUZZ_SECONDS=60]: new inputs collect in the corpus folder;
# the sample streams are the seeds.
FUZZ_SECONDS ?= 60
# Long enough for the decoder's fast path and its end-of-window path.
LZMA_FUZZ_MAX_LEN := 8192
LZMA_FUZZ_FLAGS := -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
LZMA_FUZZ_DIR := $(O)/fuzz-lzma
# Our decoder, and the SDK's as one of the two oracles (liblzma the other).
LZMA_FUZZ_OBJS := $(LZMA_FUZZ_DIR)/tests/lzma/fuzz_binding.o $(LZMA_FUZZ_DIR)/tests/lzma/decode_harness.o \
	$(LZMA_FUZZ_DIR)/tests/lzma/sdk_reference.o \
	$(LZMA_FUZZ_DIR)/loader/lzma_decoder.o $(LZMA_FUZZ_DIR)/lzma-sdk/LzmaDec.o
LZMA_FUZZER := $(LZMA_TEST_DIR)/lzma_fuzz
LZMA_FUZZ_SEEDS := $(LZMA_TEST_DIR)/fuzz-seeds
LZMA_FUZZ_CORPUS := $(LZMA_TEST_DIR)/fuzz-corpus
# Not the lc 8, lp 4 streams: their 12 MiB workspace per run would take
# most of the fuzzing time; random properties still reach it.
LZMA_FUZZ_SEED_FILES := $(patsubst $(LZMA_SAMPLES)/%,$(LZMA_FUZZ_SEEDS)/%,\
	$(filter-out %.sdk-lc8lp4pb4.lzma,$(LZMA_SAMPLE_STREAMS)))

$(LZMA_FUZZ_DIR)/%.o: %.cpp
	$(say) CXX-FUZZ $<
	$(Q)mkdir -p $(@D) && $(FUZZ_CXX) -std=c++17 $(LZMA_FUZZ_FLAGS) $(HOST_CPPFLAGS) \
	  $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE) -c $< -o $@
$(LZMA_FUZZ_DIR)/lzma-sdk/LzmaDec.o: $(LZMA_SDK)/LzmaDec.c
	$(say) CC-FUZZ $<
	$(Q)mkdir -p $(@D) && $(FUZZ_CC) $(LZMA_FUZZ_FLAGS) -MMD -MP $(LZMA_SDK_DEFS) -c $< -o $@
$(LZMA_FUZZER): $(LZMA_FUZZ_OBJS)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(FUZZ_CXX) -fsanitize=fuzzer,address,undefined -o $@ $^ -llzma

$(LZMA_FUZZ_SEEDS)/%: $(LZMA_SAMPLES)/%
	$(Q)mkdir -p $(@D) && cp $< $@

.PHONY: fuzz-lzma
fuzz-lzma: $(LZMA_FUZZER) $(LZMA_FUZZ_SEED_FILES)
	$(Q)mkdir -p $(LZMA_FUZZ_CORPUS)
	$(Q)$(LZMA_FUZZER) -max_total_time=$(FUZZ_SECONDS) -max_len=$(LZMA_FUZZ_MAX_LEN) -print_final_stats=1 \
	  $(LZMA_FUZZ_CORPUS) $(LZMA_FUZZ_SEEDS)

# A few seconds of fuzzing as part of make test.
LZMA_FUZZ_SMOKE_TEST := $(LZMA_TEST_DIR)/lzma_fuzz_smoke_test
$(LZMA_FUZZ_SMOKE_TEST): $(O)/test/tests/lzma/fuzz_smoke_test.o $(TEST_PATHS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)
TEST_BINS += $(LZMA_FUZZ_SMOKE_TEST)
TEST_DATA += $(LZMA_FUZZER) $(LZMA_FUZZ_SEED_FILES)

# --- The target build on the emulated board ---------------------------------
# Test images built the way boot images are: startup, a stand-in main
# routine that only decodes, the binding and its decoder and
# read_stream_byte, as one relocatable object that the image tool links
# with one stream in the loader's place, dumps and wraps, so startup
# relocates it first.
# The streams: samples' SDK streams with the image's settings ("large",
# 6 MiB, for bit-exactness and figures; "mixed" for the run with every load
# and store checked and every access to the windows watched), and short
# crafted windows (crafted_streams.cpp) written by make_crafted.
LZMA_BOARD_DIR := $(LZMA_TEST_DIR)/board
LZMA_BOARD_STREAMS := $(LZMA_BOARD_DIR)/streams
LZMA_BOARD_OBJS := $(O)/target/boot/startup.o $(O)/target/tests/lzma/board_stand_in.o \
	$(LZMA_BINDING_TARGET_OBJ) $(LZMA_DECODER_TARGET_OBJ) $(O)/target/loader/stream_header.o
LZMA_BOARD_PROGRAM := $(LZMA_BOARD_DIR)/stand_in.o

LZMA_CRAFTED_NAMES := window0-size0 window4-size1 start5-size0 start6-size0 lc0lp0-size0 lc8lp4-size0 \
	literal-closing-short literal-closing-byte match-closing-short match-closing-byte marker-early \
	distance-too-far match-to-aligned match-to-unaligned
LZMA_BOARD_SAMPLES := large mixed
LZMA_BOARD_IMAGES := $(LZMA_BOARD_SAMPLES) $(LZMA_CRAFTED_NAMES:%=crafted-%)
LZMA_CRAFTED_SRCS := tests/lzma/crafted_streams.cpp tests/lzma/test_stream_encoder.cpp
LZMA_CRAFTED_TOOL := $(LZMA_TEST_DIR)/make_crafted
$(LZMA_CRAFTED_TOOL): $(O)/host/tests/lzma/make_crafted.o $(LZMA_CRAFTED_SRCS:%.cpp=$(O)/host/%.o)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) -o $@ $^

$(LZMA_BOARD_STREAMS)/crafted-%.lzma: $(LZMA_CRAFTED_TOOL)
	$(say) GEN $@
	$(Q)mkdir -p $(@D) && $(LZMA_CRAFTED_TOOL) $* $@
$(LZMA_BOARD_STREAMS)/%.lzma: $(LZMA_SAMPLES)/%.sdk.lzma
	$(Q)mkdir -p $(@D) && cp $< $@
$(LZMA_BOARD_PROGRAM): $(LZMA_BOARD_OBJS)
	$(say) LD-R $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -r -o $@ $^
# The tool's summary is left out of make's output; its errors still show.
# The kept link gives the test the symbols.
$(LZMA_BOARD_DIR)/%_image.elf $(LZMA_BOARD_DIR)/%_keep/loader.elf: $(LZMA_BOARD_STREAMS)/%.lzma \
		$(LZMA_BOARD_PROGRAM) $(MKIMAGE) $(LOADER_LDS) $(WRAP_LDS)
	$(say) MKIMAGE $(LZMA_BOARD_DIR)/$*_image.elf
	$(Q)$(call mkimage_stream,$<,$(LZMA_BOARD_DIR)/$*_image.elf,$(LZMA_BOARD_PROGRAM),$(LZMA_BOARD_DIR)/$*_keep) \
	  >/dev/null
.PRECIOUS: $(LZMA_SAMPLES)/%.lzma $(LZMA_SAMPLES)/%.bin $(LZMA_BOARD_OBJS) $(LZMA_BOARD_STREAMS)/%.lzma \
	$(LZMA_BOARD_DIR)/%_keep/loader.elf

ifneq ($(BOARD_TEST_LIB),)
LZMA_BOARD_TEST := $(LZMA_TEST_DIR)/lzma_board_test
$(LZMA_BOARD_TEST): $(O)/test/tests/lzma/board_test.o $(LZMA_CRAFTED_SRCS:%.cpp=$(O)/test/%.o) $(TEST_PATHS_OBJS) \
		$(BOARD_TEST_LIB) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)
TEST_BINS += $(LZMA_BOARD_TEST)
TEST_DATA += $(foreach n,$(LZMA_BOARD_IMAGES),$(LZMA_BOARD_DIR)/$(n)_image.elf $(LZMA_BOARD_DIR)/$(n)_keep/loader.elf \
	$(LZMA_BOARD_STREAMS)/$(n).lzma) $(LZMA_BOARD_SAMPLES:%=$(LZMA_SAMPLES)/%.bin)
endif
