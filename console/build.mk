# console: filled in by its owner
