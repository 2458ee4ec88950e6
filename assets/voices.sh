# Spoken clips: menu entries, announcements, tutorial steps, score numbers.
# Sourced by generate.sh with $OUT (the base folder) and $WORK set.
#
# One voice for everything (American English at 140 words a minute) so the
# player hears a single announcer. Clips are cut to the speech itself: a
# number is spoken after every hit, and any lead-in silence would make it
# lag behind the explosion.

VOICE_RATE=11025

# say NAME TEXT : writes $OUT/sound/NAME.zsd
# The clip is trimmed from both ends (the second pass runs on the reversed
# audio) and gets short fades, which take away the step at each cut. A fade-in
# on the reversed audio is the fade-out of the clip, so one sox call does it.
say() {
  local name=$1 text=$2
  mkdir -p "$(dirname "$OUT/sound/$name.zsd")"
  espeak-ng -v en-us -s 140 --stdout "$text" |
    "${SOXQ[@]}" -t wav - -c 1 -b 16 -e signed-integer -t wavpcm "$OUT/sound/$name.zsd" \
      silence 1 0.005 0.5% fade q 0.005 reverse \
      silence 1 0.005 0.5% fade q 0.015 reverse \
      rate -v "$VOICE_RATE" norm -1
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

# Number clip k is read when the score is k x 10.
for k in $(seq 1 300); do
  say "no/$k" "$((k * 10))"
done
