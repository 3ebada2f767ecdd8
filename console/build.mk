# Serial console: the UART, the output sink, the number field and the
# printer.  The UART, and the printer's o32 front end console_printf, are
# target-only; the rest also builds for the host so the host tests run the
# very same sources.  halt_forever, which the printer's fatal path calls,
# comes from the program the console is linked into.
CONSOLE_PORTABLE_SRCS := console/console_output.cpp console/format_number.cpp console/lp_print.cpp
CONSOLE_TARGET_SRCS := $(CONSOLE_PORTABLE_SRCS) console/uart.cpp
CONSOLE_OBJS := $(patsubst %.cpp,$(O)/target/%.o,$(CONSOLE_TARGET_SRCS))
LOADER_OBJS += $(CONSOLE_OBJS)
