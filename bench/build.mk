# make bench [KERNEL=path]: boots images on the emulated board and reports
# what the loader costs (sizes, instructions per phase, stack, workspace,
# compression time), side by side with the LZMA SDK's and xz's encoders and
# the SDK's own one-call decoder.  Text on stdout, report.txt and
# report.json in $(BENCH_DIR).
BENCH_DIR := $(O)/bench
BENCH_TOOL := $(O)/brimlet-bench
BENCH_SRCS := bench/bench_main.cpp bench/cases.cpp bench/payloads.cpp \
	bench/external_encoders.cpp bench/sdk_program.cpp bench/boot_figures.cpp bench/decode_parts.cpp \
	bench/report.cpp

# The reference decoder: startup, the bench's entry around LzmaDecode and
# the SDK's decoder built with the loader's flags, as one relocatable
# object that the bench links with each stream by the loader's link script.
BENCH_SDK_PROGRAM := $(BENCH_DIR)/sdk_decode.o
BENCH_SDK_ENTRY := $(O)/target/bench/sdk_decode_program.o
$(BENCH_SDK_ENTRY): TARGET_CXXFLAGS += $(LZMA_SDK_DEFS) $(LZMA_SDK_INCLUDE)
$(BENCH_SDK_PROGRAM): $(O)/target/boot/startup.o $(BENCH_SDK_ENTRY) $(LZMA_DEC_TARGET_OBJ)
	$(say) LD-R $@
	$(Q)mkdir -p $(@D) && $(TARGET_LD) -r -o $@ $^

$(BENCH_TOOL): $(BENCH_SRCS:%.cpp=$(O)/host/%.o) $(O)/host/image/image_build.o $(IMAGE_LINK_OBJS) $(IMAGE_OBJS) \
		$(IMAGE_SDK_OBJS) $(TKERNEL_HOST_OBJS) $(BOARD_LIB) $(HOST_LIB)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^ $(BOARD_LDLIBS)

HOST_TOOLS += $(BENCH_TOOL)
all: $(BENCH_SDK_PROGRAM)

# The shared objects of the cross tool chain make the kernel-like payload.
BENCH_MIPS_LIBRARIES ?= /usr/$(CROSS_COMPILE:%-=%)/lib

bench: $(BENCH_TOOL) $(BENCH_SDK_PROGRAM) $(LOADER_PARTIAL) $(LOADER_LDS) $(WRAP_LDS) \
		$(TKERNEL_BIN)
	$(Q)$(BENCH_TOOL) --output-dir $(BENCH_DIR) --loader $(LOADER_PARTIAL) \
	  --loader-script $(LOADER_LDS) --wrap-script $(WRAP_LDS) \
	  --sdk-program $(BENCH_SDK_PROGRAM) --test-kernel $(TKERNEL_BIN) \
	  --mips-libraries '$(BENCH_MIPS_LIBRARIES)' --cross-compile '$(CROSS_COMPILE)' \
	  $(if $(KERNEL),--kernel $(call shq,$(KERNEL)))
