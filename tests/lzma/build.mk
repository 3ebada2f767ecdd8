# Tests of the LZMA decoder binding: host runs of the same sources under the
# sanitizers, streams from real encoders made at build time, a libFuzzer
# target, and (once the emulated board is there) the target build decoding
# a multi-megabyte stream on the board.
LZMA_TEST_DIR := $(O)/tests/lzma
LZMA_SAMPLES := $(LZMA_TEST_DIR)/samples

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
$(LZMA_SAMPLES)/%.sdk.lzma: $(LZMA_SAMPLES)/%.bin | $(DEPS_STAMP)
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc1 -lp2 -pb2 -d21)
$(LZMA_SAMPLES)/%.sdk-eos.lzma: $(LZMA_SAMPLES)/%.bin | $(DEPS_STAMP)
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc1 -lp2 -pb2 -d21 -eos)
$(LZMA_SAMPLES)/%.sdk-lc0lp0pb0.lzma: $(LZMA_SAMPLES)/%.bin | $(DEPS_STAMP)
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc0 -lp0 -pb0 -d16)
$(LZMA_SAMPLES)/%.sdk-lc8lp4pb4.lzma: $(LZMA_SAMPLES)/%.bin | $(DEPS_STAMP)
	$(say) LZMA $@
	$(call lzma_alone_encode,-lc8 -lp4 -pb4 -d21)
$(LZMA_SAMPLES)/%.xz.lzma: $(LZMA_SAMPLES)/%.bin | $(DEPS_STAMP)
	$(say) XZ $@
	$(Q)mkdir -p $(@D) && xz --format=lzma --threads=1 -6 -c $< > $@.tmp && mv $@.tmp $@

LZMA_SAMPLE_NAMES := empty one-byte text mixed
LZMA_SAMPLE_VARIANTS := sdk sdk-eos sdk-lc0lp0pb0 sdk-lc8lp4pb4 xz
LZMA_SAMPLE_STREAMS := $(foreach n,$(LZMA_SAMPLE_NAMES),$(foreach v,$(LZMA_SAMPLE_VARIANTS),\
	$(LZMA_SAMPLES)/$(n).$(v).lzma))
LZMA_SAMPLE_INPUTS := $(foreach n,$(LZMA_SAMPLE_NAMES),$(LZMA_SAMPLES)/$(n).bin)
TEST_DATA += $(LZMA_SAMPLE_STREAMS) $(LZMA_SAMPLE_INPUTS)

# --- Host tests ------------------------------------------------------------
LZMA_HARNESS_SRCS := tests/lzma/decode_harness.cpp tests/lzma/test_stream_encoder.cpp
LZMA_HOST_TEST := $(LZMA_TEST_DIR)/lzma_binding_test
$(LZMA_HOST_TEST): $(O)/test/tests/lzma/contract_test.o $(O)/test/tests/lzma/real_encoder_test.o \
		$(patsubst %.cpp,$(O)/test/%.o,$(LZMA_HARNESS_SRCS)) $(LZMA_TEST_OBJS)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ -llzma $(TEST_LIBS)
TEST_BINS += $(LZMA_HOST_TEST)
