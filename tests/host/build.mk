# The host library's own tests: the ELF reader's section and symbol tables
# on a board test program, and the program runner.
HOST_LIB_TEST := $(O)/tests/host/host_test
$(HOST_LIB_TEST): $(O)/test/tests/host/elf_test.o $(O)/test/tests/host/run_test.o $(O)/test/tests/board/symbols.o \
		$(TEST_PATHS_OBJS) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

TEST_BINS += $(HOST_LIB_TEST)
TEST_DATA += $(BOARD_PROGRAM_ELFS)
