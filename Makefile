# Brimlet: kernel loader and boot-image builder for MT7621 boards.
# `make help` lists the targets and variables.

CROSS_COMPILE ?= mipsel-linux-gnu-
O ?= build
V ?= 0

all:

# --- Names the shell and make can take ---------------------------------------
# call shq,TEXT: TEXT as one single-quoted shell word.
shq = '$(subst ','\'',$(1))'
# A path as typed: make would expand a '$' in a value from the command line
# or the environment.
literal_value = $(if $(filter command environment,$(firstword $(origin $(1)))),$(value $(1)),$($(1)))
# call unsafe_in,TEXT,CHARACTERS: the CHARACTERS found in TEXT, and "space"
# if TEXT is more than one word.
unsafe_in = $(strip $(if $(filter-out 1,$(words x$(1)x)),space) $(foreach c,$(2),$(findstring $(c),$(1))))
# What make reads as syntax in a target or prerequisite name, and what the
# build's shell lines (which use $(O) unquoted) read as syntax besides.
make_syntax_chars := : ; % * ? [ ] ( ) = | \ \#
shell_syntax_chars := ' " $$ ` & < > ~

override O := $(call literal_value,O)
ifneq ($(call unsafe_in,$(O),$(make_syntax_chars) $(shell_syntax_chars)),)
$(error O=$(O): the build directory's name must not contain spaces or any of $(make_syntax_chars) $(shell_syntax_chars))
endif
ifeq ($(O),)
$(error O= is empty; leave it out for the default build/)
endif
# Paths to files, taken as typed and quoted where they reach the shell.
override KERNEL := $(call literal_value,KERNEL)
override IMAGE := $(or $(call literal_value,IMAGE),$(O)/brimlet.elf)
override IMAGE_KEEP := $(call literal_value,IMAGE_KEEP)

# --- Jobs and output ---------------------------------------------------------
# Parallel by default, but only in a make started by hand without -j: a -j
# set here under another make would break that make's job server.  (make
# 4.3 hides -j and the job server from $(MAKEFLAGS) while it reads the
# makefiles, but not from the environment it passes down.)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
make_job_flags := $(filter -j% --jobserver-auth=% --jobserver-fds=%,$(MAKEFLAGS) $(shell printf '%s' "$$MAKEFLAGS"))
ifeq ($(MAKELEVEL)$(make_job_flags),0)
MAKEFLAGS += -j$(JOBS)
endif

# make -s: errors and results only.  V=1: every command, also those the
# image tool runs.
SILENT := $(findstring s,$(firstword -$(MAKEFLAGS)))
ifeq ($(V),1)
Q :=
say = @true
else
Q := @
say = $(if $(SILENT),@true,@printf '  %-8s %s\n')
endif
MKIMAGE_OUTPUT_FLAGS := $(strip $(if $(filter 1,$(V)),--verbose) $(if $(SILENT),--quiet))

# --- Packages ----------------------------------------------------------------
# The packages come first.  Their stamp is an included makefile: once its
# rule has run scripts/deps.sh, make starts over and chooses its rules only
# now that the packages' files (the LZMA SDK's sources among them) exist.
# Each goal names the package sets it needs; a goal not listed here (a test,
# a file) needs them all.
GOALS := $(or $(MAKECMDGOALS),all)
DEPS_FREE_GOALS := help clean deps
DEPS_BUILD_GOALS := image
DEPS_BOARD_GOALS := all demo fuzz-boot
DEPS_BENCH_GOALS := bench
deps_goals_beyond = $(filter-out $(DEPS_FREE_GOALS) $(1),$(GOALS))
DEPS_SETS := $(strip \
	$(if $(call deps_goals_beyond,),build) \
	$(if $(call deps_goals_beyond,$(DEPS_BUILD_GOALS)),board) \
	$(if $(call deps_goals_beyond,$(DEPS_BUILD_GOALS) $(DEPS_BOARD_GOALS)),encoders) \
	$(if $(call deps_goals_beyond,$(DEPS_BUILD_GOALS) $(DEPS_BOARD_GOALS) $(DEPS_BENCH_GOALS)),test))
ifneq ($(DEPS_SETS),)
empty :=
space := $(empty) $(empty)
DEPS_STAMP := $(O)/.deps/$(subst $(space),+,$(DEPS_SETS)).mk
include $(DEPS_STAMP)
$(DEPS_STAMP): scripts/deps.sh
	$(Q)sh scripts/deps.sh $(DEPS_SETS)
	$(Q)mkdir -p $(@D) && echo '# scripts/deps.sh $(DEPS_SETS) found every package' > $@
endif

# `make deps` checks every set each time.
deps:
	$(Q)sh scripts/deps.sh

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

.PHONY: all deps test demo image bench clean help FORCE
FORCE:

# A missing cross tool is named before anything is built with it: only once
# the packages are in, since on a new machine make reads this file first
# without them.
ifneq ($(DEPS_SETS),)
ifneq ($(wildcard $(DEPS_STAMP)),)
missing_cross_tools := $(shell for t in $(foreach t,$(TARGET_CXX) $(TARGET_CC) $(TARGET_LD) $(TARGET_OBJCOPY),$(call shq,$(t))); do \
	command -v "$$t" >/dev/null || printf '%s ' "$$t"; done)
ifneq ($(missing_cross_tools),)
$(error cross tools not found: $(strip $(missing_cross_tools)) (CROSS_COMPILE=$(CROSS_COMPILE)))
endif
endif
endif

# Generic rules: objects under $(O)/target and $(O)/host mirror the tree.
$(O)/target/%.o: %.cpp
	$(say) CXX-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CXX) $(TARGET_CXXFLAGS) -c $< -o $@
