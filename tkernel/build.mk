# tkernel: filled in by its owner
