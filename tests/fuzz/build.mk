# The whole-boot fuzzer's tests: a thousand fuzzed boots, the fuzzer's own
# checks shown to catch each kind of fault, and the board tool given
# truncated and non-MIPS image files.
FUZZ_TEST_DIR := $(O)/tests/fuzz
FUZZ_TEST := $(FUZZ_TEST_DIR)/fuzz_test
FUZZ_TEST_SRCS := tests/fuzz/boot_fuzz_test.cpp tests/fuzz/board_tool_test.cpp

$(FUZZ_TEST): $(FUZZ_TEST_SRCS:%.cpp=$(O)/test/%.o) $(FUZZ_TEST_OBJS) $(TEST_PATHS_OBJS) $(BOARD_TEST_LIB) \
		$(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)

TEST_BINS += $(FUZZ_TEST)
TEST_DATA += $(FUZZ_INPUTS) $(BOARD_TOOL)
