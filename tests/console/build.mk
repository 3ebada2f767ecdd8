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

# The driver, linked by the loader's link script like the loader itself:
# once with the real console, once with a recording console_output.
CONSOLE_DRIVER_OBJS := $(O)/target/tests/console/driver_entry.o $(O)/target/tests/console/driver_main.o
CONSOLE_DRIVER_ELF := $(CONSOLE_TEST_DIR)/console_driver.elf
CONSOLE_PIECES_ELF := $(CONSOLE_TEST_DIR)/console_pieces_driver.elf

$(CONSOLE_DRIVER_ELF): $(CONSOLE_DRIVER_OBJS) $(CONSOLE_OBJS) $(LOADER_HALT_OBJ) $(LOADER_LDS)
	$(say) LD $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -T $(LOADER_LDS) -o $@ $(filter %.o,$^)
$(CONSOLE_PIECES_ELF): $(CONSOLE_DRIVER_OBJS) $(O)/target/tests/console/recording_output.o \
		$(filter-out %/console_output.o,$(CONSOLE_OBJS)) $(LOADER_HALT_OBJ) $(LOADER_LDS)
	$(say) LD $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -T $(LOADER_LDS) -o $@ $(filter %.o,$^)

# The board runs, once the emulated board provides its library.
ifneq ($(BOARD_TEST_LIB),)
CONSOLE_BOARD_TEST := $(CONSOLE_TEST_DIR)/console_board_test
$(CONSOLE_BOARD_TEST): $(O)/test/tests/console/board_test.o $(TEST_PATHS_OBJS) $(BOARD_TEST_LIB) \
		$(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)
TEST_BINS += $(CONSOLE_BOARD_TEST)
TEST_DATA += $(CONSOLE_DRIVER_ELF) $(CONSOLE_PIECES_ELF)
endif
