# Motion script of the earth jelly of the floor-break battle: the jellies' wobble and model (the
# sample character model, archive 54). Entry 0 wobbles and rests, 1 wobbles on, 2 creeps, 3
# flinches, 4 melts away, 5 leaps at its target, hits and knocks it back (post-effect 3), 8
# bounces; 9 pounds the floor: a high
# leap, the hit on every unit of the craft's circle and the floor break there (post-effect 5).
.chip 0x180020 0x190020
.model smpchr.x
.entries idle, wobble_on, creep, flinch, down, attack, chant, cast, bounce, pound
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    motion_byte_a 0, 1
    wait_set 250
    wait
    motion_byte_a 0, 2
    wait_set 250
    wait
    wait_set 600
    wait
    goto idle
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
    CALLC 9, 3, 0, 0, 0
    wait_set 250
    wait
    end_thread
chant:
    motion_byte_a 0, 2
    wait_set 300
    wait
    signal 1
    goto wobble_on
cast:
    motion_byte_a 0, 2
    magic_start 65535
    magic_wait
    end_thread
bounce:
    leap_by self, 0, 0, 0, 500, 2000
    end_thread
pound:
    motion_byte_a 0, 1
    leap_by self, 0, 0, 0, 1500, 2000
    sound_play 41
    hit -4
    CALLC 9, 5, 0, 0, 0
    wait_set 600
    wait
    end_thread
