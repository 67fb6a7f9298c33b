// Compiles the precompiled headers that the project's targets of the same flags reuse.
