#!/bin/sh
# Runs one function of the speech test where espeak-ng has every language but
# Chinese: a data folder of links to the system's data without the Mandarin
# voices, named by ESPEAK_DATA_PATH.
# Usage: without_chinese_voice.sh TEST_PROGRAM FUNCTION
set -eu
program=$1
function=$2
data=""
for d in /usr/lib/*/espeak-ng-data /usr/share/espeak-ng-data; do
  if [ -d "$d/lang" ]; then data=$d; break; fi
done
if [ -z "$data" ]; then echo "espeak-ng-data is not installed: skipped"; exit 0; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/espeak-ng-data/lang"
for f in "$data"/*; do
  b=${f##*/}
  case $b in lang|cmn_dict) ;; *) ln -s "$f" "$tmp/espeak-ng-data/$b" ;; esac
done
for f in "$data"/lang/*; do
  b=${f##*/}
  [ "$b" = sit ] || ln -s "$f" "$tmp/espeak-ng-data/lang/$b"
done
ESPEAK_DATA_PATH=$tmp "$program" "$function"
