# Each test area keeps its rules in tests/<area>/build.mk; tests/support
# comes first, since their rules name its objects.
include tests/support/build.mk
include $(filter-out tests/support/build.mk,$(wildcard tests/*/build.mk))
