# Spoken clips: menu entries, announcements, tutorial steps, score numbers.
# Sourced by generate.sh with $OUT (the base folder), $WORK and $HERE set.
#
# One voice for everything so the player hears a single announcer, at an
# unhurried pace, except the clips that the game follows with a one-second
# pause (paused_clips.txt): those are spoken as fast as they must be to end
# within FIT_MS, each at its own pace. Clips are cut to the speech itself:
# a number is spoken after every hit, and any lead-in silence would make it
# lag behind the explosion.

# 22050 Hz keeps the hiss and friction of s, f and th, which carry "stage"
# against "player", "six" against "fix".
VOICE_RATE=22050
# The voice, as ENGINE:NAME (README.md says why this one). ZC_VOICE picks
# another one for a trial; the shipped pack always uses this one.
VOICE=${ZC_VOICE:-flite:slt}
VOICE_ENGINE=${VOICE%%:*}
VOICE_NAME=${VOICE#*:}
# Paused clips end this long after they start, at the latest; the game's
# pause is 1000 ms, and the rest is a breath before the next clip.
FIT_MS=900

mapfile -t paused_patterns < <(grep -v -e '^#' -e '^[[:space:]]*$' "$HERE/paused_clips.txt")

is_paused() {
  local p
  for p in "${paused_patterns[@]}"; do
    # shellcheck disable=SC2254 # the pattern is a glob on purpose
    case $1 in $p) return 0 ;; esac
  done
  return 1
}

# speak TEXT SPEED OUT : the synthesizer's own output (any rate, mono WAV).
# SPEED 1 is the unhurried pace; 2 says the same in about half the time.
speak() {
  local text=$1 speed=$2 out=$3
  case $VOICE_ENGINE in
    espeak-ng)
      espeak-ng -v "$VOICE_NAME" -s "$(awk -v s="$speed" 'BEGIN { printf "%d", 140 * s }')" -w "$out" "$text" ;;
    flite)
      flite -voice "$VOICE_NAME" --setf duration_stretch="$(awk -v s="$speed" 'BEGIN { printf "%.4f", 1.1 / s }')" \
        -t "$text" -o "$out" ;;
    *) echo "assets: unknown voice engine $VOICE_ENGINE" >&2; return 1 ;;
  esac
}

# render TEXT SPEED OUT [TEMPO] : the shipped clip. Trimmed from both ends
# (the second pass runs on the reversed audio), short fades take away the
# step at each cut (a fade-in on the reversed audio is the clip's fade-out),
# then resampled and peak-normalised. TEMPO, when given, shortens the speech
# further without changing its pitch.
render() {
  local text=$1 speed=$2 out=$3 tempo=${4:-}
  local raw="$WORK/${out//\//_}.wav"
  speak "$text" "$speed" "$raw"
  local stretch=()
  if [ -n "$tempo" ]; then stretch=(tempo -s "$tempo"); fi
  "${SOXQ[@]}" "$raw" -c 1 -b 16 -e signed-integer -t wavpcm "$out" \
    silence 1 0.005 0.5% fade q 0.005 reverse \
    silence 1 0.005 0.5% fade q 0.015 reverse \
    "${stretch[@]}" rate -v "$VOICE_RATE" norm -1
  rm -f "$raw"
}

samples() { sox --i -s "$1"; }

# say_one NAME TEXT : writes $OUT/sound/NAME.zsd
say_one() {
  local name=$1 text=$2
  local out="$OUT/sound/$name.zsd"
  mkdir -p "$(dirname "$out")"
  local speed=1
  render "$text" "$speed" "$out"
  is_paused "$name" || return 0
  local limit=$((FIT_MS * VOICE_RATE / 1000)) n tries=0
  n=$(samples "$out")
  # Speech time shrinks roughly with the pace; aim a little under the limit
  # and try again if the synthesizer's pauses did not shrink as much.
  while [ "$n" -gt "$limit" ] && [ $tries -lt 3 ]; do
    speed=$(awk -v s="$speed" -v n="$n" -v l="$limit" 'BEGIN { printf "%.4f", s * n / l * 1.04 }')
    render "$text" "$speed" "$out"
    n=$(samples "$out")
    tries=$((tries + 1))
  done
  if [ "$n" -gt "$limit" ]; then
    # The synthesizer's fastest pace was not enough: stretch the rest.
    render "$text" "$speed" "$out" "$(awk -v n="$n" -v l="$limit" 'BEGIN { printf "%.4f", n / l * 1.01 }')"
  fi
}

