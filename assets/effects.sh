# Effects, jingles and music, all synthesized with sox.
# Sourced by generate.sh with $OUT (the base folder) and $WORK set.
#
# Looping clips are built from whole cycles: every partial, sweep and
# modulator completes a whole number of periods within the loop, and starts
# at phase 0, so the last sample runs straight into the first one. Clips with
# separate notes let each note fade to silence at its own end instead.
# assets/README.md has the sample rates and the reasons for them.
#
# Levels: the voices carry the game for a player who cannot see it, so every
# sound that can play under them (object loops, menu and closing music) is
# set clearly below speech loudness; one-shot bangs and jingles may be louder.

# semi NOTE : semitones from A4, in sox's "%N" form (C4 -> %-9).
semi() {
  local name=$1 letter octave offset
  letter=${name%%[0-9]*}
  octave=${name#"$letter"}
  case $letter in
    C) offset=-9 ;; C#) offset=-8 ;; D) offset=-7 ;; D#) offset=-6 ;;
    E) offset=-5 ;; F) offset=-4 ;; F#) offset=-3 ;; G) offset=-2 ;;
    G#) offset=-1 ;; A) offset=0 ;; A#) offset=1 ;; B) offset=2 ;;
    *) echo "unknown note $name" >&2; return 1 ;;
  esac
  echo "%$((offset + (octave - 4) * 12))"
}

# additive OUT RATE LEN FREQ@WEIGHT... : weighted sum of sines (or swept
# sines, FREQ "a:b"). One multi-channel synth call, folded to mono by remix.
additive() {
  local out=$1 rate=$2 len=$3
  shift 3
  local tones=() weights="" i=1 s
  for s in "$@"; do
    tones+=(sine "${s%@*}")
    weights+="${i}v${s#*@},"
    i=$((i + 1))
  done
  "${SOXQ[@]}" -r "$rate" -c $# -n "${FLOAT[@]}" "$out" \
    synth "$len" "${tones[@]}" remix "${weights%,}"
}

# ---------------------------------------------------------------- objects

# UFO: a warm hum (300 Hz and two harmonics) with a 6 Hz triangle vibrato of
# +-20 Hz. Each half period is a linear sweep lasting 1/12 s, which holds
# exactly 25 cycles of the fundamental, so the halves join without a seam.
# The game's pitch scaling turns the 6 Hz wobble into 2 Hz at the top of the
# window and 13 Hz near the bottom: the UFO sounds more urgent as it drops.
ufo_rate=44100
additive "$WORK/ufo_up.wav" $ufo_rate 3675s 280:320@1 560:640@0.5 840:960@0.3
additive "$WORK/ufo_dn.wav" $ufo_rate 3675s 320:280@1 640:560@0.5 960:840@0.3
cat_files "$WORK/ufo.wav" "$WORK/ufo_up.wav" "$WORK/ufo_dn.wav"
finish "$WORK/ufo.wav" "$OUT/sound/ufo1.zsd" -12

# Missile: a steady, pure whistle with a hiss that swells twice per loop,
# nothing like the UFO's wobbling hum. The hiss is filtered over three loop
# lengths and the middle one kept, so the filter has settled; its envelope
# is zero at both ends of the loop.
misile_rate=61740
misile_len=30870s # 0.5 s: 550 cycles of 1100 Hz, 2 cycles of the swell
additive "$WORK/mis_whistle.wav" $misile_rate $misile_len 1100@1 2200@0.15
tone "$WORK/mis_noise3.wav" $misile_rate 92610s whitenoise
fx "$WORK/mis_noise3.wav" "$WORK/mis_noise.wav" sinc 1800-4800 trim 30870s 30870s
fx "$WORK/mis_noise.wav" "$WORK/mis_hiss.wav" synth $misile_len sine amod 4 0 75
mix "$WORK/misile.wav" -v 1 "$WORK/mis_whistle.wav" -v 1.2 "$WORK/mis_hiss.wav"
finish "$WORK/misile.wav" "$OUT/sound/misile.zsd" -14

