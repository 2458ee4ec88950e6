# Shared helpers of the asset generator; sourced by generate.sh.
# Every sox call runs in repeatable mode (-R: fixed seeds for noise and pluck)
# without dither (-D), so two runs give byte-identical files.

SOXQ=(sox -R -D -V1)

# Intermediate files are 32-bit float: layers can be mixed far above full
# scale and only the final step decides the level.
FLOAT=(-e floating-point -b 32)

# tone OUT RATE LEN SYNTH-ARGS... : one synthesized mono layer.
# LEN is a sox time ("0.25", "5400s").
tone() {
  local out=$1 rate=$2 len=$3
  shift 3
  "${SOXQ[@]}" -r "$rate" -c 1 -n "${FLOAT[@]}" "$out" synth "$len" "$@"
}

# fx IN OUT EFFECTS... : run effects over a float file.
fx() {
  local in=$1 out=$2
  shift 2
  "${SOXQ[@]}" "$in" "${FLOAT[@]}" "$out" "$@"
}

# mix OUT [-v W IN]... : weighted sum; with explicit weights sox does not
# rescale, and float keeps the peaks.
mix() {
  local out=$1
  shift
  "${SOXQ[@]}" -m "$@" "${FLOAT[@]}" "$out"
}

# cat_files OUT IN... : plays the inputs one after another.
cat_files() {
  local out=$1
  shift
  "${SOXQ[@]}" "$@" "${FLOAT[@]}" "$out"
}

# finish IN OUT PEAK_DB [EFFECTS...] : the shipped form. The game's reader
# wants wFormatTag 1, so -t wavpcm keeps sox from ever writing
# WAVE_FORMAT_EXTENSIBLE; 16-bit mono, peak normalised to PEAK_DB dBFS.
finish() {
  local in=$1 out=$2 peak=$3
  shift 3
  mkdir -p "$(dirname "$out")"
  "${SOXQ[@]}" "$in" -c 1 -b 16 -e signed-integer -t wavpcm "$out" "$@" norm "$peak"
}
