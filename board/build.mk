# board: filled in by its owner