# Warning: a fast hi-lo alarm, ten square-toned beeps a second, played at
# its own rate (the game never changes its frequency). The gaps make it the
# only one of the three object sounds with a hard on/off rhythm.
beep() { # OUT FREQ: 60 ms of odd harmonics, then 40 ms of silence
  additive "$1.raw.wav" 22050 1323s "$2@1" "$(($2 * 3))@0.33" "$(($2 * 5))@0.2"
  fx "$1.raw.wav" "$1" fade q 0.003 -0 0.006 pad 0 882s
}
beep "$WORK/pinch_hi.wav" 1760
beep "$WORK/pinch_lo.wav" 1320
cat_files "$WORK/pinch.wav" "$WORK/pinch_hi.wav" "$WORK/pinch_lo.wav"
finish "$WORK/pinch.wav" "$OUT/sound/pinch.zsd" -12

# Lasers: a bright electric buzz (1500 Hz with 40 Hz flutter) for the narrow
# beam and a lower, fatter chord for the wide one. Both loop while the beam
# is up.
additive "$WORK/lazer1_raw.wav" 22050 2205s 1500@1 3000@0.4 4500@0.25 6000@0.1
fx "$WORK/lazer1_raw.wav" "$WORK/lazer1.wav" synth 2205s sine amod 40 0 75
finish "$WORK/lazer1.wav" "$OUT/sound/Lazer1.zsd" -9

additive "$WORK/lazer2_raw.wav" 22050 4410s 375@0.6 750@1 1125@0.5 1500@0.4 2250@0.2
fx "$WORK/lazer2_raw.wav" "$WORK/lazer2.wav" synth 4410s sine amod 25 0 75
finish "$WORK/lazer2.wav" "$OUT/sound/Lazer2.zsd" -8

# Barrier: a shimmering C major chord with a 6 Hz tremolo, up to 3 s long.
additive "$WORK/baria_raw.wav" 22050 22050s 523@0.8 659@0.7 784@0.6 1046@0.4 1318@0.2
fx "$WORK/baria_raw.wav" "$WORK/baria.wav" synth 22050s sine amod 6 50
finish "$WORK/baria.wav" "$OUT/sound/baria.zsd" -10

# ------------------------------------------------------------ one-shots

# Wall bump: a short low thud, heard from the side of the wall.
tone "$WORK/kabe_boom.wav" 22050 3969s sine 120:45
tone "$WORK/kabe_noise_raw.wav" 22050 3969s brownnoise
fx "$WORK/kabe_noise_raw.wav" "$WORK/kabe_noise.wav" lowpass 500
mix "$WORK/kabe.wav" -v 1 "$WORK/kabe_boom.wav" -v 0.5 "$WORK/kabe_noise.wav"
finish "$WORK/kabe.wav" "$OUT/sound/kabe.zsd" -6 fade q 0.002 -0 0.16

# Laser refused: a dry click and a short falling blip, "not yet".
tone "$WORK/none_click_raw.wav" 22050 88s whitenoise
fx "$WORK/none_click_raw.wav" "$WORK/none_click.wav" fade q 0.001 -0 0.002 pad 0 220s
additive "$WORK/none_blip_raw.wav" 22050 2646s 220:160@1 660:480@0.33 1100:800@0.2
fx "$WORK/none_blip_raw.wav" "$WORK/none_blip.wav" fade q 0.003 -0 0.08
cat_files "$WORK/lazernone.wav" "$WORK/none_click.wav" "$WORK/none_blip.wav"
finish "$WORK/lazernone.wav" "$OUT/sound/LazerNone.zsd" -8

# No barrier left: a rough, dissonant low buzz, longer than the refusal blip.
saw=()
for h in 1 2 3 4 5 6 7 8; do
  saw+=("$((98 * h))@$(awk "BEGIN{print 1/$h}")" "$((104 * h))@$(awk "BEGIN{print 0.8/$h}")")
done
additive "$WORK/barianon_raw.wav" 22050 0.35 "${saw[@]}"
fx "$WORK/barianon_raw.wav" "$WORK/barianon.wav" synth 0.35 sine amod 14 20
finish "$WORK/barianon.wav" "$OUT/sound/barianon.zsd" -8 fade q 0.01 -0 0.06

