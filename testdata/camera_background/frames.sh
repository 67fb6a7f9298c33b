#!/bin/sh
# Camera frames of a picture for the camera background's colour tests, all full range:
#   frames.sh PICTURE WIDTHxHEIGHT OUTPUT_FOLDER
# writes rgb24.raw, rgba.raw, nv21.raw, yuv420p.raw, yv12.raw (yuv420p with its two chroma
# planes exchanged: luma, Cr, Cb) and oracle.rgb: ffmpeg's own BT.709 full-range conversion of
# yuv420p.raw back to RGB, which the shaders' pictures are compared with. Chroma samples sit
# at the centre of their 2 x 2 block, where the shaders' linear filtering puts them.
set -eu
picture=$1 size=$2 out=$3
width=${size%x*} height=${size#*x}
frame() {
  ffmpeg -v error -y -i "$picture" -sws_flags bilinear+accurate_rnd+bitexact \
    -vf "scale=$width:$height:out_range=full:out_color_matrix=bt709:out_h_chr_pos=128:out_v_chr_pos=128" \
    -pix_fmt "$1" -f rawvideo "$out/$2"
}
frame rgb24 rgb24.raw
frame rgba rgba.raw
frame nv21 nv21.raw
frame yuv420p yuv420p.raw
ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s "$size" -i "$out/yuv420p.raw" \
  -sws_flags bilinear+accurate_rnd+bitexact+full_chroma_int \
  -vf "scale=in_range=full:in_color_matrix=bt709:out_range=full:in_h_chr_pos=128:in_v_chr_pos=128" \
  -pix_fmt rgb24 -f rawvideo "$out/oracle.rgb"
python3 - "$out" "$width" "$height" <<'PY'
import sys
out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(out + "/yuv420p.raw", "rb").read()
luma = w * h
chroma = ((w + 1) // 2) * ((h + 1) // 2)
u, v = data[luma:luma + chroma], data[luma + chroma:luma + 2 * chroma]
open(out + "/yv12.raw", "wb").write(data[:luma] + v + u)
PY
