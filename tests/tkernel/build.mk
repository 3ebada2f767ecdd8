# Test kernel tests: its host side on its own, and the kernel on the board.
TKERNEL_TEST_DIR := $(O)/tests/tkernel

TKERNEL_HOST_TEST := $(TKERNEL_TEST_DIR)/tkernel_host_test
$(TKERNEL_HOST_TEST): $(O)/test/tests/tkernel/host_test.o $(TEST_KERNEL_OBJS) $(TKERNEL_TEST_OBJS) \
		$(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ -llzma $(TEST_LIBS)

TEST_BINS += $(TKERNEL_HOST_TEST)
TEST_DATA += $(TKERNEL_PAD)

ifneq ($(BOARD_TEST_LIB),)
TKERNEL_BOARD_TEST := $(TKERNEL_TEST_DIR)/tkernel_board_test
$(TKERNEL_BOARD_TEST): $(O)/test/tests/tkernel/board_test.o $(TEST_KERNEL_OBJS) $(TKERNEL_TEST_OBJS) \
		$(BOARD_TEST_LIB) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)
TEST_BINS += $(TKERNEL_BOARD_TEST)
endif
