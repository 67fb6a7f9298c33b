#!/bin/sh
# Makes one raw camera frame of a picture: scaled to WIDTHxHEIGHT and converted by ffmpeg to
# FORMAT (nv21, yuv420p, rgb24, rgba, gray, ...) with exact rounding, so that the luma plane of
# every YUV layout equals the "gray" output byte for byte.
#   camera_frame.sh PICTURE WIDTHxHEIGHT FORMAT OUTPUT
set -eu
picture=$1 size=$2 format=$3 output=$4
ffmpeg -v error -y -i "$picture" -sws_flags bilinear+accurate_rnd+bitexact \
  -vf "scale=${size%x*}:${size#*x}:out_range=full:out_color_matrix=bt601" \
  -pix_fmt "$format" -f rawvideo "$output"
