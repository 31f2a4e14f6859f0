#!/usr/bin/env bash
# quorvel --measure as a user runs it: no display (an attempt to open a window would abort on
# the xcb platform), one line per file, exit 0, or exit 2 with the reason on stderr while the
# other files are still measured.
set -uo pipefail
quorvel="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=4" \
  -af "volume=-2.5dB,adelay=1500" -c:a pcm_s16le "$dir/tone.wav" ||
  fail "ffmpeg could not write the tone"

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HOME="$dir/home" \
    "$quorvel" --measure "$@" >"$dir/out" 2>"$dir/err"
}

# ffmpeg's sine is 1/8 of full scale (-18.06 dBFS), 2.5 dB lower here; mono is heard on both
# sides, so alone it reads -20.6 LUFS. It starts after 1.5 s of silence, which the loudness
# blocks across its start take in (-20.7 LUFS, a range of 3 LU), and stops dead at 5.5 s.
line="$dir/tone.wav: -20.7 LUFS, range 3.0 LU, true peak -20.6 dBTP, cue-in 1.49 s, segue 5.50 s, cue-out 5.50 s"

run "$dir/tone.wav"; code=$?
[ "$code" -eq 0 ] || fail "a readable file: exit $code, stderr: $(cat "$dir/err")"
[ "$(cat "$dir/out")" = "$line" ] || fail "a readable file printed: $(cat "$dir/out")"
[ ! -s "$dir/err" ] || fail "a readable file wrote to stderr: $(cat "$dir/err")"
[ ! -e "$dir/home/.quorvel" ] || fail "measuring created the data folder"

run "$dir/tone.wav" "$dir/missing.wav" "$dir/tone.wav"; code=$?
[ "$code" -eq 2 ] || fail "an unreadable file: exit $code"
[ "$(cat "$dir/out")" = "$line"$'\n'"$line" ] || fail "the readable files printed: $(cat "$dir/out")"
grep -q "^$dir/missing.wav: cannot be measured: " "$dir/err" || fail "stderr: $(cat "$dir/err")"

run; code=$?
[ "$code" -eq 2 ] || fail "no file named: exit $code"
echo "quorvel --measure: 3 runs as expected"