# say NAME TEXT : say_one in the background, at most one clip per core at a
# time; say_wait collects them all and fails if any failed.
VOICE_JOBS=$(nproc)
voice_started=0
voice_done=0
voice_failed=0
# ZC_VOICE_CLIPS (globs) limits a trial to some clips.
read -r -a voice_trial_clips <<< "${ZC_VOICE_CLIPS:-}"
say() {
  if [ ${#voice_trial_clips[@]} -gt 0 ]; then
    local p keep=0
    for p in "${voice_trial_clips[@]}"; do
      # shellcheck disable=SC2254
      case $1 in $p) keep=1 ;; esac
    done
    [ $keep -eq 1 ] || return 0
  fi
  if [ $((voice_started - voice_done)) -ge "$VOICE_JOBS" ]; then
    wait -n || voice_failed=1
    voice_done=$((voice_done + 1))
  fi
  say_one "$@" &
  voice_started=$((voice_started + 1))
}
say_wait() {
  while [ $voice_done -lt $voice_started ]; do
    wait -n || voice_failed=1
    voice_done=$((voice_done + 1))
  done
  if [ $voice_failed -ne 0 ]; then
    echo "assets: a voice clip failed" >&2
    return 1
  fi
}

# Menu. The title greets the player with the name of the game.
say menu/Title "Welcome to Zorvex C."
say menu/tutorial "Tutorial"
say menu/game "Game"
say menu/NetRecord "Net record"
say menu/Challenger "New challenger"
say menu/Country "Net country"
say menu/update "Update"
say menu/end "End"

# Announcements.
say voice/GameOver "Game over."
say voice/GetWideLazer "Get wide laser!"
say voice/PlayerOneUp "Player one up!"
say voice/BariaRecovery "Barrier recovery!"
say voice/Congratulations "Congratulations!"
say voice/Score "Score"

stage_words=(one two three four five six seven eight nine ten)
for s in $(seq 1 10); do
  say "stage/$s" "Stage ${stage_words[$((s - 1))]}."
done

# Tutorial steps, in the order the game reads them. The on-screen lines are
# terse; these say the same thing as a person would say it aloud.
tutorial=(
  "You control the fighter, and shoot down a UFO."
  "The UFO appears from the left."
  "When the UFO reaches the right side, it turns to the left, and comes closer."
  "When a UFO is to the left of the fighter, you hear it from the left speaker."
  "When a UFO is to the right of the fighter, you hear it from the right speaker."
  "When the UFO is right above you, press the space key, and shoot it down with the laser."
  "The fighter moves with the right and left arrow keys."
  "A UFO may also appear from the right. Several UFOs may appear."
  "When a UFO comes down to the bottom, the fighter is destroyed."
  "The UFO shoots missiles. When the fighter crashes into a missile, it is destroyed."
  "You have three fighters."
  "You can make a barrier for two seconds, when you press the Z key."
  "The barrier can stop a missile."
)
for t in $(seq 1 13); do
  say "text/$t" "${tutorial[$((t - 1))]}"
done

# number_words N : 10 to 9990 in words, as an announcer reads a score
# ("one thousand seven hundred seventy"). Spelled out here so that every
# synthesizer says the same words; some read four digits as a year.
number_words() {
  local n=$1 words=()
  local small=(zero one two three four five six seven eight nine ten eleven twelve thirteen
    fourteen fifteen sixteen seventeen eighteen nineteen)
  local tens=("" "" twenty thirty forty fifty sixty seventy eighty ninety)
  local th=$((n / 1000)) h=$((n % 1000 / 100)) r=$((n % 100))
  if [ $th -gt 0 ]; then words+=("${small[$th]}" thousand); fi
  if [ $h -gt 0 ]; then words+=("${small[$h]}" hundred); fi
  if [ $r -ge 20 ]; then
    local t=${tens[$((r / 10))]}
    if [ $((r % 10)) -gt 0 ]; then t+="-${small[$((r % 10))]}"; fi
    words+=("$t")
  elif [ $r -gt 0 ]; then
    words+=("${small[$r]}")
  fi
  echo "${words[*]}"
}

# Number clip k is read when the score is k x 10.
for k in $(seq 1 300); do
  say "no/$k" "$(number_words $((k * 10)))"
done

say_wait
