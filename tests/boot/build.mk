# Whole boots of images built by the image tool with the real loader.
BOOT_TEST_DIR := $(O)/tests/boot
BOOT_TEST_SRCS := tests/boot/boot_test.cpp tests/boot/boot_image.cpp \
	tests/image/elf_file.cpp tkernel/report.cpp tkernel/pad.cpp
BOOT_TEST := $(BOOT_TEST_DIR)/boot_test
$(BOOT_TEST): $(patsubst %.cpp,$(O)/test/%.o,$(BOOT_TEST_SRCS)) $(TEST_HARNESS_OBJS) $(TEST_KERNEL_OBJS) \
		$(LOADER_TRANSCRIPTS_TEST_OBJS) $(BOARD_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)

TEST_BINS += $(BOOT_TEST)
TEST_DATA += $(LOADER_PARTIAL) $(MKIMAGE) $(LOADER_LDS) $(WRAP_LDS) $(TKERNEL_BIN)
