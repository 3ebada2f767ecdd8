# LZMA decoder binding: filled in by its owner
