# Brimlet: kernel loader and boot-image builder for MT7621 boards.
#
#   make demo                       build a sample image and boot it on the emulated board
#   make test                       build and run every test
#   make image KERNEL=k.bin [IMAGE=out.elf]
#   make bench [KERNEL=k.bin]
#
# CROSS_COMPILE (default mipsel-linux-gnu-), O= for the output directory
# (default build), V=1 for full commands.

CROSS_COMPILE ?= mipsel-linux-gnu-
O ?= build
V ?= 0

# Build in parallel unless told otherwise (JOBS=1 for a serial build).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += -j$(JOBS)

ifeq ($(V),1)
Q :=
say = @true
else
Q := @
say = @printf '  %-8s %s\n'
endif

TARGET_CXX := $(CROSS_COMPILE)g++
TARGET_CC := $(CROSS_COMPILE)gcc
TARGET_LD := $(CROSS_COMPILE)ld
TARGET_OBJCOPY := $(CROSS_COMPILE)objcopy
TARGET_OBJDUMP := $(CROSS_COMPILE)objdump
HOST_CXX ?= g++
HOST_CC ?= gcc
FUZZ_CXX ?= clang++
FUZZ_CC ?= clang

LZMA_SDK := /usr/include/lzma

# Freestanding MIPS32r2 little-endian: no libc, no heap, no gp, absolute code.
# -g changes no byte of code or of the raw image (the debug sections are not
# loaded); the bench reads it to name the routine behind each address.
TARGET_ARCH := -march=mips32r2 -EL -mno-abicalls -fno-pic -G0 -mno-gpopt
TARGET_COMMON := $(TARGET_ARCH) -ffreestanding -nostdlib -Os -g -Wall -Wextra \
	-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables \
	-fno-unwind-tables -fno-jump-tables -fno-tree-loop-distribute-patterns \
	-fno-common -fno-stack-protector -I. -MMD -MP
TARGET_CXXFLAGS := $(TARGET_COMMON) -std=c++17 -fno-exceptions -fno-rtti \
	-fno-threadsafe-statics -fno-use-cxa-atexit
TARGET_CFLAGS := $(TARGET_COMMON) -std=gnu99
TARGET_ASFLAGS := $(TARGET_ARCH) -I. -MMD -MP

HOST_CXXFLAGS ?= -std=c++17 -O2 -g -Wall -Wextra
HOST_CFLAGS ?= -std=gnu99 -O2 -g -Wall
HOST_CPPFLAGS := -I. -MMD -MP
# Tests run under AddressSanitizer and UBSan.
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined
TEST_LIBS := -lgtest -lgtest_main -pthread

DEPS_STAMP := $(O)/.deps-ok

.PHONY: all deps test demo image bench clean
all:

deps: $(DEPS_STAMP)
$(DEPS_STAMP): scripts/deps.sh
	$(Q)sh scripts/deps.sh
	$(Q)mkdir -p $(@D) && touch $@

# Generic rules: objects under $(O)/target and $(O)/host mirror the tree.
$(O)/target/%.o: %.cpp | $(DEPS_STAMP)
	$(say) CXX-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CXX) $(TARGET_CXXFLAGS) -c $< -o $@
$(O)/target/%.o: %.S | $(DEPS_STAMP)
	$(say) AS-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) $(TARGET_ASFLAGS) -c $< -o $@
$(O)/host/%.o: %.cpp | $(DEPS_STAMP)
	$(say) CXX $<
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(HOST_CXXFLAGS) $(HOST_CPPFLAGS) -c $< -o $@
$(O)/test/%.o: %.cpp | $(DEPS_STAMP)
	$(say) CXX-SAN $<
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE) $(HOST_CPPFLAGS) -c $< -o $@

# One relocatable object holding the whole loader; the image build links it
# with the stream at link_address (rule below, once LOADER_OBJS is complete).
LOADER_PARTIAL := $(O)/loader.o

# Each folder adds its objects, tools and tests to these lists.
LOADER_OBJS :=
HOST_TOOLS :=
TEST_BINS :=
TEST_DATA :=

include host/build.mk
include boot/build.mk
include console/build.mk
include loader/build.mk
include board/build.mk
include tkernel/build.mk
include image/build.mk
include fuzz/build.mk
include bench/build.mk
include tests/build.mk

$(LOADER_PARTIAL): $(LOADER_OBJS)
	$(say) LD-R $@
	$(Q)$(TARGET_LD) -r -o $@ $(LOADER_OBJS)

all: $(HOST_TOOLS) $(LOADER_OBJS)

# Every test binary runs; the first failure stops make after the others finish.
test: $(TEST_BINS) $(TEST_DATA)
	$(Q)fail=0; for t in $(TEST_BINS); do \
	  printf '\n=== %s\n' "$$t"; \
	  BRIMLET_BUILD=$(O) $$t --gtest_brief=1 || fail=1; \
	done; \
	if [ $$fail = 0 ]; then echo "all tests passed"; else echo "TESTS FAILED"; exit 1; fi

# The quick start: a sample kernel (the test kernel padded with kernel-like
# data), its boot image, and a boot on the emulated board.
DEMO_KERNEL := $(O)/demo/kernel.bin
DEMO_IMAGE := $(O)/demo/brimlet.elf
DEMO_ARGS := --a0 0x00000002 --a1 0x80c00010 --a2 0x80c00020 --a3 0x0001f000

$(DEMO_KERNEL): $(TKERNEL_BIN) $(TKERNEL_PAD)
	$(Q)mkdir -p $(@D) && $(TKERNEL_PAD) $(TKERNEL_BIN) $@ 1048576
$(DEMO_IMAGE): $(DEMO_KERNEL) $(MKIMAGE) $(LOADER_PARTIAL) $(LOADER_LDS) $(WRAP_LDS)
	$(Q)$(MKIMAGE) --kernel $(DEMO_KERNEL) --output $@ --loader $(LOADER_PARTIAL) \
	  --loader-script $(LOADER_LDS) --wrap-script $(WRAP_LDS) --cross-compile '$(CROSS_COMPILE)'

demo: $(DEMO_IMAGE) $(BOARD_TOOL)
	@printf '\n=== booting %s on the emulated board\n' $(DEMO_IMAGE)
	$(Q)$(BOARD_TOOL) --run-kernel $(DEMO_ARGS) $(DEMO_IMAGE)

clean:
	rm -rf $(O)

-include $(shell find $(O) -name '*.d' 2>/dev/null)
