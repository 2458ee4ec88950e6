#!/usr/bin/env bash
# Compares candidate voices by how well an offline recognizer tells the
# game's short clips apart (README.md has the result and why it counts):
#   compare_voices.sh WORKDIR [ENGINE:NAME]...
# Each voice speaks the menu entries, the announcements, the stage numbers
# and 60 of the 300 score numbers exactly as voices.sh makes them (paced clips
# included); pocketsphinx (packages pocketsphinx, pocketsphinx-en-us) then
# picks, for each clip, the closest of all these phrases. A clip counts as
# misheard when the pick is not its own phrase. Not part of the build.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DIR=$1
shift
voices=("$@")
[ ${#voices[@]} -gt 0 ] || voices=(espeak-ng:en-us espeak-ng:en-gb flite:kal16 flite:slt flite:rms flite:awb)
MODEL=/usr/share/pocketsphinx/model/en-us
mkdir -p "$DIR"

# The phrases each clip should be heard as, in the words voices.sh speaks.
phrases() {
  local stage_words=(one two three four five six seven eight nine ten) s k
  printf '%s\t%s\n' menu/tutorial tutorial menu/game game menu/NetRecord "net record" \
    menu/Challenger "new challenger" menu/Country "net country" menu/update update menu/end end \
    voice/GameOver "game over" voice/GetWideLazer "get wide laser" voice/PlayerOneUp "player one up" \
    voice/BariaRecovery "barrier recovery" voice/Congratulations congratulations voice/Score score
  for s in $(seq 1 10); do printf 'stage/%d\tstage %s\n' "$s" "${stage_words[$((s - 1))]}"; done
  # shellcheck source=voices.sh
  source <(sed -n '/^number_words()/,/^}/p' "$HERE/voices.sh")
  for k in $(seq 1 300); do
    # The longest numbers (x70) and some of the rest ("thirty" against "thirteen").
    case $k in *[37]) ;; *) continue ;; esac
    printf 'no/%d\t%s\n' "$k" "$(number_words $((k * 10)) | tr '-' ' ')"; done
}
phrases > "$DIR/phrases.tsv"
{
  echo "#JSGF V1.0;"
  echo "grammar clips;"
  printf 'public <clip> = '
  cut -f2 "$DIR/phrases.tsv" | paste -sd'|' | sed 's/|/ | /g'
  echo ";"
} > "$DIR/clips.gram"

for voice in "${voices[@]}"; do
  tag=${voice//:/_}
  rm -rf "${DIR:?}/$tag"
  mkdir -p "$DIR/$tag/sound" "$DIR/$tag/rec" "$DIR/$tag/work"
  start=$(date +%s.%N)
  (
    OUT=$DIR/$tag WORK=$DIR/$tag/work ZC_VOICE=$voice ZC_VOICE_CLIPS="menu/[a-z]* menu/[A-S]* voice/* stage/* no/*[37]"
    # shellcheck source=lib.sh
    source "$HERE/lib.sh"
    # shellcheck source=voices.sh
    source "$HERE/voices.sh"
  )
  end=$(date +%s.%N)
  : > "$DIR/$tag/list.ctl"
  while IFS=$'\t' read -r clip _; do
    # The recognizer's model is 16 kHz, with some silence around each clip.
    sox "$DIR/$tag/sound/$clip.zsd" -r 16000 -t wavpcm "$DIR/$tag/rec/${clip//\//_}.wav" pad 0.3 0.3
    echo "${clip//\//_}" >> "$DIR/$tag/list.ctl"
  done < "$DIR/phrases.tsv"
  pocketsphinx_batch -hmm "$MODEL/en-us" -dict "$MODEL/cmudict-en-us.dict" -jsgf "$DIR/clips.gram" \
    -ctl "$DIR/$tag/list.ctl" -cepdir "$DIR/$tag/rec" -cepext .wav -adcin yes -adchdr 44 \
    -hyp "$DIR/$tag/hyp.txt" -logfn "$DIR/$tag/sphinx.log"
  # hyp.txt lines: "words (utterance score)", in the order of list.ctl.
  secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", e - s }')
  paste "$DIR/phrases.tsv" <(sed 's/ ([^(]*)$//' "$DIR/$tag/hyp.txt") > "$DIR/$tag/result.tsv"
  awk -F'\t' -v voice="$voice" -v secs="$secs" '
    { kind = ($1 ~ /^no\//) ? "numbers" : "words"; n[kind]++ }
    $2 != $3 { bad[kind]++; miss = miss sprintf("\n  %s \"%s\" heard as \"%s\"", $1, $2, $3) }
    END {
      printf "%s: %d of %d words and stages misheard, %d of %d numbers; generated in %s s%s\n",
        voice, bad["words"], n["words"], bad["numbers"], n["numbers"], secs, miss
    }' "$DIR/$tag/result.tsv" | tee "$DIR/$tag/summary.txt"
done