# UFO or missile explosion: a bright crack, a noisy body and a falling boom.
tone "$WORK/exp_crack_raw.wav" 22050 0.12 whitenoise
fx "$WORK/exp_crack_raw.wav" "$WORK/exp_crack.wav" highpass 800 fade l 0.001 -0 0.11 pad 0 0.88
tone "$WORK/exp_body_raw.wav" 22050 1.0 brownnoise
fx "$WORK/exp_body_raw.wav" "$WORK/exp_body.wav" lowpass 1500 fade l 0.003 -0 0.97
tone "$WORK/exp_boom_raw.wav" 22050 0.5 sine 100:35
fx "$WORK/exp_boom_raw.wav" "$WORK/exp_boom.wav" fade q 0.002 -0 0.45 pad 0 0.5
mix "$WORK/exprosion.wav" -v 0.5 "$WORK/exp_crack.wav" -v 1 "$WORK/exp_body.wav" -v 0.8 "$WORK/exp_boom.wav"
finish "$WORK/exprosion.wav" "$OUT/sound/exprosion.zsd" -4

# The fighter's own explosion: longer, deeper and with crackle, so that
# losing a fighter never sounds like a hit.
tone "$WORK/exp2_body_raw.wav" 22050 2.2 brownnoise
fx "$WORK/exp2_body_raw.wav" "$WORK/exp2_body.wav" lowpass 700 fade l 0.005 -0 2.1
tone "$WORK/exp2_boom_raw.wav" 22050 1.2 sine 70:25
fx "$WORK/exp2_boom_raw.wav" "$WORK/exp2_boom.wav" fade q 0.003 -0 1.1 pad 0 1.0
tone "$WORK/exp2_crackle_raw.wav" 22050 2.2 whitenoise
fx "$WORK/exp2_crackle_raw.wav" "$WORK/exp2_crackle.wav" highpass 1500 \
  synth 2.2 square amod 13 0 0 15 fade l 0 -0 2.0
mix "$WORK/exprosion2_dry.wav" -v 1 "$WORK/exp2_body.wav" -v 1 "$WORK/exp2_boom.wav" -v 0.3 "$WORK/exp2_crackle.wav"
fx "$WORK/exprosion2_dry.wav" "$WORK/exprosion2.wav" pad 0 0.4 reverb 40
finish "$WORK/exprosion2.wav" "$OUT/sound/exprosion2.zsd" -1 fade q 0 -0 0.3

# --------------------------------------------------------- jingles, music
# Notes are made at 44100 Hz (sox's pluck wants it) and the finished clips
# resampled to 22050 Hz, plenty for these timbres.

MUSIC_RATE=44100

# pluck_note OUT LEN NOTE : a plucked note that has died away by its end.
pluck_note() {
  tone "$1.raw.wav" $MUSIC_RATE "$2" pluck "$(semi "$3")"
  fx "$1.raw.wav" "$1" fade q 0.002 -0 0.03
}

