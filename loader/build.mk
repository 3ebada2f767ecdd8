# Main routine, stream header and decoder binding.
# (Objects are added to LOADER_OBJS by their owners below.)

# One relocatable object holding the whole loader; the image build links it
# with the stream at link_address.
LOADER_PARTIAL := $(O)/loader.o
$(LOADER_PARTIAL): $(LOADER_OBJS)
	$(say) LD-R $@
	$(Q)$(TARGET_LD) -r -o $@ $(LOADER_OBJS)