$(O)/target/%.o: %.S
	$(say) AS-T $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) $(TARGET_ASFLAGS) -c $< -o $@
$(O)/host/%.o: %.cpp
	$(say) CXX $<
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(HOST_CXXFLAGS) $(HOST_CPPFLAGS) -c $< -o $@
$(O)/test/%.o: %.cpp
	$(say) CXX-SAN $<
	$(Q)mkdir -p $(@D) && $(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE) $(HOST_CPPFLAGS) -c $< -o $@

# The recipe of each static library: an archive of its prerequisites.
define archive_recipe
$(say) AR $@
$(Q)rm -f $@ && ar rcs $@ $^
endef

# One relocatable object holding the whole loader; the image build links it
# with the stream at link_address (rule below, once LOADER_OBJS is complete).
LOADER_PARTIAL := $(O)/loader.o

# make demo's sample kernel and its image (rules below).
DEMO_KERNEL := $(O)/demo/kernel.bin
DEMO_IMAGE := $(O)/demo/brimlet.elf
DEMO_ARGS := --a0 0x00000002 --a1 0x80c00010 --a2 0x80c00020 --a3 0x0001f000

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

# Each test binary runs as a target of its own (BINARY.run), so make runs
# them side by side within its job count, the longest first.  A run waits
# for the whole build (the make tests run make on it), writes BINARY.log,
# and prints it whole once it ends, one log at a time; BINARY.failed marks
# a failed run.  The last line names the binaries that failed, if any.
TEST_ORDER := $(filter $(TEST_BINS),$(TEST_SLOW_BINS)) $(filter-out $(TEST_SLOW_BINS),$(TEST_BINS))
TEST_RUNS := $(TEST_ORDER:%=%.run)
TEST_OUTPUT_LOCK := $(O)/tests/.output.lock
.PHONY: $(TEST_RUNS)
$(TEST_RUNS): %.run: % $(TEST_BINS) $(TEST_DATA)
	$(Q)rm -f $*.failed; \
	BRIMLET_BUILD=$(O) $* --gtest_brief=1 > $*.log 2>&1 || echo "exit status $$?" > $*.failed; \
	flock $(TEST_OUTPUT_LOCK) sh -c 'printf "\n=== %s\n" "$$1" && cat "$$1.log"' sh $*

test: $(TEST_RUNS)
	$(Q)failed=; for t in $(TEST_ORDER); do [ ! -e $$t.failed ] || failed="$$failed $$t"; done; \
	if [ -z "$$failed" ]; then echo "all tests passed"; exit 0; fi; \
	echo "TESTS FAILED:"; for t in $$failed; do echo "  $$t ($$(cat $$t.failed); log $$t.log)"; done; exit 1

# The quick start: a sample kernel (the test kernel padded with kernel-like
# data), its boot image, and a boot on the emulated board.
$(DEMO_KERNEL): $(TKERNEL_BIN) $(TKERNEL_PAD)
	$(say) PAD $@
	$(Q)mkdir -p $(@D) && $(TKERNEL_PAD) $(TKERNEL_BIN) $@ 1048576
$(DEMO_IMAGE): $(DEMO_KERNEL) $(IMAGE_INPUTS)
	$(Q)$(call mkimage,$(DEMO_KERNEL),$@)

demo: $(DEMO_IMAGE) $(BOARD_TOOL)
	@$(if $(SILENT),:,printf '\n=== booting %s on the emulated board\n' $(DEMO_IMAGE))
	$(Q)$(BOARD_TOOL) --run-kernel $(DEMO_ARGS) $(DEMO_IMAGE)

clean:
	rm -rf $(O)

define HELP_TEXT
Targets:
  all           the tools, the loader and the libraries (the default)
  demo          build a sample image and boot it on the emulated board
  test          build and run every test
  image         build a boot image: KERNEL=file [IMAGE=file] [IMAGE_KEEP=dir]
  bench         boot images on the emulated board and report what the loader
                costs [KERNEL=file]
  fuzz-boot     boot damaged streams on the guarded board
                [FUZZ_BOOTS=100000] [FUZZ_SEED=1] [FUZZ_JOBS=n]
  fuzz-lzma     fuzz the decoder binding with libFuzzer [FUZZ_SECONDS=60]
  deps          install the packages of every target (as root), or print
                the apt-get line to run
  clean         remove the build directory
  help          this text

Variables:
  KERNEL=file           the kernel: a flat memory image, code at its byte 0
  IMAGE=file            the image file (default $(O)/brimlet.elf)
  IMAGE_KEEP=dir        also keep the image build's intermediate files in dir
  O=dir                 the build directory (default build)
  CROSS_COMPILE=prefix  the cross tools (default mipsel-linux-gnu-)
  V=1                   show every command, also those the image tool runs
  JOBS=n                jobs when make runs without -j and not under another
                        make (default: the number of cores)

make -s prints only errors and results (the image summary, the boot).
endef

help:
	@: $(info $(HELP_TEXT))

-include $(shell find $(O) -name '*.d' 2>/dev/null)
