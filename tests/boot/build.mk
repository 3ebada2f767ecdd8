# Whole boots of images built by the image tool with the real loader: one
# test binary per concern, so that make test runs them side by side (the
# 12 MiB boot alone takes most of the time).
BOOT_TEST_DIR := $(O)/tests/boot
BOOT_TEST_NAMES := handoff startup halt properties_split declared_size memory_discipline large_boot
BOOT_TEST_SUPPORT_SRCS := tests/boot/boot_image.cpp tests/boot/boot_checks.cpp tkernel/report.cpp tkernel/pad.cpp
BOOT_TEST_SUPPORT_OBJS := $(BOOT_TEST_SUPPORT_SRCS:%.cpp=$(O)/test/%.o) $(TEST_HARNESS_OBJS) $(TEST_KERNEL_OBJS)
BOOT_TESTS := $(BOOT_TEST_NAMES:%=$(BOOT_TEST_DIR)/%_test)
BOOT_LARGE_TEST := $(BOOT_TEST_DIR)/large_boot_test

$(BOOT_TESTS): $(BOOT_TEST_DIR)/%: $(O)/test/tests/boot/%.o $(BOOT_TEST_SUPPORT_OBJS) $(BOARD_TEST_LIB) \
		$(HOST_TEST_LIB)
	$(say) LINK $@
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(SANITIZE) -o $@ $^ $(BOARD_LDLIBS) $(TEST_LIBS)

TEST_BINS += $(BOOT_TESTS)
TEST_DATA += $(LOADER_PARTIAL) $(MKIMAGE) $(LOADER_LDS) $(WRAP_LDS) $(TKERNEL_BIN)
