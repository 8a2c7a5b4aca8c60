# The shared item script (block 21): entry 0 (every item without an entry of its own) applies
# the item to each target after a short pause.
.entries use
use:
    sound_play 40
    wait_set 300
    wait
    hit -4
    wait_set 400
    wait
    end_thread
