#!/usr/bin/env bash
# The launcher in the running program, under the current X display: the demo
# disc in dump/, a page opened directly (the Controls page of player 2, row
# 3), the first-run step forced, scripted keys that go back to the
# launcher's page (on its Main menu row, below the Disc row that the empty
# disc setting shows), and the launcher music written by SDL's disk driver
# at the settings' music volume. Then, once the sound holds two seconds of
# the music, a termination request, as closing the window would send: the
# program ends in the launcher with code 0.
#
#   launcher_live.sh PROGRAM DEMO_DISC RESOURCE_FOLDER
set -u
program=$1
disc=$2
resources=$3
folder=$(mktemp -d "${TMPDIR:-/tmp}/kv-launcher-live.XXXXXX")
trap 'rm -rf "$folder"' EXIT
fail() {
  echo "FAILED: $*"
  echo "--- log"
  grep -v '^\[texpack\]' "$folder/log.txt"
  exit 1
}

cd "$folder" || exit 1
mkdir -p dump res/music cache data
cp "$disc" dump/GKVP01.iso
cp -r "$resources/ui" res/
printf 'fullscreen = 0\nmusic_volume = 50\n' >settings.ini
# One second of a 440 Hz tone at amplitude 8000, 16-bit mono.
python3 - <<'EOF'
import math, struct
data = b"".join(struct.pack("<h", int(8000 * math.sin(i * 2 * math.pi * 440 / 22050))) for i in range(22050))
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16)
open("res/music/launcher.wav", "wb").write(header + b"data" + struct.pack("<I", len(data)) + data)
EOF

env KV_NO_LOG_TEE=1 KV_NO_VSYNC=1 XDG_DATA_HOME="$folder/data" VANTOR_CACHE_DIR="$folder/cache" \
  KV_RES_DIR="$folder/res" KV_SETTINGS="$folder/settings.ini" SDL_AUDIO_DRIVER=disk \
  SDL_AUDIO_DISK_OUTPUT_FILE=sound.raw KV_MENU_OPEN=controls2,3 KV_PREPARE=1 KV_LAUNCHER_TEST_KEYS=b,b,b \
  KV_PAGE_TEST_STEP_MS=300 "$program" --no-card >log.txt 2>&1 &
pid=$!
# The music, looped, at half its amplitude: two seconds of it at least, and
# no louder anywhere.
music_heard() {
  python3 - <<'EOF'
import os, struct, sys
data = open("sound.raw", "rb").read() if os.path.exists("sound.raw") else b""
samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
second = 44100 * 2
loud = [max(abs(v) for v in samples[i : i + second]) for i in range(0, len(samples) - second + 1, second)]
print("peak per second:", loud)
sys.exit(0 if sum(3800 <= p <= 4200 for p in loud) >= 2 and max(loud) <= 4200 else 1)
EOF
}
for _ in $(seq 1 1200); do
  grep -qF "test key b on screen 0" log.txt && music_heard >/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?

[ "$code" = 0 ] || fail "exit code $code"
for line in "[prepare] the first-run step: portraits to make, pipelines to build, HD backdrop off" \
  "[frontend] no portraits: UMnMenu.tpl not found or not as expected" \
  "[prepare] the character portraits NOT made" "[prepare] the pipelines built (" "[prepare] done in " \
  "[frontend] test key b on screen 9 row 3" "[frontend] test key b on screen 6 row 0" \
  "[frontend] test key b on screen 0 row 1"; do
  grep -qF -- "$line" log.txt || fail "no line: $line"
done
grep -qF "demo: started" log.txt && fail "the game started"
# Portraits not made: the stamps say only that the HD pictures are off, and
# the pipelines are built for the seedless cache without MSAA.
[ "$(cat cache/firstrun.txt)" = "# The first-run step's stamps (frontend run_preparing). Delete this file to see it again.
hd off" ] || fail "firstrun.txt: $(cat cache/firstrun.txt)"
[ -e res/firstrun.txt ] && fail "firstrun.txt written into the resource folder"
[ "$(cat cache/prepared.txt)" = "pipelines none msaa 1" ] || fail "prepared.txt: $(cat cache/prepared.txt)"
# The music, looped, at half its amplitude, for as long as the launcher ran.
music_heard || fail "the music"
echo "launcher live run: ok"
