# The image build: host tools that compress the kernel and join it with the
# loader, the wrap link script, and `make image`.
IMAGE_SRCS := image/lzma_encoder.cpp image/files.cpp image/run_tool.cpp image/progress.cpp
IMAGE_OBJS := $(patsubst %.cpp,$(O)/host/%.o,$(IMAGE_SRCS)) $(HOST_COMMON_OBJS)
# The LZMA SDK's encoder, compiled as C straight from lzma-dev; single
# threaded, since the package ships no multithreaded match finder.
IMAGE_SDK_OBJS := $(O)/host/image/sdk/LzmaEnc.o $(O)/host/image/sdk/LzFind.o
IMAGE_SDK_CFLAGS := $(HOST_CFLAGS) -D_7ZIP_ST -Wno-unused-but-set-variable

$(O)/host/image/sdk/%.o: $(LZMA_SDK)/%.c | $(DEPS_STAMP)
	$(say) CC $<
	$(Q)mkdir -p $(@D) && $(HOST_CC) $(IMAGE_SDK_CFLAGS) -MMD -MP -c $< -o $@

MKIMAGE := $(O)/brimlet-mkimage
COMPRESS := $(O)/brimlet-compress
HOST_TOOLS += $(MKIMAGE) $(COMPRESS)

$(MKIMAGE): $(O)/host/image/mkimage_main.o $(O)/host/image/image_build.o $(IMAGE_OBJS) $(IMAGE_SDK_OBJS)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^
$(COMPRESS): $(O)/host/image/compress_main.o $(IMAGE_OBJS) $(IMAGE_SDK_OBJS)
	$(say) LINK $@
	$(Q)$(HOST_CXX) -o $@ $^

WRAP_LDS := $(O)/image/wrap.ld
$(WRAP_LDS): image/wrap.ld.S boot/layout.h image/build.mk | $(DEPS_STAMP)
	$(say) LDS $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. $< -o $@
all: $(WRAP_LDS)

# make image KERNEL=path/to/kernel.bin [IMAGE=out.elf] [IMAGE_KEEP=dir]
IMAGE ?= $(O)/brimlet.elf
IMAGE_KEEP ?=
ifneq ($(filter image,$(MAKECMDGOALS)),)
ifeq ($(KERNEL),)
$(error make image needs KERNEL=path/to/kernel.bin)
endif
endif
# $(O)/loader.o: the loader's partial link, whose rule comes later.
image: $(MKIMAGE) $(O)/loader.o $(LOADER_LDS) $(WRAP_LDS) | $(DEPS_STAMP)
	$(Q)$(MKIMAGE) --kernel '$(KERNEL)' --output '$(IMAGE)' --loader $(O)/loader.o \
	  --loader-script $(LOADER_LDS) --wrap-script $(WRAP_LDS) \
	  --cross-compile '$(CROSS_COMPILE)' $(if $(IMAGE_KEEP),--keep '$(IMAGE_KEEP)')
