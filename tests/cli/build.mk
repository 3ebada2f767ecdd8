# The host tools' command lines: one table of cases over all six tools,
# run with the tests' shared harness.
CLI_TEST_DIR := $(O)/tests/cli
CLI_TEST := $(CLI_TEST_DIR)/cli_test
$(CLI_TEST): $(O)/test/tests/cli/cli_test.o $(TEST_HARNESS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

TEST_BINS += $(CLI_TEST)
TEST_DATA += $(MKIMAGE) $(COMPRESS) $(BOARD_TOOL) $(BENCH_TOOL) $(BOOTFUZZ) $(TKERNEL_PAD) \
	$(TKERNEL_BIN) $(BOARD_PROGRAM_ELFS)
