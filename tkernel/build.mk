# The test kernel: a flat image linked to run at kernel_load_address that
# reports its boot registers and a checksum of its own bytes on the UART.
TKERNEL_OBJS := $(O)/target/tkernel/entry.o $(O)/target/tkernel/kernel.o
TKERNEL_LDS := $(O)/tkernel/kernel.lds
TKERNEL_ELF := $(O)/tkernel/kernel.elf
TKERNEL_BIN := $(O)/tkernel/kernel.bin

$(TKERNEL_LDS): tkernel/kernel.ld boot/layout.h tkernel/layout.h tkernel/build.mk
	$(say) LDS $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. $< -o $@

$(TKERNEL_ELF): $(TKERNEL_OBJS) $(TKERNEL_LDS)
	$(say) LD $@
	$(Q)$(TARGET_LD) -EL --gc-sections -T $(TKERNEL_LDS) -o $@ $(TKERNEL_OBJS)

$(TKERNEL_BIN): $(TKERNEL_ELF)
	$(say) OBJCOPY $@
	$(Q)$(TARGET_OBJCOPY) -O binary $< $@

TEST_DATA += $(TKERNEL_BIN)
all: $(TKERNEL_BIN)

# Host side: the checksum and report parsing other tests use, and the pad
# tool.  TKERNEL_HOST_OBJS for host tools, TKERNEL_TEST_OBJS (sanitized)
# for test binaries.
TKERNEL_HOST_SRCS := tkernel/report.cpp tkernel/pad.cpp
# Both need the host library after them.
TKERNEL_HOST_OBJS := $(TKERNEL_HOST_SRCS:%.cpp=$(O)/host/%.o)
TKERNEL_TEST_OBJS := $(TKERNEL_HOST_SRCS:%.cpp=$(O)/test/%.o)
TKERNEL_PAD := $(O)/brimlet-tkernel-pad

$(TKERNEL_PAD): $(O)/host/tkernel/pad_main.o $(TKERNEL_HOST_OBJS) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^

HOST_TOOLS += $(TKERNEL_PAD)
