// Anchor translation unit: the library itself is the whole archives linked into it.
