# Start-up and link layout.
LOADER_OBJS += $(O)/target/boot/startup.o
LOADER_LDS := $(O)/boot/loader.ld

$(LOADER_LDS): boot/loader.ld.S boot/layout.h boot/build.mk
	$(say) LDS $<
	$(Q)mkdir -p $(@D) && $(TARGET_CC) -E -P -x c -undef -I. $< -o $@
all: $(LOADER_LDS)
