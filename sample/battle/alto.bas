# Motion script of アルト (kt4tool battle-asm; the syntax is in tools/battle_script_asm.h).
# Entries: 0 and 1 stand idle (the first motion byte steps between two poses every 400 ms),
# 2 runs, 3 flinches, 4 lies down, 5 attacks (a turn to the target, a short camera pan, a leap
# leaving after-images, the map dimmed, a sound, the dust effect on the target, the hit, the
# target's flinch and a popup), 6 chants, 8 celebrates.
# 26 is the S-craft: its own sheet (the run sheet, loaded as S-craft chips into chip entry 1)
# for the wind-up, then back to the own sheet and the sheets freed.
# Chain crafts: entry 30 is the combination attack of craft 140 (the member's chain line, then
# the attack), 33 the pose while the cut-ins run.
.chip 0x180000 0x190000
.entries idle, idle, run, flinch, down, attack, chant
# 7 releases an art (the magic script of the art plays on and applies it); 16-20 are the
# crafts (a turn, a double leap, the dust effect and the hit on each target).
.entries cast, victory, -, -, -, -, -, -, -, craft, craft, craft, craft, craft
.entries -, -, -, -, -, scraft, -, -, -, together, -, -, idle
.pairs 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd 0x80,0xbd
idle:
    motion_byte_a 0, 1
    wait_set 400
    wait
    motion_byte_a 0, 2
    wait_set 400
    wait
    goto idle
run:
    motion_byte_a 0, 3
    wait_set 150
    wait
    motion_byte_a 0, 4
    wait_set 150
    wait
    goto run
flinch:
    motion_byte_a 0, 7
    leap_by self, 0, 0, 0, 300, 2000
    wait_set 200
    wait
    end_thread
down:
    thread_stop self, 1
    die
    motion_byte_a 0, 9
    leap_by self, 0, 0, 0, 200, 2000
    end_thread
# the member's line of the chain first, for its time
together:
    chain_call 0
    wait
attack:
    motion_byte_a 0, 5
    turn_to self, 254, 150
    cam_target 254, 0, 1000, 0, 300
    afterimage_on 50, 250
    leap_by self, 0, 0, 0, 700, 3000
    motion_byte_a 0, 6
    map_fade_out 0, 160, 150
    sound_play 40
    effect_put 0, 255, 254, 17, 0, 500, 0, 0, 0, 0, 1000, 1000, 1000, 1
    hit -4
    damage_reaction -4, 0, 300
    afterimage_off
    popup_text target, "ヒット！", 0xffffff00
    wait_set 300
    wait
    map_fade_in 300
    motion_byte_a 0, 1
    end_thread
chant:
    motion_byte_a 0, 8
    wait_set 500
    wait
    signal 1
chant_loop:
    motion_byte_a 0, 8
    wait_set 300
    wait
    motion_byte_a 0, 1
    wait_set 300
    wait
    goto chant_loop
victory:
    leap_by self, 0, 0, 0, 800, 2500
    turn_to_ofs self, -3, 180, 300, 1
    leap_by self, 0, 0, 0, 800, 2500
    end_thread
cast:
    motion_byte_a 0, 8
    magic_start 65535
    magic_wait
    motion_byte_a 0, 1
    end_thread
craft:
    motion_byte_a 0, 5
    turn_to self, 254, 150
    leap_by self, 0, 0, 0, 600, 3000
    leap_by self, 0, 0, 0, 900, 3000
    motion_byte_a 0, 6
    sound_play 40
    effect_put 0, 255, 254, 17, 0, 500, 0, 0, 0, 0, 1000, 1000, 1000, 1
    hit -4
    popup_text target, "クラフト！", 0xffffc000
    wait_set 300
    wait
    motion_byte_a 0, 1
    end_thread
scraft:
    scraft_chip_load 1, 0x180001, 0x190001
    chip_kind self, 1
    motion_byte_a 0, 1
    wait_set 600
    wait
    chip_kind self, 0
    scraft_chip_reset
    motion_byte_a 0, 1
    end_thread
