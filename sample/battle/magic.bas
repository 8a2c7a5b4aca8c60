# The shared magic script (block 19). Its entry is the art's number (an own craft's entry comes
# from the craft). The arts 11-19 of the sample: a turn of the caster, the effect on the target,
# a sound and the art applied to each target; the numbers come from the hit.
.entries none, none, none, none, none, none, none, none, none, none, none
.entries art, art, art, art, art, art, art, art, art
none:
    end_thread
art:
    turn_to self, 254, 150
    sound_play 40
    effect_put 0, 255, 254, 17, 0, 500, 0, 0, 0, 0, 1000, 1000, 1000, 1
    wait_set 300
    wait
    hit -4
    wait_set 500
    wait
    end_thread
