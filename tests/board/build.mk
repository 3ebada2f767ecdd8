# Board tests: small MIPS programs assembled and linked at build time, booted
# by a GoogleTest binary that also drives the command-line tool.
BOARD_TEST_DIR := $(O)/tests/board
BOARD_PROGRAMS_AT_LOAD := halt calls runaway uart fault stray alias watch
BOARD_PROGRAM_ELFS := $(BOARD_PROGRAMS_AT_LOAD:%=$(BOARD_TEST_DIR)/%.elf) \
	$(BOARD_TEST_DIR)/mini_loader.elf $(BOARD_TEST_DIR)/mini_loader_direct.elf

# One link script per base address.
$(BOARD_TEST_DIR)/program_at_load.ld: tests/board/program.ld.S boot/layout.h
	$(say) LDS $@
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. -DPROGRAM_BASE=KERNEL_LOAD_ADDRESS $< -o $@
$(BOARD_TEST_DIR)/program_at_link.ld: tests/board/program.ld.S boot/layout.h
	$(say) LDS $@
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. -DPROGRAM_BASE=LINK_ADDRESS $< -o $@

$(BOARD_TEST_DIR)/%.elf: $(O)/target/tests/board/%.o $(BOARD_TEST_DIR)/program_at_load.ld
	$(say) LD $@
	$(Q)$(TARGET_LD) -EL -z max-page-size=4096 -T $(BOARD_TEST_DIR)/program_at_load.ld -o $@ $<

# The mini loader runs at link_address; as the boot monitor gets it, its one
# segment sits at kernel_load_address, like a real image.
$(BOARD_TEST_DIR)/mini_loader_direct.elf: $(O)/target/tests/board/mini_loader.o \
		$(BOARD_TEST_DIR)/program_at_link.ld
	$(say) LD $@
	$(Q)$(TARGET_LD) -EL -z max-page-size=4096 -T $(BOARD_TEST_DIR)/program_at_link.ld -o $@ $<
$(BOARD_TEST_DIR)/mini_loader.elf: $(BOARD_TEST_DIR)/mini_loader_direct.elf
	$(say) OBJCOPY $@
	$(Q)$(TARGET_OBJCOPY) --change-addresses=-0x1FFF000 $< $@

BOARD_TEST_SRCS := tests/board/board_test.cpp tests/board/elf_test.cpp tests/board/cli_test.cpp \
	tests/board/symbols.cpp
BOARD_TEST := $(BOARD_TEST_DIR)/board_test
$(BOARD_TEST): $(BOARD_TEST_SRCS:%.cpp=$(O)/test/%.o) $(TEST_PATHS_OBJS) $(BOARD_TEST_LIB) $(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)

TEST_BINS += $(BOARD_TEST)
TEST_DATA += $(BOARD_PROGRAM_ELFS) $(BOARD_TOOL)
# Keep the assembled programs between builds.
.SECONDARY: $(BOARD_PROGRAMS_AT_LOAD:%=$(O)/target/tests/board/%.o) $(O)/target/tests/board/mini_loader.o