# soft_note OUT LEN NOTE FADE_IN FADE_OUT : a flute-like sine note.
soft_note() {
  local s
  s=$(semi "$3")
  s=${s#%}
  additive "$1.raw.wav" $MUSIC_RATE "$2" "%$s@1" "%$((s + 12))@0.2" "%$((s + 19))@0.08"
  fx "$1.raw.wav" "$1" fade q "$4" -0 "$5"
}

# sequence OUT KIND "NOTE:SAMPLES"... : the notes one after another
# (KIND pluck or soft; "-" is a rest).
sequence() {
  local out=$1 kind=$2 i=0 item note len parts=()
  shift 2
  for item in "$@"; do
    note=${item%%:*}
    len=${item#*:}s
    i=$((i + 1))
    local f="$out.$i.wav"
    if [ "$note" = - ]; then
      "${SOXQ[@]}" -r $MUSIC_RATE -c 1 -n "${FLOAT[@]}" "$f" trim 0 "$len"
    elif [ "$kind" = pluck ]; then
      pluck_note "$f" "$len" "$note"
    else
      soft_note "$f" "$len" "$note" 0.02 0.08
    fi
    parts+=("$f")
  done
  cat_files "$out" "${parts[@]}"
}

# Stage cleared: a quick rising arpeggio landing on a held top note.
e=4800 # samples of one short note
sequence "$WORK/clear_pl.wav" pluck G4:$e C5:$e E5:$e G5:$e C6:36000
sequence "$WORK/clear_so.wav" soft G4:$e C5:$e E5:$e G5:$e C6:36000
mix "$WORK/clear.wav" -v 1 "$WORK/clear_pl.wav" -v 0.5 "$WORK/clear_so.wav"
finish "$WORK/clear.wav" "$OUT/sound/clear.zsd" -6 rate -v 22050

# Game won: a longer fanfare ending on a full C major chord.
t=5292 # a triplet eighth
sequence "$WORK/win_lead.wav" pluck G4:$t G4:$t G4:$t C5:$((3 * t)) E5:$t G5:$t C6:$((10 * t))
sequence "$WORK/win_soft.wav" soft G4:$t G4:$t G4:$t C5:$((3 * t)) E5:$t G5:$t C6:$((10 * t))
sequence "$WORK/win_third.wav" soft -:$((9 * t)) E5:$((10 * t))
sequence "$WORK/win_fifth.wav" soft -:$((9 * t)) G4:$((10 * t))
mix "$WORK/winner.wav" -v 1 "$WORK/win_lead.wav" -v 0.5 "$WORK/win_soft.wav" \
  -v 0.35 "$WORK/win_third.wav" -v 0.35 "$WORK/win_fifth.wav"
finish "$WORK/winner.wav" "$OUT/sound/winner.zsd" -6 rate -v 22050

# Opening loop of the menu: C - Am - F - G, a plucked arpeggio over a soft
# bass, four bars of eight eighths. 10800 samples per eighth (5400 at the
# shipped 22050 Hz), so every note boundary falls on a whole sample and the
# loop is exactly 32 eighths long.
u=10800
arp=()
for chord in "C4 E4 G4 C5" "A3 C4 E4 A4" "A3 C4 F4 A4" "B3 D4 G4 B4"; do
  read -r -a n <<< "$chord"
  for i in 0 2 1 2 3 2 1 2; do arp+=("${n[$i]}:$u"); done
done
sequence "$WORK/op_arp.wav" pluck "${arp[@]}"
bass=()
for root in C3 A2 F2 G2; do bass+=("$root:$((4 * u))" "$root:$((4 * u))"); done
sequence "$WORK/op_bass.wav" soft "${bass[@]}"
mix "$WORK/opning.wav" -v 0.8 "$WORK/op_arp.wav" -v 0.6 "$WORK/op_bass.wav"
finish "$WORK/opning.wav" "$OUT/sound/opning.zsd" -18 rate -v 22050

# Closing music, looping after the game is lost: a slow minor line over
# Am - F - Dm - E, whose last bar leads back into the first.
u=14700 # a third of a second; a bar is six of them
sequence "$WORK/yl_mel.wav" soft \
  E5:$((3 * u)) C5:$u B4:$u A4:$u \
  A4:$((3 * u)) G4:$u F4:$u A4:$u \
  D5:$((3 * u)) C5:$u A4:$u F4:$u \
  E4:$((2 * u)) G#4:$((2 * u)) B4:$((2 * u))
pads=()
for chord in "A2 C4 E4" "F2 A3 C4" "D3 F3 A3" "E2 G#3 B3"; do
  read -r -a n <<< "$chord"
  for i in 0 1 2; do
    soft_note "$WORK/yl_pad_$i.wav" $((6 * u))s "${n[$i]}" 0.15 0.25
  done
  mix "$WORK/yl_bar_${#pads[@]}.wav" -v 1 "$WORK/yl_pad_0.wav" -v 0.5 "$WORK/yl_pad_1.wav" -v 0.5 "$WORK/yl_pad_2.wav"
  pads+=("$WORK/yl_bar_${#pads[@]}.wav")
done
cat_files "$WORK/yl_pad.wav" "${pads[@]}"
mix "$WORK/youlose.wav" -v 1 "$WORK/yl_mel.wav" -v 0.5 "$WORK/yl_pad.wav"
finish "$WORK/youlose.wav" "$OUT/sound/youlose.zsd" -16 rate -v 22050

# Score on its way: two soft rising pips and a pause, one second in all,
# looped while the score travels to the server. Quiet and high, so it sits
# above the closing music without covering it.
tone "$WORK/send_pip1_raw.wav" 22050 0.07 sine 988
fx "$WORK/send_pip1_raw.wav" "$WORK/send_pip1.wav" fade q 0.005 -0 0.03 pad 0 0.05
tone "$WORK/send_pip2_raw.wav" 22050 0.07 sine 1319
fx "$WORK/send_pip2_raw.wav" "$WORK/send_pip2.wav" fade q 0.005 -0 0.03 pad 0 0.81
cat_files "$WORK/sending.wav" "$WORK/send_pip1.wav" "$WORK/send_pip2.wav"
finish "$WORK/sending.wav" "$OUT/sound/sending.zsd" -16
