#!/bin/sh
# Completes the model folder of the drawing tests in OUT_DIR: the project's material, scene,
# animation and shader texts beside this script, and the texture, a photograph of assimp's test
# models. The bundle itself (model.gpb) is written by the tests' converter.
# Usage: make_model_folder.sh OUT_DIR
set -eu
here=$(dirname "$0")
out=$1
cp "$here/model.material" "$here/model.scene" "$here/model.animation" \
   "$here/skinned.vert" "$here/lit.frag" "$here/occluder.frag" "$out/"
convert /usr/share/assimp/models/LWO/LWO2/uvtest.png -resize 128x128! -define png:color-type=2 "$out/texture.png"
