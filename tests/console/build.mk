# Console tests: host runs of the console's portable sources, and (once the
# emulated board is there) a cross-compiled driver booted on the board.
CONSOLE_TEST_DIR := $(O)/tests/console
CONSOLE_HOST_OBJS := $(patsubst %.cpp,$(O)/test/%.o,$(CONSOLE_PORTABLE_SRCS))

CONSOLE_HOST_TEST := $(CONSOLE_TEST_DIR)/console_host_test
$(CONSOLE_HOST_TEST): $(O)/test/tests/console/host_test.o $(CONSOLE_HOST_OBJS)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

# lp_Print and format_number against a recording console_output.
CONSOLE_PIECES_HOST_TEST := $(CONSOLE_TEST_DIR)/console_pieces_host_test
$(CONSOLE_PIECES_HOST_TEST): $(O)/test/tests/console/pieces_host_test.o \
		$(O)/test/console/lp_print.o $(O)/test/console/format_number.o
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(TEST_LIBS)

TEST_BINS += $(CONSOLE_HOST_TEST) $(CONSOLE_PIECES_HOST_TEST)
