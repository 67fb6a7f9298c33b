#!/bin/sh
# Makes the media of the scene's media tests in the folder $1 from python3-skimage's
# photographs ($2: their folder) with the ffmpeg command:
#   page_256x128.rgba  a photograph scaled to a 256 x 128 page, raw RGBA (the page bitmap)
#   tone.wav, tone.ogg a 0.5 s tone (the sound backend's URIs)
#   clip.mp4, clip.avi 32 frames of 64 x 48 panning over a photograph, MPEG-4 Part 2 and
#                      Motion JPEG; frame_NN.png the ffmpeg command's own frames of clip.avi,
#                      frames.rgba the same pixels raw, frame after frame; mp4_frame_NN.png and
#                      mp4_frames.rgba the same of clip.mp4
set -eu
out=$1
photos=$2
q="-hide_banner -loglevel error -y"
ffmpeg $q -i "$photos/astronaut.png" -vf scale=256:128 -f rawvideo -pix_fmt rgba "$out/page_256x128.rgba"
ffmpeg $q -f lavfi -i "sine=frequency=440:duration=0.5" "$out/tone.wav"
ffmpeg $q -f lavfi -i "sine=frequency=440:duration=0.5" -ac 2 -c:a vorbis -strict -2 "$out/tone.ogg"
pan="scale=128:96,crop=64:48:'min(64,t*64)':'min(48,t*48)'"
ffmpeg $q -loop 1 -framerate 32 -i "$photos/coffee.png" -vf "$pan" -frames:v 32 -c:v mpeg4 -q:v 2 "$out/clip.mp4"
ffmpeg $q -loop 1 -framerate 32 -i "$photos/coffee.png" -vf "$pan" -frames:v 32 -c:v mjpeg -q:v 2 "$out/clip.avi"
ffmpeg $q -i "$out/clip.avi" -start_number 0 "$out/frame_%02d.png"
ffmpeg $q -i "$out/clip.mp4" -start_number 0 "$out/mp4_frame_%02d.png"
ffmpeg $q -start_number 0 -i "$out/frame_%02d.png" -f rawvideo -pix_fmt rgba "$out/frames.rgba"
ffmpeg $q -start_number 0 -i "$out/mp4_frame_%02d.png" -f rawvideo -pix_fmt rgba "$out/mp4_frames.rgba"
