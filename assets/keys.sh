# Spoken clips of the player's own keys: the key help of each scene, the
# counts the readout keys say, and the volume levels; and the few lines the
# game says on the keys' player between announcements. Sourced by generate.sh
# after voices.sh, whose `say NAME TEXT` makes each clip in the game's voice.

say keys/help_menu "Menu keys. Up and down arrows move through the menu, and every key says the item you are on. Space or Enter chooses it. F2 and F3 turn the voices down and up. F4 and F5 turn the effects and music down and up. F1 says this help again."
say keys/help_game "Game keys. Left and right arrows move the fighter. Space fires the laser. Z raises the barrier. S says the score. F says the fighters left. B says the barriers left. L says the stage. R repeats the last announcement. F2 and F3 turn the voices down and up. F4 and F5 turn the effects and music down and up. Escape goes back to the menu. When the game is over, Space goes on to register your score."
say keys/zero "zero"
say keys/nothing "Nothing has been said yet."

count_words=(No One Two Three Four Five Six Seven Eight Nine)
for n in $(seq 0 9); do
  if [ "$n" -eq 1 ]; then
    say "keys/fighters$n" "One fighter left."
    say "keys/barriers$n" "One barrier left."
  else
    say "keys/fighters$n" "${count_words[$n]} fighters left."
    say "keys/barriers$n" "${count_words[$n]} barriers left."
  fi
done

# Said by the game itself: what is left after a lost fighter (the counts
# above for two or more), and, once, what Space and Escape do when the game
# is over (with no score there is nothing to register).
say keys/last_fighter "Last fighter."
say keys/end_register "Space registers your score. Escape returns to the menu."
say keys/end_menu "Space or Escape returns to the menu."

# Level 10 is the loudest, 0 the quietest, 3 dB apart.
for level in $(seq 0 10); do
  say "keys/speech$level" "Voices $level."
  say "keys/effects$level" "Effects $level."
done

# The voice script may start its clips in the background.
if declare -F say_wait > /dev/null; then say_wait; fi
