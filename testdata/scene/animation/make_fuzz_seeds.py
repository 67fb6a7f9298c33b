#!/usr/bin/env python3
"""Writes the seeds of the scene_animation_requests fuzz target from the animation request table:
each table line becomes a raw request step (op 11, 16-bit length, text) followed by its frames
(op 10 with the clock step in units of 4 ms); one seed holds the whole table, and each of the
first lines up to a line also makes a seed of its own prefix."""
import json
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parents[3]
table = root / "testdata/scene/animation/animations.jsonl"
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "fuzz/corpus/scene_animation_requests"
out.mkdir(parents=True, exist_ok=True)

steps = []
for line in table.read_text().splitlines():
    entry = json.loads(line)
    text = json.dumps(entry["request"], separators=(",", ":")).encode()
    step = bytes([11, len(text) >> 8, len(text) & 0xFF]) + text
    for _ in range(entry.get("frames", 0)):
        step += bytes([10, min(255, entry.get("advance", 0) // 4)])
    steps.append(step)

(out / "table").write_bytes(b"".join(steps))
for cut in (4, 10, 20, 30):
    (out / f"table_{cut:02d}").write_bytes(b"".join(steps[:cut]))
