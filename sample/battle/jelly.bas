# Motion script of the jellies (both kinds share the chips). Entry 0 wobbles three times and rests (a call marks
# script work 0 at the first rest); 1 wobbles on, 2 creeps, 3 flinches, 4 melts away, 5 leaps at
# its target and hits, 8 bounces.
.chip 0x180020 0x190020
.entries idle, wobble_on, creep, flinch, down, attack, chant, cast, bounce
# 9 splits and 10 calls a summon: a swell, signal 2 (the moment the split or the summon takes
# place) and a settle; 11 is the own craft's act (below).
.entries split, call, tackle
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    loop_set 3
wobble:
    motion_byte_a 0, 1
    wait_set 250
    wait
    motion_byte_a 0, 2
    wait_set 250
    wait
    loop_sub 1
    if 5, 3, 0, rest
    goto wobble
rest:
    call count
    wait_set 600
    wait
    goto idle
count:
    work_set self, 0, 1
    return
wobble_on:
    motion_byte_a 0, 1
    wait_set 250
    wait
    motion_byte_a 0, 2
    wait_set 250
    wait
    goto wobble_on
creep:
    motion_byte_a 0, 3
    wait_set 120
    wait
    motion_byte_a 0, 1
    wait_set 120
    wait
    goto creep
flinch:
    motion_byte_a 0, 4
    turn_to_ofs self, -3, 20, 100, 0
    turn_to_ofs self, -3, -20, 100, 0
    end_thread
down:
    die
    motion_byte_a 0, 5
    leap_by self, 0, 0, 0, 300, 2000
    motion_byte_a 0, 6
    wait_set 300
    wait
    end_thread
attack:
    turn_to self, 254, 200
    leap_by self, 0, 0, 0, 900, 3000
    sound_play 41
    hit -4
    wait_set 250
    wait
    end_thread
bounce:
    leap_by self, 0, 0, 0, 500, 2000
    end_thread
split:
    motion_byte_a 0, 1
    leap_by self, 0, 0, 0, 300, 2000
    signal 2
    wait_set 300
    wait
    end_thread
call:
    leap_by self, 0, 0, 0, 600, 2000
    sound_play 41
    signal 2
    wait_set 400
    wait
    end_thread
# 6: the aria of an art (the enemy AI's aria motion): a quick wobble, the signal that the aria
# has begun, then wobbling on until the art is released.
chant:
    motion_byte_a 0, 2
    wait_set 300
    wait
    signal 1
chant_loop:
    motion_byte_a 0, 1
    wait_set 250
    wait
    motion_byte_a 0, 2
    wait_set 250
    wait
    goto chant_loop
# 7: the release of an art: the art's magic script plays on and applies it.
cast:
    motion_byte_a 0, 2
    magic_start 65535
    magic_wait
    end_thread
# 11: the tackle (own craft 0 of the green jelly): a turn to the target, a leap, the hit.
tackle:
    turn_to self, 254, 150
    leap_by self, 0, 0, 0, 600, 3000
    sound_play 41
    effect_put 0, 255, 254, 17, 0, 500, 0, 0, 0, 0, 1000, 1000, 1000, 1
    hit -4
    wait_set 300
    wait
    end_thread
