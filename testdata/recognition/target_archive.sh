#!/bin/sh
# Makes a zip archive of target images, as a host would hand it over, from a folder of images
# (and an optional ".metadata" file), keeping the folders in the entry names.
#   target_archive.sh FOLDER ARCHIVE
set -eu
cd "$1"
rm -f "$2"
zip -q -r "$2" .
